// Unshrink, unreduce and explode.
//
// The end of the data: bits past the end of the item's stored bytes are made
// up (zeros for unshrink and unreduce, copies of the last byte for explode).
// A code that needs any of them is not decoded: the item ends where its data
// ends, and the CRC check of the pipeline reports a stream cut short. Codes
// whose bits all arrived are decoded, also when the input layer already knows
// that nothing follows them.
#include "legacy_methods.h"

#include <string.h>

#include "inflate.h"
#include "output.h"
#include "pipeline.h"

namespace qmr {
namespace {

typedef int16_t __attribute__((may_alias)) AliasedInt16;

inline uint32_t Mask(uint32_t bits) { return (1u << bits) - 1; }

// ---- bits through the pipeline's reservoir (unshrink, unreduce) ---------------

// The pipeline's bit reservoir (pipe.bitBuffer, pipe.bitCount), held in
// locals while a decoder runs and put back for FillBits and at the end; the
// decoders' byte stores would otherwise make every read of it a reload.
class Reservoir {
public:
    explicit Reservoir(PipelineState &p) : p_(p), bits_(p.bitBuffer), count_(p.bitCount) {}
    ~Reservoir() { Store(); }
    Reservoir(const Reservoir &) = delete;
    Reservoir &operator=(const Reservoir &) = delete;

    // k bits (at most 16), LSB first. False when the data ended before all k
    // bits came.
    bool Take(int32_t k, uint32_t *value) {
        if (count_ < k) Fill();
        *value = bits_ & Mask(static_cast<uint32_t>(k));
        if (count_ < k) {
            bits_ = 0;
            count_ = 0;
            return false;
        }
        bits_ >>= k;
        count_ -= k;
        return true;
    }

private:
    void Store() {
        p_.bitBuffer = bits_;
        p_.bitCount = count_;
    }

    // FillBits; when the input buffer already holds the bytes it would fetch,
    // they are taken from it directly.
    __attribute__((noinline)) void Fill() {
        if (BufferedInput(p_) >= 4) {
            const uint32_t n = static_cast<uint32_t>(32 - count_) >> 3;  // bytes to reach 25 bits
            const uint8_t *in = p_.inputNext;
            const uint32_t word = in[0] | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
            bits_ |= (word & (0xFFFFFFFFu >> (32 - 8 * n))) << count_;
            ConsumeInput(p_, n);
            count_ += static_cast<int32_t>(8 * n);
            p_.inputExhausted = 0;
            return;
        }
        Store();
        FillBits();
        bits_ = p_.bitBuffer;
        count_ = p_.bitCount;
    }

    PipelineState &p_;
    uint32_t bits_;
    int32_t count_;
};

// ---- output window (unreduce, explode) -------------------------------------------

// A circular window at the start of slideWindow, handed to FlushWindow each
// time it fills. It starts zero-filled, so a match that reaches back before
// the item's first byte copies zeros, as the format defines.
class OutputWindow {
public:
    OutputWindow(EngineState *st, uint32_t size) : st_(st), win_(st->pipe.slideWindow), size_(size) {
        memset(win_, 0, size);
    }

    void Put(uint8_t b) {
        win_[pos_++] = b;
        if (pos_ == size_) Full();
    }

    // length bytes from distance (1 .. size) back; an overlapping copy repeats
    // the pattern.
    void Copy(uint32_t distance, uint32_t length) {
        uint32_t src = (pos_ - distance) & (size_ - 1);
        while (length > 0) {
            uint32_t far = src > pos_ ? src : pos_;
            uint32_t chunk = size_ - far;
            if (chunk > length) chunk = length;
            if (pos_ > src && pos_ - src < chunk) {
                uint8_t *d = win_ + pos_;
                const uint8_t *s = win_ + src;
                for (uint32_t i = 0; i < chunk; ++i) d[i] = s[i];
            } else {
                memmove(win_ + pos_, win_ + src, chunk);
            }
            pos_ += chunk;
            src += chunk;
            length -= chunk;
            if (pos_ == size_) Full();
            if (src == size_) src = 0;
        }
    }

    void Finish() { FlushWindowOf(st_, pos_); }

private:
    void Full() {
        FlushWindowOf(st_, size_);
        pos_ = 0;
    }

    EngineState *st_;
    uint8_t *win_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

// Whether an item producing into a window goes on.
bool Going(const PipelineState &p, uint64_t remaining) {
    return remaining > 0 && !p.cancelFlag && p.outputStatus == kOutputOk;
}

// ---- unshrink --------------------------------------------------------------------

constexpr uint32_t kLzwCodes = 8192;  // 13-bit codes
constexpr uint32_t kLzwEscape = 256;
constexpr uint32_t kLzwFirstFree = 257;
constexpr int32_t kLzwFirstCodeSize = 9;
constexpr int32_t kLzwLastCodeSize = 13;
constexpr int16_t kLzwFree = -1;
// slideWindow: prefixes (8,193 signed 16-bit), suffixes (8,193 bytes), stack;
// then the bookkeeping of LzwTable.
constexpr uint32_t kLzwSuffixAt = 2 * (kLzwCodes + 1);
constexpr uint32_t kLzwStackAt = kLzwSuffixAt + kLzwCodes + 1;
constexpr uint32_t kLzwStackSize = 8192;
constexpr uint32_t kLzwChildrenAt = (kLzwStackAt + kLzwStackSize + 1) & ~1u;  // 16-bit count per code
constexpr uint32_t kLzwLeavesAt = kLzwChildrenAt + 2 * kLzwCodes;              // 16-bit codes
constexpr uint32_t kLzwBlockShift = 7;
constexpr uint32_t kLzwBlockFreeAt = kLzwLeavesAt + 2 * (kLzwCodes - kLzwFirstFree);  // a byte per block
static_assert(kLzwBlockFreeAt + (kLzwCodes >> kLzwBlockShift) <= kSlideWindowSize, "the LZW tables fit the window");

typedef uint16_t __attribute__((may_alias)) AliasedUint16;

// The code table's definitions and partial clears. Besides the prefixes it
// keeps, per code, how many other codes name it as their prefix, a list of the
// codes that may be leaves, and the free codes per block of 128. A partial
// clear then costs what it frees and the search for the lowest free code skips
// full blocks: rescanning the table instead would let a stream of clears, or of
// clears and single codes over a table whose codes name each other in circles
// and so never become leaves, cost some 8,000 steps for every few bits read.
class LzwTable {
public:
    explicit LzwTable(uint8_t *window) : w_(window) {
        memset(w_, 0, 2 * 256);
        memset(w_ + 2 * 256, 0xFF, 2 * (kLzwCodes + 1 - 256));  // kLzwFree
        memset(w_ + kLzwSuffixAt, 0, kLzwCodes + 1);
        for (uint32_t c = 0; c < 256; ++c) w_[kLzwSuffixAt + c] = static_cast<uint8_t>(c);
        memset(w_ + kLzwChildrenAt, 0, 2 * kLzwCodes);
        for (uint32_t b = 0; b < (kLzwCodes >> kLzwBlockShift); ++b) {
            uint32_t first = b << kLzwBlockShift, end = first + (1u << kLzwBlockShift);
            if (first < kLzwFirstFree) first = kLzwFirstFree;
            BlockFree()[b] = static_cast<uint8_t>(end > first ? end - first : 0);
        }
    }

    // The lowest free code, or kLzwCodes when none is.
    uint32_t NextFree() const { return nextFree_; }

    // The lowest free code becomes (prefix, suffix).
    void Define(uint32_t prefix, uint8_t suffix) {
        const uint32_t c = nextFree_;
        Prefix()[c] = static_cast<int16_t>(prefix);
        w_[kLzwSuffixAt + c] = suffix;
        if (prefix >= kLzwFirstFree && prefix != c) ++Children()[prefix];
        Leaves()[leafCount_++] = static_cast<uint16_t>(c);
        --BlockFree()[c >> kLzwBlockShift];
        nextFree_ = c + 1 < kLzwCodes && Prefix()[c + 1] == kLzwFree ? c + 1 : FreeFrom(c + 1);
    }

    // Frees every leaf of the tree: each code from 257 on that no other code
    // names as its prefix. A code whose last child goes becomes a leaf for the
    // next clear, not for this one.
    void PartialClear() {
        AliasedInt16 *prefix = Prefix();
        AliasedUint16 *children = Children(), *leaves = Leaves();
        // Every defined leaf is on the list (a code goes on it when defined
        // and when its last child is freed); drop those that are no longer.
        uint32_t n = 0;
        for (uint32_t i = 0; i < leafCount_; ++i) {
            uint32_t c = leaves[i];
            if (prefix[c] != kLzwFree && children[c] == 0) leaves[n++] = static_cast<uint16_t>(c);
        }
        // Each freed code adds at most its prefix to the next list, which
        // therefore never overtakes the one being read. A prefix met here
        // had a child when the leaves were picked, so it is not freed now;
        // one that is free already goes on the list when it is defined.
        uint32_t next = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t c = leaves[i];
            uint32_t parent = static_cast<uint16_t>(prefix[c]);
            prefix[c] = kLzwFree;
            ++BlockFree()[c >> kLzwBlockShift];
            if (c < nextFree_) nextFree_ = c;
            if (parent >= kLzwFirstFree && parent != c && --children[parent] == 0 && prefix[parent] != kLzwFree)
                leaves[next++] = static_cast<uint16_t>(parent);
        }
        leafCount_ = next;
    }

private:
    AliasedInt16 *Prefix() const { return reinterpret_cast<AliasedInt16 *>(w_); }
    // Per code: how many codes other than itself name it as their prefix.
    AliasedUint16 *Children() const { return reinterpret_cast<AliasedUint16 *>(w_ + kLzwChildrenAt); }
    // Defined codes that may be leaves; every defined leaf is among them.
    AliasedUint16 *Leaves() const { return reinterpret_cast<AliasedUint16 *>(w_ + kLzwLeavesAt); }
    // Per block, the free codes from 257 on.
    uint8_t *BlockFree() const { return w_ + kLzwBlockFreeAt; }

    __attribute__((noinline)) uint32_t FreeFrom(uint32_t c) const {
        while (c < kLzwCodes) {
            const uint32_t block = c >> kLzwBlockShift, end = (block + 1) << kLzwBlockShift;
            if (BlockFree()[block] != 0) {
                for (; c < end; ++c)
                    if (Prefix()[c] == kLzwFree) return c;
            }
            c = end;
        }
        return kLzwCodes;
    }

    uint8_t *w_;
    uint32_t leafCount_ = 0;
    uint32_t nextFree_ = kLzwFirstFree;
};

// Appends bytes to outputBuffer, flushing each time it fills. False when
// decoding ends: a flush failed (outputStatus says how), the output ran past
// its size (cancelFlag), or it reached the declared size.
__attribute__((noinline)) bool EmitFlushing(EngineState *st, const uint8_t *s, uint32_t n) {
    PipelineState &p = st->pipe;
    while (n > 0) {
        uint32_t k = p.outputSize - p.outputCount;
        if (k > n) k = n;
        memcpy(p.outputNext, s, k);
        p.outputNext += k;
        p.outputCount += k;
        s += k;
        n -= k;
        if (p.outputCount < p.outputSize) continue;
        if (FlushOutputOf(st) != 0 || p.cancelFlag) return false;
        if (p.bytesWritten >= p.uncompressedSize) return false;
    }
    return true;
}

// A string that leaves room in outputBuffer goes in with one move.
inline bool Emit(EngineState *st, const uint8_t *s, uint32_t n) {
    PipelineState &p = st->pipe;
    if (p.outputSize - p.outputCount <= n) return EmitFlushing(st, s, n);
    memcpy(p.outputNext, s, n);
    p.outputNext += n;
    p.outputCount += n;
    return true;
}

// Writes the string of *code backwards before `out`, suffix after suffix,
// until a root, a code not defined, or a full stack; *code is where it
// stopped. Everything is reached from the window's start, so that the loop
// keeps its few values in registers.
inline uint8_t *WalkDefined(uint8_t *window, uint8_t *out, uint32_t *code) {
    const AliasedInt16 *prefix = reinterpret_cast<const AliasedInt16 *>(window);
    const uint8_t *stackBase = window + kLzwStackAt;
    uint32_t c = *code;
    while (c >= kLzwFirstFree && out != stackBase) {
        int32_t parent = prefix[c];
        if (parent < 0) break;
        *--out = window[kLzwSuffixAt + c];
        c = static_cast<uint32_t>(parent);
    }
    *code = c;
    return out;
}

// ---- unreduce --------------------------------------------------------------------

constexpr uint32_t kReduceWindow = 16384;
constexpr uint32_t kFollowersAt = 16384;  // 256 sets of 64 bytes
constexpr uint32_t kFollowerSetSize = 64;
constexpr uint32_t kReduceEscape = 144;
constexpr uint32_t kReduceLengthMask[4] = {127, 63, 31, 15};
constexpr uint32_t kReduceDistanceShift[4] = {7, 6, 5, 4};
constexpr uint32_t kReduceDistanceMask[4] = {1, 3, 7, 15};
static_assert(kFollowersAt + 256 * kFollowerSetSize <= kSlideWindowSize, "the follower sets fit the window");

// Bits of an index into a set of n followers (n >= 1): the smallest k >= 1
// with 2^k >= n.
int32_t IndexBits(uint32_t n) {
    int32_t k = 1;
    while ((1u << k) < n) ++k;
    return k;
}

// ---- explode ---------------------------------------------------------------------

constexpr uint32_t kExplodeWindow = 32768;
constexpr uint32_t kLiteralRootBits = 9;
constexpr uint32_t kLengthRootBits = 7;
constexpr uint32_t kSmallDistanceRootBits = 7;
constexpr uint32_t kLargeDistanceRootBits = 8;
// Stored data above this size gets the wider distance table.
constexpr int64_t kLargeStoredSize = 200000;

// Table sizes that hold every complete code of up to 16 bits. Codes longer
// than the first level share a sub-table of 2^d entries per first-level
// prefix, and a complete code needs at least d + 1 codes of its own under that
// prefix: 256 literal codes open at most 32 sub-tables of 2^7 beside the 2^9
// first level; 64 length or distance codes at most six of 2^9 and one of 2^3
// beside 2^7 (with 8 first-level bits, seven of 2^8 beside 2^8).
constexpr uint32_t kLiteralCapacity = 512 + 32 * 128;
constexpr uint32_t kLengthCapacity = 128 + 6 * 512 + 8;
constexpr uint32_t kDistanceCapacity = kLengthCapacity;

struct ExplodeTables {
    uint32_t literal[kLiteralCapacity];
    uint32_t length[kLengthCapacity];
    uint32_t distance[kDistanceCapacity];
};

constexpr uint16_t kLengthExtra[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
constexpr uint16_t kNoExtra[64] = {};

struct ExplodeBases {
    uint16_t length[2][64];  // [literal tree present]: minimum match 2 or 3
    uint16_t distance[64];   // the code itself: the raw low bits come first
    constexpr ExplodeBases() : length(), distance() {
        for (uint16_t i = 0; i < 64; ++i) {
            length[0][i] = static_cast<uint16_t>(2 + i);
            length[1][i] = static_cast<uint16_t>(3 + i);
            distance[i] = i;
        }
    }
};
constexpr ExplodeBases kExplodeBases;

class Exploder {
public:
    explicit Exploder(EngineState *st) : st_(st), p_(st->pipe) {}

    int32_t Run(ExplodeTables &t) {
        const uint16_t flags = st_->arc.localHeader.flags;
        const bool literalTree = (flags & 0x0004) != 0;
        const uint32_t lowBits = (flags & 0x0002) ? 7 : 6;
        const uint32_t distanceRoot = p_.compressedLeft > kLargeStoredSize ? kLargeDistanceRootBits
                                                                           : kSmallDistanceRootBits;
        int32_t r = kExplodeOk;
        if (literalTree) r = Tree(256, 256, nullptr, nullptr, t.literal, kLiteralCapacity, kLiteralRootBits);
        if (r == kExplodeOk)
            r = Tree(64, 0, kExplodeBases.length[literalTree ? 1 : 0], kLengthExtra, t.length, kLengthCapacity,
                     kLengthRootBits);
        if (r == kExplodeOk)
            r = Tree(64, 0, kExplodeBases.distance, kNoExtra, t.distance, kDistanceCapacity, distanceRoot);
        if (r != kExplodeOk) return r;

        OutputWindow window(st_, kExplodeWindow);
        uint64_t remaining = p_.uncompressedSize;
        while (Going(p_, remaining)) {
            if (Take(1)) {
                uint32_t literal;
                if (literalTree) {
                    uint32_t e = Decode(t.literal, kLiteralRootBits);
                    if (HuffOp(e) != kHuffLiteral) return kExplodeBadCode;
                    literal = HuffValue(e);
                } else {
                    literal = Take(8);
                }
                if (padded_) break;
                window.Put(static_cast<uint8_t>(literal));
                --remaining;
                continue;
            }
            uint32_t low = Take(lowBits);
            uint32_t e = Decode(t.distance, distanceRoot);
            if (HuffOp(e) != 0) return kExplodeBadCode;
            uint32_t distance = (HuffValue(e) << lowBits | low) + 1;
            e = Decode(t.length, kLengthRootBits);
            if (HuffOp(e) >= kHuffEnd) return kExplodeBadCode;
            uint32_t length = HuffValue(e) + Take(HuffOp(e));
            if (padded_) break;
            if (length > remaining) length = static_cast<uint32_t>(remaining);
            window.Copy(distance, length);
            remaining -= length;
        }
        window.Finish();
        return st_->cmd.callbackInput || p_.compressedLeft == 0 ? kExplodeOk : kExplodeUnevenEnd;
    }

private:
    EngineState *st_;
    PipelineState &p_;
    uint32_t bb_ = 0;
    uint32_t bc_ = 0;
    uint8_t last_ = 0;       // the byte last fetched: what a fetch past the end repeats
    int32_t padLow_ = -1;    // first bit of bb_ made up past the end, or -1
    bool padded_ = false;    // a code took made-up bits

    // The description is whole bytes: the count of entries - 1, then per entry
    // a bit length (low nibble + 1) and how many values in a row have it (high
    // nibble + 1). The data ending inside it is a wrong count too.
    int32_t Tree(uint32_t values, uint32_t simple, const uint16_t *base, const uint16_t *extra, uint32_t *table,
                 uint32_t capacity, uint32_t rootBits) {
        uint8_t lengths[256];
        uint8_t b;
        if (!FetchByte(st_, &b)) return kExplodeBadTree;
        last_ = b;
        const uint32_t entries = b + 1u;
        uint32_t n = 0;
        for (uint32_t i = 0; i < entries; ++i) {
            if (!FetchByte(st_, &b)) return kExplodeBadTree;
            last_ = b;
            uint32_t repeat = (b >> 4) + 1u;
            if (n + repeat > values) return kExplodeBadTree;
            memset(lengths + n, (b & 15) + 1, repeat);
            n += repeat;
        }
        if (n != values) return kExplodeBadTree;
        uint32_t bits = rootBits;
        int32_t r = BuildHuffmanTable(lengths, values, simple, base, extra, table, capacity, &bits, true);
        if (r == kInflateNoMemory) return kExplodeNoMemory;
        return r == kInflateBadCode ? kExplodeOverSubscribed : r == kInflateBadData ? kExplodeBadCode : kExplodeOk;
    }

    void Need(uint32_t n) {
        while (bc_ < n) {
            if (BufferedInput(p_) > 0) {
                last_ = *p_.inputNext;
                ConsumeInput(p_, 1);
            } else if (!FetchByte(st_, &last_) && padLow_ < 0) {
                padLow_ = static_cast<int32_t>(bc_);
            }
            bb_ |= static_cast<uint32_t>(last_) << bc_;
            bc_ += 8;
        }
    }

    void Drop(uint32_t n) {
        bb_ >>= n;
        bc_ -= n;
        if (padLow_ < 0) return;
        if (static_cast<int32_t>(n) > padLow_) {
            padded_ = true;
            padLow_ = 0;
        } else {
            padLow_ -= static_cast<int32_t>(n);
        }
    }

    uint32_t Take(uint32_t n) {
        if (n == 0) return 0;
        Need(n);
        uint32_t v = bb_ & Mask(n);
        Drop(n);
        return v;
    }

    // Shannon-Fano codes are the complements of the canonical codes of the
    // same lengths, so the canonical table is indexed with inverted bits.
    uint32_t Decode(const uint32_t *table, uint32_t rootBits) {
        Need(rootBits);
        uint32_t e = table[~bb_ & Mask(rootBits)];
        if (HuffOp(e) & kHuffLink) {
            Drop(rootBits);
            uint32_t subBits = HuffOp(e) & 0x1F;
            Need(subBits);
            e = table[HuffValue(e) + (~bb_ & Mask(subBits))];
        }
        if (HuffOp(e) != kHuffInvalid) Drop(HuffBits(e));
        return e;
    }
};

}  // namespace

void UnshrinkItem(EngineState *st) {
    PipelineState &p = st->pipe;
    const uint8_t *suffix = p.slideWindow + kLzwSuffixAt;
    uint8_t *const stackBase = p.slideWindow + kLzwStackAt;
    uint8_t *const stackEnd = stackBase + kLzwStackSize;
    LzwTable table(p.slideWindow);

    Reservoir bits(p);
    int32_t codeSize = kLzwFirstCodeSize;
    uint32_t code;
    if (!bits.Take(codeSize, &code)) return;
    uint8_t first = static_cast<uint8_t>(code);
    if (!Emit(st, &first, 1)) return;
    uint32_t previous = code;
    uint8_t previousFirst = first;

    while (!p.cancelFlag) {
        if (!bits.Take(codeSize, &code)) return;
        while (code == kLzwEscape) {
            uint32_t op;
            if (!bits.Take(codeSize, &op)) return;
            if (op == 1) {
                // Codes of 14 bits would name entries the tables do not have.
                if (codeSize == kLzwLastCodeSize) return;
                ++codeSize;
            } else if (op == 2) {
                table.PartialClear();
            }
            if (!bits.Take(codeSize, &code)) return;
        }

        // The string, last byte first, down from the end of the stack. A code
        // not yet defined stands for the previous string and its first byte.
        uint8_t *out = stackEnd;
        uint32_t c = code;
        for (;;) {
            out = WalkDefined(p.slideWindow, out, &c);
            if (c < kLzwFirstFree) break;
            if (out == stackBase) return;
            *--out = previousFirst;
            c = previous;
        }
        if (out == stackBase) return;
        *--out = suffix[c];
        first = *out;
        if (!Emit(st, out, static_cast<uint32_t>(stackEnd - out))) return;

        if (table.NextFree() < kLzwCodes) table.Define(previous, first);
        previous = code;
        previousFirst = first;
    }
}

void UnreduceItem(EngineState *st, uint32_t factor) {
    PipelineState &p = st->pipe;
    const uint32_t f = (factor - 1) & 3;
    const uint32_t lengthMask = kReduceLengthMask[f];
    uint8_t *followers = p.slideWindow + kFollowersAt;
    // Indexes beyond a set's count find zeros rather than an earlier item's bytes.
    memset(followers, 0, 256 * kFollowerSetSize);
    OutputWindow window(st, kReduceWindow);

    Reservoir bits(p);
    uint8_t counts[256];
    for (uint32_t c = 256; c-- > 0;) {
        uint32_t n, v;
        if (!bits.Take(6, &n)) return window.Finish();
        counts[c] = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            if (!bits.Take(8, &v)) return window.Finish();
            followers[c * kFollowerSetSize + i] = static_cast<uint8_t>(v);
        }
    }

    uint64_t remaining = p.uncompressedSize;
    uint32_t last = 0, state = 0, v = 0, length = 0;
    while (Going(p, remaining)) {
        uint32_t value, bit;
        const uint32_t n = counts[last];
        if (n == 0) {
            if (!bits.Take(8, &value)) break;
        } else {
            if (!bits.Take(1, &bit)) break;
            if (bit) {
                if (!bits.Take(8, &value)) break;
            } else {
                uint32_t index;
                if (!bits.Take(IndexBits(n), &index)) break;
                value = followers[last * kFollowerSetSize + index];
            }
        }
        last = value;
        switch (state) {
            case 0:
                if (value == kReduceEscape) {
                    state = 1;
                } else {
                    window.Put(static_cast<uint8_t>(value));
                    --remaining;
                }
                break;
            case 1:
                if (value == 0) {
                    window.Put(kReduceEscape);
                    --remaining;
                    state = 0;
                } else {
                    v = value;
                    length = v & lengthMask;
                    state = length == lengthMask ? 2 : 3;
                }
                break;
            case 2:
                length += value;
                state = 3;
                break;
            default: {
                uint32_t distance = ((v >> kReduceDistanceShift[f]) & kReduceDistanceMask[f]) * 256 + value + 1;
                uint64_t n3 = length + 3u;
                if (n3 > remaining) n3 = remaining;
                window.Copy(distance, static_cast<uint32_t>(n3));
                remaining -= n3;
                state = 0;
                break;
            }
        }
    }
    window.Finish();
}

int32_t ExplodeItem(EngineState *st) {
    ExplodeTables *tables = static_cast<ExplodeTables *>(OsAllocZeroed(sizeof(ExplodeTables)));
    if (!tables) return kExplodeNoMemory;
    int32_t r = Exploder(st).Run(*tables);
    OsFree(tables);
    return r;
}

}  // namespace qmr

// Inflate for methods 8 and 9.
//
// The decoder has two speeds with the same results. The careful path fetches a
// byte through the input layer whenever it needs more bits, exactly as far as
// the next step needs them, and pads with the last byte when the item's data is
// used up. The fast path runs while the input buffer holds enough of the item's
// bytes that no refill and no padding can occur: it loads four bytes at a time
// into the bit buffer, decodes through two-level tables and copies matches in
// blocks, and on leaving gives back the whole bytes it loaded but did not use.
// Neither path ever flushes in the middle of a step: a full window is handed to
// FlushWindow between symbols, so the flags that a flush may set are looked at
// exactly where the careful path looks at them.
#include "inflate.h"

#include <stddef.h>
#include <string.h>

#include "engine.h"
#include "output.h"
#include "pipeline.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the bit reader loads little-endian words"
#endif

namespace qmr {

namespace {

constexpr uint32_t kMaxCodeBits = 16;
constexpr uint32_t kMaxSymbols = 320;

// First-level widths. Wider than the classic 9 and 6: one lookup decodes
// nearly every literal/length, and the tables still fit the first-level cache.
constexpr uint32_t kLitFirstBits = 10;
constexpr uint32_t kDistFirstBits = 8;
constexpr uint32_t kCodeLengthFirstBits = 7;
constexpr uint32_t kLitMask = (1u << kLitFirstBits) - 1;
constexpr uint32_t kDistMask = (1u << kDistFirstBits) - 1;

// Capacities that hold every complete code of up to 15 bits with the widths
// above: each sub-table of 2^d entries needs at least d + 1 codes of its own,
// which bounds how many deep sub-tables 288 (or 32) codes can open.
constexpr uint32_t kLitCapacity = 4096;
constexpr uint32_t kDistCapacity = 1024;
constexpr uint32_t kCodeLengthCapacity = 128;

// A stream cut short decodes on copies of its last byte. Every block consumes
// bits, and every literal or match ends a run of padding; a decoder that has
// eaten this many padding bytes without producing anything is looping on
// blocks made of padding and will never stop by itself.
constexpr uint32_t kPaddingLimit = 65536;

// Bytes the fast loop keeps between its read position and the end of the
// item's buffered bytes: one symbol with a match takes at most four refills.
constexpr uint32_t kFastMargin = 20;

constexpr uint16_t kLengthBase[2][31] = {
    {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0},
    {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3, 0, 0},
};
constexpr uint16_t kLengthExtra[2][31] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
     kHuffInvalidBase, kHuffInvalidBase},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16,
     kHuffInvalidBase, kHuffInvalidBase},
};
constexpr uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint16_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline uint32_t MakeEntry(uint32_t bits, uint32_t op, uint32_t value) { return value << 16 | op << 8 | bits; }

inline uint32_t Reverse(uint32_t code, uint32_t length) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

inline uint32_t Mask(uint32_t bits) { return (1u << bits) - 1; }

}  // namespace

struct InflateTables {
    uint32_t fixedLit[2][1u << kLitFirstBits];
    uint32_t fixedDist[2][1u << kDistFirstBits];
    uint8_t fixedReady[2];
    // The tables of the block being decoded: distances right after the
    // literals/lengths, so that the fast loop reaches both from one register.
    uint32_t lit[kLitCapacity];
    uint32_t dist[kDistCapacity];
    uint32_t codeLengths[kCodeLengthCapacity];
};

int32_t BuildHuffmanTable(const uint8_t *lengths, uint32_t n, uint32_t s, const uint16_t *base,
                          const uint16_t *extra, uint32_t *table, uint32_t capacity, uint32_t *firstLevelBits,
                          bool exactWidth) {
    if (n > kMaxSymbols) return kInflateNoMemory;
    uint32_t count[kMaxCodeBits + 1] = {};
    for (uint32_t v = 0; v < n; ++v) {
        if (lengths[v] > kMaxCodeBits) return kInflateBadCode;
        ++count[lengths[v]];
    }
    count[0] = 0;
    uint32_t minLen = 0, maxLen = 0;
    for (uint32_t len = 1; len <= kMaxCodeBits; ++len) {
        if (count[len] == 0) continue;
        if (minLen == 0) minLen = len;
        maxLen = len;
    }
    if (maxLen == 0) {
        // No code at all: every lookup finds an invalid entry.
        uint32_t size = exactWidth ? 1u << *firstLevelBits : 1;
        if (capacity < size) return kInflateNoMemory;
        for (uint32_t i = 0; i < size; ++i) table[i] = MakeEntry(0, kHuffInvalid, 0);
        if (!exactWidth) *firstLevelBits = 0;
        return kInflateOk;
    }

    int32_t left = 1;
    for (uint32_t len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - static_cast<int32_t>(count[len]);
        if (left < 0) return kInflateBadCode;
    }
    const bool incomplete = left > 0 && maxLen > 1;

    uint32_t root = *firstLevelBits;
    if (!exactWidth) {
        if (root < minLen) root = minLen;
        if (root > maxLen) root = maxLen;
    }

    // Values sorted by length, by value within a length: canonical order.
    uint16_t offset[kMaxCodeBits + 2] = {};
    for (uint32_t len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = uint16_t(offset[len] + count[len]);
    uint16_t sorted[kMaxSymbols];
    for (uint32_t v = 0; v < n; ++v)
        if (lengths[v] != 0) sorted[offset[lengths[v]]++] = uint16_t(v);
    const uint32_t codes = offset[kMaxCodeBits];  // after the loop: end of the last length

    // Canonical code values, MSB first.
    uint16_t code[kMaxSymbols];
    {
        uint32_t c = 0, prev = lengths[sorted[0]];
        for (uint32_t i = 0; i < codes; ++i) {
            uint32_t len = lengths[sorted[i]];
            c <<= (len - prev);
            prev = len;
            code[i] = uint16_t(c++);
        }
    }

    // Codes longer than the first level share a sub-table per first-level
    // prefix. In canonical order such codes form one run per prefix, with the
    // longest last, which sizes the sub-table.
    const uint32_t rootSize = 1u << root;
    uint32_t used = rootSize;
    for (uint32_t i = 0; i < codes;) {
        uint32_t len = lengths[sorted[i]];
        if (len <= root) {
            ++i;
            continue;
        }
        uint32_t prefix = code[i] >> (len - root);
        uint32_t j = i;
        while (j + 1 < codes && uint32_t(code[j + 1]) >> (lengths[sorted[j + 1]] - root) == prefix) ++j;
        used += 1u << (lengths[sorted[j]] - root);
        i = j + 1;
    }
    if (used > capacity) return incomplete ? kInflateBadData : kInflateNoMemory;

    const uint32_t invalid = MakeEntry(0, kHuffInvalid, 0);
    for (uint32_t i = 0; i < used; ++i) table[i] = invalid;

    uint32_t next = rootSize;  // where the next sub-table goes
    uint32_t groupPrefix = 0xFFFFFFFFu, groupOffset = 0, groupBits = 0;
    for (uint32_t i = 0; i < codes; ++i) {
        uint32_t v = sorted[i];
        uint32_t len = lengths[v];
        uint32_t op, value;
        if (v < s) {
            op = v < 256 ? kHuffLiteral : kHuffEnd;
            value = v;
        } else {
            uint32_t e = extra[v - s] & 0xFF;
            op = e == kHuffInvalidBase ? kHuffInvalid : e;
            value = base[v - s];
        }
        uint32_t reversed = Reverse(code[i], len);
        if (len <= root) {
            uint32_t entry = MakeEntry(len, op, value);
            for (uint32_t k = reversed; k < rootSize; k += 1u << len) table[k] = entry;
            continue;
        }
        uint32_t prefix = code[i] >> (len - root);
        if (prefix != groupPrefix) {
            uint32_t j = i;
            while (j + 1 < codes && uint32_t(code[j + 1]) >> (lengths[sorted[j + 1]] - root) == prefix) ++j;
            groupPrefix = prefix;
            groupBits = lengths[sorted[j]] - root;
            groupOffset = next;
            next += 1u << groupBits;
            table[reversed & (rootSize - 1)] = MakeEntry(root, kHuffLink | groupBits, groupOffset);
        }
        uint32_t sub = len - root;
        uint32_t entry = MakeEntry(sub, op, value);
        for (uint32_t k = reversed >> root; k < (1u << groupBits); k += 1u << sub) table[groupOffset + k] = entry;
    }
    *firstLevelBits = root;
    return incomplete ? kInflateBadData : kInflateOk;
}

namespace {

enum class Fast { NeedCareful, End, Bad, WindowFull, Copy };

template <bool kDeflate64>
class Inflater {
public:
    explicit Inflater(EngineState *st)
        : st_(st), p_(st->pipe), z_(st->inflate), win_(st->pipe.slideWindow) {}

    int32_t Run() {
        z_.windowPos = 0;
        z_.bitBuffer = 0;
        z_.bitCount = 0;
        for (;;) {
            bool final = false;
            int32_t r = Block(&final);
            if (r != 0 && StreamCutShort(r)) {
                r = r == kInflateBadData ? r : kInflateOk;
                FlushWindowOf(st_, pos_);
                Save();
                return r;
            }
            if (r != 0) {
                Save();
                return r;
            }
            if (p_.outputStatus != kOutputOk || p_.cancelFlag || final || Fabricated()) break;
        }
        int32_t flushed = FlushWindowOf(st_, pos_);
        Save();
        return kDeflate64 ? flushed : 0;
    }

private:
    static constexpr uint32_t kWindow = kDeflate64 ? 65536u : 32768u;
    static constexpr int kFlavour = kDeflate64 ? 1 : 0;

    EngineState *st_;
    PipelineState &p_;
    InflateState &z_;
    uint8_t *win_;
    uint32_t pos_ = 0;
    bool wrapped_ = false;     // the window has been filled once: every distance is history
    uint32_t bb_ = 0;
    uint32_t bc_ = 0;
    int32_t padLow_ = -1;      // lowest padding bit in bb_, or -1
    bool usedPadding_ = false;
    uint32_t padSinceOutput_ = 0;

    void Save() {
        z_.windowPos = pos_;
        z_.bitBuffer = bb_;
        z_.bitCount = static_cast<int32_t>(bc_);
    }

    // ---- careful bit reader ----------------------------------------------

    void Need(uint32_t n) {
        while (bc_ < n) {
            uint8_t b;
            if (FetchByte(st_, &b)) {
                z_.lastByte = b;
            } else {
                if (padLow_ < 0) padLow_ = static_cast<int32_t>(bc_);
                ++padSinceOutput_;
            }
            bb_ |= static_cast<uint32_t>(z_.lastByte) << bc_;
            bc_ += 8;
        }
    }

    void Drop(uint32_t n) {
        bb_ >>= n;
        bc_ -= n;
        if (padLow_ >= 0) {
            if (static_cast<int32_t>(n) > padLow_) {
                usedPadding_ = true;
                padLow_ = -1;
            } else {
                padLow_ -= static_cast<int32_t>(n);
            }
        }
    }

    uint32_t Take(uint32_t n) {
        Need(n);
        uint32_t v = bb_ & Mask(n);
        Drop(n);
        return v;
    }

    // One symbol; an invalid entry is returned without consuming anything.
    uint32_t DecodeCareful(const uint32_t *table, uint32_t rootBits) {
        Need(rootBits);
        uint32_t e = table[bb_ & Mask(rootBits)];
        if (HuffOp(e) & kHuffLink) {
            Drop(rootBits);
            uint32_t subBits = HuffOp(e) & 0x1F;
            Need(subBits);
            e = table[HuffValue(e) + (bb_ & Mask(subBits))];
        }
        if (HuffOp(e) != kHuffInvalid) Drop(HuffBits(e));
        return e;
    }

    // The source has ended and the symbol just decoded took bits of the
    // padding: it and everything after it would be made up. The item's data
    // ends either with its file or with its compressed size (a fetch refused
    // by the size leaves compressedLeft below zero); a few bytes of padding can
    // otherwise decode into matches without end, bounded only by a declared
    // size that the archive itself chooses.
    bool Fabricated() const {
        return usedPadding_ && ((p_.inputExhausted && p_.inputLeft == 0) || p_.compressedLeft < 0);
    }
    // Read through the data callback, data that fails a block is the end of
    // the stream for the item, which counts as success: what was decoded from
    // the bytes that came is delivered. A failure met while decoding bits past
    // the stream's end (an over-subscribed code made of padding, say) is that
    // end too.
    bool StreamCutShort(int32_t r) const {
        if (!st_->cmd.callbackInput) return false;
        bool pastEnd = (usedPadding_ || padLow_ >= 0) && p_.inputExhausted && p_.inputLeft == 0;
        return r == kInflateBadData || (r == kInflateBadCode && pastEnd);
    }
    // A stored block of an archive file's item goes on with copies of its
    // last byte; read through the data callback, the stream has ended.
    bool StreamEnded() const { return st_->cmd.callbackInput && Fabricated(); }
    // The method's result for data that ended inside a block.
    int32_t CutShort() const { return st_->cmd.callbackInput ? kInflateOk : kInflateBadData; }

    // ---- window -------------------------------------------------------------

    int32_t WindowFull() {
        int32_t r = FlushWindowOf(st_, kWindow);
        pos_ = 0;
        wrapped_ = true;
        return r;
    }

    // A match of any length and distance, wrapping around the window end.
    int32_t CopyMatch(uint32_t len, uint32_t dist) {
        uint32_t src = (pos_ - dist) & (kWindow - 1);
        padSinceOutput_ = 0;
        while (len > 0) {
            uint32_t far = src > pos_ ? src : pos_;
            uint32_t chunk = kWindow - far;
            if (chunk > len) chunk = len;
            if (pos_ > src && pos_ - src < chunk) {
                // Overlapping from behind: byte by byte repeats the pattern.
                uint8_t *d = win_ + pos_;
                const uint8_t *q = win_ + src;
                for (uint32_t i = 0; i < chunk; ++i) d[i] = q[i];
            } else {
                memmove(win_ + pos_, win_ + src, chunk);
            }
            pos_ += chunk;
            src += chunk;
            len -= chunk;
            if (pos_ == kWindow) {
                int32_t r = WindowFull();
                if (kDeflate64 && r != 0) return r;
            }
            if (src == kWindow) src = 0;
        }
        return 0;
    }

    // ---- blocks -----------------------------------------------------------

    int32_t Block(bool *final) {
        if (padSinceOutput_ > kPaddingLimit) return kInflateBadData;
        *final = Take(1) != 0;
        switch (Take(2)) {
            case 0: return Stored();
            case 1: return Fixed();
            case 2: return Dynamic();
            default: return kInflateBadCode;
        }
    }

    int32_t Stored() {
        Drop(bc_ & 7);
        uint32_t len = Take(16);
        uint32_t nlen = Take(16);
        if (StreamEnded()) return kInflateOk;
        if ((len ^ nlen) != 0xFFFF) return kInflateBadData;
        while (len > 0 && !p_.cancelFlag) {
            uint32_t run = bc_ == 0 ? BufferedInput(p_) : 0;
            if (run > 0) {
                if (run > len) run = len;
                if (run > kWindow - pos_) run = kWindow - pos_;
                memcpy(win_ + pos_, p_.inputNext, run);
                z_.lastByte = p_.inputNext[run - 1];
                ConsumeInput(p_, run);
                pos_ += run;
                len -= run;
            } else {
                uint8_t b = static_cast<uint8_t>(Take(8));
                if (StreamEnded()) return kInflateOk;
                win_[pos_++] = b;
                --len;
            }
            padSinceOutput_ = 0;
            if (pos_ == kWindow) {
                int32_t r = WindowFull();
                if (kDeflate64 && r != 0) return r;
            }
        }
        return 0;
    }

    static bool NoCode(const uint8_t *lengths, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            if (lengths[i] != 0) return false;
        return true;
    }

    bool EnsureTables() {
        if (!z_.tables) z_.tables = static_cast<InflateTables *>(OsAllocZeroed(sizeof(InflateTables)));
        return z_.tables != nullptr;
    }

    int32_t Fixed() {
        if (!EnsureTables()) return kInflateNoMemory;
        InflateTables &t = *z_.tables;
        if (!t.fixedReady[kFlavour]) {
            uint8_t lengths[288];
            memset(lengths, 8, 144);
            memset(lengths + 144, 9, 112);
            memset(lengths + 256, 7, 24);
            memset(lengths + 280, 8, 8);
            uint32_t litBits = kLitFirstBits;
            int32_t r = BuildHuffmanTable(lengths, 288, 257, kLengthBase[kFlavour], kLengthExtra[kFlavour],
                                          t.fixedLit[kFlavour], 1u << kLitFirstBits, &litBits, true);
            if (r != 0) return r;
            // Method 8 declares 30 of the 32 five-bit distance codes; the two
            // left over decode as invalid.
            memset(lengths, 5, 32);
            uint32_t distBits = kDistFirstBits;
            r = BuildHuffmanTable(lengths, kDeflate64 ? 32 : 30, 0, kDistBase, kDistExtra, t.fixedDist[kFlavour],
                                  1u << kDistFirstBits, &distBits, true);
            if (r > kInflateBadData) return r;
            t.fixedReady[kFlavour] = 1;
        }
        memcpy(t.lit, t.fixedLit[kFlavour], sizeof t.fixedLit[kFlavour]);
        memcpy(t.dist, t.fixedDist[kFlavour], sizeof t.fixedDist[kFlavour]);
        return Codes(t.lit, t.dist);
    }

    int32_t Dynamic() {
        uint32_t hlit = Take(5) + 257;
        uint32_t hdist = Take(5) + 1;
        uint32_t hclen = Take(4) + 4;
        if (hlit > 286 || hdist > (kDeflate64 ? 32u : 30u)) return kInflateBadData;

        uint8_t codeLengthLengths[19] = {};
        for (uint32_t i = 0; i < hclen; ++i) codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(3));
        if (!EnsureTables()) return kInflateNoMemory;
        InflateTables &t = *z_.tables;

        uint32_t clBits = kCodeLengthFirstBits;
        int32_t r = BuildHuffmanTable(codeLengthLengths, 19, 19, nullptr, nullptr, t.codeLengths,
                                      kCodeLengthCapacity, &clBits);
        if (r != 0) return r;
        if (clBits == 0) return kInflateBadData;  // no code at all

        uint8_t lengths[286 + 32] = {};
        const uint32_t total = hlit + hdist;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < total;) {
            uint32_t e = DecodeCareful(t.codeLengths, clBits);
            if (HuffOp(e) != kHuffLiteral) return kInflateBadData;
            uint32_t symbol = HuffValue(e);
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                previous = symbol;
                continue;
            }
            uint32_t repeat, value;
            if (symbol == 16) {
                repeat = 3 + Take(2);
                value = previous;
            } else if (symbol == 17) {
                repeat = 3 + Take(3);
                value = 0;
                previous = 0;
            } else {
                repeat = 11 + Take(7);
                value = 0;
                previous = 0;
            }
            if (i + repeat > total) return kInflateBadData;
            memset(lengths + i, static_cast<int>(value), repeat);
            i += repeat;
        }

        if (NoCode(lengths, hlit)) return kInflateBadData;
        uint32_t litBits = kLitFirstBits;
        r = BuildHuffmanTable(lengths, hlit, 257, kLengthBase[kFlavour], kLengthExtra[kFlavour], t.lit, kLitCapacity,
                              &litBits, true);
        if (r != 0) return r;

        uint32_t distBits = kDistFirstBits;
        r = BuildHuffmanTable(lengths + hlit, hdist, 0, kDistBase, kDistExtra, t.dist, kDistCapacity, &distBits,
                              true);
        if (r != 0) return r;
        // No distance code at all: a block of literals only. Method 9 accepts
        // it only when the block cannot hold a length code either.
        if (kDeflate64 && hlit > 257 && NoCode(lengths + hlit, hdist)) return kInflateBadData;
        return Codes(t.lit, t.dist);
    }

    // ---- symbols ----------------------------------------------------------

    // Both tables have the fixed first-level widths.
    int32_t Codes(const uint32_t *lit, const uint32_t *dist) {
        for (;;) {
            if (p_.cancelFlag) break;
            if (padLow_ < 0 && BufferedInput(p_) >= kFastMargin) {
                uint32_t len = 0, distance = 0;
                Fast f = DecodeFast(lit, &len, &distance);
                padSinceOutput_ = 0;
                if (f == Fast::End) break;
                if (f == Fast::Bad) return kInflateBadData;
                if (f == Fast::WindowFull) {
                    int32_t r = WindowFull();
                    if (kDeflate64 && r != 0) return r;
                } else if (f == Fast::Copy) {
                    int32_t r = CopyMatch(len, distance);
                    if (kDeflate64 && r != 0) return r;
                }
            } else {
                uint32_t e = DecodeCareful(lit, kLitFirstBits);
                uint32_t op = HuffOp(e);
                if (op == kHuffLiteral) {
                    if (Fabricated()) return CutShort();
                    win_[pos_++] = static_cast<uint8_t>(HuffValue(e));
                    padSinceOutput_ = 0;
                    if (pos_ == kWindow) {
                        int32_t r = WindowFull();
                        if (kDeflate64 && r != 0) return r;
                    }
                } else if (op < kHuffEnd) {
                    uint32_t len = HuffValue(e) + Take(op);
                    e = DecodeCareful(dist, kDistFirstBits);
                    op = HuffOp(e);
                    if (op >= kHuffEnd) return kInflateBadData;
                    uint32_t distance = HuffValue(e) + Take(op);
                    if (Fabricated()) return CutShort();
                    if (!wrapped_ && distance > pos_) return kInflateBadData;
                    int32_t r = CopyMatch(len, distance);
                    if (kDeflate64 && r != 0) return r;
                } else if (op == kHuffEnd) {
                    break;
                } else {
                    return kInflateBadData;
                }
            }
            if (p_.outputStatus != kOutputOk) break;
        }
        return p_.inputExhausted && !st_->cmd.callbackInput ? kInflateBadData : kInflateOk;
    }

    static inline void CopyShort(uint8_t *d, const uint8_t *s, uint32_t len, uint32_t dist) {
        if (dist >= 8) {
            if (len >= 8) {
                uint32_t i = 0;
                for (; i + 8 <= len; i += 8) memcpy(d + i, s + i, 8);
                if (i < len) memcpy(d + len - 8, s + len - 8, 8);
            } else if (len >= 4) {
                memcpy(d, s, 4);
                memcpy(d + len - 4, s + len - 4, 4);
            } else {
                for (uint32_t i = 0; i < len; ++i) d[i] = s[i];
            }
        } else if (dist == 1) {
            memset(d, s[0], len);
        } else {
            for (uint32_t i = 0; i < len; ++i) d[i] = s[i];
        }
    }

    // `lit` is InflateTables::lit; the distance table follows it.
    static_assert(offsetof(InflateTables, dist) == offsetof(InflateTables, lit) + sizeof(uint32_t) * kLitCapacity,
                  "the distance table follows the literal/length table");
    Fast DecodeFast(const uint32_t *lit, uint32_t *pendingLen, uint32_t *pendingDist) {
        const uint32_t *const dist = lit + kLitCapacity;
        const uint8_t *const start = p_.inputNext;
        const uint8_t *in = start;
        const uint8_t *const inLast = start + (BufferedInput(p_) - kFastMargin);
        uint8_t *const win = win_;
        uint8_t *const winEnd = win + kWindow;
        uint8_t *out = win + pos_;
        uint32_t bb = bb_;
        uint32_t bc = bc_;
        Fast result = Fast::NeedCareful;

#define QMR_REFILL()                           \
    do {                                       \
        uint32_t word_;                        \
        memcpy(&word_, in, 4);                 \
        bb |= word_ << bc;                     \
        in += (31 - bc) >> 3;                  \
        bc |= 24;                              \
    } while (0)

        while (in <= inLast) {
            QMR_REFILL();
            uint32_t e = lit[bb & kLitMask];
            if (e & (kHuffLink << 8)) {
                bb >>= kLitFirstBits;
                bc -= kLitFirstBits;
                e = lit[HuffValue(e) + (bb & Mask(HuffOp(e) & 0x1F))];
            }
            bb >>= HuffBits(e);
            bc -= HuffBits(e);
            if (e & (kHuffLiteral << 8)) {
                *out++ = static_cast<uint8_t>(HuffValue(e));
                if (out == winEnd) {
                    result = Fast::WindowFull;
                    break;
                }
                continue;
            }
            uint32_t op = HuffOp(e);
            if (op < kHuffEnd) {
                if (kDeflate64 && bc < op) QMR_REFILL();
                uint32_t len = HuffValue(e) + (bb & Mask(op));
                bb >>= op;
                bc -= op;

                QMR_REFILL();
                e = dist[bb & kDistMask];
                if (e & (kHuffLink << 8)) {
                    bb >>= kDistFirstBits;
                    bc -= kDistFirstBits;
                    e = dist[HuffValue(e) + (bb & Mask(HuffOp(e) & 0x1F))];
                }
                op = HuffOp(e);
                if (op >= kHuffEnd) {
                    result = Fast::Bad;
                    break;
                }
                bb >>= HuffBits(e);
                bc -= HuffBits(e);
                if (bc < op) QMR_REFILL();
                uint32_t distance = HuffValue(e) + (bb & Mask(op));
                bb >>= op;
                bc -= op;

                const uint32_t history = static_cast<uint32_t>(out - win);
                if (distance > history || len > static_cast<uint32_t>(winEnd - out)) {
                    if (!wrapped_ && distance > history) {
                        result = Fast::Bad;
                        break;
                    }
                    *pendingLen = len;
                    *pendingDist = distance;
                    result = Fast::Copy;
                    break;
                }
                CopyShort(out, out - distance, len, distance);
                out += len;
                if (out == winEnd) {
                    result = Fast::WindowFull;
                    break;
                }
                continue;
            }
            result = op == kHuffEnd ? Fast::End : Fast::Bad;
            break;
        }
#undef QMR_REFILL

        // Give back the whole bytes loaded but not used, never more than this
        // call took from the buffer.
        uint32_t back = bc >> 3;
        uint32_t taken = static_cast<uint32_t>(in - start);
        if (back > taken) back = taken;
        in -= back;
        bc -= back * 8;
        bb &= Mask(bc);
        // Padding repeats the last byte fetched, however it was fetched.
        if (in != start) z_.lastByte = in[-1];
        ConsumeInput(p_, static_cast<uint32_t>(in - start));
        bb_ = bb;
        bc_ = bc;
        pos_ = static_cast<uint32_t>(out - win);
        return result;
    }
};

}  // namespace

int32_t InflateItem(EngineState *st, bool deflate64) {
    if (deflate64) return Inflater<true>(st).Run();
    return Inflater<false>(st).Run();
}

void ReleaseInflateTables() {
    EngineState *st = CurrentState();
    if (!st || !st->inflate.tables) return;
    OsFree(st->inflate.tables);
    st->inflate.tables = nullptr;
}

}  // namespace qmr

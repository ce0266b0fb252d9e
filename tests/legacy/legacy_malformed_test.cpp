// Hand-made malformed and hostile streams for the three legacy decoders: what
// they deliver, in what time, and what the item's result is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "datapath_support.h"
#include "legacy_methods.h"
#include "legacy_streams.h"
#include "pipeline.h"
#include "zipcrypto.h"

namespace {

using Codes = std::vector<std::pair<uint32_t, int>>;

struct Outcome {
    int32_t result = -1;
    std::string delivered;  // what reached the output (file sink)
    double seconds = 0;
};

// `stream` as an item of `method` declared with the CRC of `content` and
// `declared` bytes.
Outcome RunItem(uint16_t method, uint16_t flags, const std::string &stream, const std::string &content,
            uint64_t declared) {
    dptest::Pipeline p;
    p.InputBytes(stream);
    dptest::ItemSetup item;
    item.method = method;
    item.flags = flags;
    item.crc = qmrtest::Crc32(content);
    item.uncompressedSize = declared;
    item.compressedSize = static_cast<int64_t>(stream.size());
    p.Item(item);
    auto start = std::chrono::steady_clock::now();
    dptest::RunResult r = p.Run(dptest::Sink::File);
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.result = r.result;
    o.delivered = r.output;
    return o;
}

Outcome RunItem(uint16_t method, uint16_t flags, const std::string &stream, const std::string &content) {
    return RunItem(method, flags, stream, content, content.size());
}

// ---- unshrink ------------------------------------------------------------------------

// The code table kept the plain way, every clear and every search for the
// lowest free code walking the whole table: the reference for what a stream
// of codes decodes to, and the source of codes for the tests below.
class PlainLzw {
public:
    static constexpr uint32_t kCodes = 8192, kStack = 8192;

    PlainLzw() : prefix_(kCodes, -1), suffix_(kCodes, 0) {
        for (uint32_t c = 0; c < 256; ++c) {
            prefix_[c] = 0;
            suffix_[c] = static_cast<uint8_t>(c);
        }
    }

    // Codes sent so far, each with the code size it needs.
    Codes codes;
    std::string output;
    int codeSize = 9;

    // The string the decoder makes of `code`: false when it would not fit the
    // stack (which ends decoding).
    bool StringOf(uint32_t code, std::string *s) const {
        s->clear();
        uint32_t c = code;
        for (;;) {
            if (s->size() == kStack) return false;
            if (c < 257) break;
            if (prefix_[c] < 0) {
                s->push_back(static_cast<char>(previousFirst_));
                c = previous_;
            } else {
                s->push_back(static_cast<char>(suffix_[c]));
                c = static_cast<uint32_t>(prefix_[c]);
            }
        }
        if (s->size() == kStack) return false;
        s->push_back(static_cast<char>(suffix_[c]));
        std::reverse(s->begin(), s->end());
        return true;
    }

    // Sends a code that decodes (a literal first), raising the code size first
    // when the code needs it.
    void Send(uint32_t code) {
        while (code >> codeSize) Escape(1);
        codes.push_back({code, codeSize});
        std::string s;
        EXPECT_TRUE(StringOf(code, &s)) << "the generator sent a code that ends decoding";
        output += s;
        if (!started_) {
            started_ = true;
        } else if (nextFree_ < kCodes) {
            prefix_[nextFree_] = static_cast<int32_t>(previous_);
            suffix_[nextFree_] = static_cast<uint8_t>(s[0]);
            while (nextFree_ < kCodes && prefix_[nextFree_] >= 0) ++nextFree_;
        }
        previous_ = code;
        previousFirst_ = static_cast<uint8_t>(s[0]);
    }

    // 256 followed by `op`: 1 raises the code size, 2 frees every leaf.
    void Escape(uint32_t op) {
        codes.push_back({256, codeSize});
        codes.push_back({op, codeSize});
        if (op == 1) ++codeSize;
        if (op != 2) return;
        std::vector<bool> named(kCodes, false);
        for (uint32_t c = 257; c < kCodes; ++c) {
            int32_t parent = prefix_[c];
            if (parent >= 257 && static_cast<uint32_t>(parent) != c && prefix_[parent] >= 0) named[parent] = true;
        }
        for (uint32_t c = 257; c < kCodes; ++c)
            if (prefix_[c] >= 0 && !named[c]) prefix_[c] = -1;
        nextFree_ = 257;
        while (nextFree_ < kCodes && prefix_[nextFree_] >= 0) ++nextFree_;
    }

    // The k lowest free codes.
    std::vector<uint32_t> FreeCodes(size_t k) const {
        std::vector<uint32_t> out;
        for (uint32_t c = 257; c < kCodes && out.size() < k; ++c)
            if (prefix_[c] < 0) out.push_back(c);
        return out;
    }

    uint32_t NextFree() const { return nextFree_; }

private:
    std::vector<int32_t> prefix_;
    std::vector<uint8_t> suffix_;
    uint32_t nextFree_ = 257, previous_ = 0;
    uint8_t previousFirst_ = 0;
    bool started_ = false;
};

// A table whose codes, but for a few, name each other in pairs and so are
// never freed by a partial clear: for each four free codes f0 < f1 < f2 < f3,
// f3 sent before it is defined makes f1 name it, and f1 sent then makes f3
// name f1. Each clear frees the other two; fourteen rounds leave almost every
// code in a pair.
PlainLzw TableOfPairs() {
    PlainLzw t;
    t.Send('A');
    for (int round = 0; round < 14; ++round) {
        for (std::vector<uint32_t> f = t.FreeCodes(4); f.size() == 4; f = t.FreeCodes(4)) {
            t.Send(f[3]);
            t.Send('B');
            t.Send(f[1]);
            t.Send('D');
        }
        while (t.NextFree() < PlainLzw::kCodes) t.Send('E');
        t.Escape(2);
    }
    return t;
}

// Whatever the table holds, a partial clear costs what it frees and finding
// the lowest free code skips full stretches of the table: a stream of clears,
// or of clears and single codes over a table that stays full, decodes in time
// proportional to its length.
TEST(LegacyShrinkHostile, ClearsCostWhatTheyFree) {
    struct Case {
        const char *name;
        std::function<void(Codes &, std::string &)> write;
    };
    const Case cases[] = {
        {"ClearsOfAnEmptyTable",
         [](Codes &codes, std::string &content) {
             codes.push_back({'A', 9});
             for (int i = 0; i < 900000; ++i) {
                 codes.push_back({256, 9});
                 codes.push_back({2, 9});
             }
             codes.push_back({'B', 9});
             content = "AB";
         }},
        {"ClearsAndLiteralsOverATableOfPairs",
         [](Codes &codes, std::string &content) {
             PlainLzw t = TableOfPairs();
             EXPECT_LT(t.FreeCodes(10).size(), 10u);
             codes = t.codes;
             content = t.output;
             // Each literal takes the code that the clear before it freed.
             for (int i = 0; i < 400000; ++i) {
                 codes.push_back({256, 13});
                 codes.push_back({2, 13});
                 codes.push_back({'F', 13});
             }
             content.append(400000, 'F');
         }},
    };
    for (const Case &c : cases) {
        Codes codes;
        std::string content;
        c.write(codes, content);
        std::string stream = legacytest::ShrinkCodes(codes);
        ASSERT_GT(stream.size(), 1500000u) << c.name;
        Outcome o = RunItem(qmr::kMethodShrunk, 0, stream, content);
        EXPECT_EQ(0, o.result) << c.name;
        EXPECT_TRUE(o.delivered == content) << c.name;
        EXPECT_LT(o.seconds, 5.0) << c.name;
    }
}

// Random streams of literals, defined codes, codes defined by their own use,
// codes above the next free one, raised code sizes and partial clears at
// several rates, against the plain table.
TEST(LegacyShrinkHostile, RandomCodesDecodeAsThePlainTable) {
    uint32_t x = 2024;
    auto random = [&](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (uint32_t clearsPerMille : {0u, 2u, 20u, 100u}) {
        for (int stream = 0; stream < 8; ++stream) {
            PlainLzw t;
            t.Send(random(256));
            const int length = 2000 + static_cast<int>(random(16000));
            std::string s;
            int clears = 0;
            for (int i = 0; i < length && t.output.size() < 1500000; ++i) {
                const uint32_t r = random(1000);
                if (r < clearsPerMille) {
                    if (++clears > 150) break;
                    t.Escape(2);
                    continue;
                }
                if (r < clearsPerMille + 3 && t.codeSize < 13) {
                    t.Escape(1);
                    continue;
                }
                const uint32_t nextFree = t.NextFree(), kind = random(100);
                uint32_t code = random(256);
                if (kind < 50 && nextFree > 257) code = 257 + random(nextFree - 257);
                else if (kind < 60 && nextFree < PlainLzw::kCodes) code = nextFree;
                else if (kind < 65 && nextFree + 8 < PlainLzw::kCodes) code = nextFree + 1 + random(7);
                if (code >= 257 && !t.StringOf(code, &s)) code = random(256);
                t.Send(code);
            }
            const std::string what = std::to_string(clearsPerMille) + "/1000 clears, stream " + std::to_string(stream);
            Outcome o = RunItem(qmr::kMethodShrunk, 0, legacytest::ShrinkCodes(t.codes), t.output);
            EXPECT_EQ(0, o.result) << what;
            EXPECT_EQ(t.output.size(), o.delivered.size()) << what;
            EXPECT_TRUE(o.delivered == t.output) << what;
        }
    }
}

TEST(LegacyShrinkHostile, MalformedCodes) {
    const uint32_t A = 'A', B = 'B';
    struct Case {
        const char *name;
        Codes codes;
        std::string delivered;
    };
    const Case cases[] = {
        // A clear with nothing to free changes nothing: B defines 257 = AB.
        {"ClearOfAnEmptyTable", {{A, 9}, {256, 9}, {2, 9}, {B, 9}, {257, 9}}, "ABAB"},
        // An undefined code, free or not yet reached, stands for the previous
        // string and its first byte, as in the case of a code defined by its
        // own use.
        {"CodeAboveTheNextFreeOne", {{A, 9}, {B, 9}, {300, 9}, {258, 9}}, "ABBBBB"},
        // Two undefined codes in a row: the second continues from the first,
        // again and again, until the stack is full, which ends decoding.
        {"UndefinedCodeAfterAnUndefinedOne", {{A, 9}, {300, 9}, {301, 9}, {B, 9}}, "AAA"},
        // 258 names the free 260, 260 is then defined naming 258: a string
        // that walks the two never reaches a literal and ends decoding too.
        {"CodesNamingEachOther",
         {{A, 9}, {260, 9}, {B, 9}, {258, 9}, {B, 9}, {260, 9}, {B, 9}},
         "AAABBBBB"},
        // The first code is taken as a byte whatever its value.
        {"FirstCodeAboveTheLiterals", {{0x141, 9}, {B, 9}}, "AB"},
        {"DataEndsInsideAnEscape", {{A, 9}, {B, 9}, {256, 9}}, "AB"},
        {"DataEndsAfterAnEscape", {{A, 9}, {B, 9}, {256, 9}, {1, 9}}, "AB"},
    };
    for (const Case &c : cases) {
        const std::string stream = legacytest::ShrinkCodes(c.codes);
        // Declared as one byte more than delivered: the CRC check has the last
        // word; declared as delivered, the item is whole.
        Outcome o = RunItem(qmr::kMethodShrunk, 0, stream, c.delivered + "?");
        EXPECT_EQ(39, o.result) << c.name;
        Outcome whole = RunItem(qmr::kMethodShrunk, 0, stream, c.delivered);
        EXPECT_EQ(0, whole.result) << c.name;
        EXPECT_TRUE(whole.delivered == c.delivered) << c.name << ": " << whole.delivered.substr(0, 40);
    }
}

// ---- the three methods: declared sizes and cut data -----------------------------------

struct MethodStream {
    const char *name;
    uint16_t method, flags;
    std::string stream, content;
};

std::vector<MethodStream> SmallStreams() {
    const std::string text = "legacy methods, legacy methods, legacy methods!";
    std::vector<MethodStream> out;
    out.push_back({"shrink", qmr::kMethodShrunk, 0, legacytest::Shrink(text), text});
    for (uint32_t factor = 1; factor <= 4; ++factor) {
        legacytest::ReduceWriter w(factor);
        for (char c : text.substr(0, 16)) w.Literal(static_cast<uint8_t>(c));
        w.Match(31, 16);
        out.push_back({"reduce", static_cast<uint16_t>(1 + factor), 0, w.Finish(), w.plain});
    }
    for (uint16_t flags : {0, 2, 4, 6}) {
        legacytest::ImplodeWriter w(flags);
        for (char c : text.substr(0, 16)) w.Literal(static_cast<uint8_t>(c));
        w.Match(31, 16);
        out.push_back({"implode", qmr::kMethodImploded, flags, w.Finish(), w.plain});
    }
    return out;
}

// The data ends the item: a declared size below the content cuts it, one far
// beyond it (a zip64 size) does not make the decoders invent bytes.
TEST(LegacyHostile, DeclaredSizes) {
    for (const MethodStream &m : SmallStreams()) {
        const std::string what = std::string(m.name) + " " + std::to_string(m.method) + "/" + std::to_string(m.flags);
        Outcome exact = RunItem(m.method, m.flags, m.stream, m.content);
        ASSERT_EQ(0, exact.result) << what;
        ASSERT_TRUE(exact.delivered == m.content) << what;

        // A decoder that checks the size before its first byte ends on the
        // CRC; unshrink's first literal is already more than the header allows.
        Outcome empty = RunItem(m.method, m.flags, m.stream, m.content, 0);
        EXPECT_EQ(m.method == qmr::kMethodShrunk ? 3 : 39, empty.result) << what;
        EXPECT_EQ("", empty.delivered) << what;

        Outcome shorter = RunItem(m.method, m.flags, m.stream, m.content, m.content.size() - 1);
        EXPECT_EQ(39, shorter.result) << what;
        EXPECT_EQ(m.content.substr(0, m.content.size() - 1), shorter.delivered) << what;

        // What the data holds comes out, and its CRC vouches for it.
        Outcome huge = RunItem(m.method, m.flags, m.stream, m.content, 1ull << 40);
        EXPECT_EQ(0, huge.result) << what;
        EXPECT_TRUE(huge.delivered == m.content) << what;
    }
}

// Cut at every byte, the stored size cut with it or kept (the data then ends
// with the file): never a success, never more than the declared size.
TEST(LegacyHostile, CutAtEveryByte) {
    for (const MethodStream &m : SmallStreams()) {
        dptest::Pipeline p;
        for (size_t cut = 0; cut < m.stream.size(); ++cut) {
            for (bool keepSize : {false, true}) {
                const std::string what = std::string(m.name) + " " + std::to_string(m.method) + "/" +
                                         std::to_string(m.flags) + " cut at " + std::to_string(cut) +
                                         (keepSize ? ", size kept" : "");
                p.InputBytes(m.stream.substr(0, cut));
                dptest::ItemSetup item;
                item.method = m.method;
                item.flags = m.flags;
                item.crc = qmrtest::Crc32(m.content);
                item.uncompressedSize = m.content.size();
                item.compressedSize = static_cast<int64_t>(keepSize ? m.stream.size() : cut);
                p.Item(item);
                dptest::RunResult r = p.Run(dptest::Sink::Test);
                EXPECT_TRUE(r.result == 2 || r.result == 39) << what << ": result " << r.result;
                EXPECT_LE(p.pipe().bytesWritten, m.content.size()) << what;
            }
        }
    }
}

// ---- unreduce ----------------------------------------------------------------------------

TEST(LegacyReduceHostile, FollowerSets) {
    struct Case {
        const char *name;
        std::function<std::string()> write;
        std::string delivered;
    };
    const Case cases[] = {
        // A set of 33 followers takes 6-bit indexes; one beyond the set finds
        // a zero, not a byte left by an earlier item.
        {"IndexBeyondTheSet",
         [] {
             dptest::BitWriter w;
             for (int c = 255; c >= 0; --c) {
                 uint32_t n = c == 'a' ? 33 : 0;
                 w.Bits(n, 6);
                 for (uint32_t i = 0; i < n; ++i) w.Bits('A' + i, 8);
             }
             w.Bits('a', 8);  // the set of 0 is empty: 8 bits
             w.Bits(0, 1);    // from the set of 'a':
             w.Bits(32, 6);   // its last follower, 'A' + 32 = 'a'
             w.Bits(1, 1);    // not from the set: 8 bits
             w.Bits('a', 8);
             w.Bits(0, 1);
             w.Bits(50, 6);   // beyond the 33
             return w.Finish();
         },
         std::string("aaa") + '\0'},
        {"SixtyThreeFollowers",
         [] {
             legacytest::ReduceWriter w(1);
             for (int i = 0; i < 63; ++i) w.followers['x'].push_back(static_cast<char>(i + 1));
             w.Literal('x');
             w.Literal(63);
             w.Literal('x');
             w.Literal(1);
             return w.Finish();
         },
         "x\x3fx\x01"},
        {"DataEndsInsideTheSets", [] { return std::string(40, '\0'); }, ""},
    };
    for (const Case &c : cases) {
        const std::string stream = c.write();
        Outcome whole = RunItem(2, 0, stream, c.delivered);
        EXPECT_EQ(0, whole.result) << c.name;
        EXPECT_TRUE(whole.delivered == c.delivered) << c.name;
        Outcome longer = RunItem(2, 0, stream, c.delivered + "?");
        EXPECT_EQ(39, longer.result) << c.name;
        EXPECT_TRUE(longer.delivered == c.delivered) << c.name;
    }
}

// ---- encryption ------------------------------------------------------------------------------

// One wrong password in 256 passes the check byte: the item then decrypts to
// noise, which ends with an error and leaves no file.
TEST(LegacyHostile, WrongPasswordThatPassesTheCheckByte) {
    qmrtest::EngineSession session;
    qmrtest::ScratchDir work("legacy-wrong-password");
    int items = 0;
    for (const legacytest::FixtureItem &item : legacytest::LegacyFixtureItems()) {
        if (!(item.entry.flags & 1) || item.entry.method < 1 || item.entry.method > 6) continue;
        const uint8_t check = (item.entry.flags & 8) ? static_cast<uint8_t>(item.entry.dosTime >> 8)
                                                     : static_cast<uint8_t>(item.entry.crc >> 24);
        std::string password;
        for (int i = 0; password.empty(); ++i) {
            std::string candidate = "not" + std::to_string(i);
            uint32_t keys[3];
            qmr::CryptInitKeys(keys, candidate.c_str());
            std::string header = item.stored.substr(0, 12);
            qmr::CryptDecrypt(keys, reinterpret_cast<uint8_t *>(&header[0]), header.size());
            if (static_cast<uint8_t>(header[11]) == check && candidate != item.password) password = candidate;
        }
        work.Write("item.zip", legacytest::OneItemZip("item.txt", item.entry.method, item.entry.flags, item.entry.crc,
                                                      item.entry.uncompressedSize, item.stored));
        qmrtest::ScratchDir dest("legacy-wrong-password-out");
        int32_t r = legacytest::ExtractAll(work.Path("item.zip"), dest.Path(), password, false);
        EXPECT_TRUE(r == 2 || r == 39) << item.entry.name << " with " << password << ": " << r;
        EXPECT_TRUE(dest.Tree().empty()) << item.entry.name;
        ++items;
    }
    EXPECT_EQ(3, items);
}

}  // namespace

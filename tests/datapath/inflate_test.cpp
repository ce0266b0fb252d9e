// Hand-made deflate streams, one rule each: the method result of inflate, the
// item result the pipeline makes of it, and the content when it succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "datapath_support.h"
#include "engine.h"
#include "inflate.h"
#include "pipeline.h"

namespace {

using dptest::BitWriter;
using dptest::DynamicHeader;
using dptest::FixedDistance;
using dptest::FixedLiteral;
using dptest::Put;

enum Methods { kM8 = 1, kM9 = 2, kBoth = 3 };

struct Case {
    const char *name;
    int methods;                  // which methods the expectation holds for
    int32_t methodResult;         // 0 success, 1 bad data, 2 bad code
    std::function<std::string(std::string *expected)> make;
};

void StoredBlock(BitWriter &w, bool final, const std::string &bytes) {
    w.Bits(final ? 1 : 0, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(static_cast<uint32_t>(bytes.size()), 16);
    w.Bits(static_cast<uint32_t>(~bytes.size()) & 0xFFFF, 16);
    w.Bytes(bytes);
}

void FixedHeader(BitWriter &w, bool final) {
    w.Bits(final ? 1 : 0, 1);
    w.Bits(1, 2);
}

// A length symbol with its extra bits.
void FixedLength(BitWriter &w, uint32_t symbol, uint32_t extraBits = 0, uint32_t extra = 0) {
    FixedLiteral(w, symbol);
    w.Bits(extra, extraBits);
}

std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char &c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Code-length symbols written through a complete code-length code of all 19
// symbols, for headers the plain helper cannot express.
struct ClSymbol {
    uint32_t symbol, extra;
};
void RawDynamicHeader(BitWriter &w, uint32_t hlit, uint32_t hdist, const std::vector<ClSymbol> &sequence) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(hlit - 257, 5);
    w.Bits(hdist - 1, 5);
    w.Bits(15, 4);
    std::vector<uint8_t> cl(19, 4);
    for (int s : {16, 17, 18, 13, 14, 15}) cl[s] = 5;
    for (int i = 0; i < 19; ++i) w.Bits(cl[order[i]], 3);
    auto codes = dptest::CanonicalCodes(cl);
    for (const ClSymbol &c : sequence) {
        Put(w, cl, codes, c.symbol);
        if (c.symbol == 16) w.Bits(c.extra, 2);
        if (c.symbol == 17) w.Bits(c.extra, 3);
        if (c.symbol == 18) w.Bits(c.extra, 7);
    }
}

// Literal/length lengths where the listed symbols get the given lengths.
std::vector<uint8_t> Lengths(size_t n, std::initializer_list<std::pair<uint32_t, uint8_t>> set) {
    std::vector<uint8_t> v(n, 0);
    for (auto &p : set) v[p.first] = p.second;
    return v;
}

const Case kCases[] = {
    {"StoredBlockOfLengthZero", kBoth, 0,
     [](std::string *out) {
         BitWriter w;
         StoredBlock(w, true, "");
         *out = "";
         return w.Finish();
     }},
    {"StoredBlockCutShortGoesOnWithItsLastByte", kBoth, 0,
     [](std::string *out) {
         std::string data = Noise(30000, 11);
         BitWriter w;
         StoredBlock(w, true, data);
         std::string stream = w.Finish();
         // Cut by fewer bytes than a decoder may fetch past the end of its
         // data; a longer run of padding ends the item (cut_stream_test).
         stream.resize(stream.size() - 40);
         *out = data.substr(0, 29960) + std::string(40, data[29959]);
         return stream;
     }},
    {"StoredLengthsNotComplementary", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         w.Bits(1, 3);
         w.AlignToByte();
         w.Bits(1, 16);
         w.Bits(0xFFFF, 16);
         w.Bytes("x");
         return w.Finish();
     }},
    {"BlockTypeThree", kBoth, 2,
     [](std::string *) {
         BitWriter w;
         w.Bits(1, 1);
         w.Bits(3, 2);
         w.Bits(0, 16);
         return w.Finish();
     }},
    {"FixedLiteralsAcrossBlocks", kBoth, 0,
     [](std::string *out) {
         BitWriter w;
         FixedHeader(w, false);
         for (char c : std::string("ab")) FixedLiteral(w, uint8_t(c));
         FixedLiteral(w, 256);
         StoredBlock(w, false, "cd");
         FixedHeader(w, true);
         FixedLiteral(w, 'e');
         FixedLiteral(w, 256);
         *out = "abcde";
         return w.Finish();
     }},
    {"LengthCode285IsLength258InMethod8", kM8, 0,
     [](std::string *out) {
         BitWriter w;
         FixedHeader(w, true);
         FixedLiteral(w, 'x');
         FixedLength(w, 285);
         FixedDistance(w, 0);
         FixedLiteral(w, 256);
         *out = std::string(259, 'x');
         return w.Finish();
     }},
    {"LengthCode285Takes16ExtraBitsInMethod9", kM9, 0,
     [](std::string *out) {
         BitWriter w;
         FixedHeader(w, true);
         FixedLiteral(w, 'x');
         FixedLiteral(w, 'y');
         FixedLength(w, 285, 16, 1000);  // 3 + 1000
         FixedDistance(w, 1);             // distance 2
         FixedLiteral(w, 256);
         std::string s = "xy";
         for (int i = 0; i < 1003; ++i) s.push_back(s[s.size() - 2]);
         *out = s;
         return w.Finish();
     }},
    {"LongestMethod9MatchWrapsTheWindow", kM9, 0,
     [](std::string *out) {
         BitWriter w;
         FixedHeader(w, true);
         FixedLiteral(w, 'q');
         FixedLength(w, 285, 16, 65535);  // 65538 bytes
         FixedDistance(w, 0);
         FixedLength(w, 285, 16, 65535);
         FixedDistance(w, 0);
         FixedLiteral(w, 256);
         *out = std::string(1 + 2 * 65538, 'q');
         return w.Finish();
     }},
    {"LengthCodes286And287AreInvalid", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         FixedHeader(w, true);
         FixedLiteral(w, 'a');
         FixedLiteral(w, 286);
         FixedDistance(w, 0);
         FixedLiteral(w, 256);
         return w.Finish();
     }},
    {"DistanceCodes30And31AreInvalidInMethod8", kM8, 1,
     [](std::string *) {
         BitWriter w;
         StoredBlock(w, false, std::string(40000, 'z'));
         FixedHeader(w, true);
         FixedLength(w, 257);
         FixedDistance(w, 30);
         w.Bits(0, 14);
         FixedLiteral(w, 256);
         return w.Finish();
     }},
    {"DistanceCodes30And31ReachBack64KInMethod9", kM9, 0,
     [](std::string *out) {
         std::string history = Noise(65536, 7);
         BitWriter w;
         StoredBlock(w, false, history.substr(0, 40000));
         StoredBlock(w, false, history.substr(40000));
         FixedHeader(w, true);
         FixedLength(w, 257);             // 3 bytes from 32769 back
         FixedDistance(w, 30);
         w.Bits(0, 14);
         FixedLength(w, 258);             // 4 bytes from 65536 back
         FixedDistance(w, 31);
         w.Bits(16383, 14);
         FixedLiteral(w, 256);
         std::string s = history;
         for (int i = 0; i < 3; ++i) s.push_back(s[s.size() - 32769]);
         for (int i = 0; i < 4; ++i) s.push_back(s[s.size() - 65536]);
         *out = s;
         return w.Finish();
     }},
    {"DistanceBeyondTheStartOfTheItem", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         FixedHeader(w, true);
         FixedLiteral(w, 'a');
         FixedLength(w, 257);
         FixedDistance(w, 1);  // 2 back, one byte exists
         FixedLiteral(w, 256);
         return w.Finish();
     }},
    {"MatchesAcrossTheWindowEnd", kBoth, 0,
     [](std::string *out) {
         std::string history = Noise(32760, 3);
         BitWriter w;
         StoredBlock(w, false, history);
         FixedHeader(w, true);
         for (int i = 0; i < 5; ++i) {
             FixedLength(w, 284, 5, 30);  // 257 bytes
             FixedDistance(w, 29);        // 24577 + extra
             w.Bits(1000, 13);
         }
         FixedLiteral(w, 256);
         std::string s = history;
         for (int i = 0; i < 5; ++i)
             for (int k = 0; k < 257; ++k) s.push_back(s[s.size() - 25577]);
         *out = s;
         return w.Finish();
     }},
    {"HlitAbove286", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         w.Bits(1, 1);
         w.Bits(2, 2);
         w.Bits(30, 5);
         w.Bits(0, 5);
         w.Bits(0, 4);
         w.Bits(0, 32);
         return w.Finish();
     }},
    {"ThirtyTwoDistanceCodesMethod9Only", kM9, 0,
     [](std::string *out) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(257, {{'a', 1}, {256, 1}}), std::vector<uint8_t>(32, 5));
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 256);
         *out = "a";
         return w.Finish();
     }},
    {"ThirtyTwoDistanceCodesRefusedByMethod8", kM8, 1,
     [](std::string *) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(257, {{'a', 1}, {256, 1}}), std::vector<uint8_t>(32, 5));
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 256);
         return w.Finish();
     }},
    {"CodeLengthCodeIncomplete", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         w.Bits(1, 1);
         w.Bits(2, 2);
         w.Bits(0, 5);
         w.Bits(0, 5);
         w.Bits(0, 4);       // four code-length lengths: 16, 17, 18, 0
         w.Bits(0, 3);
         w.Bits(0, 3);
         w.Bits(0, 3);
         w.Bits(2, 3);       // symbol 0 alone with two bits
         w.Bits(0, 32);
         return w.Finish();
     }},
    {"CodeLengthCodeEmpty", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         w.Bits(1, 1);
         w.Bits(2, 2);
         w.Bits(0, 14);
         w.Bits(0, 12);
         w.Bits(0, 32);
         return w.Finish();
     }},
    {"CodeLengthCodeOverSubscribed", kBoth, 2,
     [](std::string *) {
         BitWriter w;
         w.Bits(1, 1);
         w.Bits(2, 2);
         w.Bits(0, 14);
         w.Bits(1, 3);
         w.Bits(1, 3);
         w.Bits(1, 3);
         w.Bits(0, 3);
         w.Bits(0, 32);
         return w.Finish();
     }},
    {"LiteralCodeIncomplete", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(257, {{'a', 2}, {256, 2}}), {1});
         Put(w, d.lit, d.litCodes, 256);
         return w.Finish();
     }},
    {"LiteralCodeOverSubscribed", kBoth, 2,
     [](std::string *) {
         BitWriter w;
         DynamicHeader(w, true, Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), {1});
         w.Bits(0, 16);
         return w.Finish();
     }},
    {"LiteralCodeOfOneOneBitCode", kBoth, 0,
     [](std::string *out) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(257, {{256, 1}}), {1});
         Put(w, d.lit, d.litCodes, 256);
         *out = "";
         return w.Finish();
     }},
    {"LoneDistanceCodeOfOneBit", kBoth, 0,
     [](std::string *out) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {1});
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 257);
         Put(w, d.dist, d.distCodes, 0);
         Put(w, d.lit, d.litCodes, 256);
         *out = "aaaa";
         return w.Finish();
     }},
    {"LoneDistanceCodeOfTwoBitsIsIncomplete", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {2});
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 256);
         return w.Finish();
     }},
    {"NoDistanceCodesWithOnlyLiteralSymbols", kBoth, 0,
     [](std::string *out) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(257, {{'a', 1}, {256, 1}}), {0});
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 256);
         *out = "aa";
         return w.Finish();
     }},
    {"NoDistanceCodesBesideLengthSymbolsMethod8DecodesLiterals", kM8, 0,
     [](std::string *out) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {0});
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 256);
         *out = "a";
         return w.Finish();
     }},
    {"NoDistanceCodesBesideLengthSymbolsMethod8FailsOnALength", kM8, 1,
     [](std::string *) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {0});
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 257);
         w.Bits(0, 16);
         Put(w, d.lit, d.litCodes, 256);
         return w.Finish();
     }},
    {"NoDistanceCodesBesideLengthSymbolsRefusedByMethod9", kM9, 1,
     [](std::string *) {
         BitWriter w;
         auto d = DynamicHeader(w, true, Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {0});
         Put(w, d.lit, d.litCodes, 'a');
         Put(w, d.lit, d.litCodes, 256);
         return w.Finish();
     }},
    {"RepeatRunPassingTheDeclaredLengths", kBoth, 1,
     [](std::string *) {
         BitWriter w;
         // 257 + 1 lengths declared; 'a' and EOB set, then a run of 138
         // zeros where fewer remain.
         RawDynamicHeader(w, 257, 1, {{18, 127}, {1, 0}, {17, 7}, {18, 127}});
         w.Bits(0, 32);
         return w.Finish();
     }},
    {"RepeatOfThePreviousLengthAtTheStartRepeatsZero", kBoth, 0,
     [](std::string *out) {
         BitWriter w;
         // 16 first: three zeros. Then 'a' (97) and EOB (256) with one bit.
         RawDynamicHeader(w, 257, 1, {{16, 0}, {18, 94 - 11}, {1, 0}, {18, 138 - 11}, {18, 20 - 11},
                                      {1, 0}, {1, 0}});
         std::vector<uint8_t> lit = Lengths(257, {{'a', 1}, {256, 1}});
         auto codes = dptest::CanonicalCodes(lit);
         Put(w, lit, codes, 'a');
         Put(w, lit, codes, 256);
         *out = "a";
         return w.Finish();
     }},
};

class InflateCase : public ::testing::TestWithParam<Case> {};

TEST_P(InflateCase, MethodResultItemResultAndContent) {
    const Case &c = GetParam();
    for (bool deflate64 : {false, true}) {
        if (!(c.methods & (deflate64 ? kM9 : kM8))) continue;
        SCOPED_TRACE(deflate64 ? "method 9" : "method 8");
        std::string expected;
        std::string stream = c.make(&expected);

        {
            dptest::Pipeline p;
            p.InputBytes(stream);
            dptest::ItemSetup item;
            item.method = deflate64 ? 9 : 8;
            item.uncompressedSize = 1u << 20;
            item.compressedSize = static_cast<int64_t>(stream.size());
            p.Item(item);
            EXPECT_EQ(c.methodResult, p.RunInflateOnly(deflate64));
        }
        // The same through the whole pipeline, with the fast decoder and with
        // an input buffer too small for it.
        for (uint32_t inputSize : {static_cast<uint32_t>(qmr::kInputSizeDefault), 5u}) {
            SCOPED_TRACE(inputSize);
            dptest::RunResult r = dptest::InflateRaw(stream, expected, deflate64, inputSize);
            if (c.methodResult == 0) {
                EXPECT_EQ(0, r.result);
                EXPECT_EQ(expected.size(), r.output.size());
                EXPECT_TRUE(expected == r.output);
            } else {
                EXPECT_EQ(2, r.result);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// The fixed tables of method 9 are kept for the thread and reused; the
// release at teardown frees them.
TEST(InflateTables, CachedForTheThreadAndReleased) {
    BitWriter w;
    FixedHeader(w, true);
    FixedLiteral(w, 'k');
    FixedLiteral(w, 256);
    std::string stream = w.Finish();
    dptest::Pipeline p;
    EXPECT_EQ(nullptr, p.st->inflate.tables);
    for (int i = 0; i < 2; ++i) {
        p.InputBytes(stream);
        dptest::ItemSetup item;
        item.method = 9;
        item.crc = qmrtest::Crc32("k");
        item.uncompressedSize = 1;
        item.compressedSize = static_cast<int64_t>(stream.size());
        p.Item(item);
        EXPECT_EQ(0, p.Run(dptest::Sink::Test).result);
        EXPECT_NE(nullptr, p.st->inflate.tables);
    }
    qmr::ReleaseInflateTables();
    EXPECT_EQ(nullptr, p.st->inflate.tables);
}

TEST(HuffmanTable, FirstLevelWidthFollowsTheCodeLengths) {
    uint32_t table[64];
    const uint8_t four[4] = {2, 2, 2, 2};
    uint32_t bits = 7;
    EXPECT_EQ(0, qmr::BuildHuffmanTable(four, 4, 4, nullptr, nullptr, table, 64, &bits));
    EXPECT_EQ(2u, bits) << "lowered to the longest code";
    const uint8_t deep[3] = {1, 2, 2};
    bits = 1;
    EXPECT_EQ(0, qmr::BuildHuffmanTable(deep, 3, 3, nullptr, nullptr, table, 64, &bits));
    EXPECT_EQ(1u, bits) << "raised to the shortest code";
    // Symbol 0 is code 0 (one bit); 1 is 10 and 2 is 11, reached by a link.
    EXPECT_EQ(qmr::kHuffLiteral, qmr::HuffOp(table[0]));
    EXPECT_EQ(0u, qmr::HuffValue(table[0]));
    ASSERT_TRUE(qmr::HuffOp(table[1]) & qmr::kHuffLink);
    uint32_t sub = qmr::HuffValue(table[1]);
    EXPECT_EQ(1u, qmr::HuffValue(table[sub + 0]));
    EXPECT_EQ(2u, qmr::HuffValue(table[sub + 1]));
    const uint8_t none[5] = {};
    bits = 9;
    EXPECT_EQ(0, qmr::BuildHuffmanTable(none, 5, 5, nullptr, nullptr, table, 64, &bits));
    EXPECT_EQ(0u, bits);
    EXPECT_EQ(qmr::kHuffInvalid, qmr::HuffOp(table[0]));
}

}  // namespace

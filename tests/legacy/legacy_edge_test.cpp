// The edge cases of the three legacy decoders, each a stream written from the
// format's description and run as an item through the pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "datapath_support.h"
#include "legacy_methods.h"
#include "legacy_streams.h"
#include "pipeline.h"

namespace {

using dptest::Sink;

// Runs `stream` as an item of `method` whose content is `content` (its CRC and
// size), with the product's buffers and with tiny ones.
std::vector<dptest::RunResult> RunBoth(uint16_t method, uint16_t flags, const std::string &stream,
                                       const std::string &content, Sink sink = Sink::File) {
    std::vector<dptest::RunResult> out;
    const uint32_t sizes[2][2] = {{qmr::kInputSizeDefault, qmr::kOutputSizeDefault}, {3, 300}};
    for (const auto &s : sizes) {
        dptest::Pipeline p(s[0], s[1]);
        p.InputBytes(stream);
        dptest::ItemSetup item;
        item.method = method;
        item.flags = flags;
        item.crc = qmrtest::Crc32(content);
        item.uncompressedSize = content.size();
        item.compressedSize = static_cast<int64_t>(stream.size());
        p.Item(item);
        out.push_back(p.Run(sink));
    }
    return out;
}

void ExpectDecodes(uint16_t method, uint16_t flags, const std::string &stream, const std::string &content,
                   const std::string &what) {
    for (const dptest::RunResult &r : RunBoth(method, flags, stream, content)) {
        EXPECT_EQ(0, r.result) << what;
        EXPECT_EQ(content.size(), r.output.size()) << what;
        EXPECT_TRUE(r.output == content) << what << ": first difference at "
                                         << std::mismatch(r.output.begin(), r.output.end(), content.begin()).first -
                                                r.output.begin();
    }
}

// Text of words from a small vocabulary, the same for every seed.
std::string Words(size_t size, uint32_t seed, uint32_t vocabulary = 400) {
    std::string out;
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        uint32_t word = (x >> 8) % vocabulary;
        out += "w" + std::to_string(word * 7919 % 100003) + (word % 13 == 0 ? ".\n" : " ");
    }
    out.resize(size);
    return out;
}

std::string Noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed;
    for (char &c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// ---- unshrink ---------------------------------------------------------------------------

TEST(Unshrink, EncodedStreams) {
    struct Case {
        const char *name;
        std::string data;
        legacytest::ShrinkOptions options;
        // what the stream must contain to show the case
        int maxCodeSize, minClears, minReused, minKwkwk;
    };
    const Case cases[] = {
        {"RepeatedByteDefinesCodesAsTheyAreUsed", std::string(5000, 'a'), {}, 9, 0, 0, 10},
        {"CodeSizeReaches13", Words(60000, 1), {}, 13, 0, 0, 0},
        {"FullTableIsPartlyClearedAndFreedCodesReused", Words(400000, 2, 3000), {}, 13, 2, 100, 0},
        {"PartialClearAnyTimeReusesFreedCodes", Words(20000, 3), {{300}}, 13, 1, 50, 0},
        // Fifty codes after the first clear, codes above the lowest free one
        // are still in use; the second clear frees every leaf of the tree,
        // the ones among them too.
        {"SecondClearBeforeTheTableFills", Words(30000, 4), {{600, 650}}, 13, 2, 50, 0},
    };
    for (const Case &c : cases) {
        legacytest::ShrinkStats stats;
        std::string stream = legacytest::Shrink(c.data, c.options, &stats);
        EXPECT_EQ(c.maxCodeSize, stats.maxCodeSize) << c.name;
        EXPECT_GE(stats.clears, c.minClears) << c.name;
        EXPECT_GE(stats.reusedCodesWritten, c.minReused) << c.name;
        EXPECT_GE(stats.kwkwk, c.minKwkwk) << c.name;
        ExpectDecodes(qmr::kMethodShrunk, 0, stream, c.data, c.name);
    }
}

TEST(Unshrink, HandWrittenCodes) {
    const uint32_t A = 'A', B = 'B', C = 'C', D = 'D', E = 'E';
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, int>> codes;
        std::string content;   // the item's declared content
        int32_t result;
        std::string delivered;  // what the decoder produced (test mode)
    };
    const Case cases[] = {
        {"EscapeOneFourTimesReaches13Bits",
         {{A, 9}, {256, 9}, {1, 9}, {B, 10}, {256, 10}, {1, 10}, {C, 11}, {256, 11}, {1, 11},
          {D, 12}, {256, 12}, {1, 12}, {E, 13}, {257, 13}, {260, 13}},
         "ABCDEABDE", 0, "ABCDEABDE"},
        // Codes of 14 bits would index past the 8,192-entry tables: decoding
        // ends at that escape, and the CRC check reports the item.
        {"EscapeOneAt13BitsEndsDecoding",
         {{A, 9}, {256, 9}, {1, 9}, {B, 10}, {256, 10}, {1, 10}, {C, 11}, {256, 11}, {1, 11},
          {D, 12}, {256, 12}, {1, 12}, {E, 13}, {256, 13}, {1, 13}, {A, 14}},
         "ABCDEA", 39, "ABCDE"},
        {"OtherEscapesAreIgnored", {{A, 9}, {256, 9}, {3, 9}, {B, 9}, {256, 9}, {0, 9}, {257, 9}}, "ABAB", 0, "ABAB"},
        // 257 = AB and 258 = BC are leaves: the clear frees both, and the next
        // entry, CD, takes 257.
        {"PartialClearReusesTheLowestFreedCode", {{A, 9}, {B, 9}, {C, 9}, {256, 9}, {2, 9}, {D, 9}, {257, 9}},
         "ABCDCD", 0, "ABCDCD"},
        // 257 = AB is the prefix of 259 = ABC and survives; 258 = BA and 259
        // are freed, then CD takes 258 and DA 259.
        {"PartialClearKeepsPrefixes",
         {{A, 9}, {B, 9}, {257, 9}, {C, 9}, {256, 9}, {2, 9}, {D, 9}, {257, 9}, {258, 9}},
         "ABABCDABCD", 0, "ABABCDABCD"},
        // A code not defined yet stands for the previous string and its own
        // first byte.
        {"CodeDefinedByItsOwnUse", {{A, 9}, {B, 9}, {258, 9}}, "ABBB", 0, "ABBB"},
    };
    for (const Case &c : cases) {
        std::string stream = legacytest::ShrinkCodes(c.codes);
        for (const dptest::RunResult &r : RunBoth(qmr::kMethodShrunk, 0, stream, c.content, Sink::File)) {
            EXPECT_EQ(c.result, r.result) << c.name;
            if (c.result == 0) EXPECT_EQ(c.content, r.output) << c.name;
        }
        dptest::Pipeline p;
        p.InputBytes(stream);
        dptest::ItemSetup item;
        item.method = qmr::kMethodShrunk;
        item.uncompressedSize = c.content.size();
        item.compressedSize = static_cast<int64_t>(stream.size());
        item.crc = qmrtest::Crc32(c.delivered);
        p.Item(item);
        dptest::RunResult r = p.Run(Sink::Test);
        EXPECT_EQ(c.delivered.size(), p.pipe().bytesWritten) << c.name;
        EXPECT_EQ(0, r.result) << c.name << ": the CRC of what was delivered";
    }
}

// ---- unreduce ---------------------------------------------------------------------------

TEST(Unreduce, EveryFactor) {
    for (uint32_t factor = 1; factor <= 4; ++factor) {
        const uint32_t longest = (127u >> (factor - 1)) + 255 + 3;
        const uint32_t furthest = (1u << factor) * 256;
        struct Case {
            const char *name;
            std::function<void(legacytest::ReduceWriter &)> write;
        };
        const Case cases[] = {
            {"LiteralsAndTheEscapeByteItself",
             [](legacytest::ReduceWriter &w) {
                 for (int b : {int('a'), 144, int('b'), 144, 144, 0, 255}) w.Literal(static_cast<uint8_t>(b));
             }},
            {"LongestMatchTakesAnExtraLengthByte",
             [&](legacytest::ReduceWriter &w) {
                 for (char c : std::string("pattern")) w.Literal(static_cast<uint8_t>(c));
                 w.Match(longest, 7);
                 w.Match(4, 300);
             }},
            {"FurthestDistance",
             [&](legacytest::ReduceWriter &w) {
                 for (char c : Noise(furthest + 10, factor)) w.Literal(static_cast<uint8_t>(c));
                 w.Match(20, furthest);
                 w.Match(3 + factor, furthest - 1);
             }},
            {"BackReferenceBeforeTheFirstByteCopiesZeros",
             [](legacytest::ReduceWriter &w) {
                 w.Literal('x');
                 w.Literal('y');
                 w.Match(10, 300);
                 w.Match(6, 4);
             }},
            {"MatchesAcrossTheWindowWrap",
             [&](legacytest::ReduceWriter &w) {
                 for (char c : Noise(16000, 7 + factor)) w.Literal(static_cast<uint8_t>(c));
                 for (int i = 0; i < 8; ++i) w.Match(longest - i, furthest - 3 * i);
             }},
            {"FollowerSetsOfEverySize",
             [](legacytest::ReduceWriter &w) {
                 w.followers['a'] = "b";
                 w.followers['b'] = "ca";
                 w.followers['c'] = "abd";
                 std::string many;
                 for (int i = 0; i < 63; ++i) many.push_back(static_cast<char>('!' + i));
                 w.followers['d'] = many;
                 w.followers[0] = "a";
                 for (char c : std::string("abcabdaxbbcdZd`d!d_dabca")) w.Literal(static_cast<uint8_t>(c));
                 w.Match(12, 24);
             }},
        };
        for (const Case &c : cases) {
            legacytest::ReduceWriter w(factor);
            c.write(w);
            std::string what = std::string(c.name) + " factor " + std::to_string(factor);
            ExpectDecodes(static_cast<uint16_t>(1 + factor), 0, w.Finish(), w.plain, what);
        }
    }
}

// The declared size ends the item, also inside a match.
TEST(Unreduce, DeclaredSizeEndsInsideAMatch) {
    legacytest::ReduceWriter w(2);
    for (char c : std::string("abcdef")) w.Literal(static_cast<uint8_t>(c));
    w.Match(40, 6);
    w.Literal('z');
    const std::string content = w.plain.substr(0, 20);
    ExpectDecodes(3, 0, w.Finish(), content, "declared 20");
}

// ---- explode --------------------------------------------------------------------------------

// A complete code of 64 lengths up to 16 bits, so that long codes go through
// second-level tables.
std::vector<uint8_t> SkewedLengths() {
    std::vector<uint8_t> l;
    for (uint8_t i = 1; i <= 9; ++i) l.push_back(i);
    l.insert(l.end(), 20, 14);
    l.insert(l.end(), 13, 15);
    l.insert(l.end(), 22, 16);
    return l;
}

TEST(Explode, EveryFlagCombination) {
    for (uint16_t flags : {0x0, 0x2, 0x4, 0x6}) {
        const bool literalTree = flags & 4;
        const uint32_t minimum = literalTree ? 3 : 2, dictionary = (flags & 2) ? 8192 : 4096;
        struct Case {
            const char *name;
            std::function<void(legacytest::ImplodeWriter &)> write;
        };
        const Case cases[] = {
            // 63 + minimum + 255: 321 with the literal tree, 320 without.
            {"LengthCode63TakesEightMoreBits",
             [&](legacytest::ImplodeWriter &w) {
                 for (char c : std::string("0123456789")) w.Literal(static_cast<uint8_t>(c));
                 w.Match(minimum + 63 + 255, 10);
                 w.Match(minimum + 63, 7);
                 w.Match(minimum + 62, 3);
                 w.Match(minimum, 1);
             }},
            {"FurthestDistance",
             [&](legacytest::ImplodeWriter &w) {
                 for (char c : Noise(dictionary + 5, flags)) w.Literal(static_cast<uint8_t>(c));
                 w.Match(30, dictionary);
                 w.Match(minimum, dictionary - 1);
             }},
            {"BackReferenceBeforeTheFirstByteCopiesZeros",
             [&](legacytest::ImplodeWriter &w) {
                 w.Literal('q');
                 w.Match(50, 100);
                 w.Match(minimum + 1, 2);
             }},
            {"MatchesAcrossTheWindowWrap",
             [&](legacytest::ImplodeWriter &w) {
                 for (char c : Noise(32000, 11 + flags)) w.Literal(static_cast<uint8_t>(c));
                 for (int i = 0; i < 10; ++i) w.Match(minimum + 63 + 200 - i, dictionary - 7 * i);
             }},
            {"LongCodesThroughSecondLevelTables",
             [&](legacytest::ImplodeWriter &w) {
                 w.lengthLengths = SkewedLengths();
                 w.distanceLengths = SkewedLengths();
                 std::reverse(w.distanceLengths.begin(), w.distanceLengths.end());
                 // 1 to 8 bits for the first eight values, 15 for the next
                 // eight and 16 for the rest: complete.
                 w.literalLengths.assign(256, 16);
                 for (uint8_t i = 0; i < 8; ++i) w.literalLengths[i] = static_cast<uint8_t>(i + 1);
                 for (int i = 8; i < 16; ++i) w.literalLengths[i] = 15;
                 for (char c : Words(3000, flags)) w.Literal(static_cast<uint8_t>(c));
                 for (uint32_t code = 0; code < 64; ++code) {
                     uint32_t low = (code * 37) % (dictionary / 64);
                     w.Match(minimum + (63 - code), 1 + low + code * (dictionary / 64) % 3000);
                 }
             }},
        };
        for (const Case &c : cases) {
            legacytest::ImplodeWriter w(flags);
            c.write(w);
            std::string what = std::string(c.name) + " flags " + std::to_string(flags);
            ExpectDecodes(qmr::kMethodImploded, flags, w.Finish(), w.plain, what);
        }
    }
}

// Stored data above 200,000 bytes decodes through the wider distance table.
TEST(Explode, LargeStoredData) {
    legacytest::ImplodeWriter w(0x2);
    std::string noise = Noise(190000, 5);
    for (char c : noise) w.Literal(static_cast<uint8_t>(c));
    for (int i = 0; i < 100; ++i) w.Match(2 + i, 1 + 80 * i);
    std::string stream = w.Finish();
    ASSERT_GT(stream.size(), 200000u);
    ExpectDecodes(qmr::kMethodImploded, 0x2, stream, w.plain, "large");
}

// What a broken tree gives: the method's result and the item's.
TEST(Explode, BrokenTrees) {
    using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
    const std::string full6 = legacytest::ImplodeWriter::Description({{6, 16}, {6, 16}, {6, 16}, {6, 16}});
    struct Case {
        const char *name;
        uint16_t flags;
        std::string trees;
        int32_t method, item;
    };
    const Case cases[] = {
        {"LengthTreeOf63", 0, legacytest::ImplodeWriter::Description(Entries{{6, 16}, {6, 16}, {6, 16}, {6, 15}}) + full6,
         qmr::kExplodeBadTree, 2},
        {"LengthTreeOf65", 0,
         legacytest::ImplodeWriter::Description(Entries{{6, 16}, {6, 16}, {6, 16}, {6, 16}, {6, 1}}) + full6,
         qmr::kExplodeBadTree, 2},
        {"DistanceTreeOf63", 0, full6 + legacytest::ImplodeWriter::Description(Entries{{6, 15}, {6, 16}, {6, 16}, {6, 16}}),
         qmr::kExplodeBadTree, 2},
        {"LiteralTreeOf255", 4,
         legacytest::ImplodeWriter::Description(Entries(15, {8, 16})) +
             legacytest::ImplodeWriter::Description(Entries{{8, 15}}) + full6 + full6,
         qmr::kExplodeBadTree, 2},
        {"DataEndsInsideTheDescription", 0, full6.substr(0, 3), qmr::kExplodeBadTree, 2},
        {"IncompleteTree", 0, legacytest::ImplodeWriter::Description(Entries{{7, 16}, {7, 16}, {7, 16}, {7, 16}}) + full6,
         qmr::kExplodeBadCode, 2},
        {"OverSubscribedTree", 0,
         full6 + legacytest::ImplodeWriter::Description(Entries{{5, 16}, {5, 16}, {5, 16}, {5, 16}}),
         qmr::kExplodeOverSubscribed, 2},
    };
    for (const Case &c : cases) {
        std::string stream = c.trees + std::string(16, '\x55');
        {
            dptest::Pipeline p;
            p.InputBytes(stream);
            dptest::ItemSetup item;
            item.method = qmr::kMethodImploded;
            item.flags = c.flags;
            item.uncompressedSize = 100;
            item.compressedSize = static_cast<int64_t>(stream.size());
            p.Item(item);
            p.pipe().outputCount = 0;
            p.pipe().outputNext = p.pipe().outputBuffer;
            p.st->cmd.work.testFlag = 1;
            qmr::ResetItemInput();
            EXPECT_EQ(c.method, qmr::ExplodeItem(p.st)) << c.name;
            EXPECT_EQ(0u, p.pipe().outputCount) << c.name;
        }
        for (const dptest::RunResult &r : RunBoth(qmr::kMethodImploded, c.flags, stream, std::string(100, 'x')))
            EXPECT_EQ(c.item, r.result) << c.name;
    }
}

}  // namespace

namespace {

// A refused write ends the item with "Disk full" as for the other methods:
// unshrink stops on the failed flush itself, without raising the cancel flag
// (which would make the item "cancelled").
TEST(LegacyOutput, WriteThatTakesNothingIsDiskFull) {
    struct Case {
        const char *archive, *entry;
    } cases[] = {
        {"m1-shrink.zip", "text100k.txt"},
        {"m3-reduce2.zip", "text30k.txt"},
        {"m6-implode-8k-lit.zip", "zeros64k.bin"},
    };
    for (const Case &c : cases) {
        for (const legacytest::FixtureItem &item : legacytest::LegacyFixtureItems()) {
            if (item.archive != c.archive || item.entry.name != c.entry) continue;
            dptest::Pipeline p;
            p.Input(item.path, item.entry.dataOffset);
            p.Item(dptest::ItemFromEntry(item.entry));
            p.scratch.Write("readonly", "");
            p.st->cmd.work.testFlag = 0;
            qmr::ResetItemInput();
            p.pipe().outputHandle = qmr::OsOpenFile(p.scratch.Path("readonly").c_str(), qmr::OsOpen::ReadShared);
            ASSERT_NE(qmr::kInvalidFile, p.pipe().outputHandle);
            EXPECT_EQ(50, qmr::ExtractItemData()) << c.archive;
            EXPECT_EQ(qmr::kOutputRefused, p.pipe().outputStatus) << c.archive;
            EXPECT_EQ(0, p.pipe().cancelFlag) << c.archive;
        }
    }
}

}  // namespace

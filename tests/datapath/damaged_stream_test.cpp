// Real deflate streams cut short or with a bit flipped. Whatever the damage,
// the item ends with a clear result, never with content that differs from the
// original under result 0, and the fast decoder (large input buffer) and the
// byte-at-a-time decoder (an input buffer too small for the fast one) agree on
// every result and every byte delivered.
#include <gtest/gtest.h>

#include "datapath_support.h"
#include "pipeline.h"

namespace {

struct Source {
    const char *archive, *entry;
};

const Source kSources[] = {
    {"dd-own-deflate-sig.zip", "text30k.txt"},          // method 8
    {"m8-deflate-python-levels.zip", "level1/text100k.txt"},
    {"m9-deflate64-7z.zip", "text100k.txt"},            // method 9
};

struct Stream {
    std::string compressed, original;
    bool deflate64;
};

Stream Load(const Source &s) {
    std::string path = qmrtest::SharedFixture(std::string("archives/") + s.archive);
    std::string bytes = qmrtest::ReadNativeFile(path);
    Stream out;
    for (const auto &e : dptest::ListZip(bytes)) {
        if (e.name != s.entry) continue;
        out.compressed = bytes.substr(e.dataOffset, e.compressedSize);
        out.deflate64 = e.method == 9;
        dptest::Pipeline p;
        p.Input(path, e.dataOffset);
        p.Item(dptest::ItemFromEntry(e));
        out.original = p.Run(dptest::Sink::File).output;
    }
    return out;
}

// Runs the damaged stream as the item, with the original's size and CRC.
// `storedSize` is the compressed size the item declares; the file holds
// `fileBytes`.
void CheckBothDecoders(const Stream &s, const std::string &fileBytes, int64_t storedSize, const std::string &what) {
    dptest::RunResult results[2];
    const uint32_t sizes[2] = {qmr::kInputSizeDefault, 5};
    for (int i = 0; i < 2; ++i) {
        dptest::Pipeline p(sizes[i]);
        p.InputBytes(fileBytes);
        dptest::ItemSetup item;
        item.method = s.deflate64 ? 9 : 8;
        item.crc = qmrtest::Crc32(s.original);
        item.uncompressedSize = s.original.size();
        item.compressedSize = storedSize;
        p.Item(item);
        results[i] = p.Run(dptest::Sink::File);
        int32_t r = results[i].result;
        EXPECT_TRUE(r == 0 || r == 2 || r == 3 || r == 39) << what << " result " << r;
        if (r == 0) EXPECT_TRUE(results[i].output == s.original) << what;
        EXPECT_LE(results[i].output.size(), s.original.size()) << what;
    }
    EXPECT_EQ(results[0].result, results[1].result) << what;
    EXPECT_TRUE(results[0].output == results[1].output) << what << ": the decoders delivered different bytes";
}

class DamagedStream : public ::testing::TestWithParam<Source> {};

// Cut by the declared compressed size: the rest of the file follows, and the
// decoder goes on with copies of the last byte until something stops it.
TEST_P(DamagedStream, CutByTheCompressedSize) {
    Stream s = Load(GetParam());
    ASSERT_FALSE(s.original.empty());
    std::string file = s.compressed + std::string(64, '\x5A');
    for (size_t cut = 0; cut < s.compressed.size(); cut += 1 + s.compressed.size() / 40)
        CheckBothDecoders(s, file, static_cast<int64_t>(cut), "cut at " + std::to_string(cut));
    CheckBothDecoders(s, file, static_cast<int64_t>(s.compressed.size()) - 1, "last byte missing");
}

// Cut by the end of the file: the input layer reports the end of its source.
TEST_P(DamagedStream, CutByTheEndOfTheFile) {
    Stream s = Load(GetParam());
    ASSERT_FALSE(s.original.empty());
    for (size_t cut = 1; cut < s.compressed.size(); cut += 1 + s.compressed.size() / 30) {
        dptest::RunResult r = dptest::InflateRaw(s.compressed.substr(0, cut), s.original, s.deflate64);
        EXPECT_TRUE(r.result == 2 || r.result == 3) << "cut at " << cut << ": " << r.result;
        CheckBothDecoders(s, s.compressed.substr(0, cut), static_cast<int64_t>(s.compressed.size()),
                          "file ends at " + std::to_string(cut));
    }
}

TEST_P(DamagedStream, OneBitFlipped) {
    Stream s = Load(GetParam());
    ASSERT_FALSE(s.original.empty());
    const size_t bits = s.compressed.size() * 8;
    for (size_t bit = 0; bit < bits; bit += 1 + bits / 150) {
        std::string damaged = s.compressed;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        CheckBothDecoders(s, damaged, static_cast<int64_t>(damaged.size()), "bit " + std::to_string(bit));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedStream, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source> &i) {
                             std::string n = std::string(i.param.archive) + "_" + i.param.entry;
                             std::string out;
                             for (char c : n) out.push_back(isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             return out;
                         });

// Streams cut by their compressed size whose padding (copies of the last byte)
// decodes into symbols without end. What the padding gives is made up, so the
// item stops there as data that ended inside a block, however large a size it
// declares; the declared size alone would let a few stored bytes produce a
// gigabyte.
TEST(CutStream, PaddingMakesNothingUp) {
    struct Case {
        const char *fixture;
        uint64_t decodableBytes;  // what the stored bytes themselves give
    };
    const Case cases[] = {
        // a dynamic block: 'a', then matches of 258 at distance 1 in one bit
        // each, from a zero byte that the padding repeats
        {"cut-stream-padding-repeats-matches.zip", 1549},
    };
    for (const Case &c : cases) {
        const std::string path = qmrtest::ProjectFixture(std::string("datapath/") + c.fixture);
        const std::vector<dptest::ZipEntry> entries = dptest::ListZip(qmrtest::ReadNativeFile(path));
        ASSERT_EQ(1u, entries.size()) << c.fixture;
        ASSERT_GT(entries[0].uncompressedSize, 1u << 29) << c.fixture;
        for (dptest::Sink sink : {dptest::Sink::Test, dptest::Sink::File}) {
            dptest::Pipeline p;
            p.Input(path, entries[0].dataOffset);
            p.Item(dptest::ItemFromEntry(entries[0]));
            dptest::RunResult r = p.Run(sink);
            EXPECT_EQ(2, r.result) << c.fixture;
            EXPECT_LE(p.pipe().bytesWritten, c.decodableBytes) << c.fixture;
            EXPECT_LE(r.output.size(), c.decodableBytes) << c.fixture;
        }
    }
}

}  // namespace

// Item data that ends before its declared size. Whatever ends it (the
// compressed size, the archive file, a set that claims more volumes), the
// input layer says the data has ended, and a decompressor that goes on
// fetching is stopped: padding never stands in for data up to a size the
// archive chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bounded_run.h"
#include "datapath_support.h"
#include "engine.h"
#include "pipeline.h"

namespace {

using dptest::ItemSetup;
using dptest::Pipeline;
using dptest::RunResult;
using dptest::Sink;
using qmrtest::Put16;
using qmrtest::Put32;
using qmrtest::Put64;

// 17 stored bytes of a dynamic block: 'a', then matches of 258 at distance 1
// in one bit each, from a zero byte that padding repeats without end.
std::string PaddingRepeatsMatches() {
    const std::string path = qmrtest::ProjectFixture("datapath/cut-stream-padding-repeats-matches.zip");
    const std::string bytes = qmrtest::ReadNativeFile(path);
    const std::vector<dptest::ZipEntry> entries = dptest::ListZip(bytes);
    if (entries.size() != 1) return "";
    return bytes.substr(entries[0].dataOffset, entries[0].compressedSize);
}

struct Member {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed, uncompressed;
    std::string data;  // what the file holds of it
};

// Header fields shared by the local and the central header, from the method
// on; sizes of 2^32 or more go to a zip64 block.
std::string Common(const Member &m) {
    const bool zip64 = m.compressed >= 0xFFFFFFFFu || m.uncompressed >= 0xFFFFFFFFu;
    std::string out;
    Put16(out, m.method);
    Put16(out, 0x6000);
    Put16(out, 0x5A21);
    Put32(out, m.crc);
    Put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(m.compressed));
    Put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(m.uncompressed));
    Put16(out, static_cast<uint32_t>(m.name.size()));
    Put16(out, zip64 ? 20 : 0);
    return out;
}
std::string Zip64Block(const Member &m) {
    if (m.compressed < 0xFFFFFFFFu && m.uncompressed < 0xFFFFFFFFu) return "";
    std::string out;
    Put16(out, 1);
    Put16(out, 16);
    Put64(out, m.uncompressed);
    Put64(out, m.compressed);
    return out;
}
std::string Local(const Member &m) {
    std::string out;
    Put32(out, 0x04034b50);
    Put16(out, 45);
    Put16(out, 0);
    return out + Common(m) + m.name + Zip64Block(m) + m.data;
}
std::string Central(const Member &m, uint32_t localOffset, uint16_t disk = 1) {
    std::string out;
    Put32(out, 0x02014b50);
    Put16(out, 45);
    Put16(out, 45);
    Put16(out, 0);
    out += Common(m);
    Put16(out, 0);
    Put16(out, disk);  // the item starts on the disk that holds the end record
    Put16(out, 0);
    Put32(out, 0x20);
    Put32(out, localOffset);
    return out + m.name + Zip64Block(m);
}

// Disk 1 of a set, as its end record says (or a single archive, disk 0): a
// whole stored item first, then the directory, then the end record, whose
// comment holds the cut item, so that the cut item's data runs into the end of
// the file.
std::string ClaimsToBeDiskTwo(const Member &cut, const Member &whole, uint16_t disk = 1) {
    const std::string first = Local(whole);
    const size_t directorySize = Central(cut, 0).size() + Central(whole, 0).size();
    const uint32_t cutAt = static_cast<uint32_t>(first.size() + directorySize + 22);
    const std::string dir = Central(cut, cutAt, disk) + Central(whole, 0, disk);
    const std::string comment = Local(cut);
    std::string out = first + dir;
    Put32(out, 0x06054b50);
    Put16(out, disk);
    Put16(out, disk);
    Put16(out, 2);
    Put16(out, 2);
    Put32(out, static_cast<uint32_t>(dir.size()));
    Put32(out, static_cast<uint32_t>(first.size()));
    Put16(out, static_cast<uint32_t>(comment.size()));
    return out + comment;
}

// Items 0 and 1 of the archive by index into `out`, one command each, as the
// host learns each item's own result, in a bounded child. values: the two
// results, then whether the archive was taken for a multi-volume one.
qmrtest::BoundedRun ExtractBothItems(const std::string &archive, const std::string &out, bool test) {
    return qmrtest::RunBounded(
        [&](int32_t *v) {
            for (int32_t index = 0; index < 2; ++index) {
                UNZIPCMDSTRUCT r = qmrtest::MakeRecord(170, UZ_FN_EXTRACT, archive.c_str());
                r.lpszDestination = const_cast<char *>(out.c_str());
                r.overWriteFlag = 1;
                r.testFlag = test ? 1 : 0;
                r.index = index;
                v[index] = UnzipCommand(&r);
            }
            v[2] = qmr::CurrentState()->arc.multiVolume;
        },
        256, 20);
}

struct CutCase {
    const char *name;
    uint64_t declared;  // compressed and uncompressed size of the cut item
    bool test;          // test mode, else extraction to files
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

const CutCase kCutCases[] = {
    {"DeclaredTwentyMegabytesExtracted", 20000000, false},
    {"DeclaredAsZip64Tested", 1ull << 40, true},
};

class CutStreamInAMultiVolumeArchive : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutStreamInAMultiVolumeArchive, EndsAtTheEndOfTheFile) {
    const CutCase &c = GetParam();
    const std::string stream = PaddingRepeatsMatches();
    ASSERT_EQ(17u, stream.size());
    const Member cut = {"a.txt", 8, 0x12345678u, c.declared, c.declared, stream};
    const Member whole = {"b.txt", 0, qmrtest::Crc32("whole\n"), 6, 6, "whole\n"};
    qmrtest::ScratchDir dir(std::string("dp_cut_stream_") + c.name);
    dir.Write("set.zip", ClaimsToBeDiskTwo(cut, whole));
    const std::string archive = dir.Path("set.zip");
    const std::string out = dir.Path("out");

    qmrtest::EngineSession session;
    qmrtest::BoundedRun run = ExtractBothItems(archive, out, c.test);
    ASSERT_TRUE(run.finished) << "the extraction died, ran out of its address space or out of time";
    EXPECT_EQ(1, run.values[2]) << "the archive is taken for a multi-volume one";
    EXPECT_EQ(2, run.values[0]) << "the cut item: unexpected end of its data";
    EXPECT_EQ(0, run.values[1]) << "the next item";
    if (!c.test) {
        EXPECT_FALSE(dir.Exists("out/a.txt")) << "no partial file";
        EXPECT_EQ("whole\n", dir.Read("out/b.txt"));
    }
    EXPECT_LT(run.seconds, 5.0);
    RecordProperty("seconds", std::to_string(run.seconds));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CutStreamInAMultiVolumeArchive, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase> &i) { return std::string(i.param.name); });

// Every method the engine decodes, its stream cut in half and its sizes
// declared as zip64 values no file holds, in a single archive and in one that
// claims to be the last disk of a set: the item ends with its data, as damaged
// data or a CRC that fails, within bounds, and leaves no file; the next item
// is extracted.
TEST(CutStream, EveryMethodEndsAtTheEndOfTheFile) {
    struct Source {
        const char *archive, *entry;
    };
    const Source sources[] = {
        {"legacy-all-methods.zip", "m0-stored.txt"},
        {"legacy-all-methods.zip", "m1-shrink.txt"},
        {"legacy-all-methods.zip", "m2-reduce1.txt"},
        {"legacy-all-methods.zip", "m3-reduce2.txt"},
        {"legacy-all-methods.zip", "m4-reduce3.txt"},
        {"legacy-all-methods.zip", "m5-reduce4.txt"},
        {"legacy-all-methods.zip", "m6-implode-4k-nolit.txt"},
        {"m6-implode-8k-lit.zip", "zeros64k.bin"},
        {"m8-deflate-infozip-9.zip", "zeros1m.bin"},
        {"m9-deflate64-7z.zip", "zeros1m.bin"},
    };
    qmrtest::EngineSession session;
    int cases = 0;
    for (const Source &source : sources) {
        const std::string bytes = qmrtest::ReadNativeFile(qmrtest::SharedFixture(std::string("archives/") + source.archive));
        const dptest::ZipEntry *entry = nullptr;
        const std::vector<dptest::ZipEntry> entries = dptest::ListZip(bytes);
        for (const dptest::ZipEntry &e : entries) {
            if (e.name == source.entry) entry = &e;
        }
        ASSERT_NE(nullptr, entry) << source.entry;
        const std::string half = bytes.substr(entry->dataOffset, entry->compressedSize / 2);
        for (uint16_t disk : {0, 1}) {
            SCOPED_TRACE(std::string(source.archive) + " " + source.entry + (disk ? ", last disk of a set" : ""));
            const Member cut = {"a.bin", entry->method, entry->crc, 1ull << 40, 1ull << 40, half};
            const Member whole = {"b.txt", 0, qmrtest::Crc32("whole\n"), 6, 6, "whole\n"};
            // A folder per case: the engine keeps the directory of an archive
            // whose name, size and time stay the same.
            qmrtest::ScratchDir dir("dp_cut_every_method_" + std::to_string(cases++));
            dir.Write("a.zip", ClaimsToBeDiskTwo(cut, whole, disk));
            const std::string archive = dir.Path("a.zip"), out = dir.Path("out");
            qmrtest::BoundedRun run = ExtractBothItems(archive, out, false);
            ASSERT_TRUE(run.finished) << "the extraction died, ran out of its address space or out of time";
            EXPECT_EQ(disk, run.values[2]);
            // Damaged data, or (stored data copied to the end of the file, a
            // legacy method whose own result does not count) a CRC that fails.
            EXPECT_TRUE(run.values[0] == 2 || run.values[0] == 39) << run.values[0];
            EXPECT_EQ(0, run.values[1]);
            EXPECT_FALSE(dir.Exists("out/a.bin"));
            EXPECT_EQ("whole\n", dir.Read("out/b.txt"));
            EXPECT_LT(run.seconds, 5.0);
        }
    }
}

// A decompressor that ignores every sign of the end and fetches on, as one
// that loops over its declared output size would: the input layer stops it
// soon after the data, however the data ended.
TEST(InputEnd, DecoderThatKeepsFetchingIsStopped) {
    struct Case {
        const char *name;
        std::string file;
        int64_t storedSize;
        bool multiVolume;
    };
    const std::string data = "0123456789";
    const Case cases[] = {
        {"ended by the stored size", data + std::string(100, 'x'), 10, false},
        {"ended by the file", data, 1 << 30, false},
        {"ended by the last volume", data, 1 << 30, true},
    };
    for (const Case &c : cases) {
        for (bool bits : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bits ? ", FillBits" : ", ReadByte"));
            Pipeline p(4);
            p.InputBytes(c.file);
            ItemSetup item;
            item.method = 0;
            item.compressedSize = c.storedSize;
            item.uncompressedSize = 1ull << 40;
            p.Item(item);
            p.st->arc.multiVolume = c.multiVolume ? 1 : 0;
            qmr::ResetItemInput();
            qmr::PipelineState &s = p.pipe();
            s.cancelFlag = 0;
            uint32_t fetches = 0, delivered = 0;
            for (; fetches < 1000000 && !s.cancelFlag; ++fetches) {
                if (bits) {
                    s.bitCount = 0;
                    qmr::FillBits();
                    if (s.bitCount > 0) delivered += static_cast<uint32_t>(s.bitCount) / 8;
                } else {
                    uint16_t v = 0;
                    if (qmr::ReadByte(&v) == 8) ++delivered;
                }
            }
            EXPECT_EQ(data.size(), delivered);
            EXPECT_EQ(1, s.cancelFlag);
            EXPECT_EQ(1, s.inputOverrun);
            EXPECT_EQ(1, s.inputExhausted);
            EXPECT_LE(fetches, 100u);
        }
    }
}

// The same through a real decompressor: a stored deflate block cut short is
// copied from padding only for as long as a decoder may look ahead; then the
// item ends with 2, even though the CRC would fit the made-up bytes, and the
// user cancelled nothing.
TEST(InputEnd, StoredBlockCutShortEndsAsDataThatEndedTooSoon) {
    const std::string data = "0123456789";
    dptest::BitWriter w;
    w.Bits(1, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(1000, 16);
    w.Bits(~1000u & 0xFFFF, 16);
    w.Bytes(data);
    const std::string stream = w.Finish();
    const std::string madeUp = data + std::string(990, data.back());
    for (bool endOfFile : {false, true}) {
        SCOPED_TRACE(endOfFile ? "file ends" : "stored size ends");
        for (uint32_t inputSize : {static_cast<uint32_t>(qmr::kInputSizeDefault), 5u}) {
            SCOPED_TRACE(inputSize);
            Pipeline p(inputSize);
            p.InputBytes(endOfFile ? stream : stream + std::string(2000, '\0'));
            ItemSetup item;
            item.method = 8;
            item.crc = qmrtest::Crc32(madeUp);
            item.uncompressedSize = madeUp.size();
            item.compressedSize = endOfFile ? 1 << 20 : static_cast<int64_t>(stream.size());
            p.Item(item);
            RunResult r = p.Run(Sink::File);
            EXPECT_EQ(2, r.result);
            EXPECT_EQ(0, p.pipe().cancelFlag);
            EXPECT_LE(p.pipe().bytesWritten, data.size() + 64);
        }
    }
}

}  // namespace

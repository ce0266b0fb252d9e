// The current entry's fields as item extraction reads them: zip64 sizes and
// local header offset, the zip64 block of an extra field, and the local name
// and extra field read from the open archive.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "directory.h"
#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "reading_support.h"
#include "zip_builder.h"

using namespace qmrtest;
using namespace readtest;

namespace {

std::string Le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

std::string Block(uint16_t tag, const std::string &data) { return Le(tag, 2) + Le(data.size(), 2) + data; }

qmr::Zip64Extension Extension(uint16_t size, uint64_t a, uint64_t b, uint64_t c) {
    qmr::Zip64Extension x{};
    x.tag = 1;
    x.size = size;
    x.uncompressedSize = a;
    x.compressedSize = b;
    x.localHeaderOffset = c;
    return x;
}

TEST(Zip64Values, SizesTakeTheNextValueOfTheBlock) {
    struct Case {
        uint32_t uncompressed, compressed;
        uint64_t wantUncompressed, wantCompressed;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 9},
        {0xFFFFFFFFu, 3, 7, 3},
        {5, 0xFFFFFFFFu, 5, 7},  // the compressed size is then the block's first value
        {5, 3, 5, 3},
    };
    qmr::Zip64Extension x = Extension(16, 7, 9, 11);
    for (const auto &c : cases) {
        qmr::CentralHeader h{};
        h.uncompressedSize = c.uncompressed;
        h.compressedSize = c.compressed;
        uint64_t u = 0, z = 0;
        qmr::Zip64Sizes(h, x, &u, &z);
        EXPECT_EQ(c.wantUncompressed, u) << c.uncompressed << "/" << c.compressed;
        EXPECT_EQ(c.wantCompressed, z) << c.uncompressed << "/" << c.compressed;
    }
}

TEST(Zip64Values, LocalHeaderOffsetFollowsTheBlockSize) {
    EngineSession session;
    ASSERT_EQ(1, AllocThreadState());
    qmr::ArchiveState &a = qmr::CurrentState()->arc;
    a.currentHeader = qmr::CentralHeader{};
    a.currentHeader.localHeaderOffset = 1234;
    a.currentExtension = Extension(28, 1, 2, 3);
    EXPECT_EQ(1234u, qmr::LocalHeaderOffset());
    a.currentHeader.localHeaderOffset = 0xFFFFFFFFu;
    const std::pair<uint16_t, uint64_t> bySize[] = {{8, 1}, {16, 2}, {24, 3}, {28, 3}, {0, 3}};
    for (auto &p : bySize) {
        a.currentExtension = Extension(p.first, 1, 2, 3);
        EXPECT_EQ(p.second, qmr::LocalHeaderOffset()) << p.first;
    }
}

TEST(Zip64Block, FirstTagOneBlockIsTakenWhereverItIs) {
    qmr::Zip64Extension x;
    std::string extra = Block(0x5455, std::string(5, 't')) + Block(0x0001, Le(42, 8) + Le(43, 8)) +
                        Block(0x0001, Le(99, 8));
    EXPECT_EQ(1, qmr::scan::FindZip64Block(reinterpret_cast<const uint8_t *>(extra.data()),
                                             static_cast<uint32_t>(extra.size()), &x));
    EXPECT_EQ(16, +x.size);
    EXPECT_EQ(42u, +x.uncompressedSize);
    EXPECT_EQ(43u, +x.compressedSize);
    EXPECT_EQ(0u, +x.localHeaderOffset) << "what the block does not cover stays 0";

    std::string longer = Block(0x0001, std::string(29, 'x'));
    EXPECT_EQ(-1, qmr::scan::FindZip64Block(reinterpret_cast<const uint8_t *>(longer.data()),
                                              static_cast<uint32_t>(longer.size()), &x));
    EXPECT_EQ(0u, +x.uncompressedSize);

    std::string none = Block(0x7875, "abc") + "\x01";
    EXPECT_EQ(0, qmr::scan::FindZip64Block(reinterpret_cast<const uint8_t *>(none.data()),
                                             static_cast<uint32_t>(none.size()), &x));

    // A block that claims more than the field holds: only what is there is kept.
    std::string cut = Le(1, 2) + Le(28, 2) + Le(77, 8);
    EXPECT_EQ(1, qmr::scan::FindZip64Block(reinterpret_cast<const uint8_t *>(cut.data()),
                                             static_cast<uint32_t>(cut.size()), &x));
    EXPECT_EQ(77u, +x.uncompressedSize);
    EXPECT_EQ(0u, +x.compressedSize);
}

// ---- local name and extra field ---------------------------------------------------

class LocalFields : public ::testing::Test {
protected:
    EngineSession session;
    ScratchDir dir{ScratchName("local-fields")};

    void SetUp() override { ASSERT_EQ(1, AllocThreadState()); }

    qmr::ArchiveState &Arc() { return qmr::CurrentState()->arc; }

    // Opens a file holding `bytes` as the archive, positioned at its start.
    void Open(const std::string &bytes, uint32_t external = 0x20, uint16_t flags = 0) {
        dir.Write("local.bin", bytes);
        std::string path = dir.Path("local.bin");
        qmr::CopyText(Arc().volumePath, path.c_str(), sizeof Arc().volumePath);
        ASSERT_NE(-1, qmr::OpenArchiveFile());
        Arc().currentHeader = qmr::CentralHeader{};
        Arc().currentHeader.externalAttributes = external;
        Arc().currentHeader.flags = flags;
    }
    void TearDown() override { qmr::CloseArchiveFile(); }
};

TEST_F(LocalFields, NameAndExtraAreReadInTurn) {
    std::string extra = Block(0x000A, std::string(32, 'n')) + Block(0x0001, Le(5, 8) + Le(6, 8));
    Open("name.txt" + extra);
    qmr::ReadLocalName(8);
    EXPECT_STREQ("name.txt", Arc().entryName);
    ASSERT_TRUE(qmr::ReadLocalExtra(static_cast<uint32_t>(extra.size())));
    EXPECT_EQ(5u, +Arc().localExtension.uncompressedSize);
    EXPECT_EQ(6u, +Arc().localExtension.compressedSize);
}

TEST_F(LocalFields, VolumeLabelsTurnDotsIntoBlanksAndStopAtElevenBytes) {
    Open("MY.DISK.LABEL.X", 0x08);
    qmr::ReadLocalName(15);
    EXPECT_STREQ("MY DISK LAB", Arc().entryName);
}

TEST_F(LocalFields, NamesAreConvertedLikeDirectoryNames) {
    Open("\x81" "ber.txt", 0x20, 0);
    qmr::ReadLocalName(8);
    EXPECT_STREQ("\xFC" "ber.txt", Arc().entryName);
    qmr::CloseArchiveFile();
    Open("caf\xC3\xA9.txt", 0x20, 0x0800);
    qmr::ReadLocalName(9);
    EXPECT_STREQ("caf\xE9.txt", Arc().entryName);
}

TEST_F(LocalFields, ShortReadsLeaveTheNameUnprocessedAndFailTheExtraField) {
    Open("\x81" "bc");
    qmr::ReadLocalName(10);
    EXPECT_STREQ("\x81" "bc", Arc().entryName) << "what arrived, not converted";
    qmr::CloseArchiveFile();
    Open(Block(0x0001, Le(1, 8)));
    EXPECT_FALSE(qmr::ReadLocalExtra(40));
}

TEST_F(LocalFields, SmallOrOversizedExtraFields) {
    Open("abcd");
    EXPECT_TRUE(qmr::ReadLocalExtra(4)) << "four bytes or fewer are not read";
    EXPECT_EQ(0, +Arc().localExtension.tag);
    qmr::CloseArchiveFile();
    std::string oversized = Block(0x0001, std::string(30, 'z'));
    Open(oversized);
    EXPECT_FALSE(qmr::ReadLocalExtra(static_cast<uint32_t>(oversized.size())));
}

TEST_F(LocalFields, NameLongerThanTheBufferLeavesTheFileAtTheExtraField) {
    std::string name(3000, 'q');
    std::string extra = Block(0x0001, Le(31, 8));
    Open(name + extra);
    qmr::ReadLocalName(3000);
    EXPECT_EQ(2047u, strlen(Arc().entryName));
    ASSERT_TRUE(qmr::ReadLocalExtra(static_cast<uint32_t>(extra.size())));
    EXPECT_EQ(31u, +Arc().localExtension.uncompressedSize);
}

// ---- zip64 records built from a good one -------------------------------------------

class Zip64Records : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir{ScratchName("zip64-records")};
    std::string good = ReadNativeFile(std::string(QMR_FIXTURES_DIR) + "/reading/zip64-end-record-good.zip");
};

TEST_F(Zip64Records, LocatorPointingOutsideTheFileIsRefused) {
    std::string bad = good;
    size_t locator = bad.size() - 22 - 20;
    ASSERT_EQ(std::string("PK\x06\x07", 4), bad.substr(locator, 4));
    bad.replace(locator + 8, 8, Le(1u << 30, 8));
    dir.Write("a.zip", bad);
    Count c = CountItems(dir.Path("a.zip"));
    EXPECT_EQ(UZ_ERR_STRUCTURE, c.result);
}

TEST_F(Zip64Records, MarkersWithoutALocatorKeepTheSixteenBitValues) {
    // One entry, but the end record counts 0xFFFF of them and has no locator.
    ZipEntry e;
    e.name = "one.txt";
    e.data = "1";
    std::string zip = BuildZip({e});
    zip.replace(zip.size() - 22 + 8, 4, Le(0xFFFF, 2) + Le(0xFFFF, 2));
    dir.Write("a.zip", zip);
    Count c = CountItems(dir.Path("a.zip"));
    EXPECT_EQ(UZ_OK, c.result);
    EXPECT_EQ(0xFFFF, c.count);
    Walk w = ListAll(dir.Path("a.zip"));
    EXPECT_EQ(UZ_ERR_STRUCTURE, w.endResult) << "the directory does not hold 65,535 entries";
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_NE(std::string::npos, boxes.boxes.back().text.find("ZIP File read error!"));
}

}  // namespace

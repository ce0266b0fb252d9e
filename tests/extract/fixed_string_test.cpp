// The fixed-string command entry, driven the way a host with blank-padded
// strings and naturally aligned records drives it.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

// The host's records, declared as such a host declares them: every member at
// a multiple of its size.
struct HostCommand142 {
    int32_t structSize, function;
    char *zipFile;
    void *zInfo;
    char *filespec;
    int32_t index;
    char *destination;
    int32_t freshen, update, overwrite, quiet, test, noDirectoryNames, recurse, noDirectoryItems;
    void *minorStatus;
    int32_t minorData;
    void *majorStatus;
    int32_t majorData;
    int32_t returnCount;
    char *returnString;
    int32_t diagnosticLog, crlf, decrypt;
    char *decryptCode;
    void *messageDisplay;
    int32_t messageDisplayData;
    uint16_t subOptions;
    UZ_CALLBACK_STRUCT *callbackStruct;
    int32_t reserved72;
    char tail[24];
};
static_assert(offsetof(HostCommand142, returnCount) == 0x4C, "host returnCount");
static_assert(offsetof(HostCommand142, subOptions) == 0x6C, "host wUnzipSubOptions");
static_assert(offsetof(HostCommand142, callbackStruct) == 0x70, "host lpCallbackStruct");
static_assert(offsetof(HostCommand142, reserved72) == 0x74, "host reserved72");

struct HostItem316 {
    uint16_t itemIndex;
    uint32_t uncompressedSize, compressedSize;
    uint16_t method, flags, hasPath;
    uint32_t crc;
    char dateTime[18];
    char fileName[260];
    uint32_t attributes, seconds, reserved;
};
static_assert(sizeof(HostItem316) == 316, "host item record");
static_assert(offsetof(HostItem316, fileName) == 0x2A, "host fileName");
static_assert(offsetof(HostItem316, attributes) == 0x130, "host attributes");

// The string block: slots padded with blanks.
struct Strings {
    explicit Strings(size_t size) : bytes(size, ' ') {}
    void Set(size_t offset, const std::string &text) { bytes.replace(offset, text.size(), text); }
    std::string bytes;
};

class FixedStringTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir{"fixed-string"};
    std::string archive;
    UZ_STATUS_WINDOWS windows{};
    void SetUp() override {
        dir.Write("three.zip", BuildZip({{"one.txt", "first"}, {"two.txt", "second!"}, {"three.txt", "3"}}));
        archive = dir.Path("three.zip");
    }
};

TEST_F(FixedStringTest, Size142ReadsAndWritesTheHostLayouts) {
    Strings strings(8014);
    strings.Set(0, archive);
    HostCommand142 record{};
    record.structSize = 142;
    record.function = 7;
    record.index = 1;
    record.quiet = 1;
    record.reserved72 = 0x5A5A;
    HostItem316 item{};
    memset(&item, ' ', sizeof item);
    ASSERT_EQ(0, UnzipFixedStringCommand(&record, &strings.bytes[0], &item, &windows));
    EXPECT_EQ(1, item.itemIndex);
    EXPECT_EQ(7u, item.uncompressedSize);
    EXPECT_EQ(7u, item.compressedSize);
    EXPECT_EQ(0, item.method);
    EXPECT_EQ(Crc32("second!"), item.crc);
    EXPECT_STREQ("two.txt", item.fileName);
    EXPECT_EQ(0x20u, item.attributes);
    EXPECT_EQ(0x5A5A, record.reserved72);

    record.function = 1;
    ASSERT_EQ(0, UnzipFixedStringCommand(&record, &strings.bytes[0], &item, &windows));
    EXPECT_EQ(3, record.returnCount);
}

TEST_F(FixedStringTest, Size110EditsTheRecordInPlace) {
    Strings strings(2882);
    strings.Set(0, archive);
    UNZIPCMDSTRUCT record = MakeRecord(110, 7, nullptr);
    record.index = 2;
    ZIPINFO_OLD item;
    memset(&item, ' ', sizeof item);
    ASSERT_EQ(0, UnzipFixedStringCommand(&record, &strings.bytes[0], &item, &windows));
    EXPECT_STREQ("three.txt", item.fileName);
    uint32_t size = item.uncompressedSize;  // a packed member
    EXPECT_EQ(1u, size);
    EXPECT_EQ(archive, record.lpszZIPFile) << "the slot, trimmed";
    EXPECT_EQ(nullptr, record.lpszFilespec) << "an empty slot is no string";
}

TEST_F(FixedStringTest, RefusedRecords) {
    Strings strings(8014);
    UNZIPCMDSTRUCT record = MakeRecord(110, 1, nullptr);
    ZIPINFO_OLD item{};
    EXPECT_EQ(47, UnzipFixedStringCommand(&record, &strings.bytes[0], &item, &windows)) << "blank archive slot";
    EXPECT_EQ(47, UnzipFixedStringCommand(nullptr, &strings.bytes[0], &item, &windows));
    EXPECT_EQ(47, UnzipFixedStringCommand(&record, nullptr, &item, &windows));
    EXPECT_EQ(47, UnzipFixedStringCommand(&record, &strings.bytes[0], nullptr, &windows));
    EXPECT_EQ(47, UnzipFixedStringCommand(&record, &strings.bytes[0], &item, nullptr));
    for (int32_t size : {100, 142 + 1, 170}) {
        record.structSize = size;
        EXPECT_EQ(47, UnzipFixedStringCommand(&record, &strings.bytes[0], &item, &windows)) << size;
    }
}

// A slot whose last byte is not a blank ends at the slot: the archive name is
// never read on into the next slot, and the last slot never past the block.
// The string in it is whole, and the host's slot keeps its last byte.
TEST_F(FixedStringTest, FullSlotsAreNotReadPastTheirEnd) {
    std::vector<char> strings(2882, ' ');
    memset(&strings[0], 'x', 256);
    memcpy(&strings[256], "one.txt", 7);
    memset(&strings[2816], 'p', 66);
    UNZIPCMDSTRUCT record = MakeRecord(110, 1, nullptr);
    record.decryptFlag = 1;
    ZIPINFO_OLD item;
    memset(&item, 'y', sizeof item);
    EXPECT_EQ(9, UnzipFixedStringCommand(&record, &strings[0], &item, &windows));
    EXPECT_EQ(&strings[0], record.lpszZIPFile) << "the record points at the slot again";
    EXPECT_EQ('x', strings[255]);
    EXPECT_EQ('p', strings[2881]);
    EXPECT_EQ(127u, strnlen(item.fileName, sizeof item.fileName));
}

// An archive name that fills its slot to the last byte names that archive.
// (The 142 layout's 260-byte slot cannot hold a whole path that opens: its
// last byte only has to survive.)
TEST_F(FixedStringTest, ANameOfTheSlotsLengthIsWhole) {
    std::string folder = dir.Path("");
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '\\';
    ASSERT_LT(folder.size() + 5, 256u);
    std::string path = folder + std::string(256 - folder.size() - 4, 'n') + ".zip";
    dir.Write(path.substr(folder.size()), BuildZip({{"one.txt", "first"}, {"two.txt", "second!"}}));
    std::vector<char> strings(2882, ' ');
    memcpy(&strings[0], path.data(), path.size());
    UNZIPCMDSTRUCT record = MakeRecord(110, 1, nullptr);
    ZIPINFO_OLD item{};
    EXPECT_EQ(0, UnzipFixedStringCommand(&record, &strings[0], &item, &windows));
    EXPECT_EQ(2, record.returnCount);

    std::vector<char> strings142(8014, ' ');
    memset(&strings142[0], 'x', 260);
    HostCommand142 record142{};
    record142.structSize = 142;
    record142.function = 1;
    record142.quiet = 1;
    HostItem316 item142{};
    EXPECT_EQ(9, UnzipFixedStringCommand(&record142, &strings142[0], &item142, &windows));
    EXPECT_EQ('x', strings142[259]);
}

}  // namespace

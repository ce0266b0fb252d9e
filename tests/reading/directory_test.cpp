// Archive access as a host meets it: end records in both search modes, zip64
// records, directory entries and their odd shapes, multi-volume recognition
// and the directory cache between commands.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "directory.h"
#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "os.h"
#include "reading_support.h"
#include "zip_builder.h"

using namespace qmrtest;
using namespace readtest;

namespace {

const uint16_t kRemovable = UZ_OPT_ALL_REMOVABLE;

std::string Reading(const std::string &name) { return ProjectFixture("reading/" + name); }

class DirectoryTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    qmr::EngineState *State() { return qmr::CurrentState(); }
};

// Both searches must come to the same answer on these archives.
class BothModes : public DirectoryTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    Options Mode() const {
        Options o;
        o.sub = GetParam();
        return o;
    }
};

INSTANTIATE_TEST_SUITE_P(SearchModes, BothModes, ::testing::Values(uint16_t{0}, kRemovable),
                         [](const auto &info) { return info.param ? std::string("Buffered") : std::string("Direct"); });

TEST_P(BothModes, EndRecordOnlyArchiveHasNoItemsAndNoMessage) {
    HostRecorder host;
    Options o = Mode();
    Walk w = ListAll(Reading("empty-end-record-only.zip"), o);
    EXPECT_EQ(UZ_OK, w.countResult);
    EXPECT_EQ(0, w.count);
    EXPECT_EQ(UZ_ERR_EOF, w.endResult);
    EXPECT_TRUE(w.items.empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(BothModes, LongestCommentIsReachedAndReadBack) {
    for (const std::string &path : {Reading("comment-65535-plain.zip"), SharedFixture("archives/comment-65535.zip")}) {
        Walk w = ListAll(path, Mode());
        ASSERT_EQ(UZ_OK, w.countResult) << path;
        ASSERT_EQ(1u, w.items.size()) << path;
        EXPECT_EQ("small.txt", w.items[0].name);

        UNZIPCMDSTRUCT r = Record(UZ_FN_COMMENT_LENGTH, path, Mode());
        ASSERT_EQ(UZ_OK, UnzipCommand(&r));
        EXPECT_EQ(65535, +r.returnCount);
    }
}

TEST_P(BothModes, EndRecordInsideTheCommentNearerTheEndIsTaken) {
    // The archive's comment holds a decoy directory and a decoy end record
    // 200 bytes before the end; the real record lies 65,557 bytes before it.
    Walk w = ListAll(Reading("comment-65535-decoy-end-record.zip"), Mode());
    ASSERT_EQ(UZ_OK, w.countResult);
    ASSERT_EQ(1u, w.items.size());
    EXPECT_EQ("decoy.txt", w.items[0].name);
    UNZIPCMDSTRUCT r = Record(UZ_FN_COMMENT_LENGTH, Reading("comment-65535-decoy-end-record.zip"), Mode());
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(0, +r.returnCount) << "the comment length is the decoy record's";
}

TEST_P(BothModes, ZipSixtyFourEndRecordsAreReadOrRefused) {
    Walk good = ListAll(Reading("zip64-end-record-good.zip"), Mode());
    EXPECT_EQ(UZ_OK, good.countResult);
    EXPECT_EQ(1, good.count);
    ASSERT_EQ(1u, good.items.size());
    EXPECT_EQ("small.txt", good.items[0].name);
    for (const char *bad : {"zip64-end-with-extensible-data.zip", "zip64-end-record-size-zero.zip",
                            "zip64-end-bad-signature.zip"}) {
        Count c = CountItems(Reading(bad), Mode());
        EXPECT_EQ(UZ_ERR_STRUCTURE, c.result) << bad;
        EXPECT_EQ(0, c.count) << bad;
        EXPECT_EQ(-1, +State()->arc.endSummary.endRecordOffset) << bad;
    }
}

TEST_F(DirectoryTest, RecordBeyondTheSearchIsMissingOrAsksForTheLastDisk) {
    const std::string path = Reading("end-record-beyond-search-limit.zip");
    EXPECT_EQ(UZ_ERR_STRUCTURE, CountItems(path).result) << "a fixed drive: no end record";

    // On a removable drive the file is taken for an earlier disk of a set.
    HostRecorder host;
    host.answer = 2;
    UNZIPCMDSTRUCT r = Record(UZ_FN_COUNT_ITEMS, path);
    r.wUnzipSubOptions = kRemovable;
    host.Attach(r);
    EXPECT_EQ(UZ_ERR_USER_CANCEL, UnzipCommand(&r));
    auto requests = host.Kind(UZ_MSG_VOLUME_REQUEST);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(-1, requests[0].second) << "the request is for the last disk";
    EXPECT_NE(std::string::npos, requests[0].text.find("last disk"));
}

TEST_F(DirectoryTest, FileShorterThanAWindow) {
    ScratchDir dir(ScratchName("short-file"));
    dir.Write("tiny.zip", std::string("PK\x05\x06 tiny", 10));
    EXPECT_EQ(UZ_ERR_STRUCTURE, CountItems(dir.Path("tiny.zip")).result);
    HostRecorder host;
    host.answer = 2;
    UNZIPCMDSTRUCT r = Record(UZ_FN_COUNT_ITEMS, dir.Path("tiny.zip"));
    r.wUnzipSubOptions = kRemovable;
    host.Attach(r);
    EXPECT_EQ(UZ_ERR_USER_CANCEL, UnzipCommand(&r));
    EXPECT_EQ(1u, host.Kind(UZ_MSG_VOLUME_REQUEST).size());
}

TEST_F(DirectoryTest, NamesUpTo259BytesAreListedAndLongerOnesStopTheListing) {
    Walk w = ListAll(Reading("name-259-then-260.zip"));
    EXPECT_EQ(3, w.count);
    ASSERT_EQ(2u, w.items.size());
    EXPECT_EQ("first.txt", w.items[0].name);
    EXPECT_EQ(259u, w.items[1].name.size());
    EXPECT_EQ(UZ_ERR_STRUCTURE, w.endResult);

    // The older record takes 259 characters and its terminator.
    ZIPINFO info;
    memset(&info, 0x55, sizeof info);
    UNZIPCMDSTRUCT r = Record(UZ_FN_ITEM_AT_INDEX, Reading("name-259-then-260.zip"));
    r.index = 1;
    r.zInfo = &info;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(259u, strlen(info.fileName));
}

TEST_F(DirectoryTest, ZipSixtyFourBlockBehindAnotherBlockIsFound) {
    Walk w = ListAll(Reading("zip64-block-after-other-block.zip"));
    ASSERT_EQ(1u, w.items.size());
    const uint64_t size = strlen("zip64 sizes live in the second extra block\n");
    EXPECT_EQ(size, w.items[0].uncompressed);
    EXPECT_EQ(size, w.items[0].compressed);

    ZIPINFO info;
    UNZIPCMDSTRUCT r = Record(UZ_FN_ITEM_AT_INDEX, Reading("zip64-block-after-other-block.zip"));
    r.index = 0;
    r.zInfo = &info;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(0xFFFFFFFFu, +info.uncompressedSize) << "the older record keeps the 32-bit header fields";
    EXPECT_EQ(0xFFFFFFFFu, +info.compressedSize);
}

TEST_F(DirectoryTest, ZipSixtyFourBlockOfMoreThan28BytesIsIgnored) {
    Walk w = ListAll(Reading("zip64-block-too-long.zip"));
    ASSERT_EQ(1u, w.items.size());
    EXPECT_EQ(0u, w.items[0].uncompressed);
    EXPECT_EQ(0u, w.items[0].compressed);
}

TEST_F(DirectoryTest, HostSystemTwoLosesItsAttributes) {
    Walk w = ListAll(Reading("host-system-2-attributes.zip"));
    ASSERT_EQ(2u, w.items.size());
    EXPECT_EQ(0u, w.items[0].attributes);
    EXPECT_EQ(0x21u, w.items[1].attributes);
}

TEST_F(DirectoryTest, MultiVolumeArchiveOnAFixedDriveIsReadAsSplitParts) {
    const std::string path = Reading("multi-volume-last-part.zip");
    Walk w = ListAll(path);
    ASSERT_EQ(1u, w.items.size());
    EXPECT_EQ("part.txt", w.items[0].name);
    EXPECT_EQ(1, State()->arc.multiVolume);
    EXPECT_EQ(1, State()->arc.splitParts);
    EXPECT_EQ(1, State()->arc.currentDisk);

    // With every drive counted as removable it is a set of disks instead.
    Options removable;
    removable.sub = kRemovable;
    Walk r = ListAll(path, removable);
    ASSERT_EQ(1u, +r.items.size());
    EXPECT_EQ(1, State()->arc.multiVolume);
    EXPECT_EQ(0, State()->arc.splitParts);
}

TEST_F(DirectoryTest, DirectoryDiskOneWithAllEntriesHereIsASingleVolume) {
    Walk w = ListAll(Reading("directory-disk-1-single-volume.zip"));
    ASSERT_EQ(1u, w.items.size());
    EXPECT_EQ("single.txt", w.items[0].name);
    EXPECT_EQ(0, State()->arc.multiVolume);
    EXPECT_EQ(0, +State()->arc.endSummary.wide.directoryDisk);
}

TEST_F(DirectoryTest, DirectoryOnAnEarlierPartIsLoadedFromThatPart) {
    HostRecorder host;
    host.answer = 7;  // "No": the engine finds the part itself
    Count c = CountItems(Reading("spanned.zip"));
    EXPECT_EQ(UZ_OK, c.result);
    EXPECT_EQ(2, c.count);

    ZIPINFOEX e;
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, Reading("spanned.zip"));
    r.pZipInfoEx = &e;
    host.Attach(r);
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("on-part-one.txt", e.fileName);
    auto parts = host.Kind(UZ_MSG_SPLIT_PART);
    ASSERT_EQ(1u, parts.size());
    EXPECT_EQ(1, parts[0].first) << "part 1";
    EXPECT_EQ(2, parts[0].second) << "of 2";
    EXPECT_EQ(0, State()->arc.currentDisk);

    r = Record(UZ_FN_NEXT_ITEM, Reading("spanned.zip"));
    r.pZipInfoEx = &e;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("also-on-part-one.txt", e.fileName);
    r = Record(UZ_FN_NEXT_ITEM, Reading("spanned.zip"));
    r.pZipInfoEx = &e;
    EXPECT_EQ(UZ_ERR_EOF, UnzipCommand(&r));
}

TEST_F(DirectoryTest, RefusedPartEndsTheLoadWithCancel) {
    HostRecorder host;
    host.answer = 2;
    ASSERT_EQ(UZ_OK, CountItems(Reading("spanned.zip")).result);
    ZIPINFOEX e;
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, Reading("spanned.zip"));
    r.pZipInfoEx = &e;
    host.Attach(r);
    EXPECT_EQ(UZ_ERR_USER_CANCEL, UnzipCommand(&r));
}

TEST_F(DirectoryTest, VolumeOfOnlyCentralHeadersIsReadWhenItsItemsFollow) {
    // Only the comment commands accept a volume without an end record.
    Options o;
    o.sub = kRemovable;
    UNZIPCMDSTRUCT r = Record(UZ_FN_COMMENT_LENGTH, Reading("directory-only-volume.z01"), o);
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(0, +r.returnCount);
    EXPECT_TRUE(qmr::EndDiskUndetermined());
    EXPECT_EQ(1, State()->arc.multiVolume);
    EXPECT_EQ(1, State()->arc.directoryLoaded);
    EXPECT_EQ(2u, qmr::TotalEntries()) << "the total becomes what the volume held";
    Item item;
    ASSERT_EQ(UZ_OK, ItemAt(Reading("directory-only-volume.z01"), 1, &item, o));
    EXPECT_EQ("dir-only-2.txt", item.name);

    // The counting command wants the end record and asks for the last disk.
    HostRecorder host;
    host.answer = 2;
    r = Record(UZ_FN_COUNT_ITEMS, Reading("directory-only-volume.z01"), o);
    host.Attach(r);
    EXPECT_EQ(UZ_ERR_USER_CANCEL, UnzipCommand(&r));
    EXPECT_EQ(1u, host.Kind(UZ_MSG_VOLUME_REQUEST).size());
}

TEST_F(DirectoryTest, NamesAreConvertedByTheirFlag) {
    // Flag bit 11 names are UTF-8; the others are OEM; 0x0800 keeps the bytes.
    Walk utf8 = ListAll(SharedFixture("archives/utf8-flag-python.zip"));
    ASSERT_EQ(3u, utf8.items.size());
    EXPECT_EQ("caf\xE9.txt", utf8.items[0].name);
    Walk oem = ListAll(SharedFixture("archives/cp437-names-own.zip"));
    ASSERT_EQ(2u, oem.items.size());
    EXPECT_EQ("\xFC" "ber.txt", oem.items[0].name);

    Options raw;
    raw.sub = UZ_OPT_NO_OEM_CONVERSION;
    EXPECT_EQ("caf\xC3\xA9.txt", ListAll(SharedFixture("archives/utf8-flag-python.zip"), raw).items.at(0).name);
    EXPECT_EQ("\x81" "ber.txt", ListAll(SharedFixture("archives/cp437-names-own.zip"), raw).items.at(0).name);
}

// ---- the cached directory ------------------------------------------------------

class DirectoryCache : public DirectoryTest {
protected:
    ScratchDir dir{ScratchName("directory-cache")};
    const uint16_t date = (40 << 9) | (3 << 5) | 4;
    const uint16_t time = (10 << 11) | (20 << 5) | 0;

    void WriteArchive(const std::string &itemName) {
        ZipEntry e;
        e.name = itemName;
        e.data = "same size";
        dir.Write("a.zip", BuildZip({e}));
        ASSERT_TRUE(qmr::OsSetPathDosTime(dir.Path("a.zip").c_str(), date, time));
    }
    std::string NameAt0() {
        Item item;
        EXPECT_EQ(UZ_OK, ItemAt(dir.Path("a.zip"), 0, &item));
        return item.name;
    }
};

TEST_F(DirectoryCache, KeptWhileNameSizeAndTimeStayTheSame) {
    WriteArchive("first.txt");
    EXPECT_EQ("first.txt", NameAt0());
    const uint8_t *block = State()->arc.directoryBlock;
    ASSERT_NE(nullptr, block);
    // Same size, same time: the cached directory answers.
    WriteArchive("other.txt");
    EXPECT_EQ("first.txt", NameAt0());
    EXPECT_EQ(block, State()->arc.directoryBlock);
    // The name is compared without regard to case.
    std::string upper = dir.Path("A.ZIP");
#ifndef _WIN32
    upper = dir.Path("a.zip");  // a case-sensitive file system has no A.ZIP
#endif
    Item item;
    ASSERT_EQ(UZ_OK, ItemAt(upper, 0, &item));
    EXPECT_EQ("first.txt", item.name);
}

TEST_F(DirectoryCache, DroppedWhenTheFileIsTouched) {
    WriteArchive("first.txt");
    EXPECT_EQ("first.txt", NameAt0());
    WriteArchive("other.txt");
    ASSERT_TRUE(qmr::OsSetPathDosTime(dir.Path("a.zip").c_str(), date, time + 1));  // two seconds later
    EXPECT_EQ("other.txt", NameAt0());
}

TEST_F(DirectoryCache, DroppedWhenTheSizeChanges) {
    WriteArchive("first.txt");
    EXPECT_EQ("first.txt", NameAt0());
    WriteArchive("other-and-longer.txt");
    EXPECT_EQ("other-and-longer.txt", NameAt0());
}

TEST_F(DirectoryCache, WalkSurvivesBetweenCommandsAndCountStartsItOver) {
    WriteArchive("only.txt");
    Walk w = ListAll(dir.Path("a.zip"));
    ASSERT_EQ(1u, w.items.size());
    EXPECT_EQ(1, State()->arc.directoryLoaded);
    EXPECT_EQ(1u, State()->list.itemsReturned);
    Walk again = ListAll(dir.Path("a.zip"));
    ASSERT_EQ(1u, again.items.size());
    EXPECT_EQ(0u, again.items[0].index) << "function 1 starts the numbering over";
}

TEST_F(DirectoryCache, WalkOfAnotherArchiveStartsOverInsteadOfReusingTheCache) {
    WriteArchive("first.txt");
    ASSERT_EQ(1u, ListAll(dir.Path("a.zip")).items.size());
    ZipEntry e;
    e.name = "b-item.txt";
    dir.Write("b.zip", BuildZip({e}));
    ZIPINFOEX info;
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, dir.Path("b.zip"));
    r.pZipInfoEx = &info;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("b-item.txt", info.fileName);
}

}  // namespace

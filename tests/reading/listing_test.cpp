// The listing commands 1, 2, 5, 6 and 7: every shared archive listed against
// the team's expected list and an independent reader's view, the item records
// field by field, the comment commands and every failure with its report.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "reading_support.h"

using namespace qmrtest;
using namespace readtest;

namespace {

std::string Reading(const std::string &name) { return ProjectFixture("reading/" + name); }

std::vector<std::vector<std::string>> ReadTsv(const std::string &nativePath) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(nativePath, std::ios::binary);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

std::string FromHex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

class ListingTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

// Reports shown for one command run with quietFlag 0.
std::vector<Report> Reports(const HostRecorder &host) {
    std::vector<Report> out;
    for (auto &c : host.Kind(UZ_MSG_ERROR_REPORT)) out.push_back({c.first, c.text});
    return out;
}

// ---- the shared archives ---------------------------------------------------------

struct Expected {
    std::string name;
    uint16_t method;
    uint16_t flags;
    uint64_t size;
};

TEST_F(ListingTest, EverySharedArchiveListsAsExpected) {
    // Names are compared as stored, so conversion is turned off here.
    Options raw;
    raw.sub = UZ_OPT_NO_OEM_CONVERSION;
    std::map<std::string, std::vector<Expected>> expected;
    for (auto &row : ReadTsv(std::string(QMR_SHARED_FIXTURES_DIR) + "/archives/expected.tsv")) {
        expected[row.at(0)].push_back({row.at(1), static_cast<uint16_t>(strtoul(row.at(2).c_str(), nullptr, 10)),
                                       static_cast<uint16_t>(strtoul(row.at(3).c_str(), nullptr, 16)),
                                       strtoull(row.at(4).c_str(), nullptr, 10)});
    }
    std::map<std::string, std::vector<std::vector<std::string>>> reference;
    for (auto &row : ReadTsv(std::string(QMR_FIXTURES_DIR) + "/reading/shared-listing.tsv")) {
        reference[row.at(0)].push_back(row);
    }
    ASSERT_GE(expected.size(), 40u);

    for (auto &[archive, items] : expected) {
        SCOPED_TRACE(archive);
        Walk w = ListAll(SharedFixture("archives/" + archive), raw);
        if (archive == "volumes-7z.zip.001") {
            // Byte-split pieces of one archive, not ZIP volumes: no end record.
            EXPECT_EQ(UZ_ERR_STRUCTURE, w.countResult);
            continue;
        }
        if (archive == "comment-with-fake-eocd.zip") {
            // Its comment holds an end record nearer the end of the file than
            // the real one; the search takes it, and its directory is not there.
            EXPECT_EQ(UZ_OK, w.countResult);
            EXPECT_EQ(7, w.count);
            EXPECT_EQ(UZ_ERR_STRUCTURE, w.endResult);
            EXPECT_TRUE(w.items.empty());
            continue;
        }
        ASSERT_EQ(UZ_OK, w.countResult);
        EXPECT_EQ(static_cast<int32_t>(items.size()), w.count);
        EXPECT_EQ(UZ_ERR_EOF, w.endResult);
        ASSERT_EQ(items.size(), w.items.size());
        const auto &ref = reference[archive];
        ASSERT_EQ(items.size(), ref.size());
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(items[i].name);
            const Item &got = w.items[i];
            EXPECT_EQ(i, got.index);
            EXPECT_EQ(FromHex(ref[i].at(2)), got.name);
            if (archive != "cp437-names-own.zip") EXPECT_EQ(items[i].name, got.name);
            EXPECT_EQ(items[i].method, got.method);
            EXPECT_EQ(items[i].flags, got.flags);
            EXPECT_EQ(items[i].size, got.uncompressed);
            EXPECT_EQ(strtoul(ref[i].at(5).c_str(), nullptr, 16), got.crc);
            EXPECT_EQ(strtoull(ref[i].at(6).c_str(), nullptr, 10), got.compressed);
            uint32_t external = static_cast<uint32_t>(strtoul(ref[i].at(8).c_str(), nullptr, 16));
            uint32_t attributes = (external & 0x7FFF) | ((got.flags & 1) ? 0x8000u : 0u);
            if (got.attributes & 0x10000) attributes |= 0x10000;
            EXPECT_EQ(attributes, got.attributes);
            EXPECT_EQ(got.name.find('/') != std::string::npos ? 1 : 0, got.hasPath);
        }
    }
}

// ---- item records ------------------------------------------------------------------

TEST_F(ListingTest, RecordsAreFilledFieldByField) {
    const std::string path = Reading("selection-tree.zip");
    ZIPINFO info;
    memset(&info, 0xCC, sizeof info);
    UNZIPCMDSTRUCT r = Record(UZ_FN_ITEM_AT_INDEX, path);
    r.index = 14;  // y2k.txt, dated 1 January 2000, 00:00:00
    r.zInfo = &info;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(14, +info.itemIndex);
    EXPECT_STREQ("y2k.txt", info.fileName);
    EXPECT_STREQ("01/01/00  00:00", info.dateTime);
    EXPECT_EQ(4u, +info.uncompressedSize);
    EXPECT_EQ(4u, +info.compressedSize);
    EXPECT_EQ(0, +info.method);
    EXPECT_EQ(0, +info.hasPath);
    EXPECT_EQ(0u, +info.seconds);
    EXPECT_EQ(0u, +info.reserved);
    EXPECT_EQ(0x20u, +info.attributes);

    ZIPINFOEX ex;
    memset(&ex, 0xCC, sizeof ex);
    ex.callerField = 0x12345678;
    r = Record(UZ_FN_ITEM_AT_INDEX, path);
    r.index = 14;
    r.pZipInfoEx = &ex;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(0x12345678u, +ex.callerField) << "left as the caller set it";
    EXPECT_EQ(14u, +ex.itemIndex);
    EXPECT_STREQ("01/01/2000  00:00:00", ex.dateTime);
    EXPECT_EQ(4u, +ex.uncompressedSizeLow);
    EXPECT_EQ(0u, +ex.uncompressedSizeHigh);
    EXPECT_EQ(20, +ex.versionMadeBy);
    EXPECT_EQ(20, +ex.versionNeeded);
    const uint8_t zeros[sizeof ex.reserved] = {};
    EXPECT_EQ(0, memcmp(zeros, ex.reserved, sizeof zeros));

    // 15 June 2010, 13:45:30; a path; an encrypted item; a long name.
    r = Record(UZ_FN_ITEM_AT_INDEX, path);
    r.index = 3;
    r.pZipInfoEx = &ex;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("docs/old/b.txt", ex.fileName);
    EXPECT_EQ(1, +ex.hasPath);
    EXPECT_STREQ("06/15/2010  13:45:30", ex.dateTime);
    EXPECT_EQ(30u, +ex.seconds);
    r = Record(UZ_FN_ITEM_AT_INDEX, path);
    r.index = 13;
    r.zInfo = &info;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("secret.bin", info.fileName);
    EXPECT_EQ(0x8020u, +info.attributes);
    EXPECT_STREQ("06/15/10  13:45", info.dateTime);
    EXPECT_EQ(30u, +info.seconds);
    r.index = 11;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("VeryLongName.html", info.fileName);
    EXPECT_EQ(0x10020u, +info.attributes);
}

TEST_F(ListingTest, ShortNameOptionsSkipOrShortenLongNames) {
    const std::string path = Reading("selection-tree.zip");
    Options shortOnly;
    shortOnly.sub = UZ_OPT_SHORT_NAMES_ONLY;
    Walk w = ListAll(path, shortOnly);
    std::vector<std::string> names;
    for (auto &i : w.items) names.push_back(i.name);
    // "x y.txt", "VeryLongName.html" and "DISKLABEL" are long; ARCHIVE.TAR.GZ
    // is not (every dot starts a new extension).
    EXPECT_EQ(13, w.count);
    EXPECT_EQ(13u, w.items.size());
    for (auto &n : names) {
        EXPECT_NE("x y.txt", n);
        EXPECT_NE("VeryLongName.html", n);
        EXPECT_NE("DISKLABEL", n);
    }
    for (auto &i : w.items) EXPECT_EQ(0u, i.attributes & 0x10000) << "not computed with this option";
    EXPECT_EQ(12u, w.items.back().index) << "numbered among the short names";

    Item item;
    EXPECT_EQ(UZ_OK, ItemAt(path, 9, &item, shortOnly));
    EXPECT_EQ("archive.tar.gz", item.name) << "the tenth short name";
    EXPECT_EQ(9u, item.index);

    Options shorten;
    shorten.sub = UZ_OPT_SHORTEN_NAMES;
    ASSERT_EQ(UZ_OK, ItemAt(path, 11, &item, shorten));
    EXPECT_EQ("VeryLong.htm", item.name);
    EXPECT_EQ(0x10020u, item.attributes);
    ASSERT_EQ(UZ_OK, ItemAt(path, 9, &item, shorten));
    EXPECT_EQ("xy.txt", item.name);
}

TEST_F(ListingTest, OlderCallersGetTheOlderRecord) {
    ZIPINFO_OLD old;
    memset(&old, 0xCC, sizeof old);
    UNZIPCMDSTRUCT r = Record(UZ_FN_COUNT_ITEMS, Reading("name-259-then-260.zip"));
    r.structSize = 110;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(3, +r.returnCount);
    EXPECT_EQ(110, +r.structSize);
    r = Record(UZ_FN_ITEM_AT_INDEX, Reading("name-259-then-260.zip"));
    r.structSize = 110;
    r.index = 1;
    r.zInfo = &old;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(127u, strlen(old.fileName));
    EXPECT_EQ(1, +old.itemIndex);
}

TEST_F(ListingTest, IterationStateSurvivesBetweenCommands) {
    const std::string path = Reading("selection-tree.zip");
    ASSERT_EQ(UZ_OK, CountItems(path).result);
    ZIPINFOEX e;
    for (uint32_t i = 0; i < 3; ++i) {
        UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, path);
        r.pZipInfoEx = &e;
        ASSERT_EQ(UZ_OK, UnzipCommand(&r));
        EXPECT_EQ(i, +e.itemIndex);
    }
    // Function 7 moves the walk to the item after the one described and
    // leaves the numbering alone.
    Item item;
    ASSERT_EQ(UZ_OK, ItemAt(path, 10, &item));
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, path);
    r.pZipInfoEx = &e;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("VeryLongName.html", e.fileName);
    EXPECT_EQ(3u, +e.itemIndex);
}

// ---- the comment ------------------------------------------------------------------

TEST_F(ListingTest, CommentIsReadUpToTheCapacity) {
    const std::string path = Reading("selection-tree.zip");
    const std::string comment = "tree of items for the selection rules";
    UNZIPCMDSTRUCT r = Record(UZ_FN_COMMENT_LENGTH, path);
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(static_cast<int32_t>(comment.size()), +r.returnCount);

    for (int32_t capacity : {0, 1, 10, static_cast<int32_t>(comment.size()), 500}) {
        std::string buffer(600, '#');
        r = Record(UZ_FN_GET_COMMENT, path);
        r.returnCount = capacity;
        r.lpszReturnString = &buffer[0];
        ASSERT_EQ(UZ_OK, UnzipCommand(&r)) << capacity;
        size_t stored = std::min<size_t>(capacity, comment.size());
        EXPECT_EQ(static_cast<int32_t>(stored), +r.returnCount);
        EXPECT_EQ(comment.substr(0, stored), buffer.substr(0, stored));
        EXPECT_EQ('\0', buffer[stored]);
        EXPECT_EQ('#', buffer[stored + 1]) << "nothing written beyond the terminator";
    }

    std::string buffer(4, '#');
    r = Record(UZ_FN_GET_COMMENT, Reading("empty-end-record-only.zip"));
    r.returnCount = 3;
    r.lpszReturnString = &buffer[0];
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(0, +r.returnCount);
    EXPECT_EQ('\0', buffer[0]);
}

TEST_F(ListingTest, LongestCommentIsReadWhole) {
    std::string buffer(65536, '#');
    UNZIPCMDSTRUCT r = Record(UZ_FN_GET_COMMENT, SharedFixture("archives/comment-65535.zip"));
    r.returnCount = 65535;
    r.lpszReturnString = &buffer[0];
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(65535, +r.returnCount);
    EXPECT_EQ('\0', buffer[65535]);
}

TEST_F(ListingTest, CommentOfAnUnfinishedSetIsEmptyWhenTheLastDiskIsRefused) {
    HostRecorder host;
    host.answer = 2;
    std::string buffer(16, '#');
    UNZIPCMDSTRUCT r = Record(UZ_FN_GET_COMMENT, Reading("directory-only-volume.z01"));
    r.wUnzipSubOptions = UZ_OPT_ALL_REMOVABLE;
    r.returnCount = 10;
    r.lpszReturnString = &buffer[0];
    host.Attach(r);
    EXPECT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(0, +r.returnCount);
    EXPECT_EQ('\0', buffer[0]);
    auto requests = host.Kind(UZ_MSG_VOLUME_REQUEST);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(-1, requests.back().second) << "asked for the last disk";
}

// ---- failures ---------------------------------------------------------------------

struct FailureCase {
    const char *what;
    int32_t function;
    const char *archive;   // reading fixture, "missing", "garbage"
    int32_t zInfo;         // 0 none, 1 zInfo, 2 pZipInfoEx, 3 both
    const char *spec;      // null, or the file specification
    int32_t index;
    int32_t result;
    int32_t reportCode;    // 0: no report expected
    int32_t detail;        // message number of the detail text
    bool countCleared;
    uint16_t options = 0;  // wUnzipSubOptions (short names only for detail 130)
};

const char *DetailText(int32_t number) {
    switch (number) {
        case 102: return "No valid ZIP file indicated";
        case 103: return "Problem reading ZIP file";
        case 104: return "ZIP filename or filespec not provided";
        case 105: return "ZIP filename or filespec empty";
        case 106: return "UNZIP command structure not provided";
        case 107: return "No more items found";
        case 108: return "Problem opening ZIP file";
        case 114: return "Can't understand ZIP file, structure problem";
        case 115: return "Specified index is out of range";
        case 129: return "Double Quotes mismatched.";
        case 130: return "Index references Long File Name.";
        default: return "?";
    }
}

class FailureTest : public ListingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReportsAndResult) {
    const FailureCase &c = GetParam();
    ScratchDir dir(ScratchName("listing-failures"));
    dir.Write("garbage.zip", std::string(300, 'g'));
    std::string archive = std::string(c.archive) == "missing"   ? dir.Path("missing.zip")
                          : std::string(c.archive) == "garbage" ? dir.Path("garbage.zip")
                                                                : Reading(c.archive);
    HostRecorder host;
    ZIPINFO info;
    ZIPINFOEX ex;
    UNZIPCMDSTRUCT r = Record(c.function, archive);
    r.quietFlag = 0;
    r.returnCount = 1234;
    r.index = c.index;
    r.lpszFilespec = const_cast<char *>(c.spec);
    if (c.zInfo & 1) r.zInfo = &info;
    if (c.zInfo & 2) r.pZipInfoEx = &ex;
    if (c.detail == 130) r.wUnzipSubOptions = UZ_OPT_SHORT_NAMES_ONLY;
    if (c.options) r.wUnzipSubOptions = c.options;
    host.Attach(r);
    EXPECT_EQ(c.result, UnzipCommand(&r));
    auto reports = Reports(host);
    if (c.reportCode == 0) {
        EXPECT_TRUE(reports.empty()) << reports.front().line;
    } else {
        ASSERT_FALSE(reports.empty());
        bool found = false;
        for (auto &rep : reports) {
            if (rep.code == c.reportCode && rep.line.find(DetailText(c.detail)) != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << reports.front().code << ": " << reports.front().line;
    }
    if (c.countCleared) EXPECT_EQ(0, +r.returnCount);
}

const FailureCase kFailures[] = {
    {"count_missing_archive", 1, "missing", 0, nullptr, -1, 9, 9, 102, true},
    {"count_no_end_record", 1, "garbage", 0, nullptr, -1, 3, 3, 103, true},
    {"next_without_record", 2, "selection-tree.zip", 0, nullptr, -1, 47, 47, 106, false},
    {"next_with_both_records", 2, "selection-tree.zip", 3, nullptr, -1, 47, 47, 106, false},
    {"next_restart_count_fails", 2, "garbage", 2, nullptr, -1, 3, 3, 103, false},
    {"next_restart_counts_nothing", 2, "empty-end-record-only.zip", 2, nullptr, -1, 2, 2, 107, false},
    {"count_selected_spec_null", 3, "selection-tree.zip", 0, nullptr, -1, 11, 11, 104, false},
    {"count_selected_spec_empty", 3, "selection-tree.zip", 0, "", -1, 47, 11, 105, false},
    {"select_spec_null", 4, "selection-tree.zip", 2, nullptr, -1, 47, 47, 104, false},
    {"select_spec_empty", 4, "selection-tree.zip", 2, "", -1, 47, 47, 104, false},
    {"select_without_record", 4, "selection-tree.zip", 0, "*.*", -1, 47, 47, 106, false},
    {"select_unbalanced_quotes", 4, "selection-tree.zip", 2, "\"A B", -1, 47, 47, 129, false},
    {"comment_length_missing", 5, "missing", 0, nullptr, -1, 9, 9, 108, true},
    {"comment_length_no_end_record", 5, "garbage", 0, nullptr, -1, 3, 3, 114, true},
    {"comment_missing", 6, "missing", 0, nullptr, -1, 9, 9, 108, true},
    {"comment_no_end_record", 6, "garbage", 0, nullptr, -1, 3, 3, 114, true},
    {"item_at_without_record", 7, "selection-tree.zip", 0, nullptr, 0, 47, 0, 0, false},
    {"item_at_with_both_records", 7, "selection-tree.zip", 3, nullptr, 0, 47, 0, 0, false},
    {"item_at_missing_archive", 7, "missing", 2, nullptr, 0, 9, 0, 0, false},
    {"item_at_no_end_record", 7, "garbage", 2, nullptr, 0, 3, 3, 114, false},
    {"item_at_index_equal_to_count", 7, "selection-tree.zip", 2, nullptr, 16, 25, 25, 115, false},
    {"item_at_negative_index", 7, "selection-tree.zip", 2, nullptr, -1, 25, 25, 115, false},
    {"item_at_entry_unreadable", 7, "name-259-then-260.zip", 2, nullptr, 2, 3, 3, 114, false},
    {"item_at_too_few_short_names", 7, "selection-tree.zip", 2, nullptr, 14, 25, 25, 130, false},
    // The walk over short names meets an entry it cannot read before the
    // item: that failure, not a long name.
    {"item_at_short_names_walk_meets_unreadable_entry", 7, "name-259-then-260.zip", 2, nullptr, 1, 3, 3, 114, false,
     UZ_OPT_SHORT_NAMES_ONLY},
};

INSTANTIATE_TEST_SUITE_P(Rows, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(ListingTest, EndOfTheWalkIsNotReported) {
    HostRecorder host;
    const std::string path = Reading("empty-end-record-only.zip");
    ASSERT_EQ(UZ_OK, CountItems(path).result);
    ZIPINFOEX e;
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, path);
    r.quietFlag = 0;
    r.pZipInfoEx = &e;
    host.Attach(r);
    EXPECT_EQ(UZ_ERR_EOF, UnzipCommand(&r));
    EXPECT_TRUE(Reports(host).empty());
}

}  // namespace

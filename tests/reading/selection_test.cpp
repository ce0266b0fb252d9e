// The file specification language: wildcard matching, 8.3 names, the date
// texts, and the selection rules of function 3 and 4 on a tree of items.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "os.h"
#include "os_testing.h"
#include "reading_support.h"
#include "selection.h"

using namespace qmrtest;
using namespace readtest;

namespace {

// ---- matching ------------------------------------------------------------------

struct MatchCase {
    const char *pattern;
    const char *name;
    bool matches;
};

TEST(MatchFileSpec, MatchesEveryExampleAndItsNeighbours) {
    const MatchCase cases[] = {
        // The examples as stated.
        {"A*", "ABC", true},
        {"A*", "ABC.TXT", false},
        {"*.", "README", true},
        {"*.TXT", "NOTES.TXT", true},
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"A*Z", "ABC", true},
        {"*.T?T", "A.TXT", true},
        {"ARCHIVE.*", "ARCHIVE.TAR.GZ", false},
        // Around them.
        {"*.*", "ANYTHING.AT.ALL", true},
        {"*", "NOEXT.TXT", true},
        {"*.", "README.TXT", false},
        {"A?", "A", false},
        {"AB*", "AB", true},
        {"ABC", "ABCD", false},
        {"ABCD", "ABC", false},
        {"?", "X", true},
        {"??.TXT", "AB.TXT", true},
        {"??.TXT", "A.TXT", false},
        {"*.GZ", "ARCHIVE.TAR.GZ", true},
        {"ARCHIVE.TAR.*", "ARCHIVE.TAR.GZ", true},
        {"notes.txt", "NOTES.TXT", true},
        {"NOTES.TXT", "notes.txt", true},
        {"DOCS/*.TXT", "A.TXT", true},
        {"", "A", false},
        {"A", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.matches ? 0 : -1, qmr::MatchFileSpec(c.name, c.pattern, 0)) << c.pattern << " / " << c.name;
    }
    EXPECT_EQ(-1, qmr::MatchFileSpec("notes.txt", "NOTES.TXT", 1)) << "exact case";
}

TEST(MatchSpecPart, FollowsTheWalk) {
    EXPECT_EQ(0, qmr::MatchSpecPart("", "", 0));
    EXPECT_EQ(-1, qmr::MatchSpecPart("A", "", 0));
    EXPECT_EQ(-1, qmr::MatchSpecPart("", "A", 0));
    EXPECT_EQ(0, qmr::MatchSpecPart("", "*", 0));
    EXPECT_EQ(0, qmr::MatchSpecPart("ABC", "A*X", 0)) << "nothing after the star is compared";
    EXPECT_EQ(-1, qmr::MatchSpecPart("XBC", "A*", 0));
    EXPECT_EQ(0, qmr::MatchSpecPart("abc", "A?C", 0));
    EXPECT_EQ(-1, qmr::MatchSpecPart("ab", "A??", 0));
}

// ---- 8.3 names ------------------------------------------------------------------

TEST(ShortNames, LongNamesAreToldAndShortened) {
    struct Case {
        const char *name;
        bool isLong;
        const char *shortened;
    };
    const Case cases[] = {
        {"VERYLONGNAME.HTML", true, "VERYLONG.HTM"},
        {"A B.TXT", true, "AB.TXT"},
        {"ARCHIVE.TAR.GZ", false, "ARCHIVE.TAR"},
        {"A.B.C", false, "A.BC"},
        {"ABCDEFGH.TXT", false, "ABCDEFGH.TXT"},
        {"ABCDEFGHI", true, "ABCDEFGH"},
        {"A.TEXT", true, "A.TEX"},
        {"\"Q\".TXT", true, "Q.TXT"},
        {"LONGDIRECTORY\\LONGFILENAME.TEXT", true, "LONGDIRE\\LONGFILE.TEX"},
        {"DIR/SUB/FILE.TXT", false, "DIR/SUB/FILE.TXT"},
        {"C:NAME", false, "C:NAME"},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.isLong ? 1 : 0, qmr::IsLongName(c.name)) << c.name;
        char out[64];
        qmr::ShortenName(out, c.name);
        EXPECT_STREQ(c.shortened, out) << c.name;
        char inPlace[64];
        strcpy(inPlace, c.name);
        qmr::ShortenName(inPlace, inPlace);
        EXPECT_STREQ(c.shortened, inPlace) << c.name;
    }
    EXPECT_EQ(0, qmr::IsLongName(nullptr));
}

TEST(ShortNames, DoubleByteCharactersCountTwiceAndTheirTrailBytesAreNoSeparators) {
    if (!qmr::OsSetCodePageForTesting(932)) {
        if (getenv("QMR_REQUIRE_CODE_PAGE")) FAIL() << "process was meant to run in code page 932";
        GTEST_SKIP() << "this process does not run in code page 932";
    }
    // 0x83 0x5C is one character whose trail byte is the code of a backslash.
    const std::string so = "\x83\x5C";
    EXPECT_EQ(0, qmr::IsLongName((so + so + so + so).c_str())) << "four characters count 8";
    EXPECT_EQ(1, qmr::IsLongName((so + so + so + so + "A").c_str()));
    EXPECT_EQ(0, qmr::MatchSpecPart(so.c_str(), "?", 0));
    EXPECT_EQ(0, qmr::MatchFileSpec((so + ".TXT").c_str(), "?.TXT", 0));
    char out[32];
    qmr::ShortenName(out, (so + so + so + so + ".TXT").c_str());
    EXPECT_EQ(so + so + so + ".TXT", std::string(out)) << "a double-byte character fits only up to the sixth count";
    qmr::OsSetCodePageForTesting(1252);
}

// ---- date texts -------------------------------------------------------------------

TEST(DateTexts, DosTimeFromTextChecksEveryField) {
    const uint32_t y2k = qmr::PackDosTime(2000, 1, 1, 0, 0, 0);
    EXPECT_EQ(20u << 25 | 1u << 21 | 1u << 16, y2k);
    EXPECT_EQ(y2k, qmr::DosTimeFromText("010100000000"));
    EXPECT_EQ(qmr::PackDosTime(1999, 12, 31, 23, 59, 58), qmr::DosTimeFromText("123199235958"));
    EXPECT_EQ(qmr::PackDosTime(2079, 12, 31, 23, 59, 58), qmr::DosTimeFromText("123179235958")) << "79 is 2079";
    EXPECT_EQ(qmr::PackDosTime(1980, 1, 1, 0, 0, 0), qmr::DosTimeFromText("010180000000")) << "80 is 1980";
    EXPECT_EQ(qmr::PackDosTime(2010, 6, 15, 24, 0, 60), qmr::DosTimeFromText("061510240060")) << "24 h and 60 s pass";
    for (const char *bad : {"130100000000", "000100000000", "010000000000", "013200000000", "010100250000",
                            "010100006000", "010100000061", "0101000000", "0101000000000", "01010000000x", ""}) {
        EXPECT_EQ(0u, qmr::DosTimeFromText(bad)) << bad;
    }
    EXPECT_EQ(0u, qmr::DosTimeFromText(nullptr));
    EXPECT_EQ(qmr::PackDosTime(1980, 1, 1, 0, 0, 0), qmr::PackDosTime(1970, 5, 5, 5, 5, 5));
    EXPECT_EQ((1u << 21) | (1u << 16), qmr::PackDosTime(1979, 1, 1, 0, 0, 0));
    EXPECT_EQ(31u, qmr::PackDosTime(1980, 0, 0, 0, 0, 62) & 31);
}

// ---- selection on a tree -----------------------------------------------------------

std::string Tree() { return ProjectFixture("reading/selection-tree.zip"); }

class SelectionTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;

    std::vector<std::string> Select(const char *spec, Options o = {}) {
        Selection s = SelectAll(Tree(), spec, o);
        EXPECT_EQ(UZ_OK, s.countResult) << spec;
        EXPECT_EQ(UZ_ERR_EOF, s.endResult) << spec;
        EXPECT_EQ(static_cast<size_t>(s.count), s.names.size()) << spec << ": count and walk agree";
        return s.names;
    }
};

using Names = std::vector<std::string>;

TEST_F(SelectionTest, StarDotStarTakesFoldersAtAnyDepthButOnlyTopLevelFiles) {
    EXPECT_EQ((Names{"docs\\", "docs\\old\\", "docs\\old\\deep\\", "README", "notes.txt", "Top.TXT", "x y.txt",
                     "archive.tar.gz", "VeryLongName.html", "secret.bin", "y2k.txt", "hidden.sys"}),
              Select("*.*"));
    Options r;
    r.recurse = true;
    EXPECT_EQ((Names{"docs\\", "docs\\a.txt", "docs\\old\\", "docs\\old\\b.txt", "docs\\old\\deep\\",
                     "docs\\old\\deep\\c.txt", "README", "notes.txt", "Top.TXT", "x y.txt", "archive.tar.gz",
                     "VeryLongName.html", "secret.bin", "y2k.txt", "hidden.sys"}),
              Select("*.*", r))
        << "everything but the volume label";
    r.noDirectoryItems = true;
    EXPECT_EQ((Names{"docs\\a.txt", "docs\\old\\b.txt", "docs\\old\\deep\\c.txt", "README", "notes.txt", "Top.TXT",
                     "x y.txt", "archive.tar.gz", "VeryLongName.html", "secret.bin", "y2k.txt", "hidden.sys"}),
              Select("*.*", r));
}

TEST_F(SelectionTest, FolderAndPatternSelectsInsideThatFolder) {
    EXPECT_EQ((Names{"docs\\", "docs\\a.txt"}), Select("DOCS\\*.TXT"));
    Options r;
    r.recurse = true;
    EXPECT_EQ((Names{"docs\\", "docs\\a.txt", "docs\\old\\b.txt", "docs\\old\\deep\\c.txt"}), Select("DOCS\\*.TXT", r));
    EXPECT_EQ((Names{"docs\\", "docs\\a.txt", "docs\\old\\", "docs\\old\\b.txt", "docs\\old\\deep\\",
                     "docs\\old\\deep\\c.txt"}),
              Select("docs\\*.*", r))
        << "sub-folders only when the pattern part is *.*";
    EXPECT_EQ((Names{"docs\\old\\", "docs\\old\\b.txt"}), Select("docs\\old\\*.txt"));
}

TEST_F(SelectionTest, ForwardSlashHasNoFolderPart) {
    EXPECT_EQ((Names{"notes.txt", "Top.TXT", "x y.txt", "y2k.txt"}), Select("DOCS/*.TXT"));
    Options r;
    r.recurse = true;
    EXPECT_EQ((Names{"docs\\a.txt", "docs\\old\\b.txt", "docs\\old\\deep\\c.txt", "notes.txt", "Top.TXT", "x y.txt",
                     "y2k.txt"}),
              Select("DOCS/*.TXT", r));
}

TEST_F(SelectionTest, FolderWithTrailingBackslash) {
    EXPECT_EQ((Names{"docs\\", "docs\\a.txt"}), Select("docs\\"));
    // Two levels: the files lying directly in that folder.
    EXPECT_EQ((Names{"docs\\old\\", "docs\\old\\b.txt"}), Select("docs\\old\\"));
    Options r;
    r.recurse = true;
    EXPECT_EQ((Names{"docs\\old\\", "docs\\old\\b.txt", "docs\\old\\deep\\", "docs\\old\\deep\\c.txt"}),
              Select("docs\\old\\", r));
}

TEST_F(SelectionTest, QuotesBlanksAndCase) {
    EXPECT_EQ((Names{"README", "x y.txt"}), Select("\"x y.txt\" readme"));
    EXPECT_EQ(Select("readme"), Select("readme ")) << "a trailing blank adds an empty item";
    EXPECT_EQ((Names{"README", "notes.txt"}), Select("readme  notes.txt")) << "an empty item between selects nothing";
    EXPECT_EQ((Names{"Top.TXT"}), Select("top.txt"));
    EXPECT_EQ((Names{"notes.txt"}), Select("NOTES.TXT"));
    EXPECT_EQ((Names{"README"}), Select("*."));
    EXPECT_EQ(Names{}, Select("DISKLABEL")) << "volume labels are never selected";
    Selection none = SelectAll(Tree(), "   ");
    EXPECT_EQ(UZ_OK, none.countResult);
    EXPECT_EQ(0, none.count);
    EXPECT_EQ(UZ_ERR_EOF, none.endResult);
}

TEST_F(SelectionTest, ShortNameOptions) {
    Options shortOnly;
    shortOnly.sub = UZ_OPT_SHORT_NAMES_ONLY;
    EXPECT_EQ((Names{"notes.txt", "Top.TXT", "archive.tar.gz", "secret.bin", "y2k.txt", "hidden.sys"}),
              Select("*.?*", shortOnly));
    Options shorten;
    shorten.sub = UZ_OPT_SHORTEN_NAMES;
    EXPECT_EQ((Names{"xy.txt", "VeryLong.htm"}), Select("xy.txt verylong.htm", shorten))
        << "the shortened names are what the file specification is matched against";
}

TEST_F(SelectionTest, WalkReturnsBackslashesWhereListingKeepsSlashes) {
    Walk w = ListAll(Tree());
    ASSERT_GT(w.items.size(), 3u);
    EXPECT_EQ("docs/old/b.txt", w.items[3].name);
    Selection s = SelectAll(Tree(), "docs\\old\\b.txt");
    // The folder a file specification item names is selected with it.
    EXPECT_EQ((Names{"docs\\old\\", "docs\\old\\b.txt"}), s.names);
}

TEST_F(SelectionTest, CountLeavesTheWalkAtTheFirstItem) {
    UNZIPCMDSTRUCT c = Record(UZ_FN_COUNT_SELECTED, Tree());
    c.lpszFilespec = const_cast<char *>("*.txt");
    ZIPINFOEX mine;
    c.pZipInfoEx = &mine;
    ASSERT_EQ(UZ_OK, UnzipCommand(&c));
    EXPECT_EQ(4, c.returnCount);
    EXPECT_EQ(nullptr, c.pZipInfoEx) << "the record comes back without item records";
    EXPECT_EQ(nullptr, c.zInfo);
    ZIPINFOEX e;
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, Tree());
    r.pZipInfoEx = &e;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("docs/", e.fileName);
    EXPECT_EQ(0u, +e.itemIndex);
}

TEST_F(SelectionTest, RejectedItemsAdvanceTheNumbering) {
    ASSERT_EQ(UZ_OK, CountItems(Tree()).result);
    ZIPINFOEX e;
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_SELECTED, Tree());
    r.lpszFilespec = const_cast<char *>("notes.txt");
    r.pZipInfoEx = &e;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_EQ(7u, +e.itemIndex);
}

// ---- freshen and update ----------------------------------------------------------

class DateSelection : public SelectionTest {
protected:
    ScratchDir dir{ScratchName("date-selection")};
    // The items of the tree are dated 15 June 2010, 13:45:30, and y2k.txt
    // 1 January 2000, 00:00:00.
    const uint16_t itemDate = (30 << 9) | (6 << 5) | 15;
    const uint16_t itemTime = (13 << 11) | (45 << 5) | 15;

    void Place(const std::string &name, uint16_t date, uint16_t time) {
        dir.Write(name, "on disk");
        ASSERT_TRUE(qmr::OsSetPathDosTime(dir.Path(name).c_str(), date, time));
    }
    Options With(bool freshen, bool update) {
        Options o;
        o.freshen = freshen;
        o.update = update;
        o.destination = dir.Path();
        return o;
    }
};

TEST_F(DateSelection, OnlyItemsStrictlyNewerThanTheFileOnDisk) {
    Place("notes.txt", (29 << 9) | (6 << 5) | 15, itemTime);          // a year older: taken
    Place("Top.TXT", (31 << 9) | (6 << 5) | 15, itemTime);            // a year newer: left
    Place("README", itemDate, itemTime);                              // the same two seconds: left
    Place("y2k.txt", (20 << 9) | (1 << 5) | 1, 0);                    // the same instant: left
    Place("secret.bin", itemDate, static_cast<uint16_t>(itemTime - 1)); // two seconds older: taken

    const char *spec = "README notes.txt Top.TXT y2k.txt secret.bin hidden.sys";
    EXPECT_EQ((Names{"notes.txt", "secret.bin"}), Select(spec, With(true, false)))
        << "freshen: a missing file is never taken";
    EXPECT_EQ((Names{"notes.txt", "secret.bin", "hidden.sys"}), Select(spec, With(false, true)))
        << "update: a missing file is always taken";
}

TEST_F(DateSelection, FoldersNeverTakeTheDateTest) {
    EXPECT_EQ((Names{"docs\\", "docs\\old\\", "docs\\old\\deep\\"}), Select("*.* DOCS\\", With(true, false)));
}

TEST_F(DateSelection, WithoutFolderNamesTheTargetIsTheBareName) {
    // docs/a.txt is looked for as A.TXT directly in the destination.
    Place("A.TXT", (29 << 9) | (1 << 5) | 1, 0);
    Options o = With(true, false);
    o.recurse = true;
    o.noDirectoryNames = true;
    EXPECT_EQ((Names{"docs\\", "docs\\a.txt"}), Select("docs\\*.txt", o));
    o.noDirectoryNames = false;
    EXPECT_EQ((Names{"docs\\"}), Select("docs\\*.txt", o)) << "docs\\a.txt itself is not on disk";
}

TEST_F(DateSelection, ZipInfoRecordsTakeTheSecondsFromTheirOwnField) {
    Place("notes.txt", itemDate, static_cast<uint16_t>(itemTime - 1));
    ASSERT_EQ(UZ_OK, CountItems(Tree()).result);
    ZIPINFO info;
    Options o = With(true, false);
    UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_SELECTED, Tree(), o);
    r.lpszFilespec = const_cast<char *>("notes.txt");
    r.zInfo = &info;
    ASSERT_EQ(UZ_OK, UnzipCommand(&r));
    EXPECT_STREQ("notes.txt", info.fileName);
}

}  // namespace

// Path and text helpers, in the single-byte code page and in a double-byte one
// whose trail bytes include the backslash (code page 932).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine.h"
#include "volumes.h"
#include "engine_test_support.h"
#include "os_testing.h"

using namespace qmrtest;

namespace {

struct Split {
    const char *path, *drive, *dir, *base, *ext;
};

const Split kSplits[] = {
    {"C:\\dir\\sub\\name.tar.gz", "C:", "\\dir\\sub\\", "name.tar", ".gz"},
    {"name", "", "", "name", ""},
    {"\\\\S\\T\\dir\\f.txt", "\\\\S\\T", "\\dir\\", "f", ".txt"},
    {"\\\\S\\T", "\\\\S\\T", "", "", ""},
    {"dir/sub/f.c", "", "dir/sub/", "f", ".c"},
    {"C:rel.txt", "C:", "", "rel", ".txt"},
    {"C:\\dir.d\\noext", "C:", "\\dir.d\\", "noext", ""},
    {"", "", "", "", ""},
};

class PathsTest : public ::testing::Test {
protected:
    EngineSession session;
};

TEST_F(PathsTest, SplitPathTable) {
    for (const Split &c : kSplits) {
        char drive[2048], dir[2048], base[2048], ext[2048];
        qmr::SplitPath(c.path, drive, dir, base, ext);
        EXPECT_STREQ(c.drive, drive) << c.path;
        EXPECT_STREQ(c.dir, dir) << c.path;
        EXPECT_STREQ(c.base, base) << c.path;
        EXPECT_STREQ(c.ext, ext) << c.path;
    }
    char base[2048] = "junk";
    qmr::SplitPath("a.b", nullptr, nullptr, base, nullptr);
    EXPECT_STREQ("a", base) << "absent outputs are skipped";
}

TEST_F(PathsTest, MakePathTable) {
    struct Case {
        const char *drive, *dir, *base, *ext, *out;
    };
    const Case cases[] = {
        {"C:", "\\dir\\", "a", "txt", "C:\\dir\\a.txt"},
        {"C:", "\\dir\\", "a", ".txt", "C:\\dir\\a.txt"},
        {"\\\\S\\T", "\\dir\\", "a", "", "\\\\S\\T\\dir\\a"},
        {"D", "dir", "a", nullptr, "D:\\dir\\a"},
        {"", "", "", "txt", "\\.txt"},
        {"C:", "", "", "txt", "C:\\.txt"},
        {nullptr, "rel\\", "f", "x", "rel\\f.x"},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        char out[2048];
        qmr::MakePath(out, c.drive, c.dir, c.base, c.ext);
        EXPECT_STREQ(c.out, out);
    }
}

TEST_F(PathsTest, StripDirectoryKeepsNameAndExtension) {
    char out[2048];
    qmr::StripDirectory(out, "a\\b\\c.txt");
    EXPECT_STREQ("c.txt", out);
    qmr::StripDirectory(out, "a/b/noext");
    EXPECT_STREQ("noext", out);
}

TEST_F(PathsTest, CopyUnquotedDropsEveryQuote) {
    char out[2048];
    EXPECT_STREQ("C:\\a b\\c", qmr::CopyUnquoted(out, "\"C:\\a b\\c\""));
    EXPECT_STREQ("abc", qmr::CopyUnquoted(out, "a\"b\"c"));
    EXPECT_EQ(nullptr, qmr::CopyUnquoted(nullptr, "x"));
    EXPECT_EQ(nullptr, qmr::CopyUnquoted(out, nullptr));
    std::string huge(5000, 'x');
    qmr::CopyUnquoted(out, huge.c_str());
    EXPECT_EQ(2047u, strlen(out)) << "bounded by the engine's path size";
}

TEST_F(PathsTest, IsPlainName) {
    for (const char *plain : {"name.txt", "a b.c d", "dir\\sub\\f", "..", ""}) EXPECT_EQ(1, qmr::IsPlainName(plain)) << plain;
    for (const char *spec : {"*.txt", "a?", "a|b", "<a", "a>", "C:\\x", "tab\there"}) EXPECT_EQ(0, qmr::IsPlainName(spec)) << spec;
    EXPECT_EQ(0, qmr::IsPlainName(nullptr));
}

TEST_F(PathsTest, FindersAndEndsWithBackslash) {
    const char *s = "a\\b\\c";
    EXPECT_EQ(s + 1, qmr::FindChar(s, '\\'));
    EXPECT_EQ(s + 5, qmr::FindChar(s, 0)) << "asking for 0 finds the terminator";
    EXPECT_EQ(nullptr, qmr::FindChar(s, 'z'));
    EXPECT_EQ(s + 3, qmr::FindLastChar(s, '\\'));
    EXPECT_EQ(s + 2, qmr::FindSubstring(s, "b\\"));
    EXPECT_EQ(nullptr, qmr::FindSubstring(s, "zz"));
    EXPECT_EQ(1, qmr::EndsWithBackslash("C:\\dir\\"));
    EXPECT_EQ(0, qmr::EndsWithBackslash("C:\\dir"));
    EXPECT_EQ(0, qmr::EndsWithBackslash(""));
}

TEST_F(PathsTest, TargetDosTimeOfMissingFileIsZero) {
    ScratchDir dir("target-dos-time");
    EXPECT_EQ(0u, qmr::TargetDosTime(dir.Path("missing.txt").c_str()));
    dir.Write("here.txt", "x");
    uint32_t t = qmr::TargetDosTime(dir.Path("here.txt").c_str());
    EXPECT_GE(t >> 25, 40u) << "a file written today is after 2020";
    EXPECT_EQ(t, qmr::TargetDosTime(dir.Path("he*.txt").c_str())) << "wildcards find the first match";
}

// ---- comparisons that ignore case --------------------------------------------
// (the directory cache key, the restart of a walk, the local name against the
// central one, the destination prefix): single-byte letters as CharUpperA
// upper-cases them, double-byte characters exactly.

struct NoCaseCase {
    const char *a, *b;
    bool same;          // SameTextNoCase(a, b)
    bool aStartsWithB;  // StartsWithNoCase(a, b)
};

void CheckNoCaseTable(const NoCaseCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const NoCaseCase &c = cases[i];
        EXPECT_EQ(c.same, qmr::SameTextNoCase(c.a, c.b)) << "case " << i;
        EXPECT_EQ(c.same, qmr::SameTextNoCase(c.b, c.a)) << "case " << i << ", reversed";
        EXPECT_EQ(c.aStartsWithB, qmr::StartsWithNoCase(c.a, c.b)) << "case " << i;
    }
}

TEST_F(PathsTest, NoCaseComparisonsOfCodePage1252AsCharUpperAHasThem) {
    // The code page 932 run of these cases has other letters.
    if (!qmr::OsSetCodePageForTesting(1252)) GTEST_SKIP() << "process does not run in code page 1252";
    const NoCaseCase cases[] = {
        {"C:\\Dest\\a.ZIP", "c:\\dest\\A.zip", true, true},
        {"C:\\dest\\sub", "C:\\DEST", false, true},
        {"C:\\dest", "C:\\dest\\sub", false, false},
        {"", "", true, true},
        {"a", "", false, true},
        {"abc", "abd", false, false},
        // Accented letters, and the capitals that CharUpperA places elsewhere.
        {"\xE9t\xE9.txt", "\xC9T\xC9.TXT", true, true},        // été / ÉTÉ
        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true, true},  // š œ ž ÿ / Š Œ Ž Ÿ
        {"\xFE\xF0\xF8", "\xDE\xD0\xD8", true, true},          // þ ð ø / Þ Ð Ø
        // Neither has a capital of its own in the code page.
        {"\xDF", "SS", false, false},                           // ß
        {"\xB5", "M", false, false},                            // µ
        {"\xF7", "\xD7", false, false},                         // ÷ is no letter, nor ×
    };
    CheckNoCaseTable(cases, sizeof cases / sizeof cases[0]);
}

// ---- double-byte code page -------------------------------------------------
// In code page 932 the character 0x95 0x5C has a backslash as its trail byte.

class DoubleBytePathsTest : public PathsTest {
protected:
    void SetUp() override {
        if (!qmr::OsSetCodePageForTesting(932)) {
            // The Windows build runs these cases in a Japanese-locale process of
            // their own, which must not quietly skip them.
            if (getenv("QMR_REQUIRE_CODE_PAGE")) FAIL() << "process was meant to run in code page 932";
            GTEST_SKIP() << "process does not run in code page 932";
        }
    }
    void TearDown() override { qmr::OsSetCodePageForTesting(1252); }
};

TEST_F(DoubleBytePathsTest, TrailByteIsNeverABackslash) {
    const char *s = "C:\\\x95\x5C\\f\x95\x5C.txt";
    // Real separators at 2 and 5.
    EXPECT_EQ(s + 5, qmr::FindLastChar(s, '\\'));
    EXPECT_EQ(s + 2, qmr::FindChar(s, '\\'));
    EXPECT_EQ(0, qmr::EndsWithBackslash("dir\\\x95\x5C"));
    EXPECT_EQ(1, qmr::EndsWithBackslash("dir\\\x95\x5C\\"));

    char drive[64], dir[64], base[64], ext[64];
    qmr::SplitPath(s, drive, dir, base, ext);
    EXPECT_STREQ("C:", drive);
    EXPECT_STREQ("\\\x95\x5C\\", dir);
    EXPECT_STREQ("f\x95\x5C", base);
    EXPECT_STREQ(".txt", ext);

    char out[64];
    qmr::StripDirectory(out, "\x95\x5C");
    EXPECT_STREQ("\x95\x5C", out) << "a name that is one character is not a folder";
}

TEST_F(DoubleBytePathsTest, TrailBytesAreNotWildcardsOrQuotes) {
    // 0x83 0x7C: trail byte '|'; 0x81 0x5C ... 0x81 0x3F has trail byte '?'.
    EXPECT_EQ(1, qmr::IsPlainName("\x83\x7C.txt"));
    EXPECT_EQ(1, qmr::IsPlainName("\x81\x3F"));
    char out[64];
    qmr::CopyUnquoted(out, "\"\x81\x22\"");
    EXPECT_STREQ("\x81\x22", out) << "a trail byte equal to '\"' stays";
}

TEST_F(DoubleBytePathsTest, CopiesNeverSplitACharacter) {
    std::string s(2046, 'a');
    s += "\x95\x5C";  // the double-byte character straddles the 2047-byte limit
    char out[2048];
    qmr::CopyUnquoted(out, s.c_str());
    EXPECT_EQ(2046u, strlen(out));
}

// In code page 932 the characters 0x83 0x61 and 0x83 0x41 are two different
// katakana; their trail bytes are the codes of 'a' and 'A'.
TEST_F(DoubleBytePathsTest, NoCaseComparisonsNeverUpperCaseATrailByte) {
    const NoCaseCase cases[] = {
        {"\x83\x61.zip", "\x83\x41.zip", false, false},
        {"C:\\\x83\x61\\x.txt", "c:\\\x83\x41", false, false},
        {"C:\\\x83\x61\\x.txt", "c:\\\x83\x61", false, true},
        {"d\\\x83\x61", "D\\\x83\x61", true, true},
        // A trail byte that is a backslash stays part of its character.
        {"\x95\x5C" "a", "\x95\x5C" "A", true, true},
        // Full-width letters compare exactly, as the file specification has them.
        {"\x82\x81", "\x82\x60", false, false},
        // Half-width katakana are single bytes without case.
        {"\xB1\xB2", "\xB1\xB2", true, true},
        // A lead byte does not swallow the terminator.
        {"a\x83", "A\x83", true, true},
    };
    CheckNoCaseTable(cases, sizeof cases / sizeof cases[0]);
}

// The same-volume test compares the server and share of network paths without
// case, character by character.
TEST_F(DoubleBytePathsTest, SameVolumeOfNetworkPathsNeverUpperCasesATrailByte) {
    struct Case {
        const char *a, *b;
        int32_t same;
    };
    const Case cases[] = {
        {"\\\\srv\\\x83\x61\\x.zip", "\\\\srv\\\x83\x41\\out", 0},
        {"\\\\srv\\\x83\x61\\x.zip", "\\\\SRV\\\x83\x61\\out", 1},
        {"\\\\\x83\x61\\share\\x.zip", "\\\\\x83\x41\\share\\out", 0},
        // A trail byte that is a backslash does not end the share name.
        {"\\\\srv\\\x95\x5C" "a\\x.zip", "\\\\srv\\\x95\x5C" "A\\out", 1},
        {"\\\\srv\\\x95\x5C" "a\\x.zip", "\\\\srv\\\x95\x5C\\out", 0},
        {"C:\\\x83\x61.zip", "c:\\\x83\x41", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.same, qmr::IsSameVolume(c.a, c.b)) << c.a << " " << c.b;
        EXPECT_EQ(c.same, qmr::IsSameVolume(c.b, c.a)) << c.b << " " << c.a;
    }
}

}  // namespace

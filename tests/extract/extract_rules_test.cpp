// The rules around each extracted item that a host can see: what the rename
// callbacks get and give back, read-only targets, folder items, the user log
// lines, item progress, how a failing item ends the loop, what the caller's
// record holds afterwards, and test mode without a destination.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "os.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

constexpr uint32_t kItemDosDateTime = 0x5A216000u;  // the builder's default: 2025-01-01 12:00:00
constexpr uint16_t kHostDate = 0x5A45;              // 2025-02-05
constexpr uint16_t kHostTime = 0x7000;              // 14:00:00

uint32_t DosTimeOf(const ScratchDir &dir, const std::string &relative) {
    return qmr::TargetDosTime(dir.Path(relative).c_str());
}

uint32_t AttributesOf(const ScratchDir &dir, const std::string &relative) {
    return qmr::OsGetAttributes(dir.Path(relative).c_str());
}

void MakeReadOnly(const ScratchDir &dir, const std::string &relative) {
    std::string path = dir.Path(relative);
    ASSERT_TRUE(qmr::OsSetAttributes(path.c_str(), qmr::kOsAttrReadOnly | qmr::kOsAttrArchive));
}

// Whether this platform (and user) refuses to write a read-only file; a
// superuser on Linux writes it anyway.
bool ReadOnlyIsEnforced() {
    ScratchDir dir("read-only-probe");
    dir.Write("p.txt", "x");
    std::string path = dir.Path("p.txt");
    qmr::OsSetAttributes(path.c_str(), qmr::kOsAttrReadOnly);
    qmr::OsFile f = qmr::OsOpenFile(path.c_str(), qmr::OsOpen::CreateAlways);
    if (f == qmr::kInvalidFile) return true;
    qmr::OsCloseFile(f);
    return false;
}

// An error report the host should see: its code, and whether it names a
// problem item ("Problem extracting file(s)") or only the command's result.
struct ExpectedReport {
    int32_t code;
    bool problemItem;
};

void ExpectReports(const HostRecorder &host, const std::vector<ExpectedReport> &expected) {
    auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
    ASSERT_EQ(expected.size(), reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(expected[i].code, reports[i].first) << i;
        bool problemItem = reports[i].text.find("Problem extracting file(s)") != std::string::npos;
        EXPECT_EQ(expected[i].problemItem, problemItem) << i << ": " << reports[i].text;
    }
}

// Function 8 on a.zip, built from the entries, into out\ of the work folder;
// the strings live as long as the command.
struct Command {
    Command(const ScratchDir &work, const std::vector<ZipEntry> &entries, int32_t size = 170)
        : archive(work.Path("a.zip")), dest(work.Path("out")) {
        work.Write("a.zip", BuildZip(entries));
        r = MakeRecord(size, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
    }
    // The item at `index`, or every item by file specification for -1.
    void Select(int32_t index) {
        r.index = index;
        if (index < 0) {
            r.lpszFilespec = const_cast<char *>("*.*");
            r.recurseFlag = 1;
        }
    }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;
    std::string archive, dest;
    UNZIPCMDSTRUCT r;
};

class ExtractRulesTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

// ---- rename callbacks ------------------------------------------------------

struct RenameSeen {
    int calls = 0;
    std::string targetPath, itemName;
    uint32_t date = 0, time = 0, attributes = 0, structSize = 0;
    uint64_t size = 0;
    int32_t userData = 0;
};

struct RenamePlan {
    RenameSeen classic, extended;
    std::string newPath;  // empty: keep the proposal
    uint32_t newAttributes = 0;
};
RenamePlan *g_rename = nullptr;

template <size_t N>
void CopyText(char (&field)[N], const std::string &text) {
    snprintf(field, N, "%s", text.c_str());
}

// Both structures carry the same fields under the same names.
template <typename Info>
void SeeAndAnswer(RenameSeen &s, Info *info, int32_t userData) {
    s.calls++;
    s.targetPath = info->targetPath;
    s.itemName = info->itemName;
    s.date = info->itemDate;
    s.time = info->itemTime;
    s.attributes = info->attributes;
    s.userData = userData;
    if (!g_rename->newPath.empty()) CopyText(info->targetPath, g_rename->newPath);
    info->attributes = g_rename->newAttributes;
    info->itemDate = kHostDate;
    info->itemTime = kHostTime;
}

int32_t UZ_STDCALL ClassicRename(UNZIPRENAMEINFO *info, int32_t userData) {
    SeeAndAnswer(g_rename->classic, info, userData);
    return 0;
}

int32_t UZ_STDCALL ExtendedRename(UNZIPRENAMEINFOEX *info, int32_t userData) {
    g_rename->extended.structSize = info->structSize;
    g_rename->extended.size = static_cast<uint64_t>(info->uncompressedSizeHigh) << 32 | info->uncompressedSizeLow;
    SeeAndAnswer(g_rename->extended, info, userData);
    return 0;
}

// The callback of the record's mode proposes destination + stored name and
// hands back the path (taken as the host gives it, even outside the
// destination), the attributes and the date and time of the file.
TEST_F(ExtractRulesTest, RenameCallbacks) {
    struct Case {
        const char *name;
        int32_t subOptions2;
        bool classic, extended;
        int32_t test;
        const char *newPath;  // relative to the work folder; nullptr keeps the proposal
        int classicCalls, extendedCalls;
        const char *written;  // relative to the work folder; nullptr: nothing written
    };
    const Case cases[] = {
        {"Classic", 0, true, true, 0, "renamed/r.txt", 1, 0, "renamed/r.txt"},
        {"Extended", UZ_OPT2_LONG_NAMES, true, true, 0, "out/../up/u.txt", 0, 1, "up/u.txt"},
        {"ClassicKeepsProposal", 0, true, false, 0, nullptr, 1, 0, "out/d/f.txt"},
        {"ExtendedModeWithoutItsCallback", UZ_OPT2_LONG_NAMES, true, false, 0, "renamed/r.txt", 0, 0, "out/d/f.txt"},
        {"ClassicModeWithoutItsCallback", 0, false, true, 0, "renamed/r.txt", 0, 0, "out/d/f.txt"},
        {"NotInTestMode", 0, true, true, 1, "renamed/r.txt", 0, 0, nullptr},
    };
    const std::string content = "renamed content";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("rename");
        Command cmd(work, {{"d/f.txt", content}});
        UNZIPCMDSTRUCT &r = cmd.r;
        const std::string &dest = cmd.dest;
        RenamePlan plan;
        if (c.newPath) plan.newPath = work.Path(c.newPath);
        plan.newAttributes = 0x21;  // read-only, archive
        g_rename = &plan;

        r.index = 0;
        r.testFlag = c.test;
        r.lUnZipSubOptions2 = c.subOptions2;
        r.lpRenameProc = c.classic ? ClassicRename : nullptr;
        r.lpRenameProcEX = c.extended ? ExtendedRename : nullptr;
        r.lpRenameUserData = 0x1234;
        EXPECT_EQ(0, UnzipCommand(&r));
        g_rename = nullptr;

        ASSERT_EQ(c.classicCalls, plan.classic.calls);
        ASSERT_EQ(c.extendedCalls, plan.extended.calls);
        const RenameSeen &seen = c.classicCalls ? plan.classic : plan.extended;
        if (seen.calls) {
            EXPECT_EQ(dest + "\\d\\f.txt", seen.targetPath);
            EXPECT_EQ("d\\f.txt", seen.itemName);
            EXPECT_EQ(kItemDosDateTime >> 16, seen.date);
            EXPECT_EQ(kItemDosDateTime & 0xFFFF, seen.time);
            EXPECT_EQ(0x20u, seen.attributes);
            EXPECT_EQ(0x1234, seen.userData);
        }
        if (c.extendedCalls) {
            EXPECT_EQ(4120u, seen.structSize);
            EXPECT_EQ(content.size(), seen.size);
        }
        if (!c.written) {
            EXPECT_EQ((std::vector<std::string>{"a.zip"}), work.Tree());
            continue;
        }
        EXPECT_EQ(content, work.Read(c.written));
        bool renamed = c.classicCalls + c.extendedCalls > 0;
        if (renamed && c.newPath) EXPECT_FALSE(work.Exists("out/d/f.txt"));
        // What the callback left is what the file gets.
        EXPECT_EQ(renamed ? (uint32_t(kHostDate) << 16 | kHostTime) : kItemDosDateTime, DosTimeOf(work, c.written));
        EXPECT_EQ(renamed, (AttributesOf(work, c.written) & qmr::kOsAttrReadOnly) != 0);
    }
}

std::string g_archiveToDelete;
#ifdef _WIN32
const bool kDeletedFilesStayOpenable = true;
#else
const bool kDeletedFilesStayOpenable = false;
#endif

int32_t UZ_STDCALL DeleteArchiveRename(UNZIPRENAMEINFO *, int32_t) {
    qmr::OsDeleteFile(g_archiveToDelete.c_str());
    return 0;
}

// The archive disappears while the host is asked about the name: the item
// ends as a missing file, and nothing is written.
TEST_F(ExtractRulesTest, ArchiveGoneBeforeItsData) {
    ScratchDir work("archive-gone");
    Command cmd(work, {{"f.txt", "f"}});
    UNZIPCMDSTRUCT &r = cmd.r;
    g_archiveToDelete = cmd.archive;
    r.index = 0;
    r.quietFlag = 0;
    r.lpRenameProc = DeleteArchiveRename;
    HostRecorder host;
    host.Attach(r);
    int32_t result = UnzipCommand(&r);
    ASSERT_FALSE(work.Exists("a.zip")) << "the engine opens the archive for others to delete";
    // Wine still opens a file deleted while a handle to it is open, until that
    // handle closes: the size query then finds it, the open after it fails.
    int32_t expected = result == 29 && kDeletedFilesStayOpenable ? 29 : 9;
    EXPECT_EQ(expected, result);
    EXPECT_FALSE(work.Exists("out/f.txt"));
    ExpectReports(host, {{expected, true}});
}

// ---- read-only targets -----------------------------------------------------

// A read-only target is asked about with its own text and first value 1; a
// yes replaces it.
TEST_F(ExtractRulesTest, ReadOnlyTargetIsAskedAbout) {
    struct Case {
        const char *name;
        bool readOnly;
        int32_t answer, result;
        bool replaced;
    };
    const Case cases[] = {
        {"ReadOnlyYes", true, 6, 0, true},        {"ReadOnlyYesToAll", true, 100, 0, true},
        {"ReadOnlyNo", true, 7, 49, false},       {"ReadOnlyCancel", true, 2, 48, false},
        {"PlainYes", false, 6, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("read-only-prompt");
        work.Write("out/f.txt", "old");
        if (c.readOnly) MakeReadOnly(work, "out/f.txt");
        Command cmd(work, {{"f.txt", "new"}});
        UNZIPCMDSTRUCT &r = cmd.r;
        const std::string &dest = cmd.dest;
        r.index = 0;
        r.quietFlag = 0;
        HostRecorder host;
        host.answer = c.answer;
        host.Attach(r);
        EXPECT_EQ(c.result, UnzipCommand(&r));
        auto prompts = host.Kind(UZ_MSG_OVERWRITE);
        ASSERT_EQ(1u, prompts.size());
        EXPECT_EQ(c.readOnly ? 1 : 0, prompts[0].first);
        EXPECT_EQ(dest + (c.readOnly ? "\\f.txt exists and is Read Only, do you want to overwrite it?"
                                     : "\\f.txt exists, do you want to overwrite it?"),
                  prompts[0].text);
        EXPECT_EQ(c.replaced ? "new" : "old", work.Read("out/f.txt"));
        bool stillReadOnly = (AttributesOf(work, "out/f.txt") & qmr::kOsAttrReadOnly) != 0;
        EXPECT_EQ(c.readOnly && !c.replaced, stillReadOnly) << "an answered no leaves the target as it was";
    }
}

// Option 0x0001 removes a read-only target without asking; without it an
// overwriting command cannot create the file.
TEST_F(ExtractRulesTest, DeleteReadOnlyOption) {
    struct Case {
        const char *name;
        uint16_t options;
        int32_t result;
        bool replaced;
    };
    const Case cases[] = {{"WithOption", UZ_OPT_DELETE_READONLY, 0, true}, {"WithoutOption", 0, 28, false}};
    const bool enforced = ReadOnlyIsEnforced();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.options && !enforced) continue;  // nothing stops this user writing the file
        ScratchDir work("delete-read-only");
        work.Write("out/f.txt", "old");
        MakeReadOnly(work, "out/f.txt");
        Command cmd(work, {{"f.txt", "new"}});
        UNZIPCMDSTRUCT &r = cmd.r;
        r.index = 0;
        r.overWriteFlag = 1;
        r.quietFlag = 0;
        r.wUnzipSubOptions = c.options;
        HostRecorder host;
        host.Attach(r);
        EXPECT_EQ(c.result, UnzipCommand(&r));
        EXPECT_TRUE(host.Kind(UZ_MSG_OVERWRITE).empty());
        EXPECT_EQ(c.replaced ? "new" : "old", work.Read("out/f.txt"));
        EXPECT_EQ(c.replaced ? 0u : 1u, AttributesOf(work, "out/f.txt") & qmr::kOsAttrReadOnly);
    }
}

// ---- folder items ----------------------------------------------------------

TEST_F(ExtractRulesTest, FolderItemsGetTheirTime) {
    ZipEntry top{"top/", ""}, nested{"top/deep/er/", ""};
    top.externalAttributes = nested.externalAttributes = 0x10;
    top.dosDate = 0x5A45;
    nested.dosDate = 0x5A46;
    nested.dosTime = 0x7000;
    struct Case {
        const char *name;
        int32_t index;  // -1: by file specification
    };
    const Case cases[] = {{"ByFilespec", -1}, {"ByIndex", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("folder-items");
        // The nested folder comes first: making it creates its parents, whose
        // own item then gives the outer one its time.
        Command cmd(work, {nested, top});
        UNZIPCMDSTRUCT &r = cmd.r;
        cmd.Select(c.index);
        r.overWriteFlag = 1;
        ASSERT_EQ(0, UnzipCommand(&r));
        if (c.index < 0) {
            EXPECT_EQ(uint32_t(top.dosDate) << 16 | top.dosTime, DosTimeOf(work, "out/top"));
        }
        EXPECT_EQ(uint32_t(nested.dosDate) << 16 | nested.dosTime, DosTimeOf(work, "out/top/deep/er"));
        EXPECT_EQ((std::vector<std::string>{"top/", "top/deep/", "top/deep/er/"}),
                  ScratchDir::TreeOf(work.NativePath("out")));
    }
}

// Flattening names turns a folder item into nothing to make: that is done,
// not skipped, so the command does not end as a failure.
TEST_F(ExtractRulesTest, FlattenedFolderItemsAreNotFailures) {
    struct Case {
        const char *name;
        int32_t index;  // -1: by file specification
    };
    const Case cases[] = {{"ByFilespec", -1}, {"ByIndexOfTheFolder", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("flatten-folders");
        Command cmd(work, {{"a/", ""}, {"a/f.txt", "f"}, {"b/", ""}});
        UNZIPCMDSTRUCT &r = cmd.r;
        cmd.Select(c.index);
        r.noDirectoryNamesFlag = 1;
        r.quietFlag = 0;
        HostRecorder host;
        host.Attach(r);
        EXPECT_EQ(0, UnzipCommand(&r));
        ExpectReports(host, {});
        std::vector<std::string> expected;
        if (c.index < 0) expected = {"f.txt"};
        if (work.Exists("out")) EXPECT_EQ(expected, ScratchDir::TreeOf(work.NativePath("out")));
    }
}

// ---- user log lines --------------------------------------------------------

// One line per item that got as far as its data, whatever happened after:
// its name and the mode, and nothing for an item settled before that.
TEST_F(ExtractRulesTest, UserLogItemLines) {
    struct Case {
        const char *name;
        int32_t test, freshen, overwrite, badCrc;
        bool targetExists;
        int32_t result;
        const char *line;  // nullptr: no item line
    };
    const Case cases[] = {
        {"TestMode", 1, 0, 1, 0, false, 0, "d\\f.txt [Tested]\r\n"},
        {"TestModeBadCrc", 1, 0, 1, 1, false, 39, "d\\f.txt [Tested]\r\n"},
        {"ExtractedBadCrc", 0, 0, 1, 1, false, 39, "<dest>\\d\\f.txt [Extracted]\r\n"},
        {"FreshenRefused", 0, 1, 1, 0, false, 11, "<dest>\\d\\f.txt [Extracted]\r\n"},
        {"QuietConflictSkipped", 0, 0, 0, 0, true, 49, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("user-log-lines");
        ZipEntry e{"d/f.txt", "data"};
        e.badCrc = c.badCrc != 0;
        if (c.targetExists) work.Write("out/d/f.txt", "old");
        Command cmd(work, {e});
        UNZIPCMDSTRUCT &r = cmd.r;
        const std::string &dest = cmd.dest;
        std::string log = work.Path("user.log");
        r.index = 0;
        r.testFlag = c.test;
        r.freshenFlag = c.freshen;
        r.overWriteFlag = c.overwrite;
        r.wUnzipSubOptions = UZ_OPT_USER_LOG;
        HostRecorder host;
        host.rewrite = {{143, log}};
        host.Attach(r);
        EXPECT_EQ(c.result, UnzipCommand(&r));
        std::string text = work.Read("user.log");
        size_t items = 0;
        for (const char *mark : {"[Tested]", "[Extracted]", "[Memory]"}) {
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++items;
        }
        if (!c.line) {
            EXPECT_EQ(0u, items) << text;
            continue;
        }
        std::string line = c.line;
        if (line.compare(0, 6, "<dest>") == 0) line = dest + line.substr(6);
        EXPECT_EQ(1u, items) << text;
        EXPECT_NE(std::string::npos, text.find("\r\n" + line)) << text;
    }
}

// ---- item progress ---------------------------------------------------------

struct MajorCall {
    std::string text;
    int32_t percent;
};
struct MajorRecorder {
    std::vector<MajorCall> calls;
    size_t stopAt = 0;  // 1-based call that answers "stop"; 0 never
};

int32_t UZ_STDCALL RecordMajor(const char *text, int32_t percent, int32_t userData) {
    MajorRecorder *self = reinterpret_cast<MajorRecorder *>(static_cast<intptr_t>(userData));
    self->calls.push_back({text ? text : "", percent});
    return self->calls.size() == self->stopAt ? 1 : 0;
}

// Before each item of a file specification the host hears "Item i of N"; a
// non-zero answer ends the command with 48, except from the oldest records.
TEST_F(ExtractRulesTest, ItemProgress) {
    struct Case {
        const char *name;
        int32_t size;
        bool byIndex;
        size_t stopAt;
        int32_t result;
        size_t calls;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"AllItems", 170, false, 0, 0, 3, {"1.txt", "2.txt", "3.txt"}},
        {"StopAtSecond", 170, false, 2, 48, 2, {"1.txt"}},
        {"StopAtFirst142", 142, false, 1, 48, 1, {}},
        {"OldestRecordIgnoresStop", 100, false, 2, 0, 3, {"1.txt", "2.txt", "3.txt"}},
        {"NotByIndex", 170, true, 1, 0, 0, {"2.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("item-progress");
        Command cmd(work, {{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}}, c.size);
        UNZIPCMDSTRUCT &r = cmd.r;
        cmd.Select(c.byIndex ? 1 : -1);
        r.overWriteFlag = 1;
        MajorRecorder major;
        major.stopAt = c.stopAt;
        r.lpMajorStatus = RecordMajor;
        r.lpMajorUserData = static_cast<int32_t>(reinterpret_cast<intptr_t>(&major));
        HostRecorder host;
        if (c.size > 100) {
            r.quietFlag = 0;
            host.Attach(r);
        }
        EXPECT_EQ(c.result, UnzipCommand(&r));
        ASSERT_EQ(c.calls, major.calls.size());
        const int32_t percents[] = {33, 66, 100};
        for (size_t i = 0; i < major.calls.size(); ++i) {
            EXPECT_EQ("Item " + std::to_string(i + 1) + " of 3", major.calls[i].text);
            EXPECT_EQ(percents[i], major.calls[i].percent);
        }
        std::vector<std::string> tree;
        if (work.Exists("out")) tree = ScratchDir::TreeOf(work.NativePath("out"));
        EXPECT_EQ(c.written, tree);
        if (c.result == 48) {
            // A stop is reported once, as the command's result, not as a problem item.
            ExpectReports(host, {{48, false}});
        }
    }
}

// ---- how one item ends the loop ---------------------------------------------

// Three items by file specification, the second one failing or answered at the
// overwrite prompt: what is written, what is reported, the result.
TEST_F(ExtractRulesTest, SecondOfThreeItems) {
    struct Case {
        const char *name;
        bool badCrc, secondExists;
        int32_t quiet, answer, result;
        std::vector<ExpectedReport> reports;
        const char *second;  // content afterwards; nullptr: absent
        bool thirdWritten;
    };
    const Case cases[] = {
        {"BadCrc", true, false, 0, 1, 39, {{39, true}, {39, false}}, nullptr, false},
        {"BadCrcQuiet", true, false, 1, 1, 39, {}, nullptr, false},
        {"SkippedAtPrompt", false, true, 0, 7, 0, {}, "old", true},
        {"CancelledAtPrompt", false, true, 0, 2, 48, {{48, false}}, "old", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("second-of-three");
        ZipEntry second{"2.txt", "two"};
        second.badCrc = c.badCrc;
        if (c.secondExists) work.Write("out/2.txt", "old");
        Command cmd(work, {{"1.txt", "one"}, second, {"3.txt", "three"}});
        UNZIPCMDSTRUCT &r = cmd.r;
        r.lpszFilespec = const_cast<char *>("*.*");
        r.quietFlag = c.quiet;
        HostRecorder host;
        host.answer = c.answer;
        host.Attach(r);
        EXPECT_EQ(c.result, UnzipCommand(&r));
        EXPECT_EQ("one", work.Read("out/1.txt"));
        if (c.second) {
            EXPECT_EQ(c.second, work.Read("out/2.txt"));
        } else {
            EXPECT_FALSE(work.Exists("out/2.txt"));
        }
        EXPECT_EQ(c.thirdWritten, work.Exists("out/3.txt"));
        ExpectReports(host, c.reports);
    }
}

// ---- the caller's record afterwards -----------------------------------------

// The item records are the engine's while it works: the caller gets them back
// as null, and index names the last item taken.
TEST_F(ExtractRulesTest, CallerRecordAfterExtraction) {
    struct Case {
        const char *name;
        const char *filespec;  // nullptr: by index
        int32_t index, result, indexAfter;
        bool badSecond;
    };
    const Case cases[] = {
        {"EveryItem", "*.*", -1, 0, 2, false},
        {"OneItemByName", "b.txt", -1, 0, 1, false},
        {"LoopEndsAtFailure", "*.*", -1, 39, 1, true},
        {"ByIndex", nullptr, 1, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("caller-record");
        ZipEntry b{"b.txt", "b"};
        b.badCrc = c.badSecond;
        Command cmd(work, {{"a.txt", "a"}, b, {"c.txt", "c"}});
        UNZIPCMDSTRUCT &r = cmd.r;
        const std::string &dest = cmd.dest;
        r.lpszFilespec = const_cast<char *>(c.filespec);
        r.index = c.index;
        ZIPINFOEX callerInfoEx;
        memset(&callerInfoEx, 0, sizeof callerInfoEx);
        r.pZipInfoEx = &callerInfoEx;
        EXPECT_EQ(c.result, UnzipCommand(&r));
        EXPECT_EQ(nullptr, r.zInfo);
        EXPECT_EQ(nullptr, r.pZipInfoEx);
        EXPECT_EQ(c.indexAfter, r.index);
        EXPECT_EQ(170, r.structSize);
        EXPECT_EQ(dest, r.lpszDestination) << "the caller's strings are its own";
    }
}

// ---- test mode ---------------------------------------------------------------

// Testing needs no destination and writes nothing anywhere, not even relative
// to the current folder.
TEST_F(ExtractRulesTest, TestModeWithoutDestination) {
    struct Case {
        const char *name;
        const char *filespec;  // nullptr: by index
        int32_t index;
        bool badSecond;
        int32_t result;
    };
    const Case cases[] = {
        {"EveryItem", "*.*", -1, false, 0},
        {"BadItemFound", "*.*", -1, true, 39},
        {"ByIndex", nullptr, 1, false, 0},
        {"BadItemByIndex", nullptr, 1, true, 39},
    };
    const std::string folder = "qmr-test-mode-no-destination";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("test-no-destination");
        ZipEntry second{folder + "/2.txt", "two"};
        second.badCrc = c.badSecond;
        Command cmd(work, {{folder + "/1.txt", "one"}, second, {folder + "/3.txt", "three"}});
        UNZIPCMDSTRUCT &r = cmd.r;
        r.lpszDestination = nullptr;
        r.lpszFilespec = const_cast<char *>(c.filespec);
        r.index = c.index;
        r.recurseFlag = 1;
        r.testFlag = 1;
        EXPECT_EQ(c.result, UnzipCommand(&r));
        EXPECT_EQ((std::vector<std::string>{"a.zip"}), work.Tree());
        EXPECT_EQ(qmr::kOsNoAttributes, qmr::OsGetAttributes(folder.c_str())) << "nothing in the current folder";
    }
}

}  // namespace

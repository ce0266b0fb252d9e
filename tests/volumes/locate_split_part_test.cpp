// Where the engine looks for part n of a split set, as a table: the base name
// D:\dl\Setup.ZIP with parts 3, 120 and the last part, and the host's say
// before any of it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "os_testing.h"
#include "scratch_name.h"
#include "volumes.h"

using namespace qmrtest;

namespace {

class LocateSplitPart : public ::testing::Test {
protected:
    EngineSession session;
    ScratchDir drive{readtest::ScratchName("drive-d")};
    void SetUp() override {
        ASSERT_EQ(1, AllocThreadState());
#ifndef _WIN32
        setenv("QMR_DRIVE_D", drive.NativePath().c_str(), 1);
#endif
    }
    void TearDown() override {
#ifndef _WIN32
        unsetenv("QMR_DRIVE_D");
#endif
    }
    // The folder "D:\dl" as the engine names it: the drive itself natively,
    // the scratch folder under Wine.
    std::string Folder() const {
#ifdef _WIN32
        return drive.Path("dl");
#else
        return "D:\\dl";
#endif
    }
    // Locates part n of the set with the base name `base` in the folder:
    // the result and, when located, the name found (without the folder).
    std::pair<int32_t, std::string> Locate(const std::string &base, int32_t n, int32_t parts) {
        qmr::EngineState *st = qmr::CurrentState();
        qmr::CopyText(st->arc.partBaseName, (Folder() + "\\" + base).c_str(), sizeof st->arc.partBaseName);
        st->arc.volumePath[0] = '\0';
        int32_t r = qmr::LocateSplitPart(n, parts);
        std::string found = st->arc.volumePath;
        const std::string prefix = Folder() + "\\";
        if (found.compare(0, prefix.size(), prefix) == 0) found = found.substr(prefix.size());
        return {r, found};
    }
};

TEST_F(LocateSplitPart, SuffixRulesInTheirOrder) {
    struct Case {
        const char *base;
        int32_t n;
        std::vector<const char *> files;  // present in the folder
        const char *found;                // nullptr: not located (2)
    } cases[] = {
        // D:\dl\Setup.ZIP, part 3: Setup.zip.z03, then Setup.z03, then Setup.ZIP.
        {"Setup.ZIP", 3, {"Setup.zip.z03", "Setup.z03", "Setup.ZIP"}, "Setup.zip.z03"},
        {"Setup.ZIP", 3, {"Setup.z03", "Setup.ZIP"}, "Setup.z03"},
        {"Setup.ZIP", 3, {"Setup.ZIP"}, "Setup.ZIP"},
        {"Setup.ZIP", 3, {"Setup.z04", "Setup.zip.z30"}, nullptr},
        // Part 120: three digits, Setup.zip.120, then Setup.120.
        {"Setup.ZIP", 120, {"Setup.zip.120", "Setup.120"}, "Setup.zip.120"},
        {"Setup.ZIP", 120, {"Setup.120", "Setup.z120"}, "Setup.120"},
        {"Setup.ZIP", 99, {"Setup.z99", "Setup.099"}, "Setup.z99"},
        {"Setup.ZIP", 100, {"Setup.z100", "Setup.100"}, "Setup.100"},
        {"Setup.ZIP", 999, {"Setup.zip.999"}, "Setup.zip.999"},
        {"Setup.ZIP", 1000, {"Setup.zip.1000", "Setup.1000"}, "Setup.zip.1000"},
        {"Setup.ZIP", 1000, {"Setup.100", "Setup.1000"}, "Setup.1000"},
        {"Setup.ZIP", 65535, {"Setup.65535"}, "Setup.65535"},
        {"Setup.ZIP", 1, {"Setup.z01", "Setup.zip.z1"}, "Setup.z01"},
        // The last part: Setup.zip and nothing else.
        {"Setup.ZIP", 0, {"Setup.zip", "Setup.zip.z00"}, "Setup.zip"},
        {"Setup.ZIP", 0, {"Setup.z00", "Setup.zip.z01"}, nullptr},
        // The first ".zip" in any case ends the prefix, which keeps its case.
        {"My.Data.Zip", 2, {"My.Data.zip.z02"}, "My.Data.zip.z02"},
        {"Old.ZIP.bak", 2, {"Old.z02"}, "Old.z02"},
        {"a.ZIP.b.zip", 2, {"a.ZIP.b.z02", "a.z02"}, "a.z02"},
        {"Old.ZIP.bak", 120, {"Old.ZIP.bak.120", "Old.120"}, "Old.120"},
        // No ".zip": the suffixes are appended, then the name itself.
        {"Setup", 2, {"Setup.zip.z02", "Setup.z02"}, "Setup.zip.z02"},
        {"Setup", 2, {"Setup.z02"}, "Setup.z02"},
        {"Setup", 2, {"Setup"}, "Setup"},
        {"Setup", 0, {"Setup.zip"}, "Setup.zip"},
        {"Setup", 0, {"Setup"}, nullptr},
        {"Setup", 120, {"Setup.120"}, "Setup.120"},
    };
    int i = 0;
    for (const Case &c : cases) {
        ScratchDir folder(readtest::ScratchName("drive-d") + "/dl");
        for (const char *f : c.files) folder.Write(f, "part");
        auto [r, found] = Locate(c.base, c.n, -1);
        EXPECT_EQ(c.found ? 1 : 2, r) << "case " << i << " " << c.base << " part " << c.n;
        if (c.found) EXPECT_EQ(c.found, found) << "case " << i << " " << c.base << " part " << c.n;
        ++i;
    }
}

TEST_F(LocateSplitPart, TheHostIsAskedFirst) {
    ScratchDir folder(readtest::ScratchName("drive-d") + "/dl");
    folder.Write("Setup.zip.z03", "part");
    folder.Write("elsewhere.bin", "part");
    struct Case {
        int32_t answer;
        const char *named;  // what the host writes into the text, or nullptr
        const char *found;  // nullptr: not located
    } cases[] = {
        {2, nullptr, nullptr},                  // Cancel: refused, whatever exists
        {6, "elsewhere.bin", "elsewhere.bin"},  // Yes: the host's path
        {6, "missing.bin", nullptr},            // Yes, but nothing is there
        {7, nullptr, "Setup.zip.z03"},          // No: the engine looks itself
        {1, nullptr, "Setup.zip.z03"},          // any other answer as No
    };
    for (const Case &c : cases) {
        HostRecorder host;
        UNZIPCMDSTRUCT r = MakeRecord(170, 1);
        host.Attach(r);
        qmr::EngineState *st = qmr::CurrentState();
        st->cmd.messageDisplay = r.lpMessageDisplay;
        st->cmd.messageDisplayData = r.lpMessageDisplayData;
        host.answer = c.answer;
        static std::string named;
        named = c.named ? Folder() + "\\" + c.named : "";
        host.during = [](HostRecorder &, int32_t kind) {
            if (kind == UZ_MSG_SPLIT_PART && !named.empty()) strcpy(qmr::CurrentState()->cmd.archiveName, named.c_str());
        };
        auto [result, found] = Locate("Setup.ZIP", 3, 5);
        EXPECT_EQ(c.found ? 1 : 2, result) << "answer " << c.answer;
        if (c.found) EXPECT_EQ(c.found, found) << "answer " << c.answer;
        ASSERT_EQ(1u, host.calls.size());
        const HostCall &call = host.calls[0];
        EXPECT_EQ(UZ_MSG_SPLIT_PART, call.kind);
        EXPECT_EQ(3, call.buttons) << "Yes, No, Cancel";
        EXPECT_EQ(3, call.first);
        EXPECT_EQ(5, call.second);
        EXPECT_EQ(Folder() + "\\Setup.ZIP", call.text) << "the host sees the base name";
    }
}

// A double-byte prefix keeps its bytes: a trail byte that reads as a
// backslash or as an upper-case letter is neither a separator nor lowered.
TEST_F(LocateSplitPart, DoubleBytePrefixesKeepTheirBytes) {
    if (!qmr::OsSetCodePageForTesting(932)) GTEST_SKIP() << "the code page belongs to the process here";
    struct Case {
        const char *base, *file;
        int32_t n;
    } cases[] = {
        {"\x83\x5C.ZIP", "\x83\x5C.z02", 2},
        {"\x83\x5A\x83\x5C.Zip", "\x83\x5A\x83\x5C.zip.z07", 7},
        {"\x83\x5C", "\x83\x5C.z03", 3},
    };
    for (const Case &c : cases) {
        ScratchDir folder(readtest::ScratchName("drive-d") + "/dl");
        folder.Write(c.file, "part");
        auto [r, found] = Locate(c.base, c.n, -1);
        EXPECT_EQ(1, r) << c.file;
        EXPECT_EQ(c.file, found) << c.file;
    }
    qmr::OsSetCodePageForTesting(1252);
}

}  // namespace

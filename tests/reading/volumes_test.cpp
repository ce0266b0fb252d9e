// Drive classification and finding the parts of a split archive.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "os.h"
#include "volumes.h"

using namespace qmrtest;
using namespace readtest;

namespace {

class VolumesTest : public ::testing::Test {
protected:
    EngineSession session;
    void SetUp() override { ASSERT_EQ(1, AllocThreadState()); }
    qmr::EngineState *State() { return qmr::CurrentState(); }
};

TEST_F(VolumesTest, DriveOfPathTakesTheLetterBeforeAColonAndSeparator) {
    const int32_t current = qmr::OsCurrentDriveNumber();
    struct Case {
        const char *path;
        int32_t drive;  // 0: the current drive
    } cases[] = {
        {"C:\\dir\\a.zip", 3}, {"c:/dir/a.zip", 3}, {"Z:\\", 26}, {"a:\\x", 1},
        {"C:a.zip", 0},        {":\\a.zip", 0},     {"", 0},      {"\\\\server\\share\\a.zip", 0},
        {"relative\\a.zip", 0}, {"1:\\a.zip", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.drive ? c.drive : current, qmr::DriveOfPath(c.path)) << c.path;
    }
    EXPECT_EQ(current, qmr::DriveOfPath(nullptr));
}

TEST_F(VolumesTest, EveryDriveIsRemovableWhenTheCommandSaysSo) {
    State()->cmd.options.allRemovable = 1;
    EXPECT_EQ(1, qmr::IsRemovableDrive(3));
    EXPECT_EQ(1, qmr::IsRemovableDrive(99));
    State()->cmd.options.allRemovable = 0;
    EXPECT_EQ(0, qmr::IsRemovableDrive(-1));
    EXPECT_EQ(0, qmr::IsRemovableDrive(27));
}

class SplitParts : public VolumesTest {
protected:
    ScratchDir dir{ScratchName("split-parts")};

    // Locates part n of the set whose last part is Setup.ZIP in the folder.
    int32_t Locate(int32_t n, int32_t parts = -1) {
        std::string base = dir.Path("Setup.ZIP");
        qmr::CopyText(State()->arc.partBaseName, base.c_str(), sizeof State()->arc.partBaseName);
        State()->arc.volumePath[0] = '\0';
        return qmr::LocateSplitPart(n, parts);
    }
    std::string Found() const { return qmr::CurrentState()->arc.volumePath; }
};

TEST_F(SplitParts, CandidatesInTheirOrder) {
    // Only the base exists: part 3 falls back on it, the last part is .zip.
    dir.Write("Setup.ZIP", "last");
    EXPECT_EQ(1, Locate(3));
    EXPECT_EQ(dir.Path("Setup.ZIP"), Found());
#ifndef _WIN32
    EXPECT_EQ(2, Locate(0)) << "the last part is looked for as Setup.zip, which a case-sensitive system lacks";
#endif
    dir.Write("Setup.z03", "3");
    EXPECT_EQ(1, Locate(3));
    EXPECT_EQ(dir.Path("Setup.z03"), Found());
    dir.Write("Setup.zip.z03", "3");
    EXPECT_EQ(1, Locate(3));
    EXPECT_EQ(dir.Path("Setup.zip.z03"), Found()) << "the first suffix wins";
    dir.Write("Setup.120", "120");
    EXPECT_EQ(1, Locate(120));
    EXPECT_EQ(dir.Path("Setup.120"), Found());
    dir.Write("Setup.zip.120", "120");
    EXPECT_EQ(1, Locate(120));
    EXPECT_EQ(dir.Path("Setup.zip.120"), Found());
    EXPECT_STREQ(Found().c_str(), State()->cmd.archiveName) << "the archive name holds the part located";
}

TEST_F(SplitParts, NothingFound) {
    EXPECT_EQ(2, Locate(2));
    EXPECT_EQ("", Found());
}

TEST_F(SplitParts, TheHostMayNameThePartOrRefuse) {
    dir.Write("elsewhere.bin", "part");
    HostRecorder host;
    UNZIPCMDSTRUCT r = MakeRecord(170, 1);
    host.Attach(r);
    State()->cmd.messageDisplay = r.lpMessageDisplay;
    State()->cmd.messageDisplayData = r.lpMessageDisplayData;
    const std::string elsewhere = dir.Path("elsewhere.bin");
    host.answer = 2;
    EXPECT_EQ(2, Locate(1, 4));
    ASSERT_EQ(1u, host.Kind(UZ_MSG_SPLIT_PART).size());
    EXPECT_EQ(1, host.calls.back().first);
    EXPECT_EQ(4, host.calls.back().second);
    EXPECT_EQ(dir.Path("Setup.ZIP"), host.calls.back().text) << "the host sees the base name";

    // "Yes": the host has written the part's path into the text.
    host.answer = 6;
    static std::string path;
    path = elsewhere;
    host.during = [](HostRecorder &self, int32_t kind) {
        if (kind == UZ_MSG_SPLIT_PART) strcpy(qmr::CurrentState()->cmd.archiveName, path.c_str());
    };
    EXPECT_EQ(1, Locate(1, 4));
    EXPECT_EQ(elsewhere, Found());
    path = dir.Path("missing.bin");
    EXPECT_EQ(2, Locate(1, 4));
}

}  // namespace

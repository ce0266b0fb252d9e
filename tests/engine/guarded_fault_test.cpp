// A fault in the middle of an item, caught the way the control catches it: the
// control then releases the thread's state and ends the engine, and nothing of
// the abandoned command may stay behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "engine.h"
#include "engine_test_support.h"
#include "release_support.h"
#include "run2_flow.h"

using namespace qmrtest;

namespace {

int32_t UZ_STDCALL FaultingProgress(const char *, int32_t, int32_t) {
    *static_cast<volatile int *>(nullptr) = 1;
    return 0;
}

std::string g_userLog;

// The engine's own command, with its user log on, and a host callback that
// faults at the first flush of the item.
int32_t UZ_STDCALL FaultingCommand(UNZIPCMDSTRUCT *record) {
    RedirectUserLog(*record, g_userLog);
    record->lpMinorStatus = FaultingProgress;
    return UnzipCommand(record);
}

std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

TEST(GuardedFault, NothingOfTheCommandStaysBehind) {
    ScratchDir dir(TestFolder("dir"));
    g_userLog = dir.Path("user.log");
    dir.Write("big.zip", BigItemArchive());
    const qmr::EngineEntryPoints faulting = {EngineInit, EngineTerm, AllocThreadState, FreeThreadState,
                                             FaultingCommand};
    EXPECT_EQ(qmr::Extraction::kFaulted, qmr::ExtractArchive(Wide(dir.Path("big.zip")), Wide(dir.Path("out")), faulting));
    EXPECT_FALSE(dir.Exists("out/big.bin")) << "no partial file stays";
    EXPECT_TRUE(dir.Exists("user.log"));
    EXPECT_FALSE(HeldOpen(dir, "user.log"));
    EXPECT_FALSE(HeldOpen(dir, "big.zip"));
    EXPECT_TRUE(DeleteFileA(dir.Path("big.zip").c_str())) << "the downloaded archive can go";

    // The thread carries on with a fresh engine.
    dir.Write("again.zip", BigItemArchive());
    EXPECT_EQ(qmr::Extraction::kDone, qmr::ExtractArchive(Wide(dir.Path("again.zip")), Wide(dir.Path("out"))));
    EXPECT_EQ(kBigSize, dir.Read("out/big.bin").size());
}

}  // namespace

// A test that reads what the engine writes to its two logs: a Windows folder
// of its own natively, the clock pinned, both logs removed before and after.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine.h"
#include "engine_test_support.h"
#include "os.h"

namespace qmrtest {

class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        setenv("QMR_WINDIR", windir.Path().c_str(), 1);
#endif
        qmr::OsSetClockForTesting(&kClock);
        ASSERT_EQ(1, AllocThreadState());
        diagPath = LogPath(101);
        userPath = LogPath(143);
        qmr::OsDeleteFile(diagPath.c_str());
        qmr::OsDeleteFile(userPath.c_str());
    }
    void TearDown() override {
        qmr::OsDeleteFile(diagPath.c_str());
        qmr::OsDeleteFile(userPath.c_str());
        qmr::OsSetClockForTesting(nullptr);
    }
    static std::string LogPath(int32_t number) {
        char path[2048];
        qmr::ResolveLogPath(qmr::LookupText(number, 0), path);
        return path;
    }
    // Reads through the engine's own layer so the path form matches.
    static std::string ReadLog(const std::string &path) {
        qmr::OsFile f = qmr::OsOpenFile(path.c_str(), qmr::OsOpen::ReadShared);
        if (f == qmr::kInvalidFile) return "<missing>";
        std::string out;
        char buffer[4096];
        uint32_t got;
        while (qmr::OsReadFile(f, buffer, sizeof buffer, &got) && got) out.append(buffer, got);
        qmr::OsCloseFile(f);
        return out;
    }

    static constexpr qmr::OsLocalTime kClock = {2003, 1, 2, 4, 5, 6};
    EngineSession session;
    OwnBoxCapture boxes;
    // Named after the test: ctest may run the cases of one program side by side.
    ScratchDir windir{std::string("windir-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::string diagPath, userPath;
};

}  // namespace qmrtest

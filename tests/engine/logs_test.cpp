// The diagnostic and user logs, byte for byte, and where they are written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine.h"
#include "engine_test_support.h"
#include "log_files_fixture.h"
#include "os.h"

using namespace qmrtest;

namespace {

class LogsTest : public LogFilesTest {};

TEST_F(LogsTest, VersionStampUsesTheLocalClock) {
    char stamp[1024];
    qmr::FormatVersionStamp(stamp);
    EXPECT_STREQ("Version: 5.00.03 - 01/02/03  04:05:06", stamp);
}

TEST_F(LogsTest, RefusedRecordMatchesGoldenLog) {
    UNZIPCMDSTRUCT r = MakeRecord(120, 1, nullptr);
    r.index = 5;
    r.diagnosticLogFlag = 1;
    EXPECT_EQ(47, UnzipCommand(&r));
    std::string golden = ReadNativeFile(ProjectFixture("engine/diag-refused-size-120.log"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden, ReadLog(diagPath));
}

TEST_F(LogsTest, DumpShowsStringsAndUnreadablePointers) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 99, "C:\\a.zip");
    r.diagnosticLogFlag = 1;
    // Only the dump reads this field for an unknown function.
    r.lpszReturnString = reinterpret_cast<char *>(static_cast<uintptr_t>(0x10));
    r.decryptFlag = 1;
    r.lpszDecryptCode = const_cast<char *>("secret");
    r.wUnzipSubOptions = 0x0840;
    r.lMemBlockSize = 12345;
    EXPECT_EQ(47, UnzipCommand(&r));
    std::string log = ReadLog(diagPath);
    char line[128];
    snprintf(line, sizeof line, "lpszZIPFile: %#08lx \r\nC:\\a.zip\r\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(r.lpszZIPFile)));
    EXPECT_NE(std::string::npos, log.find(line)) << log;
    EXPECT_NE(std::string::npos, log.find("lpszReturnString: 0x000010 \r\n???\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("\r\nsecret\r\n")) << "the password is dumped as text";
    EXPECT_NE(std::string::npos, log.find("wUnzipSubOptions: 0x840 \r\n"));
    EXPECT_NE(std::string::npos, log.find("lMemBlockSize: 12345 \r\n"));
    EXPECT_NE(std::string::npos,
              log.find("\r\nZorvex UnZIP Error: Command syntax error (Unknown function requested)\n\r\n"))
        << "an error line ends in \\n\\r\\n after an empty line";
}

TEST_F(LogsTest, LogsGrowAcrossCommandsAndAreNeverTruncated) {
    UNZIPCMDSTRUCT r = MakeRecord(120, 1, nullptr);
    r.diagnosticLogFlag = 1;
    UnzipCommand(&r);
    size_t once = ReadLog(diagPath).size();
    UnzipCommand(&r);
    EXPECT_EQ(2 * once, ReadLog(diagPath).size());
}

TEST_F(LogsTest, NoLogFileWithoutTheSwitches) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 99, "a.zip");
    EXPECT_EQ(47, UnzipCommand(&r));
    EXPECT_EQ("<missing>", ReadLog(diagPath));
    EXPECT_EQ("<missing>", ReadLog(userPath));
}

TEST_F(LogsTest, UserLogGetsAHeaderEvenWhenTheArchiveIsMissing) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "C:\\no\\such\\archive.zip");
    r.wUnzipSubOptions = UZ_OPT_USER_LOG;
    UnzipCommand(&r);
    EXPECT_EQ("--- Zorvex UnZIP Log - Version: 5.00.03 - 01/02/03  04:05:06 ---\r\n", ReadLog(userPath));
    EXPECT_EQ(qmr::kInvalidFile, qmr::CurrentState()->msg.userLog) << "closed at the end of the command";
}

TEST_F(LogsTest, UserLogLinesAppend) {
    qmr::CurrentState()->cmd.options.userLog = 1;
    qmr::LogUserLine("C:\\d\\a.txt [Extracted]");
    qmr::LogUserLine("C:\\d\\b.txt [Tested]");
    qmr::CloseUserLog();
    EXPECT_EQ("C:\\d\\a.txt [Extracted]\r\nC:\\d\\b.txt [Tested]\r\n", ReadLog(userPath));
}

TEST_F(LogsTest, ResponseBlockForSuccess) {
    qmr::CurrentState()->msg.diagnosticLog = 1;
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "a.zip");
    r.returnCount = 3;
    r.lpszReturnString = reinterpret_cast<char *>(static_cast<uintptr_t>(0xABC0));
    qmr::LogResponse(0, &r);
    EXPECT_EQ("Zorvex UnZIP Response: 0 - \r\nreturnCount: 3\r\nlpszReturnString: abc0 \r\n", ReadLog(diagPath));
}

TEST_F(LogsTest, LogPathRules) {
    char windows[2048];
    ASSERT_TRUE(qmr::OsGetWindowsDirectory(windows, sizeof windows));
    struct Case {
        const char *name;
        std::string path;
    };
    const Case cases[] = {
        {"\\ZORVEX.LOG", std::string(windows) + "\\ZORVEX.LOG"},
        {"bare.log", std::string(windows) + "\\bare.log"},
        {"D:\\logs\\x.log", "D:\\logs\\x.log"},
        {"\\\\srv\\share\\x.log", "\\\\srv\\share\\x.log"},
        {"dir:x.log", std::string(windows) + "\\dir:x.log"},
    };
    for (const Case &c : cases) {
        char path[2048];
        qmr::ResolveLogPath(c.name, path);
        EXPECT_EQ(c.path, path) << c.name;
    }
}

TEST_F(LogsTest, HostCanMoveTheDiagnosticLog) {
    ScratchDir moved("logs-moved");
    std::string target = moved.Path("moved.log");
    HostRecorder host;
    host.rewrite = {{101, target}};
    UNZIPCMDSTRUCT r = MakeRecord(170, 99, "a.zip");
    r.diagnosticLogFlag = 1;
    host.Attach(r);
    EXPECT_EQ(47, UnzipCommand(&r));
    // The dump before the record is read uses the default; the error line
    // after the host is known goes where the host says.
    EXPECT_NE(std::string::npos, ReadLog(target).find("Unknown function requested"));
}

}  // namespace

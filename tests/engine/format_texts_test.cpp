// Texts that the engine uses as printf formats: what a host may put in their
// place through kind 13, and the types the diagnostic dump passes to them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "engine.h"
#include "engine_test_support.h"
#include "log_files_fixture.h"

using namespace qmrtest;

namespace {

// Replaces every text it is offered with `replacement`.
int32_t UZ_STDCALL ReplaceEveryText(int32_t kind, int32_t, int32_t, int32_t, char *text, char *, int32_t data) {
    if (kind == UZ_MSG_TEXT_LOOKUP) strcpy(text, reinterpret_cast<const char *>(static_cast<intptr_t>(data)));
    return 1;
}

class FormatTextsTest : public LogFilesTest {
protected:
    // Makes `replacement` the host's answer to every lookup, outside a command.
    void ReplaceWith(const char *replacement) {
        qmr::CurrentState()->cmd.messageDisplay = ReplaceEveryText;
        qmr::CurrentState()->cmd.messageDisplayData = static_cast<int32_t>(reinterpret_cast<intptr_t>(replacement));
    }
};

struct Replacement {
    int32_t number;
    const char *text;
    bool accepted;
};

// A replacement must convert the same arguments the same way as the text it
// replaces; otherwise the original stays.
const Replacement kReplacements[] = {
    {68, "%s%s%n", false},                        // reads past its argument, then writes
    {68, "%n", false},
    {68, "%*s", false},                           // takes a width argument first
    {68, "%1$s", false},
    {68, "%.4000s exists", false},                // same argument, other conversion
    {68, "%s existe, l'\xE9" "craser ?", true},
    {3, "Disk %s", false},                        // an int read as a pointer
    {4, "Volume %d", false},                      // fewer
    {4, "Volume %d of %d of %d", false},          // more
    {71, "%d/%d", true},
    {71, "Item %d of %d, 100%% done", true},      // "%%" converts nothing
    {78, "lpszZIPFile: %#08x \r\n", false},       // other length
    {78, "ZIP file at %#08lx\r\n", true},
    {148, "%s %s", true},
    {148, "%s", false},
    {54, "Checksum wrong", true},                 // no conversions in either
    {54, "50% off", false},                       // "% o" is a conversion
    {54, "at 100%", false},                       // so is a lone '%' at the end
    {54, "at 100%%", true},
    {66, "Error: %s", false},
    {101, "C:\\logs\\%s.log", false},
    // Other arguments, other sizes, other places, the same count.
    {68, "%ls exists", false},                    // a wide string
    {68, "%S exists", false},
    {68, "%hs exists", false},
    {68, "%-20s exists", false},
    {68, "%.*s exists", false},
    {68, "%s exists %", false},                   // a lone '%' after the argument
    {71, "Item %I64d of %d", false},              // a 64-bit argument
    {71, "Item %lld of %d", false},
    {71, "Item %*d of %d", false},
    {71, "Item %2$d of %1$d", false},
    {71, "Item %d of %d%n", false},
    {71, "Item %d of %d%c", false},
    {71, "Item %d of %d: %%d", true},             // "%%d" is text
};

TEST_F(FormatTextsTest, HostileReplacementsAreRefused) {
    for (const Replacement &r : kReplacements) {
        const char *original = qmr::LookupText(r.number, 0);
        ASSERT_NE(nullptr, original);
        std::string before = original;
        ReplaceWith(r.text);
        std::string after = qmr::LookupText(r.number, 0);
        qmr::CurrentState()->cmd.messageDisplay = nullptr;
        EXPECT_EQ(r.accepted ? std::string(r.text) : before, after) << r.number << " -> " << r.text;
    }
}

// Every text replaced by a hostile format during a command that formats many
// of them: the header and item lines of the user log, the version stamp, the
// response block, the error report. None of them may crash or write memory.
TEST_F(FormatTextsTest, ACommandSurvivesAHostThatReplacesEveryText) {
    static const char kHostile[] = "%s%s%s%s%s%s%s%s%n%n";
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "C:\\no\\such\\archive.zip");
    r.quietFlag = 0;
    r.diagnosticLogFlag = 1;
    r.wUnzipSubOptions = UZ_OPT_USER_LOG;
    r.lpMessageDisplay = ReplaceEveryText;
    r.lpMessageDisplayData = static_cast<int32_t>(reinterpret_cast<intptr_t>(kHostile));
    EXPECT_NE(0, UnzipCommand(&r));
    EXPECT_EQ("--- Zorvex UnZIP Log - Version: 5.00.03 - 01/02/03  04:05:06 ---\r\n", ReadLog(userPath));
    std::string diag = ReadLog(diagPath);
    EXPECT_NE(std::string::npos, diag.find("\r\nreturnCount: 0\r\n")) << diag;
    EXPECT_EQ(std::string::npos, diag.find(kHostile)) << diag;
}

// The dump passes each field as the type its line's conversion reads: "%d"
// an int, "%ld" a long, "%#08lx" an unsigned long, "%#04x" an unsigned int.
TEST_F(FormatTextsTest, DumpPassesEachFieldAsItsConversionReadsIt) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 99, nullptr);
    r.diagnosticLogFlag = 1;
    r.index = -1;
    r.returnCount = -5;
    r.quietFlag = static_cast<int32_t>(0x80000000u);
    r.wUnzipSubOptions = 0x8040;
    r.lMemBlockSize = 0xFFFFFFFFu;
    r.lMemBlockSizeH = 0x7FFFFFFF;
    r.lStartingOffsetH = 0x80000000u;
    r.lResv7 = static_cast<int32_t>(0x80000000u);
    r.lResv8 = 0;
    EXPECT_EQ(47, UnzipCommand(&r));
    std::string log = ReadLog(diagPath);
    for (const char *line : {"Function: 99 \r\n", "index: -1 \r\n", "returnCount: -5 \r\n",
                             "quietFlag: -2147483648 \r\n", "wUnzipSubOptions: 0x8040 \r\n",
                             "lMemBlockSize: -1 \r\n", "lMemBlockSizeH: 2147483647 \r\n",
                             "lStartingOffsetH: -2147483648 \r\n", "lResv7: 0x80000000 \r\n",
                             "lpszZIPFile: 00000000 \r\n???\r\n", "lResv8: 00000000 \r\n"}) {
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    }
}

}  // namespace

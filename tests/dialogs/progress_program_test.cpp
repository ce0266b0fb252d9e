// The progress program zvprog32 in an extraction: its window with the
// command's title, the records it receives, its Cancel button, and that it is
// gone when the command ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "os.h"
#include "os_testing.h"
#include "window_driver.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

const char kTitle[] = "Unpacking the test archive";
const int kCancelButton = 104;  // zvprog32's Cancel

struct Received {
    int kind, percent;
    std::string text;
};

std::vector<Received> ReadLog(const std::string &path) {
    std::vector<Received> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Received r;
        fields >> r.kind >> r.percent;
        std::getline(fields, r.text);
        if (!r.text.empty() && r.text[0] == ' ') r.text.erase(0, 1);
        out.push_back(r);
    }
    return out;
}

// What the test sees from inside the command: it runs in the rename callback,
// once per item, on the command's thread.
struct Watch {
    HWND window = nullptr;
    std::string windowClass, title;
    int items = 0;
    int cancelAt = 0;  // item number whose callback presses Cancel; 0 never
    bool screenshot = false;
};

// The picture shows the window halfway: taken at the third write of the second
// item, when the window has item 2 of 3 and that item's first two flushes.
HWND g_pictured = nullptr;
int g_writes = 0;
int32_t PictureAtSeventhWrite(uint32_t length) {
    if (++g_writes == 7) dialogtest::Screenshot(g_pictured, "progress-window");
    return static_cast<int32_t>(length);
}

int32_t UZ_STDCALL OnItem(UNZIPRENAMEINFO *, int32_t userData) {
    Watch *w = reinterpret_cast<Watch *>(static_cast<intptr_t>(userData));
    ++w->items;
    if (!w->window) {
        // The window the engine found for the program it started; other test
        // programs may show progress windows of their own meanwhile.
        w->window = static_cast<HWND>(qmr::CurrentState()->ui.progressWindow);
        char cls[64] = "";
        GetClassNameA(w->window, cls, sizeof cls);
        w->windowClass = cls;
        w->title = dialogtest::TextOf(w->window);
        g_pictured = w->window;
    }
    if (w->items == w->cancelAt && w->window) {
        // Sent, not posted: the program has taken the click when this returns.
        SendMessageA(GetDlgItem(w->window, kCancelButton), BM_CLICK, 0, 0);
    }
    return 0;
}

class ProgressProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, AllocThreadState()); }
    EngineSession session;
};

TEST_F(ProgressProgramTest, RunsCancelsAndCloses) {
    struct Case {
        const char *name;
        uint16_t options;
        int cancelAt;
        int32_t result;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"RisingProgress", UZ_OPT_PROGRESS_PROGRAM | UZ_OPT_PROGRESS_PROGRAM_C, 0, 0, {"1.bin", "2.bin", "3.bin"}},
        // The next item's report carries the stop; that item ends cancelled.
        {"CancelStopsTheNextItem", UZ_OPT_PROGRESS_PROGRAM | UZ_OPT_PROGRESS_PROGRAM_C, 2, 48, {"1.bin", "2.bin"}},
        // With 0x0002 the data reports carry it: the item under way stops.
        {"CancelStopsTheItemUnderWay",
         UZ_OPT_PROGRESS_PROGRAM | UZ_OPT_PROGRESS_PROGRAM_C | UZ_OPT_PROGRESS_CANCELS, 2, 48, {"1.bin"}},
        // Without /c the button does nothing.
        {"NoCancelWithoutC", UZ_OPT_PROGRESS_PROGRAM | UZ_OPT_PROGRESS_CANCELS, 2, 0, {"1.bin", "2.bin", "3.bin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("progress-program");
        std::vector<ZipEntry> entries;
        for (int i = 1; i <= 3; ++i) entries.push_back({std::to_string(i) + ".bin", std::string(200000, 'a' + i)});
        work.Write("a.zip", BuildZip(entries));
        std::string log = work.NativePath("received.log");
        SetEnvironmentVariableA("ZVPROG32_LOG", log.c_str());
        std::string archive = work.Path("a.zip"), dest = work.Path("out");
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.overWriteFlag = 1;
        r.lpszExtProgTitle = const_cast<char *>(kTitle);
        r.wUnzipSubOptions = c.options;
        Watch watch;
        watch.cancelAt = c.cancelAt;
        watch.screenshot = c.cancelAt == 0;
        r.lpRenameProc = OnItem;
        r.lpRenameUserData = static_cast<int32_t>(reinterpret_cast<intptr_t>(&watch));

        if (watch.screenshot && getenv("QMR_SCREENSHOT_DIR")) {
            g_writes = 0;
            qmr::OsSetWriteHookForTesting(PictureAtSeventhWrite);
        }
        EXPECT_EQ(c.result, UnzipCommand(&r));
        qmr::OsSetWriteHookForTesting(nullptr);
        SetEnvironmentVariableA("ZVPROG32_LOG", nullptr);
        ASSERT_NE(nullptr, watch.window) << "the progress window appeared during the command";
        EXPECT_EQ("ZvProgressWindow", watch.windowClass);
        EXPECT_EQ(kTitle, watch.title);
        EXPECT_FALSE(IsWindow(watch.window)) << "and is gone after it";
        EXPECT_EQ(0, qmr::CurrentState()->ui.progressActive);
        EXPECT_EQ(0, GetProgressOption());
        std::vector<std::string> tree;
        if (work.Exists("out")) tree = ScratchDir::TreeOf(work.NativePath("out"));
        EXPECT_EQ(c.written, tree);

        // What the window received: per item "Item i of 3", then the item from
        // 0 % (its announcement) rising to 100 %.
        std::vector<Received> got = ReadLog(log);
        ASSERT_FALSE(got.empty());
        int lastMajor = -1, lastMinor = -1, majors = 0;
        for (const Received &g : got) {
            if (g.kind == 0) {
                ++majors;
                EXPECT_EQ("Item " + std::to_string(majors) + " of 3", g.text);
                EXPECT_GT(g.percent, lastMajor);
                lastMajor = g.percent;
                lastMinor = -1;
            } else {
                EXPECT_EQ(1, g.kind);
                EXPECT_EQ(0u, g.text.find("Extracting: ")) << g.text;
                if (lastMinor == -1) EXPECT_EQ(0, g.percent) << "the announcement";
                EXPECT_GE(g.percent, lastMinor);
                lastMinor = g.percent;
            }
        }
        if (c.result == 0) {
            EXPECT_EQ(3, majors);
            EXPECT_EQ(100, lastMajor);
            EXPECT_EQ(100, lastMinor);
            // 200000 bytes in 61440-byte flushes: 0 %, then 31, 62, 93, 100.
            std::vector<int> firstItem;
            for (size_t i = 1; i < got.size() && got[i].kind == 1; ++i) firstItem.push_back(got[i].percent);
            EXPECT_EQ((std::vector<int>{0, 31, 62, 93, 100}), firstItem);
        }
    }
}

// A program that cannot start, or that shows no window, gives no progress
// window; the command then reports to the status callbacks.
TEST_F(ProgressProgramTest, ProgramWithoutWindow) {
    struct Case {
        const char *line;
        bool started;
    };
    const Case cases[] = {{"qmr-no-such-program /n /u /T=x", false}, {"cmd.exe /c exit", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        bool started = !c.started;
        EXPECT_EQ(nullptr, qmr::OsStartWindowProgram(c.line, 2000, &started));
        EXPECT_EQ(c.started, started);
    }
}

// Whatever another program sends it, zvprog32 stays up and shows only whole
// records: short or empty data is dropped, an unknown kind counts as the item's,
// the percentage is kept within 0 to 100 and the text ends inside the record.
// A title longer than its window's caption room is cut, not overrun.
TEST_F(ProgressProgramTest, ProgramTakesOnlyWholeRecords) {
    ScratchDir work("progress-malformed");
    std::string log = work.NativePath("received.log");
    SetEnvironmentVariableA("ZVPROG32_LOG", log.c_str());
    std::string line = "zvprog32 /c /u /T=" + std::string(2000, 'T');
    bool started = false;
    HWND window = static_cast<HWND>(qmr::OsStartWindowProgram(line.c_str(), 10000, &started));
    SetEnvironmentVariableA("ZVPROG32_LOG", nullptr);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(std::string(399, 'T'), dialogtest::TextOf(window));

    struct Sent {
        ULONG_PTR kind;
        DWORD size;
        int32_t percent;
        char fill;  // the text: 352 of these, no terminator
        bool null;  // lpData null
    };
    const Sent cases[] = {
        {0, 0, 50, 'a', false},   {1, 4, 50, 'b', false},   {1, 355, 50, 'c', false},
        {0, 356, 50, 'd', true},  {7, 356, -5, 'e', false}, {0x12345, 400, 1000, 'f', false},
        {0, 356, 100, 'g', false},
    };
    for (const Sent &c : cases) {
        std::vector<char> data(c.size < 356 ? 356 : c.size, c.fill);
        memcpy(data.data(), &c.percent, 4);
        COPYDATASTRUCT cds = {c.kind, c.size, c.null ? nullptr : data.data()};
        SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
        ASSERT_TRUE(IsWindow(window)) << "after a record of kind " << c.kind << " and " << c.size << " bytes";
    }
    std::vector<Received> got = ReadLog(log);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(7, got[0].kind);
    EXPECT_EQ(0, got[0].percent);
    EXPECT_EQ(std::string(352, 'e'), got[0].text);
    EXPECT_EQ(100, got[1].percent);
    EXPECT_EQ(std::string(352, 'f'), got[1].text);
    EXPECT_EQ(0, got[2].kind);
    EXPECT_EQ(std::string(352, 'g'), got[2].text);

    PostMessageA(window, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && IsWindow(window); ++i) Sleep(10);
    EXPECT_FALSE(IsWindow(window));
}

// Memory and callback delivery start no program.
TEST_F(ProgressProgramTest, CallbackDeliveryStartsNone) {
    qmr::CurrentState()->cmd.callbackOutput = 1;
    EXPECT_EQ(0, qmr::StartProgressProgram(1));
    EXPECT_EQ(nullptr, qmr::CurrentState()->ui.progressWindow);
    EXPECT_EQ(0, qmr::CurrentState()->ui.progressActive);
    qmr::CurrentState()->cmd.callbackOutput = 0;
}

}  // namespace

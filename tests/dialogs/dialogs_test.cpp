// The engine's own dialogs as a user meets them: the overwrite dialog
// (template 101 of this program), the save-as dialog behind its Rename button
// (template 103), the encrypted-item question, and a host without templates.
// A helper thread finds each window of the test's thread and clicks it.
#include <gtest/gtest.h>
#include <windows.h>
#include <dlgs.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "os.h"
#include "window_driver.h"
#include "zip_builder.h"

using namespace qmrtest;
using namespace dialogtest;

namespace {

// The host answers error reports itself and leaves every question to the
// engine's own windows (0 is never an accepted answer).
int32_t UZ_STDCALL ReportsOnly(int32_t kind, int32_t, int32_t, int32_t, char *, char *, int32_t) {
    return kind == UZ_MSG_ERROR_REPORT ? 1 : 0;
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, AllocThreadState());
        qmr::OsSetModuleHandle(GetModuleHandleA(nullptr));
    }
    EngineSession session;
};

struct OverwriteCase {
    const char *name;
    int button;               // of template 101
    const char *renameTo;     // name typed into the save-as dialog; null: Cancel there
    int32_t result;
    const char *content;      // of a.txt afterwards
    const char *renamed;      // content of the renamed file; null: none
};

// One item over an existing a.txt, each button of the overwrite dialog.
TEST_F(DialogsTest, EachButtonOfTheOverwriteDialog) {
    const OverwriteCase cases[] = {
        {"Yes", 1001, nullptr, 0, "new", nullptr},
        {"No", 1002, nullptr, 49, "old", nullptr},
        {"Cancel", 1003, nullptr, 48, "old", nullptr},
        {"YesToAll", 1004, nullptr, 0, "new", nullptr},
        {"RenameChosen", 1005, "renamed.txt", 0, "old", "new"},
        {"RenameCancelled", 1005, nullptr, 28, "old", nullptr},
    };
    for (const OverwriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("overwrite-dialog");
        work.Write("a.zip", BuildZip({{"a.txt", "new"}}));
        work.Write("out/a.txt", "old");
        std::string archive = work.Path("a.zip"), dest = work.Path("out"), target = work.Path("out\\a.txt");
        std::string renamedPath = c.renameTo ? work.Path(std::string("out\\") + c.renameTo) : "";
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.quietFlag = 0;
        r.lpMessageDisplay = ReportsOnly;

        std::vector<std::string> seen;
        WindowDriver driver([&](HWND w, int index) {
            if (index == 0) {
                seen.push_back(TextOf(w));
                seen.push_back(ItemText(w, 1000));
                for (int id = 1001; id <= 1005; ++id) seen.push_back(ItemText(w, id));
                if (c.button == 1005) Screenshot(w, "overwrite-dialog");
                Click(w, c.button);
            } else if (index == 1) {
                seen.push_back(TextOf(w));
                seen.push_back(ItemText(w, 8205));
                seen.push_back(ItemText(w, edt1));
                if (c.renameTo) {
                    Screenshot(w, "rename-dialog");
                    SetDlgItemTextA(w, edt1, renamedPath.c_str());
                    Click(w, IDOK);
                } else {
                    Click(w, IDCANCEL);
                }
            }
        });
        EXPECT_EQ(c.result, UnzipCommand(&r));
        int windows = driver.Finish();
        ASSERT_EQ(c.button == 1005 ? 2 : 1, windows);
        ASSERT_GE(seen.size(), 7u);
        EXPECT_EQ("Zorvex UnZIP Warning", seen[0]);
        EXPECT_EQ(target + " exists, do you want to overwrite it?", seen[1]);
        EXPECT_EQ("&Yes", seen[2]);
        EXPECT_EQ("&No", seen[3]);
        EXPECT_EQ("Cancel", seen[4]);
        EXPECT_EQ("Yes to &All", seen[5]);
        EXPECT_EQ("&Rename\x85", seen[6]) << "an ellipsis in the ANSI code page";
        if (c.button == 1005) {
            ASSERT_EQ(10u, seen.size());
            EXPECT_EQ("Zorvex Rename Request", seen[7]);
            EXPECT_EQ(target, seen[8]) << "the path it replaces, shown in control 8205";
            EXPECT_EQ("a.txt", seen[9]) << "the name field starts with the item's name";
        }
        EXPECT_EQ(c.content, work.Read("out/a.txt"));
        if (c.renamed) EXPECT_EQ(c.renamed, work.Read(std::string("out/") + c.renameTo));
        std::vector<std::string> expected = {"a.txt"};
        if (c.renamed) expected.push_back(c.renameTo);
        EXPECT_EQ(expected, ScratchDir::TreeOf(work.NativePath("out")));
    }
}

// Yes to All answers the rest of the command: the second existing target is
// written without a second dialog.
TEST_F(DialogsTest, YesToAllAsksOnce) {
    ScratchDir work("yes-to-all");
    work.Write("a.zip", BuildZip({{"a.txt", "new-a"}, {"b.txt", "new-b"}}));
    work.Write("out/a.txt", "old");
    work.Write("out/b.txt", "old");
    std::string archive = work.Path("a.zip"), dest = work.Path("out");
    UNZIPCMDSTRUCT r = MakeRecord(110, 8, archive.c_str());  // Yes/No/Cancel for the host, five buttons here
    r.lpszDestination = const_cast<char *>(dest.c_str());
    r.lpszFilespec = const_cast<char *>("*.*");
    r.quietFlag = 0;
    r.lpMessageDisplay = ReportsOnly;
    WindowDriver driver([](HWND w, int) { Click(w, 1004); });
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_EQ(1, driver.Finish());
    EXPECT_EQ("new-a", work.Read("out/a.txt"));
    EXPECT_EQ("new-b", work.Read("out/b.txt"));
}

// The encrypted-item question is a message box with OK and Cancel: Cancel
// keeps 44 for the item, OK skips it.
TEST_F(DialogsTest, PasswordQuestion) {
    struct Case {
        int button;
        int32_t result;
    };
    const Case cases[] = {{IDCANCEL, 44}, {IDOK, 49}};
    std::string archive = SharedFixture("archives/zipcrypto-infozip.zip");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        ScratchDir dest("password-question");
        std::string destPath = dest.Path();
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(destPath.c_str());
        r.index = 0;
        r.quietFlag = 0;
        r.decryptFlag = 1;
        r.lpszDecryptCode = const_cast<char *>("wrong");
        r.lpMessageDisplay = ReportsOnly;
        std::string title, text;
        WindowDriver driver([&](HWND w, int) {
            title = TextOf(w);
            text = ItemText(w, 0xFFFF);  // the message box's text
            Click(w, c.button);
        });
        EXPECT_EQ(c.result, UnzipCommand(&r));
        EXPECT_EQ(1, driver.Finish());
        EXPECT_EQ("Zorvex UnZIP Error:", title);
        EXPECT_NE(std::string::npos, text.find("is encrypted, and you have not provided the correct code")) << text;
        EXPECT_TRUE(dest.Tree().empty());
    }
}

// A host whose module has no templates: the overwrite dialog gives its
// failure value, which writes over the file, and the rename dialog an empty
// path.
TEST_F(DialogsTest, HostWithoutTemplates) {
    HMODULE bare = GetModuleHandleA("kernel32.dll");
    ASSERT_EQ(nullptr, FindResourceA(bare, MAKEINTRESOURCEA(101), reinterpret_cast<LPCSTR>(RT_DIALOG)));
    qmr::OsSetModuleHandle(bare);
    int32_t failure = qmr::ShowPromptDialog("x exists, do you want to overwrite it?", "Zorvex UnZIP Warning");
    EXPECT_EQ(-1, failure) << "the dialog call's own failure value, unchanged";
    char path[2048] = "Z:\\somewhere\\a.txt";
    qmr::AskForNewName(path, "Zorvex Rename Request");
    EXPECT_STREQ("", path);

    ScratchDir work("no-templates");
    work.Write("a.zip", BuildZip({{"a.txt", "new"}}));
    work.Write("out/a.txt", "old");
    std::string archive = work.Path("a.zip"), dest = work.Path("out");
    UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
    r.lpszDestination = const_cast<char *>(dest.c_str());
    r.index = 0;
    r.quietFlag = 0;
    r.lpMessageDisplay = ReportsOnly;
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_EQ("new", work.Read("out/a.txt"));
}

// ---- the message pump ---------------------------------------------------------

struct Reentry {
    std::string archive;
    int calls = 0;
    int32_t result = -1;
};
Reentry *g_reentry = nullptr;
const UINT kCallEngine = WM_APP + 1;

LRESULT CALLBACK EngineCaller(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCallEngine && g_reentry) {
        UNZIPCMDSTRUCT r = MakeRecord(170, UZ_FN_COUNT_ITEMS, g_reentry->archive.c_str());
        ++g_reentry->calls;
        g_reentry->result = UnzipCommand(&r);
        return 0;
    }
    return DefWindowProcA(w, message, wParam, lParam);
}

int32_t UZ_STDCALL Quiet(const char *, int32_t, int32_t) { return 0; }

// A window of the host that calls the engine while a command runs is reached
// through the engine's message pump and refused with 45; the command goes on.
// With option 0x4000 the engine dispatches nothing.
TEST_F(DialogsTest, PumpReachesTheHostsWindowWhichGets45) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = EngineCaller;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QmrEngineCaller";
    RegisterClassA(&wc);
    HWND caller = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, caller);
    struct Case {
        uint16_t options;
        int callsDuring;
        int32_t nested;
    };
    const Case cases[] = {{0, 1, 45}, {UZ_OPT_NO_MESSAGE_PUMP, 0, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        ScratchDir work("pump");
        work.Write("a.zip", BuildZip({{"a.txt", "aaa"}, {"b.txt", "bbb"}}));
        Reentry reentry;
        reentry.archive = work.Path("a.zip");
        g_reentry = &reentry;
        std::string dest = work.Path("out");
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, reentry.archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.lpMajorStatus = Quiet;  // the item reports pump
        r.wUnzipSubOptions = c.options;
        PostMessageA(caller, kCallEngine, 0, 0);
        EXPECT_EQ(0, UnzipCommand(&r));
        EXPECT_EQ(c.callsDuring, reentry.calls);
        EXPECT_EQ(c.nested, reentry.result);
        EXPECT_EQ("aaa", work.Read("out/a.txt"));
        EXPECT_EQ("bbb", work.Read("out/b.txt")) << "the command was not disturbed";
        // Whatever the engine left waiting runs now, outside any command.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        EXPECT_EQ(1, reentry.calls);
        EXPECT_EQ(c.callsDuring ? 45 : 0, reentry.result) << "left waiting, it runs between commands";
        g_reentry = nullptr;
    }
    DestroyWindow(caller);
}

}  // namespace

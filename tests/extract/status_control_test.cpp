// The status control windows the fixed-string entry drives, with real windows
// of the test's own classes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

enum : UINT {
    kSetText = WM_USER + 28,
    kGetText = WM_USER + 29,
    kSetPosition = WM_USER + 30,
    kQuery = WM_USER + 34,
    kCancelQuery = WM_USER + 36,
    kNudge = WM_USER + 100
};

// What the window was sent, and how it answers.
struct Control {
    std::vector<UINT> messages;
    std::vector<std::string> texts;
    std::vector<int> positions;
    std::string text = "old text";
    LRESULT queryReply = 0;
    LRESULT cancelReply = 0;
};

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *c = reinterpret_cast<Control *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!c || message < WM_USER) return DefWindowProcA(window, message, wParam, lParam);
    c->messages.push_back(message);
    switch (message) {
        case kQuery:
            // Something to pump, so that the cancel query has a message to follow.
            PostMessageA(window, kNudge, 0, 0);
            return c->queryReply;
        case kCancelQuery: return c->cancelReply;
        case kGetText: lstrcpynA(reinterpret_cast<char *>(lParam), c->text.c_str(), 2048); return 0;
        case kSetText:
            c->text = reinterpret_cast<const char *>(lParam);
            c->texts.push_back(c->text);
            return 0;
        case kSetPosition: c->positions.push_back(static_cast<int>(wParam)); return 0;
        default: return 0;
    }
}

struct ControlWindow {
    ControlWindow(const char *className, Control *control) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = ControlProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = className;
        RegisterClassA(&wc);
        window = CreateWindowA(className, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    }
    ~ControlWindow() { DestroyWindow(window); }
    uint32_t Handle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }
    HWND window;
};

class StatusControlTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir{"status-control"};
    std::string archive;
    void SetUp() override {
        dir.Write("two.zip", BuildZip({{"one.txt", "first"}, {"two.txt", "second"}}));
        archive = dir.Path("two.zip");
    }

    // Function 8 in test mode over every item, through a 110-byte record.
    int32_t TestAll(UZ_STATUS_WINDOWS &windows, uint16_t options = 0) {
        std::string strings(2882, ' ');
        strings.replace(0, archive.size(), archive);
        strings.replace(256, 3, "*.*");
        UNZIPCMDSTRUCT r = MakeRecord(110, 8, nullptr);
        r.testFlag = 1;
        r.wUnzipSubOptions = options;
        ZIPINFO_OLD item{};
        return UnzipFixedStringCommand(&r, &strings[0], &item, &windows);
    }
};

TEST_F(StatusControlTest, ClassNamesContainingTheControlsNameInAnyCaseAreDriven) {
    for (const char *className : {"ZVX_VBSTATCONTROL", "MyApp_zvx_VbStatControl_2", "zvx_vbstatcontrol.x"}) {
        Control minor, major;
        ControlWindow minorWindow(className, &minor);
        std::string majorClass = std::string(className) + "Major";
        ControlWindow majorWindow(majorClass.c_str(), &major);
        ASSERT_TRUE(minorWindow.window && majorWindow.window) << GetLastError();
        UZ_STATUS_WINDOWS windows{minorWindow.Handle(), majorWindow.Handle(), 0, 0};
        ASSERT_EQ(0, TestAll(windows)) << className;
        ASSERT_FALSE(minor.messages.empty()) << className;
        EXPECT_EQ(kQuery, minor.messages[0]) << className;
        // The item's text replaces the old one, the position restarts at 0.
        ASSERT_FALSE(minor.texts.empty()) << className;
        EXPECT_NE(std::string::npos, minor.texts[0].find("one.txt")) << minor.texts[0];
        EXPECT_EQ(0, minor.positions.front());
        EXPECT_FALSE(major.texts.empty()) << className << ": the overall control shows the item count";
        EXPECT_TRUE(std::find(minor.messages.begin(), minor.messages.end(), kGetText) != minor.messages.end());
    }
}

TEST_F(StatusControlTest, OtherWindowsAreLeftAlone) {
    Control other;
    ControlWindow window("SomeOtherStatusBar", &other);
    ASSERT_TRUE(window.window);
    UZ_STATUS_WINDOWS windows{window.Handle(), window.Handle(), 0, 0};
    ASSERT_EQ(0, TestAll(windows));
    EXPECT_TRUE(other.messages.empty());
}

// The control asks the engine to pump and to ask for cancellation; a yes to
// the cancel query ends the command as cancelled.
TEST_F(StatusControlTest, CancelQueryAnsweredYesCancels) {
    Control minor;
    minor.queryReply = 3;
    minor.cancelReply = 1;
    ControlWindow minorWindow("ZVX_VBSTATCONTROL", &minor);
    ASSERT_TRUE(minorWindow.window);
    UZ_STATUS_WINDOWS windows{minorWindow.Handle(), 0, 0, 0};
    EXPECT_EQ(48, TestAll(windows, UZ_OPT_PROGRESS_CANCELS));
    EXPECT_TRUE(std::find(minor.messages.begin(), minor.messages.end(), kCancelQuery) != minor.messages.end());

    Control calm;
    calm.queryReply = 3;
    ControlWindow calmWindow("ZVX_VBSTATCONTROL_B", &calm);
    UZ_STATUS_WINDOWS calmWindows{calmWindow.Handle(), 0, 0, 0};
    EXPECT_EQ(0, TestAll(calmWindows, UZ_OPT_PROGRESS_CANCELS));
}

}  // namespace

// Drives the windows that the engine shows on the test's thread from a helper
// thread, as a user would: finds each new dialog or message box of the
// thread, hands it to the test's step, and takes screenshots on request.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dialogtest {

// The text of a window or of one of its controls.
std::string TextOf(HWND window);
std::string ItemText(HWND dialog, int id);
// Presses a button as a click would.
void Click(HWND dialog, int id);
// Waits (up to 10 s) for a visible window of `thread` that is not `skip`; its
// class must be "#32770" (dialogs and message boxes). Null on timeout.
HWND WaitForDialog(DWORD thread, HWND skip = nullptr);

// When QMR_SCREENSHOT_DIR names a folder, saves the screen area of `window` to
// <folder>/<name>.bmp once it had time to paint. Nothing otherwise.
void Screenshot(HWND window, const char *name);

// Runs `step` on a helper thread for each window that the calling thread shows,
// in order (index 0, 1, ...), until Finish() is called.
class WindowDriver {
public:
    using Step = std::function<void(HWND window, int index)>;
    explicit WindowDriver(Step step);
    ~WindowDriver();
    // Stops watching; returns how many windows were handled.
    int Finish();

private:
    Step step_;
    DWORD thread_;
    std::atomic<bool> done_{false};
    std::atomic<int> handled_{0};
    std::thread helper_;
};

}  // namespace dialogtest

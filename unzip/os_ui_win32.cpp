// The engine's user interface on Windows: message boxes, the overwrite and
// save-as dialogs from the host's templates, the progress program's process
// and window, and the message pump. The only user32, gdi32 and comdlg32 calls
// of the engine.
#include <windows.h>
#include <commdlg.h>

#include <string.h>

#include "os.h"
#include "os_ui_hooks.h"

namespace qmr {

namespace {

const int kPromptText = 1000;
const int kPromptFirstButton = 1001;
const int kPromptAnswers[] = {6, 7, 2, 100, 101};  // buttons 1001 to 1005
const int kOriginalPathControl = 8205;

struct PromptContext {
    const char *text;
    const char *title;
    HBRUSH brush;
};

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            const PromptContext *c = reinterpret_cast<const PromptContext *>(lParam);
            SetDlgItemTextA(dialog, kPromptText, c->text);
            SetWindowTextA(dialog, c->title);
            SetForegroundWindow(dialog);
            return TRUE;
        }
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (id >= kPromptFirstButton && id < kPromptFirstButton + 5) {
                EndDialog(dialog, kPromptAnswers[id - kPromptFirstButton]);
                return TRUE;
            }
            return FALSE;  // Escape and the like are no answer
        }
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORDLG: {
            const PromptContext *c = reinterpret_cast<const PromptContext *>(GetWindowLongPtrA(dialog, DWLP_USER));
            HBRUSH brush = c && c->brush ? c->brush : static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
            if (message != WM_CTLCOLORDLG) {
                HDC control = reinterpret_cast<HDC>(wParam);
                HDC own = GetDC(dialog);
                SetBkColor(control, GetBkColor(own));
                ReleaseDC(dialog, own);
                SetBkMode(control, TRANSPARENT);
            }
            return reinterpret_cast<INT_PTR>(brush);
        }
        default: return FALSE;
    }
}

// Shows the path the engine proposed, so that the user sees what is renamed.
UINT_PTR CALLBACK SaveHookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const OPENFILENAMEA *ofn = reinterpret_cast<const OPENFILENAMEA *>(lParam);
        SetDlgItemTextA(dialog, kOriginalPathControl, reinterpret_cast<const char *>(ofn->lCustData));
        return TRUE;
    }
    return 0;
}

struct WindowSearch {
    DWORD thread;
    HWND found;
};

BOOL CALLBACK FindThreadWindow(HWND window, LPARAM lParam) {
    WindowSearch *s = reinterpret_cast<WindowSearch *>(lParam);
    if (GetWindowThreadProcessId(window, nullptr) != s->thread) return TRUE;
    s->found = window;
    return FALSE;
}

}  // namespace

int32_t OsMessageBox(const char *text, const char *title, uint32_t flags) {
    if (g_uiHooks.messageBox) return g_uiHooks.messageBox(text, title, flags);
    int r = MessageBoxA(GetActiveWindow(), text, title, flags);
    return r == 0 ? -1 : r;
}

void OsPumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void *OsShowArrowCursor() { return SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW))); }

void OsRestoreCursor(void *previous) { SetCursor(static_cast<HCURSOR>(previous)); }

intptr_t OsSendProgress(void *window, uint32_t kind, const void *record, uint32_t size) {
    if (g_uiHooks.progressSend) return g_uiHooks.progressSend(window, kind, record, size);
    COPYDATASTRUCT cds;
    cds.dwData = kind;
    cds.cbData = size;
    cds.lpData = const_cast<void *>(record);
    return SendMessageA(static_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

int32_t OsShowPromptDialog(void *module, const char *text, const char *title, void *brush) {
    if (g_uiHooks.promptDialog) return g_uiHooks.promptDialog(text, title);
    PromptContext context = {text, title, static_cast<HBRUSH>(brush)};
    return static_cast<int32_t>(DialogBoxParamA(static_cast<HINSTANCE>(module), MAKEINTRESOURCEA(101),
                                                GetActiveWindow(), PromptProc, reinterpret_cast<LPARAM>(&context)));
}

void *OsCreateFaceBrush() { return CreateSolidBrush(GetSysColor(COLOR_BTNFACE)); }

void OsDeleteBrush(void *brush) {
    if (brush) DeleteObject(static_cast<HBRUSH>(brush));
}

bool OsSaveFileDialog(void *module, char *file, size_t capacity, const char *folder, const char *title,
                      const char *originalPath) {
    if (g_uiHooks.saveDialog) return g_uiHooks.saveDialog(file, capacity, folder, title, originalPath);
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.hInstance = static_cast<HINSTANCE>(module);
    ofn.lpstrFilter = "All Files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(capacity);
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = nullptr;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    ofn.lCustData = reinterpret_cast<LPARAM>(originalPath);
    ofn.lpfnHook = SaveHookProc;
    ofn.lpTemplateName = MAKEINTRESOURCEA(103);
    return GetSaveFileNameA(&ofn) != 0;
}

void *OsStartWindowProgram(const char *commandLine, uint32_t idleWaitMs, bool *started) {
    *started = false;
    char line[1024];
    strncpy(line, commandLine, sizeof line - 1);
    line[sizeof line - 1] = '\0';
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi)) {
        return nullptr;
    }
    *started = true;
    WaitForInputIdle(pi.hProcess, idleWaitMs);
    WindowSearch search = {pi.dwThreadId, nullptr};
    EnumWindows(FindThreadWindow, reinterpret_cast<LPARAM>(&search));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return search.found;
}

bool OsWindowExists(void *window) { return window && IsWindow(static_cast<HWND>(window)); }

void OsPostClose(void *window) { PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0); }

// ---- status control windows ----------------------------------------------------

bool OsWindowClassName(void *window, char *out, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    return GetClassNameA(static_cast<HWND>(window), out, static_cast<int>(capacity)) > 0;
}

intptr_t OsSendWindowMessage(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

void OsRedrawWindow(void *window) { UpdateWindow(static_cast<HWND>(window)); }

bool OsPumpAskingCancel(void *window, uint32_t cancelQuery, bool askCancel) {
    bool cancelled = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            cancelled = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (askCancel && SendMessageA(static_cast<HWND>(window), cancelQuery, 0, 0) != 0) cancelled = true;
    }
    return cancelled;
}

}  // namespace qmr

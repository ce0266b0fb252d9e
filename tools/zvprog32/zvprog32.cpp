// zvprog32: the progress window the unzip engine starts for an extraction.
//
//   zvprog32 /c|/n [/u] /T=<title>
//
//   /c  the Cancel button asks the engine to stop: once pressed, every progress
//       record is answered with 1
//   /n  no cancelling; the button stays disabled
//   /u  keep the window above the others
//   /T= the window's title (the rest of the command line)
//
// The engine sends WM_COPYDATA records of 356 bytes: a 32-bit percentage and a
// 352-byte text. dwData 0 is the whole command ("Item 2 of 7"), dwData 1 the
// current item ("Extracting: C:\...\name"). WM_CLOSE ends the program.
// When ZVPROG32_LOG names a file, each record received is appended to it as
// "<dwData> <percent> <text>" so that tests can see what arrived.
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

namespace {

const int kRecordSize = 356;
const int kTextSize = 352;

enum { kOverallText = 100, kOverallBar, kItemText, kItemBar, kCancel };

struct Program {
    bool cancellable = false;
    bool topmost = false;
    bool cancelled = false;
    char title[400] = "Extract Progress";
    HWND overallText = nullptr, overallBar = nullptr, itemText = nullptr, itemBar = nullptr, cancel = nullptr;
} g;

void ParseCommandLine(const char *line) {
    // Skip the program's own name, quoted or not.
    const char *p = line;
    if (*p == '"') {
        p = strchr(p + 1, '"');
        p = p ? p + 1 : line + strlen(line);
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != '/' && *p != '-') break;
        char s = p[1];
        if ((s == 'T' || s == 't') && p[2] == '=') {
            snprintf(g.title, sizeof g.title, "%s", p + 3);
            break;
        }
        if (s == 'c' || s == 'C') g.cancellable = true;
        if (s == 'n' || s == 'N') g.cancellable = false;
        if (s == 'u' || s == 'U') g.topmost = true;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
}

void LogRecord(ULONG_PTR kind, int percent, const char *text) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("ZVPROG32_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    FILE *f = fopen(path, "ab");
    if (!f) return;
    fprintf(f, "%lu %d %s\n", static_cast<unsigned long>(kind), percent, text);
    fclose(f);
}

LRESULT TakeRecord(const COPYDATASTRUCT *cds) {
    if (cds && cds->cbData >= kRecordSize && cds->lpData) {
        const char *record = static_cast<const char *>(cds->lpData);
        int percent;
        memcpy(&percent, record, 4);
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        char text[kTextSize + 1];
        memcpy(text, record + 4, kTextSize);
        text[kTextSize] = '\0';
        bool overall = cds->dwData == 0;
        SetWindowTextA(overall ? g.overallText : g.itemText, text);
        SendMessageA(overall ? g.overallBar : g.itemBar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        LogRecord(cds->dwData, percent, text);
    }
    return g.cancellable && g.cancelled ? 1 : 0;
}

void Cancel() {
    if (!g.cancellable || g.cancelled) return;
    g.cancelled = true;
    SetWindowTextA(g.cancel, "Stopping...");
    EnableWindow(g.cancel, FALSE);
}

HWND Child(HWND parent, const char *cls, const char *text, DWORD style, int x, int y, int w, int h, int id) {
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return c;
}

void CreateChildren(HWND window) {
    const int margin = 12, width = 376;
    g.overallText = Child(window, "STATIC", "Starting...", SS_LEFTNOWORDWRAP | SS_NOPREFIX, margin, 12, width, 16,
                          kOverallText);
    g.overallBar = Child(window, PROGRESS_CLASSA, "", PBS_SMOOTH, margin, 32, width, 18, kOverallBar);
    g.itemText = Child(window, "STATIC", "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, margin, 62, width, 16,
                       kItemText);
    g.itemBar = Child(window, PROGRESS_CLASSA, "", PBS_SMOOTH, margin, 82, width, 18, kItemBar);
    g.cancel = Child(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, margin + width - 88, 112, 88, 26,
                     kCancel);
    SendMessageA(g.overallBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageA(g.itemBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    EnableWindow(g.cancel, g.cancellable ? TRUE : FALSE);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: CreateChildren(window); return 0;
        case WM_COPYDATA: return TakeRecord(reinterpret_cast<const COPYDATASTRUCT *>(lParam));
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancel) Cancel();
            return 0;
        case WM_SYSCOMMAND:
            // The close box is a Cancel; only the engine's WM_CLOSE ends us.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                Cancel();
                return 0;
            }
            break;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    ParseCommandLine(GetCommandLineA());
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.lpszClassName = "ZvProgressWindow";
    if (!RegisterClassA(&wc)) return 1;

    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r = {0, 0, 400, 150};
    AdjustWindowRect(&r, style, FALSE);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 3;
    HWND window = CreateWindowExA(g.topmost ? WS_EX_TOPMOST : 0, wc.lpszClassName, g.title, style, x, y, w, h,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return 0;
}

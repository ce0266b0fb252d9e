// Keeps Wine's desktop process alive for a whole test run. Without a window
// of its own on the desktop, Wine starts and stops the desktop process around
// every test program that touches user32, which costs over a second each.
// The window is never shown; the program ends when its window is closed or
// the wineserver stops.
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QmrDesktopKeepalive";
    if (!RegisterClassW(&wc)) return 1;
    if (!CreateWindowW(wc.lpszClassName, L"keepalive", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance,
                       nullptr)) {
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

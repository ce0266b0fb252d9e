#include "window_driver.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace dialogtest {

std::string TextOf(HWND window) {
    char text[2048] = "";
    // WM_GETTEXT works across threads and processes, GetWindowText not always.
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

void Click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button) SendMessageA(button, BM_CLICK, 0, 0);
}

namespace {

struct Search {
    HWND skip;
    HWND found;
};

BOOL CALLBACK TakeDialog(HWND window, LPARAM lParam) {
    Search *s = reinterpret_cast<Search *>(lParam);
    char cls[64] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (window == s->skip || !IsWindowVisible(window) || strcmp(cls, "#32770") != 0) return TRUE;
    s->found = window;
    return FALSE;
}

}  // namespace

HWND WaitForDialog(DWORD thread, HWND skip) {
    for (int i = 0; i < 1000; ++i) {
        Search s = {skip, nullptr};
        EnumThreadWindows(thread, TakeDialog, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        Sleep(10);
    }
    return nullptr;
}

void Screenshot(HWND window, const char *name) {
    const char *folder = getenv("QMR_SCREENSHOT_DIR");
    if (!folder || !*folder || !window) return;
    Sleep(400);  // let it paint
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(200);
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;  // bottom-up, as BMP files store it
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    DWORD imageSize = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + imageSize;
    std::string path = std::string(folder) + "/" + name + ".bmp";
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(&fh, sizeof fh, 1, f);
        fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
        fwrite(bits, imageSize, 1, f);
        fclose(f);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

WindowDriver::WindowDriver(Step step) : step_(std::move(step)), thread_(GetCurrentThreadId()) {
    helper_ = std::thread([this] {
        HWND last = nullptr;
        while (!done_) {
            Search s = {last, nullptr};
            EnumThreadWindows(thread_, TakeDialog, reinterpret_cast<LPARAM>(&s));
            if (!s.found) {
                Sleep(10);
                continue;
            }
            Sleep(50);  // let it finish its WM_INITDIALOG
            step_(s.found, handled_++);
            last = s.found;
        }
    });
}

WindowDriver::~WindowDriver() { Finish(); }

int WindowDriver::Finish() {
    done_ = true;
    if (helper_.joinable()) helper_.join();
    return handled_;
}

}  // namespace dialogtest

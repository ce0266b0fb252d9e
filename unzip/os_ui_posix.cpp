// The user interface of the native build: there is no screen, so every window
// fails as it would without a display, unless a test stands in for it.
#include <stdio.h>

#include "os.h"
#include "os_ui_hooks.h"

namespace qmr {

int32_t OsMessageBox(const char *text, const char *title, uint32_t flags) {
    if (g_uiHooks.messageBox) return g_uiHooks.messageBox(text, title, flags);
    // No screen here: say on stderr what would have been shown.
    fprintf(stderr, "[message box %#x] %s: %s\n", flags, title, text);
    return -1;
}

void OsPumpMessages() {}

void *OsShowArrowCursor() { return nullptr; }
void OsRestoreCursor(void *) {}

intptr_t OsSendProgress(void *window, uint32_t kind, const void *record, uint32_t size) {
    return g_uiHooks.progressSend ? g_uiHooks.progressSend(window, kind, record, size) : 0;
}

int32_t OsShowPromptDialog(void *, const char *text, const char *title, void *) {
    return g_uiHooks.promptDialog ? g_uiHooks.promptDialog(text, title) : -1;
}

void *OsCreateFaceBrush() { return nullptr; }
void OsDeleteBrush(void *) {}

bool OsSaveFileDialog(void *, char *file, size_t capacity, const char *folder, const char *title,
                      const char *originalPath) {
    return g_uiHooks.saveDialog ? g_uiHooks.saveDialog(file, capacity, folder, title, originalPath) : false;
}

void *OsStartWindowProgram(const char *, uint32_t, bool *started) {
    *started = false;
    return nullptr;
}
bool OsWindowExists(void *) { return false; }
void OsPostClose(void *) {}

// No windows here: nothing is a status control.
bool OsWindowClassName(void *, char *out, size_t capacity) {
    if (capacity > 0) out[0] = '\0';
    return false;
}
intptr_t OsSendWindowMessage(void *, uint32_t, uintptr_t, intptr_t) { return 0; }
void OsRedrawWindow(void *) {}
bool OsPumpAskingCancel(void *, uint32_t, bool) { return false; }

}  // namespace qmr

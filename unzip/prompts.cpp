// The engine's single door to the screen: every prompt, alert and error report
// goes to the host first and to our own window only when the host does not
// answer with something that fits the question; the overwrite and save-as
// dialogs.
#include <string.h>

#include "engine.h"
#include "message_numbers.h"
#include "os.h"

namespace qmr {

namespace {

const uint32_t kOwnWindowFlags = 0x52000;  // task-modal, foreground, topmost

bool IsReportedCode(int32_t code) {
    static const int32_t kCodes[] = {0, 2, 3, 4, 5, 9, 11, 12, 25, 28, 29, 39, 40, 41, 42, 44, 45, 46, 47, 48, 49, 50};
    for (int32_t c : kCodes) {
        if (c == code) return true;
    }
    return false;
}

void FillTitleAndText(char *title, char *body, int32_t kind, int32_t first, int32_t second, const char *text) {
    CopyText(title, LookupText(kTitleAlert, 0), kTextSlotSize);
    body[0] = '\0';
    auto setTitle = [&](int32_t number) { CopyText(title, LookupText(number, 0), kTextSlotSize); };
    auto setBody = [&](int32_t number) { CopyText(body, LookupText(number, 0), kTextSlotSize); };
    auto given = [&]() { CopyText(body, text ? text : "", kTextSlotSize); };
    switch (kind) {
        case UZ_MSG_VOLUME_REQUEST:
            setTitle(kTitleRequest);
            if (first == -1) {
                setBody(kTextFirstDisk);
            } else if (second == -1) {
                setBody(kTextLastDisk);
            } else {
                FormatLine(body, LookupText(kTextDiskVolume, 0), first);
            }
            break;
        case UZ_MSG_VOLUME_OF:
            setTitle(kTitleRequest);
            FormatLine(body, LookupText(kTextDiskVolumeOf, 0), first, second);
            break;
        case UZ_MSG_OPEN_ERROR: setTitle(kTitleError); setBody(kTextOpenError); break;
        case UZ_MSG_READ_ERROR: setTitle(kTitleError); setBody(kTextReadError); break;
        case UZ_MSG_WRITE_ERROR: setTitle(kTitleError); setBody(kTextWriteError); break;
        case UZ_MSG_NON_REMOVABLE: setTitle(kTitleError); setBody(kTextNonRemovable); break;
        case UZ_MSG_SAME_VOLUME: setTitle(kTitleError); setBody(kTextSameVolume); break;
        case UZ_MSG_OVERWRITE: setTitle(kTitleWarning); given(); break;
        case UZ_MSG_PASSWORD: setTitle(kTitleError); given(); break;
        case UZ_MSG_INVALID_FIRST_DISK: setTitle(kTitleAlert); setBody(kTextInvalidFirstDisk); break;
        case UZ_MSG_ERROR_REPORT:
            setTitle(kTitleError);
            if (IsReportedCode(first)) given();
            break;
        case UZ_MSG_WARNING: setTitle(kTitleWarning); given(); break;
        default: setTitle(kTitleError); break;  // kind 7 and unknown kinds: empty text
    }
}

}  // namespace

bool IsAcceptedAnswer(int32_t answer, int32_t buttons) {
    int32_t b = buttons & 0x0F;
    switch (answer) {
        case 1: return b == 0 || b == 1;
        case 2: return b == 1 || b == 3 || b == 5 || b == 15;
        case 3: return b == 2 || b == 15;
        case 4: return b == 2 || b == 5;
        case 5: return b == 2 || b == 15;
        case 6: case 7: return b == 3 || b == 4 || b == 15;
        case 100: return b == 15;
        case 101: return true;
        default: return false;
    }
}

int32_t ShowPromptDialog(const char *text, const char *title) {
    // Without a thread state the dialog paints with the stock light grey.
    EngineState *st = CurrentState();
    void *brush = st ? OsCreateFaceBrush() : nullptr;
    if (st) st->ui.dialogBrush = brush;
    int32_t answer = OsShowPromptDialog(OsModuleHandle(), text, title, brush);
    if (st) st->ui.dialogBrush = nullptr;
    OsDeleteBrush(brush);
    return answer;
}

void AskForNewName(char *path, const char *title) {
    char drive[kPathCapacity], dir[kPathCapacity], base[kPathCapacity], ext[kPathCapacity];
    SplitPath(path, drive, dir, base, ext);
    char folder[kPathCapacity];
    CopyText(folder, drive, sizeof folder);
    CopyText(folder + strlen(folder), dir, sizeof folder - strlen(folder));
    size_t n = strlen(folder);
    if (n > 0 && EndsWithBackslash(folder)) folder[n - 1] = '\0';
    char original[kPathCapacity];
    CopyText(original, path, sizeof original);
    char file[kPathCapacity];
    CopyText(file, base, sizeof file);
    CopyText(file + strlen(file), ext, sizeof file - strlen(file));
    if (OsSaveFileDialog(OsModuleHandle(), file, sizeof file, folder, title, original)) {
        CopyText(path, file, kPathCapacity);
    } else {
        path[0] = '\0';
    }
}

int32_t DisplayMessage(int32_t kind, int32_t buttons, int32_t first, int32_t second, const char *text) {
    EngineState *st = CurrentState();
    if (!st) return -1;
    // A refused re-entrant call shows its report in buffers of its own: the
    // host may still be reading ours from the question it was asked.
    ReentryBuffers *own = st->msg.reentry;
    char *title = own ? own->title : st->ui.titleBuffer;
    char *body = own ? own->text : st->ui.textBuffer;
    FillTitleAndText(title, body, kind, first, second, text);
    if (st->cmd.messageDisplay) {
        int32_t answer = st->cmd.messageDisplay(kind, buttons, first, second, body, title, st->cmd.messageDisplayData);
        if (IsAcceptedAnswer(answer, buttons)) return answer;
    }
    int32_t answer = kind == UZ_MSG_OVERWRITE ? ShowPromptDialog(body, title)
                                              : OsMessageBox(body, title, static_cast<uint32_t>(buttons) | kOwnWindowFlags);
    PumpMessages();
    return answer;
}

}  // namespace qmr

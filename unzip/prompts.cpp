// The engine's single door to the screen: every prompt, alert and error report
// goes to the host first and to our own window only when the host does not
// answer with something that fits the question. Also item and data progress.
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

// The overwrite dialog lives with the interaction features; until then the
// engine shows a plain Yes/No/Cancel box in its place.
static int32_t ShowOwnWindow(int32_t kind, int32_t buttons, const char *text, const char *title) {
    uint32_t flags = static_cast<uint32_t>(buttons);
    if (kind == UZ_MSG_OVERWRITE && (flags & 0x0F) == 15) flags = (flags & ~0x0Fu) | 3u;
    return OsMessageBox(text, title, flags | kOwnWindowFlags);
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
    int32_t answer = ShowOwnWindow(kind, buttons, body, title);
    PumpMessages();
    return answer;
}

void PumpMessages() {
    EngineState *st = CurrentState();
    if (st && st->cmd.options.noMessagePump) return;
    OsPumpMessages();
}

int32_t ReportItemProgress(const char *text, int32_t count, int32_t number) {
    EngineState *st = CurrentState();
    if (!st) return 0;
    if (!st->ui.progressActive && !st->cmd.majorStatus) return 0;
    int32_t percent = 0;
    if (count > 0) {
        percent = count <= 100000 ? static_cast<int32_t>(static_cast<int64_t>(number) * 100 / count)
                                  : number / (count / 100);
    }
    if (percent > 100) percent = 100;
    int32_t result = st->pipe.cancelFlag ? 1 : 0;
    st->ui.lastMajorPercent = percent;
    if (st->ui.progressActive) {
        st->ui.progressRecord.percent = percent;
        CopyText(st->ui.progressRecord.text, text, sizeof st->ui.progressRecord.text);
        intptr_t reply = OsSendProgress(st->ui.progressWindow, 0, &st->ui.progressRecord, sizeof st->ui.progressRecord);
        if (st->cmd.recordVersion != 100 && reply != 0) st->pipe.cancelFlag = 1;
    } else {
        int32_t answer = st->cmd.majorStatus(text, percent, st->cmd.majorUserData);
        if (st->cmd.recordVersion != 100 && answer != 0) result = 1;
    }
    PumpMessages();
    return result;
}

void ReportDataProgress(uint64_t done) {
    EngineState *st = CurrentState();
    if (!st) return;
    bool memoryToMemory = st->cmd.callbackInput;
    if (memoryToMemory || st->cmd.callbackOutput) {
        PumpMessages();
        return;
    }
    uint64_t total = st->cmd.memoryOutput ? st->cmd.memBlockSize : st->pipe.uncompressedSize;
    total += static_cast<uint64_t>(st->pipe.crCount);
    if (!st->ui.progressActive && !st->cmd.minorStatus) return;
    int32_t percent = 0;
    if (total != 0) {
        uint64_t p = done * 100 / total + 1;
        percent = p > 100 ? 100 : static_cast<int32_t>(p);
    }
    st->ui.lastMinorPercent = percent;
    bool mayCancel = st->cmd.recordVersion != 100 && st->cmd.options.progressCancels;
    if (st->ui.progressActive) {
        st->ui.progressRecord.percent = percent;
        CopyText(st->ui.progressRecord.text, st->ui.statusText, sizeof st->ui.progressRecord.text);
        intptr_t reply = OsSendProgress(st->ui.progressWindow, 1, &st->ui.progressRecord, sizeof st->ui.progressRecord);
        if (mayCancel && reply != 0) st->pipe.cancelFlag = 1;
    } else {
        int32_t answer = st->cmd.minorStatus(st->ui.statusText, percent, st->cmd.minorUserData);
        if (mayCancel && answer != 0) st->pipe.cancelFlag = 1;
    }
    PumpMessages();
}

}  // namespace qmr

// Progress display: the external progress program, item and data progress
// (to that program's window or to the host's status callbacks), the item
// announcement, and the message pump that keeps the host's windows alive.
#include <string.h>

#include "engine.h"
#include "os.h"

namespace qmr {

namespace {

const uint32_t kProgramIdleWait = 10000;  // ms the progress program may take to show its window
const uint32_t kProgramCloseWait = 5000;  // ms we keep pumping for it to close

// The record's text holds 351 characters: a longer status (a long path) keeps
// its beginning, which says what is done, and its end, which names the file.
void FillRecordText(ProgressRecord &record, const char *text) {
    const size_t room = sizeof record.text - 1;
    size_t length = strlen(text);
    if (length <= room) {
        memcpy(record.text, text, length + 1);
        return;
    }
    const char kGap[] = "...";
    const size_t head = 64;
    CopyText(record.text, text, head + 1);
    size_t used = strlen(record.text);
    memcpy(record.text + used, kGap, sizeof kGap);
    used += sizeof kGap - 1;
    const char *tail = text;
    while (*tail && strlen(tail) > room - used) tail = OsCharNext(tail);
    CopyText(record.text + used, tail, sizeof record.text - used);
}

intptr_t SendRecord(EngineState *st, uint32_t kind, int32_t percent, const char *text) {
    ProgressRecord &record = st->ui.progressRecord;
    record.percent = percent;
    FillRecordText(record, text ? text : "");
    return OsSendProgress(st->ui.progressWindow, kind, &record, sizeof record);
}

bool DeliversToHost(const EngineState *st) { return st->cmd.callbackInput || st->cmd.callbackOutput; }

int32_t ItemPercent(int32_t count, int32_t number) {
    if (count == 0) return 0;
    int32_t percent = count <= 100000 ? static_cast<int32_t>(static_cast<int64_t>(number) * 100 / count)
                                      : number / (count / 100);
    return percent > 100 ? 100 : percent;
}

int32_t DataPercent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    uint64_t p = done * 100 / total + 1;
    return p > 100 ? 100 : static_cast<int32_t>(p);
}

}  // namespace

void PumpMessages() {
    EngineState *st = CurrentState();
    if (st && st->cmd.options.noMessagePump) return;
    OsPumpMessages();
}

int32_t StartProgressProgram(int32_t cancelSwitch) {
    EngineState *st = CurrentState();
    if (!st || DeliversToHost(st)) return 0;
    st->ui.progressActive = 0;
    st->ui.progressWindow = nullptr;
    char line[kLineCapacity];
    FormatLine(line, "zvprog32 /%c /u /T=%s", cancelSwitch ? 'c' : 'n', st->ui.progressTitle);
    bool started = false;
    void *window = OsStartWindowProgram(line, kProgramIdleWait, &started);
    if (!window) return 0;
    st->ui.progressWindow = window;
    st->ui.progressActive = 1;
    st->ui.progressOption = cancelSwitch;
    return 1;
}

int32_t StopProgressProgram() {
    EngineState *st = CurrentState();
    if (!st || !st->ui.progressWindow) return 0;
    void *window = st->ui.progressWindow;
    OsPostClose(window);
    uint32_t posted = OsTickCount();
    while (OsWindowExists(window) && OsTickCount() - posted < kProgramCloseWait) PumpMessages();
    st->ui.progressActive = 0;
    st->ui.progressOption = 0;
    return 1;
}

int32_t ReportItemProgress(const char *text, int32_t count, int32_t number) {
    EngineState *st = CurrentState();
    if (!st) return 0;
    if (!st->ui.progressActive && !st->cmd.majorStatus) return 0;
    int32_t percent = ItemPercent(count, number);
    int32_t result = st->pipe.cancelFlag ? 1 : 0;
    st->ui.lastMajorPercent = percent;
    bool oldest = st->cmd.recordVersion == 100;
    if (st->ui.progressActive) {
        // A stop asked for here lets the coming item start; the pipeline then
        // ends it as cancelled.
        intptr_t reply = SendRecord(st, 0, percent, text);
        if (!oldest && reply != 0) st->pipe.cancelFlag = 1;
    } else {
        int32_t answer = st->cmd.majorStatus(text, percent, st->cmd.majorUserData);
        if (!oldest && answer != 0) result = 1;
    }
    PumpMessages();
    return result;
}

void ReportDataProgress(uint64_t done) {
    EngineState *st = CurrentState();
    if (!st) return;
    if (DeliversToHost(st)) {
        PumpMessages();
        return;
    }
    uint64_t total = st->cmd.memoryOutput ? st->cmd.memBlockSize : st->pipe.uncompressedSize;
    total += static_cast<uint64_t>(st->pipe.crCount);
    if (!st->ui.progressActive && !st->cmd.minorStatus) return;
    int32_t percent = DataPercent(done, total);
    st->ui.lastMinorPercent = percent;
    bool mayCancel = st->cmd.recordVersion != 100 && st->cmd.options.progressCancels;
    if (st->ui.progressActive) {
        intptr_t reply = SendRecord(st, 1, percent, st->ui.statusText);
        if (mayCancel && reply != 0) st->pipe.cancelFlag = 1;
    } else {
        int32_t answer = st->cmd.minorStatus(st->ui.statusText, percent, st->cmd.minorUserData);
        if (mayCancel && answer != 0) st->pipe.cancelFlag = 1;
    }
    PumpMessages();
}

void AnnounceItem() {
    EngineState *st = CurrentState();
    if (!st) return;
    if (!DeliversToHost(st) && st->ui.progressActive) {
        SendRecord(st, 1, 0, st->ui.statusText);
    } else if (st->cmd.minorStatus) {
        st->cmd.minorStatus(st->ui.statusText, 0, st->cmd.minorUserData);
    }
}

}  // namespace qmr

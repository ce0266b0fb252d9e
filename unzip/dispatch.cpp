// Command dispatch: the steps of each function code once the command entry
// has accepted the record, and how every command ends.
#include <string.h>

#include "engine.h"
#include "listing.h"

namespace qmr {

namespace {

int32_t RunInformationCommand(UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    UNZIPCMDSTRUCT &w = st->cmd.work;
    int32_t result = UZ_OK;
    bool dropCache = w.function == UZ_FN_COUNT_ITEMS || w.function == UZ_FN_COUNT_SELECTED;
    if ((w.function == UZ_FN_COMMENT_LENGTH || w.function == UZ_FN_GET_COMMENT) && st->arc.endRecordsRead &&
        EndDiskUndetermined()) {
        dropCache = true;
    }
    if (dropCache) {
        st->arc.endRecordsRead = 0;
        if (!FreeDirectory()) result = UZ_ERR_MEMORY2;
    }
    if (result == UZ_OK) {
        switch (w.function) {
            case UZ_FN_COUNT_ITEMS: result = CountItems(&w); break;
            case UZ_FN_NEXT_ITEM: result = DescribeNextItem(&w); break;
            case UZ_FN_COUNT_SELECTED: result = CountSelectedItems(&w); break;
            case UZ_FN_NEXT_SELECTED: result = SelectNextItem(&w); break;
            case UZ_FN_COMMENT_LENGTH: result = CommentLength(&w); break;
            case UZ_FN_GET_COMMENT: result = ReadComment(&w); break;
            default: result = DescribeItemAt(&w); break;
        }
    }
    CopyBack(callerRecord);
    LogResponse(result, callerRecord);
    EndCommand();
    return result;
}

}  // namespace

void CopyBack(UNZIPCMDSTRUCT *callerRecord) { ConvertCommandRecord(callerRecord, &CurrentState()->cmd.work); }

void EndCommand() {
    EngineState *st = CurrentState();
    if (!st) return;
    st->cmd.commandBusy = 0;
    CloseUserLog();
}

int32_t DispatchFunction(UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    int32_t function = st->cmd.work.function;
    if (function >= UZ_FN_COUNT_ITEMS && function <= UZ_FN_ITEM_AT_INDEX) return RunInformationCommand(callerRecord);
    return RunExtractionCommand(callerRecord);
}

}  // namespace qmr

using namespace qmr;

extern "C" {

int32_t UZ_STDCALL AttachProgressWindow(void *window, UZ_STATUS_CALLBACK major, int32_t majorData,
                                        UZ_STATUS_CALLBACK minor, int32_t minorData) {
    EngineState *st = CurrentState();
    if (!st || !st->ui.progressRequested) return 0;
    st->ui.progressWindow = window;
    st->cmd.majorStatus = major;
    st->cmd.majorUserData = majorData;
    st->cmd.minorStatus = minor;
    st->cmd.minorUserData = minorData;
    st->ui.progressActive = 1;
    return 1;
}

int32_t UZ_STDCALL SetProgressTitle(const char *title) {
    EngineState *st = CurrentState();
    if (!st) return 0;
    CopyText(st->ui.progressTitle, title ? title : "", sizeof st->ui.progressTitle);
    return 1;
}

int32_t UZ_STDCALL ResetProgressTitle(void) { return SetProgressTitle("Extract Progress"); }

char *UZ_STDCALL GetProgressTitle(char *buffer, int32_t count) {
    EngineState *st = CurrentState();
    if (!st || !buffer || count <= 0) return nullptr;
    CopyText(buffer, st->ui.progressTitle, static_cast<size_t>(count));
    buffer[count] = '\0';
    return buffer;
}

int32_t UZ_STDCALL GetProgressOption(void) {
    EngineState *st = CurrentState();
    return st ? st->ui.progressOption : 0;
}

int32_t UZ_STDCALL SetProgressOption(int32_t option) {
    EngineState *st = CurrentState();
    if (!st) return 0;
    st->ui.progressOption = option;
    return 1;
}

}  // extern "C"

// Command dispatch: the steps of each function code once the command entry
// has accepted the record (the information functions, and the checks and item
// loops of the extracting functions 8 to 11), and how every command ends.
#include <string.h>

#include "directory.h"
#include "engine.h"
#include "item_names.h"
#include "listing.h"
#include "message_numbers.h"
#include "os.h"
#include "pipeline.h"
#include "volumes.h"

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

namespace {

int32_t FailCheck(EngineState *st, int32_t detail) {
    ReportErrorText(UZ_ERR_SYNTAX, detail, st->cmd.work.quietFlag);
    EndCommand();
    return UZ_ERR_SYNTAX;
}

// The archive is a set on removable disks and the destination is on the same
// drive: swapping disks would pull the destination away.
bool SameVolumeRefused(EngineState *st) {
    const UNZIPCMDSTRUCT &w = st->cmd.work;
    if (!st->arc.multiVolume || w.testFlag || st->cmd.memoryOutput || st->cmd.callbackInput || st->arc.splitParts) {
        return false;
    }
    if (IsSameVolume(st->cmd.destination, st->cmd.archiveName) != 1) return false;
    DisplayMessage(UZ_MSG_SAME_VOLUME, 0, 0, 0, "");
    return true;
}

void StartProgress(EngineState *st) {
    if (!st->cmd.options.progressProgram) return;
    st->ui.progressRequested = 1;
    st->ui.progressWindow = nullptr;
    StartProgressProgram(st->cmd.options.progressProgramC);
}

void StopProgress(EngineState *st) {
    st->ui.progressRequested = 0;
    if (st->ui.progressActive) {
        StopProgressProgram();
        st->ui.progressWindow = nullptr;
    }
}

int32_t ExtractByIndex(EngineState *st, UNZIPCMDSTRUCT *caller) {
    UNZIPCMDSTRUCT &w = st->cmd.work;
    if (w.index < 0) {
        ReportErrorText(UZ_ERR_SYNTAX, kDetailNoItemList, w.quietFlag);
        EndCommand();
        return UZ_ERR_SYNTAX;
    }
    int32_t r = CountItems(&w);
    if (r != 0) {
        CopyBack(caller);
        EndCommand();
        return r;
    }
    if (w.index > w.returnCount - 1) {
        CopyBack(caller);
        ReportErrorText(UZ_ERR_INDEX, kDetailIndexTooHigh, caller->quietFlag);
        EndCommand();
        return UZ_ERR_INDEX;
    }
    if (SameVolumeRefused(st)) {
        EndCommand();
        return UZ_ERR_SAME_VOLUME;
    }
    StartProgress(st);
    r = ExtractItem(&w, 1);
    StopProgress(st);
    if (r != 0 && r != UZ_ERR_USER_CANCEL && r != UZ_ERR_USER_SKIP) {
        ReportErrorText(r, kDetailExtractProblem, w.quietFlag);
        st->arc.currentDisk = -1;
    }
    st->arc.volumePath[0] = '\0';
    CopyBack(caller);
    EndCommand();
    return r;
}

int32_t ExtractSelected(EngineState *st, UNZIPCMDSTRUCT *caller) {
    UNZIPCMDSTRUCT &w = st->cmd.work;
    int32_t r = CountSelectedItems(&w);
    if (r != 0) {
        CopyBack(caller);
        EndCommand();
        ReportError(r, "", w.quietFlag);
        return r;
    }
    int32_t count = w.returnCount;
    if (count == 0) {
        CopyBack(caller);
        ReportErrorText(UZ_ERR_NO_FILES, kDetailNoMatch, caller->quietFlag);
        EndCommand();
        return UZ_ERR_NO_FILES;
    }
    if (SameVolumeRefused(st)) {
        EndCommand();
        return UZ_ERR_SAME_VOLUME;
    }
    st->ext.batchActive = 1;
    StartProgress(st);
    w.zInfo = nullptr;
    for (int32_t i = 1; i <= count; ++i) {
        w.pZipInfoEx = &st->ext.batchInfo;
        r = SelectNextItem(&w);
        if (r != 0) {
            ReportErrorText(r, kDetailNoMoreItems, w.quietFlag);
            w.pZipInfoEx = nullptr;
            st->ext.batchActive = 0;
            StopProgress(st);
            CopyBack(caller);
            EndCommand();
            return r;
        }
        w.index = static_cast<int32_t>(st->ext.batchInfo.itemIndex);
        char text[kLineCapacity];
        FormatLine(text, LookupText(kTextItemProgress, 0), i, count);
        if (ReportItemProgress(text, count, i) == 1) {
            r = UZ_ERR_USER_CANCEL;
            st->arc.currentDisk = -1;
            break;
        }
        w.pZipInfoEx = &st->ext.batchInfo;
        r = ExtractItem(&w, 0);
        if (r == 0 || r == UZ_ERR_USER_SKIP) continue;
        if (r != UZ_ERR_APP_CANCEL && r != UZ_ERR_USER_CANCEL) ReportErrorText(r, kDetailExtractProblem, w.quietFlag);
        st->arc.currentDisk = -1;
        break;
    }
    st->ext.batchActive = 0;
    StopProgress(st);
    st->arc.volumePath[0] = '\0';
    w.zInfo = nullptr;
    w.pZipInfoEx = nullptr;
    CopyBack(caller);
    if (r != 0 && r != UZ_ERR_PASSWORD) {
        ReportError(r, "", caller->quietFlag);
    } else {
        LogResponse(r, caller);
    }
    EndCommand();
    return r;
}

}  // namespace

int32_t RunExtractionCommand(UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    UNZIPCMDSTRUCT &w = st->cmd.work;
    switch (w.function) {
        case UZ_FN_EXTRACT:
            if (!w.testFlag) {
                if (!w.lpszDestination) return FailCheck(st, kDetailNoDestination);
                CopyUnquoted(st->cmd.destination, w.lpszDestination);
                if (strlen(st->cmd.destination) < 2) return FailCheck(st, kDetailDestinationIncomplete);
                const char *d = st->cmd.destination;
                if (!(d[1] == ':' || (d[0] == '\\' && d[1] == '\\'))) return FailCheck(st, kDetailNoDriveLetter);
            }
            break;
        case UZ_FN_FILE_TO_MEMORY:
        case UZ_FN_MEMORY_OR_CALLBACK:
            if (!st->cmd.memoryOutput) return FailCheck(st, kDetailMemoryParameters);
            // Without a block the item goes to the data callback; a thread
            // that never had one has nothing to deliver to.
            if (st->cmd.callbackOutput && !st->cmd.dataCallback) return FailCheck(st, kDetailMemoryParameters);
            break;
        default:
            if (st->cmd.memoryOutput || !w.lpCallbackStruct || !w.lpCallbackStruct->callback) {
                return FailCheck(st, kDetailMemoryParameters);
            }
            st->cmd.callbackInput = 1;
            break;
    }

    st->pipe.textMode = w.crlfFlag != 0;
    if (!DiscardsOutput(st)) {
        CopyUnquoted(st->cmd.destinationPath, w.lpszDestination);
        if (!EndsWithBackslash(st->cmd.destinationPath)) strcat(st->cmd.destinationPath, "\\");
    }
    st->cmd.majorStatus = w.lpMajorStatus;
    st->cmd.majorUserData = w.lpMajorUserData;
    st->cmd.minorStatus = w.lpMinorStatus;
    st->cmd.minorUserData = w.lpMinorUserData;

    if (w.function == UZ_FN_STREAM) return RunStreamedCommand(callerRecord);
    int32_t result = w.lpszFilespec ? ExtractSelected(st, callerRecord) : ExtractByIndex(st, callerRecord);
    ReleaseTargetClaims(st);
    return result;
}

void CopyBack(UNZIPCMDSTRUCT *callerRecord) { ConvertRecord(callerRecord, &CurrentState()->cmd.work); }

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

// Command entry: engine lifetime, per-thread state, record conversion between
// the four record sizes, and the checks every command passes before its
// function runs.
#include <stddef.h>
#include <string.h>

#include "directory.h"
#include "engine.h"
#include "item_names.h"
#include "message_numbers.h"
#include "os.h"

namespace qmr {

namespace {

// The only process-wide state: everything else lives in the thread's block.
bool g_initialised = false;
uint32_t g_tlsIndex = 0;
// Starts not yet matched by an end. Hosts on several threads start and end the
// engine around their own commands, so only the last end may free the slot that
// the others' states hang on. While one start or end sets the slot up or tears
// it down the count reads kLifetimeBusy and every other start or end waits.
volatile int32_t g_users = 0;
const int32_t kLifetimeBusy = -1;

char kDefaultProgressTitle[] = "Extract Progress";

const uint32_t kStateSize = sizeof(EngineState);

bool IsKnownSize(int32_t size) { return size == 100 || size == 110 || size == 142 || size == 170; }
bool IsOldSize(int32_t size) { return size == 100 || size == 110; }

void OldToZipInfo(ZIPINFO *out, const ZIPINFO_OLD *in) {
    memset(out, 0, sizeof *out);
    out->itemIndex = in->itemIndex;
    out->uncompressedSize = in->uncompressedSize;
    out->compressedSize = in->compressedSize;
    out->method = in->method;
    out->hasPath = in->hasPath;
    out->crc = in->crc;
    memcpy(out->dateTime, in->dateTime, sizeof in->dateTime);
    memcpy(out->fileName, in->fileName, sizeof in->fileName);
    out->attributes = in->attributes;
}

void ZipInfoToOld(ZIPINFO_OLD *out, const ZIPINFO *in) {
    out->itemIndex = in->itemIndex;
    out->uncompressedSize = in->uncompressedSize;
    out->compressedSize = in->compressedSize;
    out->method = in->method;
    out->hasPath = in->hasPath;
    out->crc = in->crc;
    memcpy(out->dateTime, in->dateTime, sizeof in->dateTime);
    memcpy(out->fileName, in->fileName, 127);
    out->fileName[127] = '\0';
    out->attributes = in->attributes;
}

// What a command holds open only while it runs: the archive, the item's data,
// the item's target and the user log. A command that a fault ended without a
// return leaves them open; they are closed when its state is released or the
// next command starts on it, so that the archive does not stay locked and a
// partly written target does not pass for an extracted file. Works on the
// current thread's state.
void CloseCommandHoldings(EngineState *st) {
    // A block that was never preset holds zeros, which name nothing we opened.
    OsFile *handles[] = {&st->arc.archiveHandle, &st->arc.itemDataHandle, &st->pipe.outputHandle, &st->msg.userLog};
    for (OsFile *f : handles) {
        if (*f == nullptr) *f = kInvalidFile;
    }
    CloseItemData();
    if (st->pipe.outputHandle != kInvalidFile) {
        OsCloseFile(st->pipe.outputHandle);
        st->pipe.outputHandle = kInvalidFile;
        if (!st->cmd.options.keepPartial && st->ext.targetPath[0]) {
            TargetName target = TargetFor(st, st->ext.targetPath);
            SetTargetAttributes(target, kOsAttrNormal);
            DeleteTarget(target);
        }
    }
    ReleaseTargetClaims(st);
    CloseUserLog();  // and the archive
}

// Releases what a block holds and the block itself. The handles, the cached
// tables and the directory are reached through the current thread's slot, so
// a foreign block is attached for the duration of the release.
void ReleaseBlock(EngineState *block) {
    void *previous = OsTlsGet(g_tlsIndex);
    OsTlsSet(g_tlsIndex, block);
    CloseCommandHoldings(block);
    ReleaseInflateTables();
    FreeDirectory();
    OsTlsSet(g_tlsIndex, previous == block ? nullptr : previous);
    OsFree(block);
}

int32_t Refuse(EngineState *st, int32_t detailNumber) {
    ReportErrorText(UZ_ERR_SYNTAX, detailNumber, st->cmd.work.quietFlag);
    st->cmd.commandBusy = 0;
    return UZ_ERR_SYNTAX;
}

void ResetPerCommand(EngineState *st) {
    CloseCommandHoldings(st);
    st->pipe.cancelFlag = 0;
    st->pipe.abortFlag = 0;
    memset(&st->cmd.options, 0, sizeof st->cmd.options);
    st->cmd.memoryOutput = 0;
    st->cmd.callbackOutput = 0;
    st->cmd.callbackInput = 0;
    st->pipe.inputEnded = 0;
    st->cmd.memBlock = nullptr;
    st->cmd.memBlockSize = 0;
    st->cmd.startingOffset = 0;
    st->pipe.crCount = 0;
    st->pipe.bytesSkipped = 0;
    st->pipe.bytesStored = 0;
    st->cmd.messageDisplay = nullptr;
    st->cmd.messageDisplayData = 0;
    st->cmd.majorStatus = nullptr;
    st->cmd.majorUserData = 0;
    st->cmd.minorStatus = nullptr;
    st->cmd.minorUserData = 0;
    st->arc.archiveHandle = kInvalidFile;
    st->msg.userLog = kInvalidFile;
}

void SetOptions(EngineState *st, const UNZIPCMDSTRUCT &r) {
    uint16_t o = r.wUnzipSubOptions;
    CommandState::Options &opt = st->cmd.options;
    opt.deleteReadOnly = (o & UZ_OPT_DELETE_READONLY) != 0;
    opt.progressCancels = (o & UZ_OPT_PROGRESS_CANCELS) != 0;
    opt.progressProgram = (o & UZ_OPT_PROGRESS_PROGRAM) != 0;
    opt.progressProgramC = (o & UZ_OPT_PROGRESS_PROGRAM_C) != 0;
    opt.shortNamesOnly = (o & UZ_OPT_SHORT_NAMES_ONLY) != 0;
    opt.shortenNames = (o & UZ_OPT_SHORTEN_NAMES) != 0;
    opt.keepPartial = (o & UZ_OPT_KEEP_PARTIAL) != 0;
    opt.allRemovable = (o & UZ_OPT_ALL_REMOVABLE) != 0;
    opt.userLog = (o & UZ_OPT_USER_LOG) != 0;
    opt.noLabelCheck = (o & UZ_OPT_NO_LABEL_CHECK) != 0;
    opt.noOemConversion = (o & UZ_OPT_NO_OEM_CONVERSION) != 0;
    opt.rawInputCallback = (o & UZ_OPT_RAW_INPUT_CALLBACK) != 0;
    opt.splitParts = (o & UZ_OPT_SPLIT_PARTS) != 0;
    opt.noMessagePump = (o & UZ_OPT_NO_MESSAGE_PUMP) != 0;
    opt.overwrite = r.overWriteFlag != 0;
    opt.longNames = (r.lUnZipSubOptions2 & UZ_OPT2_LONG_NAMES) != 0;
}

struct CommandCall {
    EngineState *st;
    UNZIPCMDSTRUCT *record;
};

// A fault or an exception that left the command for a handler further up the
// stack ended it: the thread runs no command any more, so its state may be
// released and the next command may start. What the command held open stays
// open until then (CloseCommandHoldings).
void AbandonCommand(void *context) {
    EngineState *st = static_cast<CommandCall *>(context)->st;
    st->cmd.commandBusy = 0;
    st->msg.reentry = nullptr;
    st->ext.batchActive = 0;
}

// The steps of a command once the busy test has passed.
int32_t RunCommand(void *context);

}  // namespace

EngineState *CurrentState() {
    if (!g_initialised) return nullptr;
    return static_cast<EngineState *>(OsTlsGet(g_tlsIndex));
}

namespace {
bool IsCommandRunningHere() {
    const EngineState *st = CurrentState();
    return st && st->cmd.commandBusy;
}
}  // namespace

EngineState *StateForCommand() {
    EngineState *st = CurrentState();
    if (!st && AllocThreadState()) st = CurrentState();
    return st;
}

}  // namespace qmr

using namespace qmr;

extern "C" {

int32_t UZ_STDCALL EngineInit(void *module) {
    for (;;) {
        int32_t users = g_users;
        if (users == kLifetimeBusy) {
            OsYield();
        } else if (users > 0) {
            // Already up: the module handle of the first start stays.
            if (OsCompareExchange(&g_users, users + 1, users) == users) return 1;
        } else if (OsCompareExchange(&g_users, kLifetimeBusy, 0) == 0) {
            uint32_t index;
            if (!OsTlsAlloc(&index)) {
                OsCompareExchange(&g_users, 0, kLifetimeBusy);
                return 0;
            }
            g_tlsIndex = index;
            OsSetModuleHandle(module);
            g_initialised = true;
            OsCompareExchange(&g_users, 1, kLifetimeBusy);
            return 1;
        }
    }
}

int32_t UZ_STDCALL EngineTerm(void) {
    for (;;) {
        int32_t users = g_users;
        if (users == 0) return 0;
        if (users == kLifetimeBusy) {
            OsYield();
        } else if (users > 1) {
            if (OsCompareExchange(&g_users, users - 1, users) == users) return 1;
        } else if (IsCommandRunningHere()) {
            // Called from inside a command (a callback, or a window reached
            // through the message pump): freeing the slot would take the state
            // from under that command, which goes on without it.
            return 0;
        } else if (OsCompareExchange(&g_users, kLifetimeBusy, 1) == 1) {
            bool freed = OsTlsFree(g_tlsIndex);
            if (freed) g_initialised = false;
            OsCompareExchange(&g_users, freed ? 0 : 1, kLifetimeBusy);
            return freed ? 1 : 0;
        }
    }
}

int32_t UZ_STDCALL PresetThreadState(void *block) {
    if (!block) return 0;
    EngineState *st = static_cast<EngineState *>(block);
    // Not under the command running on this thread. (A block of unknown
    // content is not asked whether it is busy: presetting is how it starts.)
    if (st == CurrentState() && st->cmd.commandBusy) return 0;
    memset(st, 0, kStateSize);
    st->msg.userLog = kInvalidFile;
    st->arc.archiveHandle = kInvalidFile;
    st->arc.itemDataHandle = kInvalidFile;
    st->arc.currentDisk = -1;
    st->pipe.outputHandle = kInvalidFile;
    CopyText(st->ui.progressTitle, kDefaultProgressTitle, sizeof st->ui.progressTitle);
    return 1;
}

int32_t UZ_STDCALL AllocThreadState(void) {
    if (!g_initialised) return 0;
    // The block already in the slot may belong to a command that is calling out
    // to its host; replacing it would pull the state from under that command and
    // lose the block with its open files.
    if (OsTlsGet(g_tlsIndex)) return 0;
    void *block = OsAllocZeroed(kStateSize);
    if (!block) return 0;
    if (!OsTlsSet(g_tlsIndex, block)) {
        OsFree(block);
        return 0;
    }
    return PresetThreadState(block);
}

int32_t UZ_STDCALL NewThreadState(void **block) {
    if (!g_initialised || !block) return 0;
    *block = OsAllocZeroed(kStateSize);
    return *block ? 1 : 0;
}

int32_t UZ_STDCALL AttachThreadState(void *block) {
    if (!g_initialised) return 0;
    // The running command would go on in another block than it started in.
    EngineState *running = CurrentState();
    if (running && running->cmd.commandBusy) return 0;
    return OsTlsSet(g_tlsIndex, block) ? 1 : 0;
}

int32_t UZ_STDCALL FreeStateBlock(void *block) {
    if (!g_initialised || !block) return 0;
    if (!OsIsReadable(block, kStateSize)) return 1;
    // The state belongs to the command running on it (this call then comes
    // from one of its callbacks, or through the message pump): it is left
    // alone, and the caller learns why as a refused re-entry would.
    if (static_cast<EngineState *>(block)->cmd.commandBusy) return UZ_ERR_BUSY;
    bool current = OsTlsGet(g_tlsIndex) == block;
    ReleaseBlock(static_cast<EngineState *>(block));
    // A later command on this thread must allocate afresh, never reach the
    // released block.
    if (current) OsTlsSet(g_tlsIndex, nullptr);
    return 1;
}

int32_t UZ_STDCALL FreeThreadState(void) {
    if (!g_initialised) return 0;
    return FreeStateBlock(OsTlsGet(g_tlsIndex));
}

int32_t UZ_STDCALL ConvertCommandRecord(UNZIPCMDSTRUCT *destination, const UNZIPCMDSTRUCT *source) {
    // From inside the command running on this thread, a conversion would
    // replace the caller's item record that the command copies its results
    // into.
    EngineState *running = CurrentState();
    if (running && running->cmd.commandBusy) return UZ_ERR_BUSY;
    return ConvertRecord(destination, source);
}

}  // extern "C"

namespace qmr {

int32_t ConvertRecord(UNZIPCMDSTRUCT *destination, const UNZIPCMDSTRUCT *source) {
    if (!destination || !source) return UZ_ERR_SYNTAX;
    int32_t dsize = destination->structSize;
    int32_t ssize = source->structSize;
    if (!IsKnownSize(dsize) || !IsKnownSize(ssize)) return UZ_ERR_SYNTAX;
    EngineState *st = CurrentState();
    if (!st) return UZ_ERR_MEMORY;

    // The records may overlap only if they are the same record; memmove keeps
    // that case harmless.
    memmove(destination, source, static_cast<size_t>(ssize < dsize ? ssize : dsize));
    destination->structSize = dsize;
    uint8_t *raw = reinterpret_cast<uint8_t *>(destination);
    if (dsize > ssize) {
        if (ssize < 110) memset(raw + 100, 0, 10);
        if (ssize < 142 && dsize >= 142) {
            memset(raw + 110, 0, 32);
            destination->lpszExtProgTitle = kDefaultProgressTitle;
        }
        if (ssize < 170 && dsize == 170) memset(raw + 142, 0, 28);
    }

    if (IsOldSize(ssize) && !IsOldSize(dsize)) {
        st->cmd.savedZipInfo = source->zInfo;
        if (source->zInfo) {
            destination->zInfo = &st->cmd.zipInfoBuffer;
            OldToZipInfo(&st->cmd.zipInfoBuffer, static_cast<const ZIPINFO_OLD *>(source->zInfo));
        }
    } else if (!IsOldSize(ssize) && IsOldSize(dsize)) {
        destination->zInfo = st->cmd.savedZipInfo;
        if (st->cmd.savedZipInfo && source->zInfo) {
            ZipInfoToOld(static_cast<ZIPINFO_OLD *>(st->cmd.savedZipInfo), static_cast<const ZIPINFO *>(source->zInfo));
        }
    } else if (IsOldSize(ssize) && IsOldSize(dsize)) {
        st->cmd.savedZipInfo = source->zInfo;
    }
    return UZ_OK;
}

}  // namespace qmr

extern "C" {

int32_t UZ_STDCALL UnzipCommand(UNZIPCMDSTRUCT *record) {
    EngineState *st = StateForCommand();
    if (!st) return UZ_ERR_MEMORY;
    if (!record) return UZ_ERR_SYNTAX;
    // Nothing of the running command may change, its texts included.
    if (st->cmd.commandBusy) return RefuseReentry(record->quietFlag);
    CommandCall call = {st, record};
    return OsRunUnwindAware(RunCommand, &call, AbandonCommand);
}

}  // extern "C"

namespace qmr {

namespace {

int32_t RunCommand(void *context) {
    EngineState *st = static_cast<CommandCall *>(context)->st;
    UNZIPCMDSTRUCT *record = static_cast<CommandCall *>(context)->record;
    ResetPerCommand(st);
    st->cmd.commandBusy = 1;

    st->msg.diagnosticLog = record->diagnosticLogFlag;
    LogCommandRecord(record);

    bool smallBuffers = record->function >= 9 && record->function <= 11;
    st->pipe.inputSize = smallBuffers ? kInputSizeMemory : kInputSizeDefault;
    st->pipe.outputSize = smallBuffers ? kOutputSizeMemory : kOutputSizeDefault;
    switch (record->structSize) {
        case 100: st->cmd.recordVersion = 100; break;
        case 110: st->cmd.recordVersion = 200; break;
        case 142: st->cmd.recordVersion = 300; break;
        default: st->cmd.recordVersion = 500; break;
    }

    UNZIPCMDSTRUCT &w = st->cmd.work;
    memset(&w, 0, sizeof w);
    w.structSize = 170;
    if (ConvertRecord(&w, record) != UZ_OK) {
        LogResponse(UZ_ERR_SYNTAX, record);
        st->cmd.commandBusy = 0;
        return UZ_ERR_SYNTAX;
    }

    st->cmd.messageDisplay = w.lpMessageDisplay;
    st->cmd.messageDisplayData = w.lpMessageDisplayData;
    st->cmd.renameProc = w.lpRenameProc;
    st->cmd.renameProcEx = w.lpRenameProcEX;
    st->cmd.renameUserData = w.lpRenameUserData;
    if (w.lpCallbackStruct) {
        st->cmd.dataCallback = w.lpCallbackStruct->callback;
        st->cmd.dataCallbackData = w.lpCallbackStruct->userData;
    }

    if (w.function != UZ_FN_STREAM && (!w.lpszZIPFile || !w.lpszZIPFile[0])) return Refuse(st, kDetailNoArchiveName);

    if (w.freshenFlag && w.updateFlag) return Refuse(st, kDetailFreshenAndUpdate);
    if (w.freshenFlag || w.updateFlag) {
        if (!w.lpszDestination) return Refuse(st, kDetailNeedDestination);
        char *dest = st->cmd.destination;
        CopyUnquoted(dest, w.lpszDestination);
        if (strlen(dest) < 2) return Refuse(st, kDetailDestinationIncomplete);
        if (!(dest[1] == ':' || (dest[0] == '\\' && dest[1] == '\\'))) return Refuse(st, kDetailNoDriveLetter);
        CopyText(st->cmd.destinationPath, dest, kPathCapacity - 1);
        if (!EndsWithBackslash(st->cmd.destinationPath)) strcat(st->cmd.destinationPath, "\\");
    }

    memset(st->cmd.password, 0, sizeof st->cmd.password);
    if (w.decryptFlag) {
        if (!w.lpszDecryptCode || strlen(w.lpszDecryptCode) > 127) return Refuse(st, kDetailPassword);
        strcpy(st->cmd.password, w.lpszDecryptCode);
    }

    SetOptions(st, w);
    if (st->cmd.options.rawInputCallback && (!w.lpCallbackStruct || !w.lpCallbackStruct->callback)) {
        return Refuse(st, CodeText(UZ_ERR_SYNTAX));
    }

    st->cmd.memBlockSize = (static_cast<uint64_t>(w.lMemBlockSizeH) << 32) | w.lMemBlockSize;
    st->cmd.startingOffset = (static_cast<uint64_t>(w.lStartingOffsetH) << 32) | w.lStartingOffset;

    bool singleItem = (w.lpszFilespec && w.lpszFilespec[0] && IsPlainName(w.lpszFilespec)) || w.index >= 0;
    if (w.lpMemBlock) {
        st->cmd.memBlock = w.lpMemBlock;
        if (singleItem) st->cmd.memoryOutput = 1;
    }
    if (!st->cmd.memoryOutput && w.function == UZ_FN_MEMORY_OR_CALLBACK) {
        st->cmd.callbackOutput = 1;
        st->cmd.memBlock = nullptr;
        if (singleItem) st->cmd.memoryOutput = 1;
    }

    CopyText(st->ui.progressTitle, w.lpszExtProgTitle ? w.lpszExtProgTitle : kDefaultProgressTitle,
             sizeof st->ui.progressTitle);

    WriteUserLogHeader(st->msg.currentDirectory);

    if (w.lpszZIPFile) CopyUnquoted(st->cmd.archiveName, w.lpszZIPFile);
    CopyText(st->arc.volumePath, st->cmd.archiveName, sizeof st->arc.volumePath);
    CopyText(st->arc.partBaseName, st->cmd.archiveName, sizeof st->arc.partBaseName);

    bool cachedWalk = st->arc.directoryLoaded && (w.function == UZ_FN_NEXT_ITEM || w.function == UZ_FN_NEXT_SELECTED);
    if (!cachedWalk) OpenArchiveFile();

    if (w.function < 1 || w.function > 11) {
        int32_t r = Refuse(st, kDetailUnknownFunction);
        CloseUserLog();
        return r;
    }
    return DispatchFunction(record);
}

}  // namespace

}  // namespace qmr

#include "pipeline.h"

#include <string.h>

#include "crc32.h"
#include "directory.h"
#include "engine.h"
#include "inflate.h"
#include "legacy_methods.h"
#include "output.h"
#include "volumes.h"
#include "zipcrypto.h"

namespace qmr {
namespace {

constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint32_t kEncryptionHeaderSize = 12;

enum : uint16_t { kMethodStored = 0, kMethodDeflate = 8, kMethodDeflate64 = 9 };

// More than any decompressor looks ahead past the end of its data (inflate and
// the bit readers hold at most four bytes) plus the encryption header.
constexpr uint32_t kFetchesPastEndAllowed = 64;

}  // namespace

void CallData(EngineState *st, int32_t operation, uint8_t *buffer, int32_t *length, int64_t inputPos,
              int32_t *status, int64_t outputPos) {
    st->cmd.dataCallback(operation, buffer, length, static_cast<uint32_t>(inputPos),
                         static_cast<uint32_t>(static_cast<uint64_t>(inputPos) >> 32),
                         static_cast<uint32_t>(outputPos),
                         static_cast<uint32_t>(static_cast<uint64_t>(outputPos) >> 32), st->cmd.dataCallbackData,
                         status);
}

namespace {

// Fills the input buffer from the data callback. Bytes received, or 0 when the
// input ended, failed or was cancelled (the flags say which).
uint32_t RefillFromCallback(EngineState *st) {
    PipelineState &p = st->pipe;
    p.inputExhausted = 0;
    if (p.inputEnded || !st->cmd.dataCallback) {
        p.inputExhausted = 1;
        return 0;
    }
    uint32_t received = 0;
    int32_t status = UZ_DATA_CONTINUE;
    do {
        uint32_t room = p.inputSize - received;
        int32_t length = static_cast<int32_t>(room);
        status = UZ_DATA_CONTINUE;
        CallData(st, 0, p.inputBuffer + received, &length, p.inputPosition + received, &status);
        // The callback cannot make us count bytes beyond the room it was given.
        if (length > 0) received += static_cast<uint32_t>(length) < room ? static_cast<uint32_t>(length) : room;
    } while (received < p.inputSize && status == UZ_DATA_CONTINUE);

    switch (status) {
        case UZ_DATA_LAST:
        case UZ_DATA_CONTINUE:
            if (received == 0) {
                p.inputEnded = 1;
                p.inputExhausted = 1;
                return 0;
            }
            p.inputPosition += received;
            if (status == UZ_DATA_LAST) {
                p.inputEnded = 1;
                p.inputExhausted = 1;
            }
            return received;
        case UZ_DATA_CANCEL:
            p.cancelFlag = 1;
            return 0;
        default:
            p.inputExhausted = 1;
            return 0;
    }
}

namespace {

// Whether the file now open for the item's data is one it has already been
// read from: the volume just ended, or, for a split part other than the last,
// the last part itself (where the part names fall back on the archive's own
// name when a part is missing).
bool ReadBefore(EngineState *st, const OsFileId &ended, bool endedKnown, int32_t n, int32_t last) {
    ArchiveState &a = st->arc;
    OsFileId id;
    if (!OsGetFileId(a.itemDataHandle, &id)) return false;
    if (endedKnown && id == ended) return true;
    OsFileId base;
    return a.splitParts && n - 1 != last && OsGetFileId(a.partBaseName, &base) && id == base;
}

}  // namespace

// The item's data goes on past the end of its volume: asks for the next one,
// checks it and reads from it. 0 when it cannot be had, which ends the item's
// data: the set names no later volume, the request was refused or cancelled
// (a Cancel sets cancelFlag), or what the request brought kept failing its
// checks (wrong label, no file, no bytes, a file already read).
uint32_t RefillFromNextVolume(EngineState *st) {
    ArchiveState &a = st->arc;
    PipelineState &p = st->pipe;
    const int32_t last = LastVolume();
    OsFileId ended;
    const bool endedKnown = OsGetFileId(a.itemDataHandle, &ended);
    for (int attempt = 0; attempt < kMaxVolumeAttempts; ++attempt) {
        if (a.currentDisk < 0 || a.currentDisk + 2 > kMaxVolumes) return 0;
        if (last >= 0 && a.currentDisk + 1 > last) return 0;
        CloseItemData();
        const int32_t n = a.currentDisk + 2;
        const int32_t answer = RequestNextVolume(n, VolumeCount(last));
        if (answer == 2) {
            p.cancelFlag = 1;
            return 0;
        }
        if (answer != 1) return 0;
        if (!CheckVolumeLabel(a.volumePath, n) || OpenItemData(a.volumePath) != 0) continue;
        uint32_t got = 0;
        if (!ReadBefore(st, ended, endedKnown, n, last) && OsReadFile(a.itemDataHandle, p.inputBuffer, p.inputSize, &got) &&
            got > 0) {
            a.currentDisk = n - 1;
            return got;
        }
        CloseItemData();
    }
    return 0;
}

// Bytes read into the input buffer, or 0 when the archive (and every volume
// after it) has nothing more for the item.
uint32_t RefillFromArchive(EngineState *st) {
    PipelineState &p = st->pipe;
    uint32_t got = 0;
    if (!OsReadFile(st->arc.itemDataHandle, p.inputBuffer, p.inputSize, &got)) return 0;
    if (got == 0 && st->arc.multiVolume) got = RefillFromNextVolume(st);
    return got;
}

// Bytes of a refill that belong to the item. compressedLeft has already been
// decremented for the byte being fetched, so that byte counts too.
uint32_t ItemPart(const PipelineState &p, uint32_t got) {
    int64_t left = p.compressedLeft + 1;
    return left < static_cast<int64_t>(got) ? static_cast<uint32_t>(left) : got;
}

bool Refill(EngineState *st) {
    PipelineState &p = st->pipe;
    uint32_t got = st->cmd.callbackInput ? RefillFromCallback(st) : RefillFromArchive(st);
    if (got == 0) return false;

    if (st->cmd.options.rawInputCallback && st->cmd.dataCallback) {
        int32_t length = static_cast<int32_t>(ItemPart(p, got));
        int32_t status = UZ_DATA_CONTINUE;
        CallData(st, 2, p.inputBuffer, &length, p.inputPosition, &status);
        if (status == UZ_DATA_LAST || status == UZ_DATA_ERROR || status == UZ_DATA_CANCEL) {
            p.cancelFlag = 1;
            p.inputExhausted = 1;
            p.inputStopped = 1;
            return false;
        }
    }
    if (p.decryptInput) CryptDecrypt(p.cryptKeys, p.inputBuffer, ItemPart(p, got));
    p.inputNext = p.inputBuffer;
    p.inputLeft = got;
    return true;
}

// What a fetch that found no byte means, decided here for every decompressor.
// The decompressor goes on with padding of its own (copies of the last byte,
// or zero bits); reading from an archive file, that means the item's data has
// ended. When the file (and every volume after it) had nothing more, nothing
// is read or asked for again for the item. A few fetches more are a decoder
// looking ahead at the end of its last code; one that keeps fetching decodes
// padding, whose only limit would be a declared size (64 bits with zip64) that
// the archive chooses, so it is stopped through the flag every decompressor's
// loops obey, and the item ends as data that ended too soon. Data from the
// application's callback is exempt: there the end of the input is the end of
// the stream, and the callback's own statuses end it.
void DataEnded(EngineState *st, bool sourceEnded) {
    PipelineState &p = st->pipe;
    if (st->cmd.callbackInput) return;
    if (sourceEnded) {
        p.inputExhausted = 1;
        p.inputStopped = 1;
    }
    if (p.inputOverrun || ++p.fetchesPastEnd <= kFetchesPastEndAllowed) return;
    p.inputExhausted = 1;
    p.inputStopped = 1;
    if (!p.cancelFlag) {
        p.inputOverrun = 1;
        p.cancelFlag = 1;
    }
}

// Method 0: the stored bytes are the content. Whole runs that the input buffer
// already holds are moved at once; the flags can only change inside a refill
// or a flush, so checking them around those is the same as before every byte.
void CopyStored(EngineState *st) {
    PipelineState &p = st->pipe;
    for (;;) {
        uint32_t run = BufferedInput(p);
        if (run == 0) {
            uint8_t b;
            if (!FetchByte(st, &b)) return;
            if (p.outputStatus != kOutputOk || p.cancelFlag) return;
            *p.outputNext++ = b;
            if (++p.outputCount >= p.outputSize) FlushOutputOf(st);
            continue;
        }
        if (p.outputStatus != kOutputOk || p.cancelFlag) {
            ConsumeInput(p, 1);
            return;
        }
        uint32_t room = p.outputSize - p.outputCount;
        if (run > room) run = room;
        memcpy(p.outputNext, p.inputNext, run);
        ConsumeInput(p, run);
        p.outputNext += run;
        p.outputCount += run;
        if (p.outputCount >= p.outputSize) FlushOutputOf(st);
    }
}

bool FileOutputMode(const EngineState *st) {
    return !st->cmd.work.testFlag && !st->cmd.memoryOutput && !st->cmd.callbackInput;
}

// Preliminary result of the inflate methods.
int32_t InflateResult(const EngineState *st, int32_t methodResult) {
    if (methodResult == kInflateOk) return kItemOk;
    if (methodResult == kInflateBadData && st->cmd.callbackInput) return kItemOk;
    if (methodResult == kInflateNoMemory) return kItemNoMemory;
    return kItemDamaged;
}

}  // namespace

bool FetchByte(EngineState *st, uint8_t *value) {
    PipelineState &p = st->pipe;
    const bool sizeLeft = p.compressedLeft-- > 0;
    if (sizeLeft && !p.inputStopped && (p.inputLeft > 0 || Refill(st))) {
        *value = *p.inputNext++;
        --p.inputLeft;
        return true;
    }
    DataEnded(st, sizeLeft);
    return false;
}

int32_t ReadByte(uint16_t *value) {
    EngineState *st = CurrentState();
    uint8_t b;
    if (!st || !FetchByte(st, &b)) return 0;
    *value = b;
    return 8;
}

int32_t FillBits() {
    EngineState *st = CurrentState();
    if (!st) return 0;
    PipelineState &p = st->pipe;
    p.inputExhausted = 1;
    while (p.bitCount < 25) {
        uint8_t b;
        if (!FetchByte(st, &b)) break;
        p.bitBuffer |= static_cast<uint32_t>(b) << p.bitCount;
        p.bitCount += 8;
        p.inputExhausted = 0;
    }
    return 0;
}

void UpdateCrc(const uint8_t *data, uint32_t n) {
    EngineState *st = CurrentState();
    if (st) st->pipe.runningCrc = Crc32Update(st->pipe.runningCrc, data, n);
}

void ResetItemInput() {
    EngineState *st = CurrentState();
    if (!st) return;
    st->pipe.inputLeft = 0;
    st->pipe.inputNext = st->pipe.inputBuffer;
    st->pipe.inputStopped = 0;
    st->pipe.inputOverrun = 0;
    st->pipe.fetchesPastEnd = 0;
}

int32_t CheckPassword() {
    EngineState *st = CurrentState();
    if (!st) return kItemNoState;
    PipelineState &p = st->pipe;

    uint8_t header[kEncryptionHeaderSize];
    uint32_t got = 0;
    p.decryptInput = 0;
    while (got < kEncryptionHeaderSize && FetchByte(st, &header[got])) ++got;
    p.decryptInput = 1;

    if (st->cmd.password[0] == '\0') return kItemBadPassword;
    // An item too short to hold the header cannot be checked: its data is not
    // what the password was meant for.
    if (got < kEncryptionHeaderSize) return kItemBadPassword;

    CryptInitKeys(p.cryptKeys, st->cmd.password);
    CryptDecrypt(p.cryptKeys, header, kEncryptionHeaderSize);
    uint8_t check = (st->arc.localHeader.flags & kFlagDataDescriptor)
                        ? static_cast<uint8_t>(st->arc.localHeader.dosTime >> 8)
                        : static_cast<uint8_t>(st->arc.currentHeader.crc >> 24);
    if (header[kEncryptionHeaderSize - 1] != check) return kItemBadPassword;

    // The rest of the buffer arrived while decryption was off.
    if (p.compressedLeft > 0) {
        uint32_t n = BufferedInput(p);
        CryptDecrypt(p.cryptKeys, p.inputNext, n);
    }
    return kItemOk;
}

int32_t ExtractItemData() {
    EngineState *st = CurrentState();
    if (!st) return kItemNoState;
    PipelineState &p = st->pipe;

    p.outputCount = 0;
    p.outputNext = p.outputBuffer;
    p.bitBuffer = 0;
    p.bitCount = 0;
    p.inputExhausted = 0;
    p.runningCrc = 0xFFFFFFFFu;
    p.textMode = st->cmd.work.crlfFlag != 0;
    memset(p.outputBuffer, 0xAA, p.outputSize);

    AnnounceItem();
    p.bytesWritten = 0;
    p.outputPosition = 0;

    int32_t result = kItemOk;
    switch (st->arc.localHeader.method) {
        case kMethodStored: CopyStored(st); break;
        case kMethodDeflate: result = InflateResult(st, InflateItem(st, false)); break;
        case kMethodDeflate64: result = InflateResult(st, InflateItem(st, true)); break;
        case kMethodShrunk: UnshrinkItem(st); break;
        case kMethodReducedFirst:
        case kMethodReducedFirst + 1:
        case kMethodReducedFirst + 2:
        case kMethodReducedLast: UnreduceItem(st, st->arc.localHeader.method - 1u); break;
        case kMethodImploded: {
            int32_t exploded = ExplodeItem(st);
            result = exploded == kExplodeOk || exploded == kExplodeUnevenEnd ? kItemOk
                     : exploded == kExplodeNoMemory                        ? kItemNoMemory
                                                                           : kItemDamaged;
            break;
        }
        default: return kItemUnknownMethod;
    }

    const bool memory = st->cmd.memoryOutput != 0;
    const bool streamed = st->cmd.callbackInput != 0;
    if (p.abortFlag) return kItemStructure;
    if (p.inputOverrun) {
        // The input layer stopped a decoder that went on past the data; the
        // user cancelled nothing.
        p.cancelFlag = 0;
        return kItemDamaged;
    }
    if (p.cancelFlag) {
        if ((memory || streamed) && p.outputStatus == kOutputRefused) {
            p.cancelFlag = 0;
            return kItemOk;
        }
        return kItemCancelled;
    }
    if (p.outputStatus == kOutputStopped) return kItemDamaged;
    if (p.outputStatus == kOutputRefused) {
        if (memory && p.bytesStored == static_cast<int64_t>(st->cmd.memBlockSize)) return kItemOk;
        return kItemDiskFull;
    }
    if (FlushOutputOf(st) != 0) {
        // A data callback that cancels in the last flush cancels as it would
        // in any earlier one.
        if (p.cancelFlag && p.outputStatus == kOutputStopped) return kItemCancelled;
        if (!memory) return p.outputStatus == kOutputStopped ? kItemDamaged : kItemDiskFull;
        if (p.outputStatus == kOutputStopped) return kItemDamaged;
        // memory output refused by a full block: what was asked for is there
    }
    // The last flush may be the first to find more data than the declared
    // size. That is the structure fault of any earlier flush, whatever the
    // CRC of the declared bytes says; a method that failed keeps its result.
    if (p.abortFlag && result < kItemDamaged) result = kItemStructure;

    if (FileOutputMode(st)) FinishOutputFile();
    if (result >= kItemDamaged) return result;

    if (memory && st->cmd.startingOffset != 0) return kItemOk;
    if (memory && static_cast<int64_t>(st->arc.localHeader.uncompressedSize) + p.crCount >
                      static_cast<int64_t>(st->cmd.memBlockSize))
        return kItemOk;
    if (streamed) return kItemOk;

    return ~p.runningCrc == st->arc.localHeader.crc ? kItemOk : kItemBadCrc;
}

}  // namespace qmr

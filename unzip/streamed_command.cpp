// Function code 10: there is no archive file. The host's data callback hands
// over one central directory record and then the item's stored data; the
// item's content goes back to the same callback.
#include <string.h>

#include "directory.h"
#include "engine.h"
#include "legacy_methods.h"
#include "os.h"
#include "pipeline.h"

namespace qmr {
namespace {

constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
// Neither size is known before the data has passed: the input and output
// layers run until the stream itself ends.
constexpr uint32_t kSizeUnknown = 0x7FFFFFFF;

// Reads exactly `wanted` bytes through the data callback, asking each time for
// what is still missing. 0 when they all arrived and the callback wants to go
// on; otherwise the command's result.
int32_t ReadExactly(EngineState *st, uint8_t *buffer, uint32_t wanted) {
    PipelineState &p = st->pipe;
    uint32_t received = 0;
    int32_t status = UZ_DATA_CONTINUE;
    while (received < wanted && status == UZ_DATA_CONTINUE) {
        int32_t length = static_cast<int32_t>(wanted - received);
        CallData(st, 0, buffer + received, &length, p.inputPosition + received, &status);
        // A callback cannot make us count bytes beyond the room it was given.
        if (length > 0) received += static_cast<uint32_t>(length) < wanted - received ? length : wanted - received;
    }
    p.inputPosition += received;
    switch (status) {
        case UZ_DATA_CONTINUE: return received == wanted ? UZ_OK : UZ_ERR_EOF;
        case UZ_DATA_LAST:
            p.inputExhausted = 1;
            return UZ_ERR_EOF;
        case UZ_DATA_CANCEL: return UZ_ERR_USER_CANCEL;
        default: return UZ_ERR_MEMORY2;
    }
}

void LocalHeaderFromCentral(ArchiveState &a) {
    const CentralHeader &c = a.currentHeader;
    LocalHeader &l = a.localHeader;
    memset(&l, 0, sizeof l);
    l.signature = kLocalSignature;
    l.versionNeeded = c.versionNeeded;
    l.flags = c.flags;
    l.method = c.method;
    l.dosTime = c.dosTime;
    l.dosDate = c.dosDate;
    l.crc = c.crc;
    l.nameLength = c.nameLength;
    l.extraLength = c.extraLength;
    // Reduced data has no end code: only its size says where the content
    // stops, and the padding bits of the stream's last byte would otherwise
    // come out as content. The record's size is kept for it when it has one.
    bool reduced = c.method >= kMethodReducedFirst && c.method <= kMethodReducedLast;
    uint32_t uncompressed = reduced && c.uncompressedSize != 0xFFFFFFFFu ? c.uncompressedSize : kSizeUnknown;
    l.compressedSize = kSizeUnknown;
    l.uncompressedSize = uncompressed;
    a.currentHeader.compressedSize = kSizeUnknown;
    a.currentHeader.uncompressedSize = uncompressed;
    // The sizes above are the only ones: a zip64 block of an earlier item
    // must not replace them.
    memset(&a.localExtension, 0, sizeof a.localExtension);
    memset(&a.currentExtension, 0, sizeof a.currentExtension);
}

int32_t StreamItem(EngineState *st) {
    ArchiveState &a = st->arc;
    int32_t result = ReadExactly(st, reinterpret_cast<uint8_t *>(&a.currentHeader), sizeof a.currentHeader);
    if (result != UZ_OK) return result;
    if (a.currentHeader.signature != kCentralSignature) return UZ_OK;

    // Name, extra field and comment of the record: read past, not used.
    uint32_t variable = uint32_t(a.currentHeader.nameLength) + a.currentHeader.extraLength +
                        a.currentHeader.commentLength;
    uint8_t *skipped = static_cast<uint8_t *>(OsAllocZeroed(variable ? variable : 1));
    if (!skipped) return UZ_OK;
    result = ReadExactly(st, skipped, variable);
    if (result == UZ_OK) {
        LocalHeaderFromCentral(a);
        st->pipe.decryptInput = a.localHeader.flags & 1;
        // Without the item buffers there is nothing to decode into.
        result = PrepareArchive("") == UZ_ERR_MEMORY ? UZ_ERR_MEMORY : UnpackItem("");
    }
    ReleaseItemBuffers();
    OsFree(skipped);
    return result;
}

}  // namespace

int32_t RunStreamedCommand(UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    st->pipe.inputPosition = 0;
    st->pipe.outputPosition = 0;
    int32_t result = StreamItem(st);
    CopyBack(callerRecord);
    if (result != UZ_OK && result != UZ_ERR_PASSWORD) {
        ReportError(result, "", callerRecord->quietFlag);
    } else {
        LogResponse(result, callerRecord);
    }
    EndCommand();
    return result;
}

}  // namespace qmr

#include "output.h"

#include <string.h>

#include <algorithm>

#include "engine.h"
#include "pipeline.h"

namespace qmr {
namespace {

enum class Sink { File, Test, Memory, Callback, Stream };

Sink SinkOf(const EngineState *st) {
    if (st->cmd.memoryOutput && !st->cmd.callbackOutput) return Sink::Memory;
    if (st->cmd.callbackOutput) return Sink::Callback;
    if (st->cmd.callbackInput) return Sink::Stream;
    if (st->cmd.work.testFlag) return Sink::Test;
    return Sink::File;
}

constexpr int32_t kWriteAttempts = 20;
// FlushOutput's answer when the line-end conversion copy cannot be allocated.
constexpr int32_t kFlushNoMemory = 4;

int32_t Refuse(PipelineState &p) {
    p.outputStatus = kOutputRefused;
    return kItemDiskFull;
}

int32_t Stop(PipelineState &p) {
    p.outputStatus = kOutputStopped;
    return kItemDamaged;
}

int32_t FileSinkBinary(PipelineState &p, const uint8_t *data, uint32_t n) {
    uint32_t written = 0;
    bool ok = false;
    for (int32_t attempt = 0; attempt < kWriteAttempts && written == 0; ++attempt) {
        // Only a write that took nothing is tried again. Once some bytes are
        // in, the medium is full, and writing the whole buffer again would
        // put its head into the file twice.
        ok = OsWriteFile(p.outputHandle, data, n, &written);
    }
    return ok && written == n ? 0 : Refuse(p);
}

// Line feeds become CR LF. Converted in slices so that each slice costs one
// write instead of one per byte; the file receives the same bytes.
int32_t FileSinkText(PipelineState &p, const uint8_t *data, uint32_t n) {
    uint8_t converted[4096];
    uint32_t i = 0;
    while (i < n) {
        uint32_t used = 0;
        while (i < n && used + 2 <= sizeof converted) {
            uint8_t b = data[i++];
            if (b == 0x0A) {
                ++p.crCount;
                converted[used++] = 0x0D;
            }
            converted[used++] = b;
        }
        uint32_t written = 0;
        if (!OsWriteFile(p.outputHandle, converted, used, &written) || written != used) return Refuse(p);
    }
    return 0;
}

// The memory sinks keep at most this many bytes of the item.
int64_t MemoryLimit(const EngineState *st) {
    const PipelineState &p = st->pipe;
    int64_t blockSize = static_cast<int64_t>(st->cmd.memBlockSize);
    int64_t whole = static_cast<int64_t>(p.uncompressedSize) + p.crCount;
    if (whole < blockSize) return whole - static_cast<int64_t>(st->cmd.startingOffset);
    return blockSize;
}

// True while the byte in hand is still to be skipped; sets *result when the
// offset turns out to lie at or beyond the end of the item.
bool SkipByte(EngineState *st, int32_t *result) {
    PipelineState &p = st->pipe;
    if (p.bytesSkipped >= static_cast<int64_t>(st->cmd.startingOffset)) return false;
    ++p.bytesSkipped;
    if (p.bytesSkipped >= static_cast<int64_t>(st->arc.localHeader.uncompressedSize)) *result = Stop(p);
    return true;
}

// The binary memory sink in runs: the bytes skipped and stored are those of
// the byte-by-byte rules, and it stops at the same byte with the same answer.
int32_t MemorySinkBinary(EngineState *st, const uint8_t *data, uint32_t n) {
    PipelineState &p = st->pipe;
    uint8_t *block = static_cast<uint8_t *>(st->cmd.memBlock);
    const int64_t blockSize = static_cast<int64_t>(st->cmd.memBlockSize);
    const int64_t limit = MemoryLimit(st);
    const int64_t offset = static_cast<int64_t>(st->cmd.startingOffset);
    const int64_t itemSize = static_cast<int64_t>(st->arc.localHeader.uncompressedSize);
    int64_t left = n;
    if (p.bytesSkipped < offset) {
        int64_t skip = std::min(left, offset - p.bytesSkipped);
        // The skip that reaches the item's end is the byte that stops it.
        if (p.bytesSkipped + skip >= itemSize) {
            p.bytesSkipped = std::max(p.bytesSkipped + 1, itemSize);
            return Stop(p);
        }
        p.bytesSkipped += skip;
        data += skip;
        left -= skip;
    }
    if (left == 0) return 0;
    if (p.bytesStored >= blockSize) return Refuse(p);
    if (p.bytesStored >= limit) return Stop(p);
    int64_t run = std::min({left, blockSize - p.bytesStored, limit - p.bytesStored});
    memcpy(block + p.bytesStored, data, static_cast<size_t>(run));
    p.bytesStored += run;
    if (run == left) return 0;
    // The next byte meets the end of the block or the limit.
    return p.bytesStored >= blockSize ? Refuse(p) : Stop(p);
}

int32_t MemorySink(EngineState *st, const uint8_t *data, uint32_t n) {
    if (!st->pipe.textMode) return MemorySinkBinary(st, data, n);
    PipelineState &p = st->pipe;
    uint8_t *block = static_cast<uint8_t *>(st->cmd.memBlock);
    int64_t blockSize = static_cast<int64_t>(st->cmd.memBlockSize);
    int64_t limit = MemoryLimit(st);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t result = 0;
        if (SkipByte(st, &result)) {
            if (result != 0) return result;
            continue;
        }
        if (p.bytesStored >= blockSize) return Refuse(p);
        if (p.bytesStored >= limit) return Stop(p);
        if (p.textMode && data[i] == 0x0A) {
            block[p.bytesStored++] = 0x0D;
            if (limit < blockSize) {
                ++p.crCount;
                ++limit;
            }
            if (p.bytesStored >= limit) return Stop(p);
            // A negative starting offset lifts the limit above the block, so
            // the carriage return may have taken the block's last byte.
            if (p.bytesStored >= blockSize) return Refuse(p);
        }
        block[p.bytesStored++] = data[i];
    }
    return 0;
}

// What a callback claims to have taken, kept within what it was offered.
uint32_t Taken(int32_t length, uint32_t offered) {
    if (length <= 0) return 0;
    return static_cast<uint32_t>(length) < offered ? static_cast<uint32_t>(length) : offered;
}

// CR LF conversion for the callback sinks, into a heap copy of up to 2n bytes.
uint8_t *ConvertLineEnds(PipelineState &p, const uint8_t *data, uint32_t n, uint32_t *converted) {
    uint8_t *copy = static_cast<uint8_t *>(OsAllocZeroed(size_t(n) * 2));
    if (!copy) return nullptr;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (data[i] == 0x0A) {
            copy[used++] = 0x0D;
            ++p.crCount;
        }
        copy[used++] = data[i];
    }
    *converted = used;
    return copy;
}

int32_t CallbackSinkBody(EngineState *st, uint8_t *data, uint32_t n) {
    PipelineState &p = st->pipe;
    int64_t blockSize = static_cast<int64_t>(st->cmd.memBlockSize);
    int64_t limit = MemoryLimit(st);
    int64_t position = p.outputPosition;
    while (n > 0) {
        int32_t result = 0;
        if (SkipByte(st, &result)) {
            if (result != 0) return result;
            ++data;
            --n;
            continue;
        }
        if (p.bytesStored >= blockSize) return Refuse(p);
        uint32_t offered = n;
        int32_t status = UZ_DATA_CONTINUE;
        if (p.bytesStored + static_cast<int64_t>(n) > limit) {
            int64_t room = limit - p.bytesStored;
            offered = room > 0 ? static_cast<uint32_t>(room) : 0;
            status = UZ_DATA_LAST;
        }
        int32_t length = static_cast<int32_t>(offered);
        CallData(st, 1, data, &length, p.inputPosition, &status, position);
        uint32_t taken = Taken(length, offered);
        p.bytesStored += taken;
        if (taken < n) {
            data += taken;
            n -= taken;
            position += taken;
        } else {
            n = 0;
        }
        switch (status) {
            case UZ_DATA_LAST: return 0;
            case UZ_DATA_ERROR: return Stop(p);
            case UZ_DATA_CONTINUE:
                // A callback that keeps asking for more but takes nothing of a
                // block offered at the limit would be offered the same empty
                // block forever.
                if (offered == 0 && taken == 0) return Stop(p);
                break;
            default:
                p.cancelFlag = 1;
                return Stop(p);
        }
    }
    return 0;
}

int32_t CallbackSink(EngineState *st, uint8_t *data, uint32_t n) {
    PipelineState &p = st->pipe;
    if (!p.textMode) return CallbackSinkBody(st, data, n);
    uint32_t converted = 0;
    uint8_t *copy = ConvertLineEnds(p, data, n, &converted);
    if (!copy) {
        p.outputStatus = kOutputRefused;
        return kFlushNoMemory;
    }
    int32_t result = CallbackSinkBody(st, copy, converted);
    OsFree(copy);
    return result;
}

int32_t StreamSink(EngineState *st, uint8_t *data, uint32_t n) {
    PipelineState &p = st->pipe;
    uint8_t *copy = nullptr;
    if (p.textMode) {
        copy = ConvertLineEnds(p, data, n, &n);
        if (!copy) {
            p.outputStatus = kOutputRefused;
            return kFlushNoMemory;
        }
        data = copy;
    }
    int32_t result = 0;
    for (;;) {
        int32_t status = UZ_DATA_CONTINUE;
        int32_t length = static_cast<int32_t>(n);
        CallData(st, 1, data, &length, p.inputPosition, &status);
        uint32_t taken = Taken(length, n);
        p.outputPosition += taken;
        data += taken;
        n -= taken;
        if (status == UZ_DATA_LAST) break;
        if (status == UZ_DATA_ERROR) {
            result = Stop(p);
            break;
        }
        if (status != UZ_DATA_CONTINUE) {
            p.cancelFlag = 1;
            result = Stop(p);
            break;
        }
        if (n == 0) break;
    }
    if (copy) OsFree(copy);
    return result;
}

}  // namespace

int32_t FlushOutputOf(EngineState *st) {
    PipelineState &p = st->pipe;
    if (p.outputStatus != kOutputOk) {
        p.outputCount = 0;
        p.outputNext = p.outputBuffer;
        return kItemDiskFull;
    }
    if (p.outputCount == 0) return 0;

    Sink sink = SinkOf(st);
    int64_t n = p.outputCount;
    if (!st->cmd.memoryOutput && !st->cmd.callbackInput) {
        int64_t room = static_cast<int64_t>(p.uncompressedSize) - static_cast<int64_t>(p.bytesWritten);
        if (n > room) n = room;
    }
    if (n <= 0) {
        p.cancelFlag = 1;
        p.abortFlag = 1;
        n = 0;
    } else {
        uint32_t count = static_cast<uint32_t>(n);
        UpdateCrc(p.outputBuffer, count);
        int32_t result = 0;
        switch (sink) {
            case Sink::File:
                result = p.textMode ? FileSinkText(p, p.outputBuffer, count) : FileSinkBinary(p, p.outputBuffer, count);
                break;
            case Sink::Test: break;
            case Sink::Memory: result = MemorySink(st, p.outputBuffer, count); break;
            case Sink::Callback: result = CallbackSink(st, p.outputBuffer, count); break;
            case Sink::Stream: result = StreamSink(st, p.outputBuffer, count); break;
        }
        if (result != 0) return result;
    }

    p.outputCount = 0;
    p.outputNext = p.outputBuffer;
    if (sink == Sink::File || sink == Sink::Test) {
        p.bytesWritten += static_cast<uint64_t>(n);
    } else if (st->cmd.memoryOutput) {
        p.bytesWritten = static_cast<uint64_t>(p.bytesStored);
        p.outputPosition = p.bytesStored;
    }
    ReportDataProgress(p.bytesWritten);
    return 0;
}

int32_t FlushWindowOf(EngineState *st, uint32_t n) {
    PipelineState &p = st->pipe;
    const uint8_t *source = p.slideWindow;
    int32_t result = 0;
    while (n > 0 && result == 0) {
        uint32_t k = p.outputSize - p.outputCount;
        if (k > n) k = n;
        memcpy(p.outputNext, source, k);
        p.outputNext += k;
        p.outputCount += k;
        if (p.outputCount >= p.outputSize) result = FlushOutputOf(st);
        source += k;
        n -= k;
    }
    return result;
}

int32_t FlushOutput() {
    EngineState *st = CurrentState();
    return st ? FlushOutputOf(st) : kItemNoState;
}

int32_t FlushWindow(uint32_t n) {
    EngineState *st = CurrentState();
    return st ? FlushWindowOf(st, n) : kItemNoState;
}

}  // namespace qmr

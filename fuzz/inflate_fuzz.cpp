// Inflate through the item pipeline on arbitrary streams.
//
// Input: one control byte, then the stream. Control bits: 0 method 9 instead
// of 8; 1 the stream comes through the data callback (streamed command)
// instead of the archive file; 2-7 the declared size (in 4 KiB steps, up to
// 252 KiB). In file mode every stream runs twice, with the product's input
// buffer and with one too small for the fast decoder, and both runs must agree
// on the result, the CRC register and the bytes delivered.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "engine_state.h"
#include "pipeline.h"
#include "unzip.h"

namespace {

qmr::EngineState *g_state = nullptr;
char g_path[64];
const uint8_t *g_stream = nullptr;
size_t g_streamSize = 0, g_streamAt = 0;
uint64_t g_streamedOut = 0;

void Setup() {
    EngineInit(nullptr);
    AllocThreadState();
    g_state = qmr::CurrentState();
    strcpy(g_path, "/tmp/qmr-inflate-fuzz-XXXXXX");
    int fd = mkstemp(g_path);
    if (fd >= 0) close(fd);
}

void UZ_STDCALL Feed(int32_t op, uint8_t *buffer, int32_t *length, uint32_t, uint32_t, uint32_t, uint32_t, int32_t,
                     int32_t *status) {
    if (op == 0) {
        size_t n = g_streamSize - g_streamAt;
        // Uneven pieces: the refill loop asks again while its buffer is not full.
        size_t piece = 1 + (g_streamAt * 7 + 3) % 700;
        if (n > piece) n = piece;
        if (n > static_cast<size_t>(*length)) n = static_cast<size_t>(*length);
        memcpy(buffer, g_stream + g_streamAt, n);
        g_streamAt += n;
        *length = static_cast<int32_t>(n);
        if (n == 0) *status = UZ_DATA_LAST;
    } else if (op == 1) {
        g_streamedOut += static_cast<uint32_t>(*length);
        if (g_streamedOut > (4u << 20)) *status = UZ_DATA_ERROR;
    }
}

struct Outcome {
    int32_t result;
    uint32_t crc;
    uint64_t written;
};

Outcome RunOnce(bool deflate64, bool streamed, uint64_t declared, uint32_t inputSize) {
    qmr::EngineState *st = g_state;
    qmr::PipelineState &p = st->pipe;
    p.inputSize = inputSize;
    p.outputSize = streamed ? qmr::kOutputSizeMemory : qmr::kOutputSizeDefault;
    p.inputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(p.inputSize + 4));
    p.outputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(p.outputSize + 1));
    p.outputHandle = qmr::kInvalidFile;
    p.cancelFlag = p.abortFlag = p.outputStatus = 0;
    p.inputEnded = 0;
    p.inputPosition = 0;
    st->cmd.work.testFlag = 1;
    st->cmd.callbackInput = streamed ? 1 : 0;
    st->cmd.dataCallback = Feed;
    st->arc.localHeader.method = deflate64 ? 9 : 8;
    st->arc.localHeader.crc = 0;
    st->arc.localHeader.uncompressedSize = static_cast<uint32_t>(declared);
    p.uncompressedSize = declared;
    p.compressedLeft = streamed ? 0x7FFFFFFF : static_cast<int64_t>(g_streamSize);
    p.decryptInput = 0;
    g_streamAt = 0;
    g_streamedOut = 0;
    if (!streamed) {
        st->arc.itemDataHandle = qmr::OsOpenFile(g_path, qmr::OsOpen::ReadShared);
        if (st->arc.itemDataHandle == qmr::kInvalidFile) abort();
    }
    qmr::ResetItemInput();
    Outcome o;
    o.result = qmr::ExtractItemData();
    o.crc = p.runningCrc;
    o.written = p.bytesWritten;
    if (!streamed) {
        qmr::OsCloseFile(st->arc.itemDataHandle);
        st->arc.itemDataHandle = qmr::kInvalidFile;
    }
    qmr::OsFree(p.inputBuffer);
    qmr::OsFree(p.outputBuffer);
    p.inputBuffer = p.outputBuffer = nullptr;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!g_state) Setup();
    if (size < 1) return 0;
    const bool deflate64 = data[0] & 1;
    const bool streamed = (data[0] & 2) != 0;
    const uint64_t declared = uint64_t(data[0] >> 2) * 4096;
    g_stream = data + 1;
    g_streamSize = size - 1;

    if (streamed) {
        int32_t r = RunOnce(deflate64, true, declared, qmr::kInputSizeMemory).result;
        if (!(r == 0 || r == 2 || r == 5)) abort();
        return 0;
    }
    FILE *f = fopen(g_path, "wb");
    if (!f) abort();
    fwrite(g_stream, 1, g_streamSize, f);
    fclose(f);
    Outcome a = RunOnce(deflate64, false, declared, qmr::kInputSizeDefault);
    Outcome b = RunOnce(deflate64, false, declared, 5);
    const int32_t r = a.result;
    if (!(r == 0 || r == 2 || r == 3 || r == 5 || r == 39)) abort();
    if (a.result != b.result || a.crc != b.crc || a.written != b.written) {
        fprintf(stderr, "fast %d %08x %llu careful %d %08x %llu\n", a.result, a.crc, (unsigned long long)a.written, b.result, b.crc, (unsigned long long)b.written);
        abort();
    }
    if (a.written > declared) abort();
    return 0;
}

// One legacy decoder (QMR_LEGACY_METHOD: 1 unshrink, 2 unreduce, 6 explode)
// through the item pipeline on arbitrary streams.
//
// Input: a control byte, the declared size (3 bytes, little-endian), then the
// stream. Control bits: 0 the stream comes through the data callback (streamed
// command) instead of the archive file; 1-2 the variant: the compression
// factor - 1 for unreduce, general purpose bits 1 (8K dictionary) and 2
// (literal tree) for explode. In file mode every stream runs twice, with the
// product's buffers and with tiny ones, and both runs must agree on the
// result, the CRC register and the bytes delivered; nothing may be delivered
// beyond the declared size, and explode must never run out of table space
// (item result 5).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "engine_state.h"
#include "pipeline.h"
#include "unzip.h"

#ifndef QMR_LEGACY_METHOD
#error "QMR_LEGACY_METHOD names the decoder"
#endif

namespace {

qmr::EngineState *g_state = nullptr;
char g_path[64];
const uint8_t *g_stream = nullptr;
size_t g_streamSize = 0, g_streamAt = 0;

void Setup() {
    EngineInit(nullptr);
    AllocThreadState();
    g_state = qmr::CurrentState();
    strcpy(g_path, "/tmp/qmr-legacy-fuzz-XXXXXX");
    int fd = mkstemp(g_path);
    if (fd >= 0) close(fd);
}

void UZ_STDCALL Feed(int32_t op, uint8_t *buffer, int32_t *length, uint32_t, uint32_t, uint32_t, uint32_t, int32_t,
                     int32_t *status) {
    if (op != 0) return;
    size_t n = g_streamSize - g_streamAt;
    size_t piece = 1 + (g_streamAt * 7 + 3) % 700;
    if (n > piece) n = piece;
    if (n > static_cast<size_t>(*length)) n = static_cast<size_t>(*length);
    memcpy(buffer, g_stream + g_streamAt, n);
    g_streamAt += n;
    *length = static_cast<int32_t>(n);
    if (n == 0) *status = UZ_DATA_LAST;
}

struct Outcome {
    int32_t result;
    uint32_t crc;
    uint64_t written;
};

Outcome RunOnce(uint16_t method, uint16_t flags, bool streamed, uint64_t declared, uint32_t inputSize,
                uint32_t outputSize) {
    qmr::EngineState *st = g_state;
    qmr::PipelineState &p = st->pipe;
    p.inputSize = inputSize;
    p.outputSize = outputSize;
    p.inputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(p.inputSize + 4));
    p.outputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(p.outputSize + 1));
    p.outputHandle = qmr::kInvalidFile;
    p.cancelFlag = p.abortFlag = p.outputStatus = 0;
    p.inputEnded = 0;
    p.inputPosition = 0;
    st->cmd.work.testFlag = 1;
    st->cmd.callbackInput = streamed ? 1 : 0;
    st->cmd.dataCallback = Feed;
    st->arc.localHeader.method = method;
    st->arc.localHeader.flags = flags;
    st->arc.localHeader.crc = 0;
    st->arc.localHeader.uncompressedSize = static_cast<uint32_t>(declared);
    p.uncompressedSize = declared;
    p.compressedLeft = streamed ? 0x7FFFFFFF : static_cast<int64_t>(g_streamSize);
    p.decryptInput = 0;
    g_streamAt = 0;
    if (!streamed) {
        st->arc.itemDataHandle = qmr::OsOpenFile(g_path, qmr::OsOpen::ReadShared);
        if (st->arc.itemDataHandle == qmr::kInvalidFile) abort();
    }
    qmr::ResetItemInput();
    Outcome o;
    o.result = qmr::ExtractItemData();
    // Output past the declared size that only the final flush meets is the
    // output layer's to report; counted here as the overrun it is, so that
    // both buffer sizes agree whichever flush met it.
    if (p.abortFlag) o.result = 3;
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
    if (size < 4) return 0;
    const bool streamed = data[0] & 1;
    const uint32_t variant = (data[0] >> 1) & 3;
    const uint64_t declared = data[1] | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16;
    uint16_t method = QMR_LEGACY_METHOD, flags = 0;
    if (method == 2) method = static_cast<uint16_t>(2 + variant);
    if (method == 6) flags = static_cast<uint16_t>(variant << 1);
    g_stream = data + 4;
    g_streamSize = size - 4;

    if (streamed) {
        int32_t r = RunOnce(method, flags, true, declared, qmr::kInputSizeMemory, qmr::kOutputSizeMemory).result;
        if (!(r == 0 || r == 2)) abort();
        return 0;
    }
    FILE *f = fopen(g_path, "wb");
    if (!f) abort();
    fwrite(g_stream, 1, g_streamSize, f);
    fclose(f);
    Outcome a = RunOnce(method, flags, false, declared, qmr::kInputSizeDefault, qmr::kOutputSizeDefault);
    Outcome b = RunOnce(method, flags, false, declared, 3, 512);
    const int32_t r = a.result;
    if (!(r == 0 || r == 2 || r == 3 || r == 39)) abort();
    if (a.result != b.result || a.crc != b.crc || a.written != b.written) {
        fprintf(stderr, "large buffers %d %08x %llu, tiny %d %08x %llu\n", a.result, a.crc,
                (unsigned long long)a.written, b.result, b.crc, (unsigned long long)b.written);
        abort();
    }
    if (a.written > declared) abort();
    return 0;
}

// Item data pipeline, input layer and output layer state.
#pragma once
#include <stdint.h>
#include "os.h"

namespace qmr {

enum : uint32_t {
    kInputSizeDefault = 10240,
    kOutputSizeDefault = 61440,
    kInputSizeMemory = 8192,
    kOutputSizeMemory = 8192,
    kSlideWindowSize = 65536
};

// outputStatus values: nothing else is ever stored.
enum : int32_t { kOutputOk = 0, kOutputRefused = 2, kOutputStopped = 3 };

struct PipelineState {
    uint32_t inputSize;
    uint32_t outputSize;
    uint8_t *inputBuffer;     // inputSize + 4 bytes
    uint8_t *outputBuffer;    // outputSize + 1 bytes

    int32_t cancelFlag;
    int32_t abortFlag;
    int32_t outputStatus;     // kOutputOk, kOutputRefused, kOutputStopped

    // Stored bytes of the item (encryption header included) not yet fetched;
    // goes below zero once the data is used up.
    int64_t compressedLeft;
    uint64_t uncompressedSize;
    uint8_t *inputNext;
    uint32_t inputLeft;
    uint8_t inputExhausted;
    // Nothing more arrives for the item (its archive file and volumes have
    // ended, or the raw-input inspection refused more bytes): every later
    // fetch fails without reading.
    uint8_t inputStopped;
    // The decompressor kept fetching after the item's data had ended and the
    // input layer stopped it (through cancelFlag); the item ends with 2.
    uint8_t inputOverrun;
    // Fetches of the item that found no byte.
    uint32_t fetchesPastEnd;
    uint32_t bitBuffer;       // FillBits' reservoir (legacy methods)
    int32_t bitCount;

    int32_t decryptInput;
    uint32_t cryptKeys[3];
    uint32_t runningCrc;

    uint8_t *outputNext;
    uint32_t outputCount;
    uint64_t bytesWritten;
    int32_t textMode;
    int64_t crCount;
    int64_t bytesSkipped;
    int64_t bytesStored;
    int64_t outputPosition;
    int64_t inputPosition;
    int32_t inputEnded;

    OsFile outputHandle;

    uint8_t slideWindow[kSlideWindowSize];
};

}  // namespace qmr

// Inflate (methods 8 and 9): decoder state between blocks of one item, and the
// decoding tables that live as long as the thread's state.
#pragma once
#include <stdint.h>

namespace qmr {

struct InflateTables;  // inflate.cpp

struct InflateState {
    InflateTables *tables;     // fixed and per-block tables; released at teardown
    uint32_t windowPos;        // next write position in slideWindow
    uint32_t bitBuffer;        // LSB first
    int32_t bitCount;
    // The byte last fetched. A fetch past the end of the data leaves it as it
    // is, so a stream cut short goes on with copies of its last byte. It
    // deliberately survives from one item to the next.
    uint8_t lastByte;
};

}  // namespace qmr

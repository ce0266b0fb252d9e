// Output layer: empties pipe.outputBuffer into the item's destination and runs
// the CRC over what it accepts.
//
// Sinks, chosen from the command's modes at every flush:
//   file       binary, or with line feeds written as CR LF (textMode, counted
//              in crCount). A binary write is tried again only while it takes
//              nothing, 20 calls in all; a short write is never continued or
//              repeated. What is not written is "Disk full".
//   test       nothing is written; the CRC still runs
//   memory     lpMemBlock from lStartingOffset, capped by lMemBlockSize
//   callback   the data callback, operation 1 (function code 11 without a block)
//   stream     the data callback, operation 1, for a command that also reads
//              through the callback (function code 10)
// Failures are sticky in pipe.outputStatus: once set, every later flush of the
// item drops its bytes and answers 50, so a decompressor that keeps running
// produces nothing more.
#pragma once
#include <stdint.h>

#include "engine_state.h"

namespace qmr {

// Delivers the pipe.outputCount waiting bytes of pipe.outputBuffer and reports
// data progress. 0 done (also when nothing was waiting, then without a report);
// 50 output refused now or earlier; 2 output stopped at its limit or by the
// data callback; 4 no memory for the line-end conversion of the callback sink.
// Output past the item's declared size (file and test) is dropped and sets
// cancelFlag and abortFlag. Call when outputCount reaches outputSize, and once
// more at the end of the item.
int32_t FlushOutput();

// Copies the first n bytes of slideWindow into outputBuffer, flushing each time
// it fills. Returns the last FlushOutput result, 0 when none was needed.
int32_t FlushWindow(uint32_t n);

// The same for a caller that holds the state.
int32_t FlushOutputOf(EngineState *st);
int32_t FlushWindowOf(EngineState *st, uint32_t n);

}  // namespace qmr

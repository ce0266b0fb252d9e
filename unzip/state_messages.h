// Text slots and log switches: owned by messages and logs.
#pragma once
#include <stdint.h>
#include "os.h"

namespace qmr {

enum : int32_t { kTextSlotSize = 2049, kLineCapacity = 1024 };

// Where the report of a refused re-entrant call looks up, formats and shows
// its texts: buffers of its own, so that the command it interrupted finds its
// slots and display buffers as it left them.
struct ReentryBuffers {
    char slots[3][kTextSlotSize];
    char hostScratch[kTextSlotSize];
    char title[kTextSlotSize];
    char text[kTextSlotSize];
};

struct MessageState {
    char slots[3][kTextSlotSize];
    char hostScratch[kTextSlotSize];   // handed to the host on text lookups
    int32_t diagnosticLog;             // the record's diagnosticLogFlag
    OsFile userLog;                    // kInvalidFile while closed
    char currentDirectory[2047];
    ReentryBuffers *reentry;           // set while a refused re-entrant call is reported
};

}  // namespace qmr

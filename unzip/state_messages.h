// Text slots and log switches: owned by messages and logs.
#pragma once
#include <stdint.h>
#include "os.h"

namespace qmr {

enum : int32_t { kTextSlotSize = 2049, kLineCapacity = 1024 };

struct MessageState {
    char slots[3][kTextSlotSize];
    char hostScratch[kTextSlotSize];   // handed to the host on text lookups
    int32_t diagnosticLog;             // the record's diagnosticLogFlag
    OsFile userLog;                    // kInvalidFile while closed
    char currentDirectory[2047];
};

}  // namespace qmr

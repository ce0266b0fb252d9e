// Item extraction: the current item's paths, handles and switches.
#pragma once
#include <stdint.h>

#include "unzip.h"

namespace qmr {

// UTF-8 paths for the wide file functions: room for three bytes a character.
enum : int32_t { kWidePathCapacity = 3 * 2048 };

// One target of a file-specification loop and the item name that claimed it.
struct TargetClaim {
    uint64_t target;              // 0: free slot
    uint64_t name;
};

struct ExtractState {
    int32_t batchActive;          // inside a file-specification loop
    int32_t testSwitch;
    char outputPath[2048];        // destination + item name, after renaming
    char targetPath[2048];        // the path actually written
    uint32_t itemAttributes;
    uint64_t itemBytesOut;
    ZIPINFOEX itemInfo;           // the item named by index
    ZIPINFOEX batchInfo;          // the selection loop's scratch record
    UNZIPRENAMEINFO renameInfo;
    UNZIPRENAMEINFOEX renameInfoEx;

    // Names beyond the ANSI code page, and which name holds which target.
    char wideTarget[kWidePathCapacity];  // targetPath's true name in UTF-8; empty when targetPath is created itself
    uint64_t nameKey;             // the current item's name, as the claims compare names
    TargetClaim *claims;          // open addressing by target; null until the first claim of a loop
    uint32_t claimCount;
    uint32_t claimCapacity;       // slots, a power of two
};

}  // namespace qmr

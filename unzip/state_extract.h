// Item extraction: the current item's paths, handles and switches.
#pragma once
#include <stdint.h>

#include "unzip.h"

namespace qmr {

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
};

}  // namespace qmr

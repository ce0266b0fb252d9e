// Archive access, end records and the cached directory.
#pragma once
#include <stdint.h>
#include "os.h"

namespace qmr {

struct ArchiveState {
    OsFile archiveHandle;      // kInvalidFile while closed
    char volumePath[2048];
    char partBaseName[2048];
    int32_t directoryLoaded;
    int32_t endRecordsRead;
    int32_t currentDisk;       // -1 when unknown
    int32_t multiVolume;
    int32_t splitParts;
    uint32_t entryIndex;
};

}  // namespace qmr

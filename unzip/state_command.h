// Per-command values set from the command record: owned by the command entry.
#pragma once
#include <stdint.h>
#include "unzip.h"

namespace qmr {

enum : int32_t { kPathCapacity = 2048, kPasswordCapacity = 128 };

struct CommandState {
    int32_t commandBusy;
    int32_t recordVersion;          // 100, 200, 300 or 500
    UNZIPCMDSTRUCT work;            // the caller's record converted to 170 bytes

    // Option switches, one per bit of wUnzipSubOptions plus the two record flags.
    struct Options {
        int32_t deleteReadOnly;     // 0x0001
        int32_t progressCancels;    // 0x0002
        int32_t progressProgram;    // 0x0004
        int32_t progressProgramC;   // 0x0008
        int32_t shortNamesOnly;     // 0x0010
        int32_t shortenNames;       // 0x0020
        int32_t keepPartial;        // 0x0040
        int32_t allRemovable;       // 0x0080
        int32_t userLog;            // 0x0100
        int32_t noLabelCheck;       // 0x0200
        int32_t noOemConversion;    // 0x0800
        int32_t rawInputCallback;   // 0x1000
        int32_t splitParts;         // 0x2000
        int32_t noMessagePump;      // 0x4000
        int32_t overwrite;          // overWriteFlag != 0
        int32_t longNames;          // lUnZipSubOptions2 bit 1
    } options;

    int32_t memoryOutput;
    int32_t callbackOutput;
    int32_t callbackInput;

    UZ_MESSAGE_DISPLAY messageDisplay;
    int32_t messageDisplayData;
    UZ_RENAME_PROC renameProc;
    UZ_RENAME_PROC_EX renameProcEx;
    int32_t renameUserData;
    UZ_DATA_CALLBACK dataCallback;  // kept from the previous command when the record has none
    int32_t dataCallbackData;
    UZ_STATUS_CALLBACK majorStatus;
    int32_t majorUserData;
    UZ_STATUS_CALLBACK minorStatus;
    int32_t minorUserData;

    char password[kPasswordCapacity];
    char destination[kPathCapacity];
    char destinationPath[kPathCapacity];

    void *memBlock;
    uint64_t memBlockSize;
    uint64_t startingOffset;

    char archiveName[kPathCapacity];

    void *savedZipInfo;             // caller's older item record (sizes 100 and 110)
    ZIPINFO zipInfoBuffer;
};

}  // namespace qmr

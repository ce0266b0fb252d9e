// Archive access, end records and the cached directory.
#pragma once
#include <stdint.h>
#include "os.h"

namespace qmr {

#pragma pack(push, 1)

// A central directory file header exactly as stored (46 bytes, little-endian).
struct CentralHeader {
    uint32_t signature;          // 50 4B 01 02
    uint16_t versionMadeBy;      // high byte: host system
    uint16_t versionNeeded;
    uint16_t flags;              // bit 0 encrypted, bit 3 data descriptor, bit 11 UTF-8 name
    uint16_t method;
    uint16_t dosTime;
    uint16_t dosDate;
    uint32_t crc;
    uint32_t compressedSize;     // 0xFFFFFFFF: in the zip64 block
    uint32_t uncompressedSize;   // 0xFFFFFFFF: in the zip64 block
    uint16_t nameLength;
    uint16_t extraLength;
    uint16_t commentLength;
    uint16_t diskStart;
    uint16_t internalAttributes;
    uint32_t externalAttributes; // low byte DOS attributes; 0x08 volume label
    uint32_t localHeaderOffset;  // 0xFFFFFFFF: in the zip64 block
};
static_assert(sizeof(CentralHeader) == 46, "central header is 46 bytes");

// A local file header exactly as stored (30 bytes).
struct LocalHeader {
    uint32_t signature;          // 50 4B 03 04
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t dosTime;
    uint16_t dosDate;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};
static_assert(sizeof(LocalHeader) == 30, "local header is 30 bytes");

// The first tag-0x0001 block of an extra field in a fixed 32-byte layout. The
// block's values are in stored order: a field of the header that holds
// 0xFFFFFFFF takes the next value, so `values` is read sequentially (see
// Zip64Sizes). Bytes the block does not cover stay 0.
struct Zip64Extension {
    uint16_t tag;
    uint16_t size;               // data bytes the block declared (at most 28)
    uint64_t uncompressedSize;
    uint64_t compressedSize;
    uint64_t localHeaderOffset;
    uint32_t diskStart;
};
static_assert(sizeof(Zip64Extension) == 32, "zip64 extension is 32 bytes");

// The end record's fields after its signature, as stored (18 bytes).
struct EndRecord16 {
    uint16_t thisDisk;
    uint16_t directoryDisk;
    uint16_t entriesOnDisk;
    uint16_t totalEntries;
    uint32_t directorySize;
    uint32_t directoryOffset;
    uint16_t commentLength;
};
static_assert(sizeof(EndRecord16) == 18, "end record body is 18 bytes");

// The same values in the layout of the zip64 end record, from its size field
// on (8 + 44 bytes).
struct EndRecord64 {
    uint64_t recordSize;
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    int32_t thisDisk;            // -1: undetermined
    int32_t directoryDisk;
    uint64_t entriesOnDisk;
    uint64_t totalEntries;
    uint64_t directorySize;
    uint64_t directoryOffset;
};
static_assert(sizeof(EndRecord64) == 52, "zip64 end record body is 8 + 44 bytes");

#pragma pack(pop)

struct EndSummary {
    EndRecord16 narrow;
    EndRecord64 wide;
    uint32_t totalDisks;         // from the zip64 locator
    uint32_t zip64EndDisk;       // from the zip64 locator
    int64_t endRecordOffset;     // -1 when none; the zip64 end record's offset once read
};

// What tells one archive file from another between commands: the low 32 bits
// of its size and its last-write time at DOS resolution.
struct FileIdentity {
    uint32_t size;
    uint32_t dosTime;
};

struct ArchiveState {
    OsFile archiveHandle;      // kInvalidFile while closed
    OsFile itemDataHandle;     // second handle for item data; kInvalidFile while closed
    char volumePath[2048];
    char partBaseName[2048];
    int32_t directoryLoaded;
    int32_t endRecordsRead;
    int32_t currentDisk;       // -1 when unknown
    int32_t multiVolume;
    int32_t splitParts;
    int32_t splitPartsDetected;  // the cached end records made it a split archive
    uint64_t entryIndex;       // next entry NextDirectoryEntry fetches

    int64_t archiveSize;       // of the file at volumePath
    FileIdentity volumeIdentity;
    FileIdentity loadedIdentity;
    char loadedFromName[2048];
    char recordsName[2048];    // the archive as the command named it when the end records were read

    EndSummary endSummary;

    // The cached directory: entries packed one after another (header, name,
    // extra field, comment as stored); offsetTable[i] is where entry i starts
    // and offsetTable[i + 1] where it ends.
    uint8_t *directoryBlock;
    uint32_t directoryCapacity;
    uint32_t directoryUsed;
    uint32_t *offsetTable;
    uint32_t offsetCapacity;   // elements
    uint32_t entryCount;       // entries held in the block

    CentralHeader currentHeader;
    Zip64Extension currentExtension;
    char entryName[2048];
    LocalHeader localHeader;
    Zip64Extension localExtension;
};

}  // namespace qmr

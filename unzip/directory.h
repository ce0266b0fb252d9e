// Archive access: the end records, the cached central directory, the current
// entry and the item's local header. Everything works on the calling thread's
// engine state (EngineState::arc); nothing here is process-wide.
//
// Order of use for one command:
//   PrepareArchive(name)            names the archive, drops a stale cache, allocates the item buffers
//   OpenArchiveFile()               (the command entry does this; ReadEndRecords also does it when closed)
//   ReadEndRecords(allowDirOnly)    end record, zip64 end record; cached until the archive changes
//   NextDirectoryEntry()            loads the directory on first use, then makes entry entryIndex current
// Access by number: set arc.entryIndex = i, then call NextDirectoryEntry() once.
// For an item's data (extraction):
//   LocalHeaderOffset()             where the current entry's local header starts (on disk currentHeader.diskStart)
//   seek archiveHandle there, read the 30-byte LocalHeader into arc.localHeader, then
//   ReadLocalName(n), ReadLocalExtra(m)
//   CloseArchiveFile(); OpenItemData(volumePath) ... CloseItemData()
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine_state.h"

namespace qmr {


// ---- result values of the searches --------------------------------------------
enum : int64_t {
    kEndNotFound = -1,        // no end record (structure error)
    kEndNotLastVolume = -2,   // the file is not the last volume of a set
    kEndDirectoryOnly = -3,   // not the last volume, but it begins with a central header
    kEndNoMemory = -4,
};

// ---- archive and handles ---------------------------------------------------------

// Names the archive (`volumePath` := path) and takes its size and identity,
// unless an extraction batch is running; drops the cached end records and
// directory when the archive is not the one they came from (name compared
// without case, size, time). Always allocates the input and output buffers
// with the sizes the command chose. 0; 9 archive missing or empty; 4 no memory.
int32_t PrepareArchive(const char *path);
// Frees the input and output buffers PrepareArchive allocated (null-safe).
void ReleaseItemBuffers();
// 0, or 9 when the file at volumePath is empty or cannot be opened. Sets
// arc.archiveSize and arc.volumeIdentity.
int32_t QueryArchiveSize();
// Opens item data into arc.itemDataHandle: 0, or 9.
int32_t OpenItemData(const char *path);
// 0, or 9 when closing failed (the handle is then kept).
int32_t CloseItemData();
// Reads from the file's position until n bytes arrived, the file ended or a
// read failed; the number of bytes that arrived.
uint32_t ReadFully(OsFile f, void *buffer, uint32_t n);

// ---- end records -----------------------------------------------------------------

// 0; 3 structure error; 5 no memory; 48 a volume request was refused; or the
// result of NextDirectoryEntry for a directory-only volume. Returns 0 at once
// while the cached end records are valid.
int32_t ReadEndRecords(bool allowDirectoryOnly);
// File offset of the end record on the open archive, or one of kEnd*.
int64_t FindEndRecord(bool allowDirectoryOnly);
// Whether the open archive has a zip64 locator; *offset receives the offset it
// gives for the zip64 end record, whatever its value.
bool FindZip64Locator(uint64_t *offset);

// ---- directory -------------------------------------------------------------------

// 0 entry made current; 2 no more entries; 3 structure error (also when every
// volume up to the last one the end record names has been read and the entries
// it counts are not all there, or a part of a split set fails: it is not asked
// for again); 29 a part of a split set cannot be opened; 48 cancelled, or a
// disk kept failing (a file that was read already counts as failing).
int32_t NextDirectoryEntry();
// Number of entries added from the open volume, or -1 on a read or memory
// failure; a volume never adds more bytes to the directory than it holds.
int32_t ReadVolumeDirectory(bool first);
// Makes entry i current: currentHeader, currentExtension, entryName. False only
// for a name of 260 bytes or more (or an entry that is not loaded).
bool FetchEntry(uint32_t i);
// Total entries of the end records, as the directory counts them (low 32 bits).
uint32_t TotalEntries();

// ---- current entry ---------------------------------------------------------------

// The 64-bit sizes of the current entry by the zip64 rule: a 32-bit field of
// 0xFFFFFFFF takes the next value of currentExtension, uncompressed first.
void Zip64Sizes(const CentralHeader &h, const Zip64Extension &x, uint64_t *uncompressed, uint64_t *compressed);
// Offset of the current entry's local header (zip64 aware).
uint64_t LocalHeaderOffset();
// Reads min(n, 2047) bytes of the local name into entryName and converts it
// like a directory name (volume labels: dots become blanks, cut to 11 bytes).
void ReadLocalName(uint32_t n);
// Reads the local extra field and keeps its zip64 block in localExtension.
bool ReadLocalExtra(uint32_t m);

// Converts a stored name in place into the ANSI code page: from UTF-8 when the
// general purpose flag bit 11 says so, else from the OEM code page; nothing
// when the command asked for no conversion.
void ConvertStoredName(char *name, size_t capacity, uint16_t flags);

// ---- pure helpers, exposed for tests and the fuzzer ------------------------------
namespace scan {
// The direct search over [tailStart, fileSize): `tail` holds those bytes. Gives
// the offset of the first end signature in search order, or kEndNotFound.
// `tailStart` must be at most DirectEndLowest(fileSize).
int64_t DirectEnd(const uint8_t *tail, int64_t tailStart, int64_t fileSize);
int64_t DirectEndLowest(int64_t fileSize);
// The buffered search over the last `length` bytes of the file.
int64_t BufferedEnd(const uint8_t *buffer, uint32_t length, int64_t fileSize);
// The same for the zip64 locator signature.
int64_t DirectLocator(const uint8_t *tail, int64_t tailStart, int64_t fileSize);
int64_t DirectLocatorLowest(int64_t fileSize);
int64_t BufferedLocator(const uint8_t *buffer, uint32_t length, int64_t fileSize);
// Finds the first tag-0x0001 block of an extra field into *out. 0 none found
// (out zeroed), 1 found and copied, -1 found but longer than 28 data bytes.
int FindZip64Block(const uint8_t *extra, uint32_t length, Zip64Extension *out);
}  // namespace scan

}  // namespace qmr

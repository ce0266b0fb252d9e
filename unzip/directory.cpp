// Archive access: finding the end records, loading and caching the central
// directory, handing out entries and reading an item's local header.
//
// The searches read the tail of the file with a few large reads and then walk
// it in the order a byte-by-byte search from the end would: windows from the
// end backwards, each examined from its lowest position up. The order decides
// which end signature wins when an archive comment holds one as well.
#include "directory.h"

#include <stdlib.h>
#include <string.h>

#include "engine.h"
#include "volumes.h"

namespace qmr {

namespace {

const uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const uint8_t kLocatorSignature[4] = {0x50, 0x4B, 0x06, 0x07};
const uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};
const uint32_t kCentralSignature = 0x02014B50;
const uint32_t kLocalSignature = 0x04034B50;

// How far from the end the searches look: enough for a 65,535-byte comment
// behind the end record, and for the zip64 locator in front of it.
const int64_t kEndSearchLimit = 65579;
const int64_t kLocatorSearchLimit = 102400;

const uint32_t kInitialDirectoryBytes = 142848;
const uint32_t kInitialOffsetEntries = 2;
// The packed DOS value of 1 January 1980, 12:00, for times without a DOS form.
const uint32_t kFallbackDosTime = (0u << 9 | 1u << 5 | 1u) << 16 | 12u << 11;

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One search as the byte-by-byte walk sees it: windows `step` bytes apart
// from the end, the first holding `firstCount` positions and starting
// `firstOffset` bytes before the end, later ones `laterCount`; window k is
// examined while step * k stays within `limit`.
struct DirectPlan {
    const uint8_t *signature;
    int64_t step;
    int64_t firstCount;
    int64_t laterCount;
    int64_t limit;
};

const DirectPlan kDirectEnd = {kEndSignature, 18, 15, 18, kEndSearchLimit};
const DirectPlan kDirectLocator = {kLocatorSignature, 16, 15, 18, kLocatorSearchLimit};

bool SignatureAt(const uint8_t *tail, int64_t tailStart, int64_t fileSize, int64_t p, const uint8_t *sig) {
    if (p < tailStart || p + 4 > fileSize) return false;
    return memcmp(tail + (p - tailStart), sig, 4) == 0;
}

int64_t WindowStart(const DirectPlan &plan, int64_t fileSize, int64_t k) {
    int64_t start = fileSize - plan.step * k;
    return start < 0 ? 0 : start;
}

int64_t DirectLowest(const DirectPlan &plan, int64_t fileSize) {
    if (fileSize < 18) return fileSize;
    int64_t lowest = fileSize;
    for (int64_t k = 1; plan.step * k <= plan.limit; ++k) {
        lowest = WindowStart(plan, fileSize, k);
        if (lowest == 0) break;
    }
    return lowest;
}

// Walks the windows over the bytes [tailStart, fileSize). A match is only
// certain when its whole window lies in the tail; *windowStart tells.
int64_t DirectScan(const DirectPlan &plan, const uint8_t *tail, int64_t tailStart, int64_t fileSize,
                   int64_t *windowStart) {
    *windowStart = 0;
    if (fileSize < 18) return kEndNotFound;
    for (int64_t k = 1; plan.step * k <= plan.limit; ++k) {
        int64_t start = WindowStart(plan, fileSize, k);
        int64_t count = k == 1 ? plan.firstCount : plan.laterCount;
        for (int64_t p = start; p < start + count; ++p) {
            if (SignatureAt(tail, tailStart, fileSize, p, plan.signature)) {
                *windowStart = start;
                return p;
            }
        }
        if (start == 0) break;
    }
    return kEndNotFound;
}

enum class BufferedKind { End, Locator };

int64_t BufferedScan(BufferedKind kind, const uint8_t *buf, uint32_t length, int64_t fileSize) {
    const int64_t step = kind == BufferedKind::End ? 18 : 16;
    const int64_t firstCount = kind == BufferedKind::End ? 15 : 13;
    const int64_t laterCount = kind == BufferedKind::End ? 18 : 16;
    const uint8_t *sig = kind == BufferedKind::End ? kEndSignature : kLocatorSignature;
    const int64_t len = length;
    if (len < 18) return kEndNotLastVolume;
    for (int64_t k = 1;; ++k) {
        int64_t start = len - step * k;
        // A file that is only an end record would otherwise never be examined.
        if (kind == BufferedKind::End && k == 1 && fileSize == 22) start = 0;
        if (start < 0) return kEndNotLastVolume;
        int64_t count = k == 1 ? firstCount : laterCount;
        for (int64_t p = start; p < start + count && p + 4 <= len; ++p) {
            const uint8_t *b = buf + p;
            if (memcmp(b, sig, 4) == 0) return fileSize - len + p;
            // A central or local header signature (or their crossed forms):
            // this file holds items or directory, not the end.
            if (kind == BufferedKind::End && b[0] == 0x50 && b[1] == 0x4B && (b[2] == 1 || b[2] == 3) &&
                (b[3] == 2 || b[3] == 4)) {
                return kEndNotLastVolume;
            }
        }
        if (start == 0) return kEndNotFound;
    }
}

EngineState *State() { return CurrentState(); }

// Reads up to n bytes at an absolute offset; the number that arrived.
uint32_t ReadAt(OsFile f, int64_t offset, void *buffer, uint32_t n) {
    int64_t pos = -1;
    if (!OsSeekFile(f, offset, OsSeekFrom::Begin, &pos) || pos != offset) return 0;
    return ReadFully(f, buffer, n);
}

int64_t FileSizeOf(OsFile f) {
    int64_t size = 0;
    if (f == kInvalidFile || !OsFileSize(f, &size)) return -1;
    return size;
}

bool BufferedMode() {
    EngineState *st = State();
    return st->arc.splitParts || IsRemovableDrive(DriveOfPath(st->arc.volumePath));
}

// The direct search, reading the last few KiB first: most archives have short
// comments, and the whole tail is read only when that is not enough.
int64_t SearchDirect(const DirectPlan &plan, OsFile f, int64_t size) {
    if (size < 18) return kEndNotFound;
    const int64_t lowest = DirectLowest(plan, size);
    const uint32_t need = static_cast<uint32_t>(size - lowest);
    uint8_t *tail = static_cast<uint8_t *>(malloc(need ? need : 1));
    if (!tail) return kEndNoMemory;
    const uint32_t first = need < 4096 ? need : 4096;
    int64_t tailStart = size - first;
    int64_t result = kEndNotFound;
    if (ReadAt(f, tailStart, tail + (need - first), first) == first) {
        int64_t windowStart = 0;
        result = DirectScan(plan, tail + (need - first), tailStart, size, &windowStart);
        if (result >= 0 && windowStart < tailStart) result = kEndNotFound;
        if (result < 0 && first < need) {
            // Bytes that do not arrive never match, as single reads past the end would not.
            uint32_t got = ReadAt(f, lowest, tail, need - first);
            if (got < need - first) memset(tail + got, 0, need - first - got);
            result = DirectScan(plan, tail, lowest, size, &windowStart);
        }
    } else {
        // A failed read of the tail: fall back on whatever a full read brings.
        uint32_t got = ReadAt(f, lowest, tail, need);
        if (got == need) {
            int64_t windowStart = 0;
            result = DirectScan(plan, tail, lowest, size, &windowStart);
        }
    }
    free(tail);
    return result;
}

FileIdentity IdentityOf(const char *path) {
    FileIdentity id = {0, 0};
    uint32_t size = 0, dos = 0;
    bool valid = false;
    // Tried twice: a file that is being replaced may be missing for a moment.
    if (OsFindFileIdentity(path, &size, &dos, &valid) || OsFindFileIdentity(path, &size, &dos, &valid)) {
        id.size = size;
        id.dosTime = valid ? dos : kFallbackDosTime;
    }
    return id;
}

bool SameIdentity(const FileIdentity &a, const FileIdentity &b) { return a.size == b.size && a.dosTime == b.dosTime; }

void FreeDirectoryMemory() {
    ArchiveState &a = State()->arc;
    free(a.directoryBlock);
    free(a.offsetTable);
    a.directoryBlock = nullptr;
    a.offsetTable = nullptr;
    a.directoryCapacity = 0;
    a.directoryUsed = 0;
    a.offsetCapacity = 0;
    a.directoryLoaded = 0;
}

// Sized from the end records when they are believable: a directory cannot be
// larger than the file, nor hold more entries than fit in it. The block then
// holds the directory without growing.
bool AllocateDirectory() {
    ArchiveState &a = State()->arc;
    const uint64_t fileBytes = a.archiveSize > 0 ? static_cast<uint64_t>(a.archiveSize) : 0;
    const uint64_t limit = 64u << 20;
    uint64_t bytes = a.endSummary.wide.directorySize;
    if (bytes > fileBytes) bytes = fileBytes;
    if (bytes > limit) bytes = limit;
    if (bytes < kInitialDirectoryBytes) bytes = kInitialDirectoryBytes;
    uint64_t entries = a.endSummary.wide.totalEntries;
    if (entries > fileBytes / sizeof(CentralHeader)) entries = fileBytes / sizeof(CentralHeader);
    if (entries > limit / sizeof(uint32_t)) entries = limit / sizeof(uint32_t);
    entries += 1;
    if (entries < kInitialOffsetEntries) entries = kInitialOffsetEntries;

    a.directoryBlock = static_cast<uint8_t *>(malloc(static_cast<size_t>(bytes)));
    a.offsetTable = static_cast<uint32_t *>(calloc(static_cast<size_t>(entries), sizeof(uint32_t)));
    if (!a.directoryBlock || !a.offsetTable) {
        FreeDirectoryMemory();
        return false;
    }
    a.directoryCapacity = static_cast<uint32_t>(bytes);
    a.offsetCapacity = static_cast<uint32_t>(entries);
    a.directoryUsed = 0;
    return true;
}

// Growth by half again, at least to what is needed: a directory of many small
// entries must not be copied once per entry. Never beyond `limit`, the most
// the volumes read so far can hold.
bool GrowDirectory(uint32_t needed, uint64_t limit) {
    ArchiveState &a = State()->arc;
    uint64_t target = static_cast<uint64_t>(a.directoryCapacity) + a.directoryCapacity / 2;
    if (target > limit) target = limit;
    if (target < needed) target = needed;
    if (target > 0xFFFFFFFFu) target = needed;
    void *grown = realloc(a.directoryBlock, static_cast<size_t>(target));
    if (!grown) return false;
    a.directoryBlock = static_cast<uint8_t *>(grown);
    a.directoryCapacity = static_cast<uint32_t>(target);
    return true;
}

bool StoreOffset(uint64_t index, uint32_t value) {
    ArchiveState &a = State()->arc;
    if (index >= 0x3FFFFFFFu) return false;
    if (index >= a.offsetCapacity) {
        uint64_t target = static_cast<uint64_t>(a.offsetCapacity) * 2;
        if (target < index + 256) target = index + 256;
        void *grown = realloc(a.offsetTable, static_cast<size_t>(target) * sizeof(uint32_t));
        if (!grown) return false;
        a.offsetTable = static_cast<uint32_t *>(grown);
        memset(a.offsetTable + a.offsetCapacity, 0, static_cast<size_t>(target - a.offsetCapacity) * sizeof(uint32_t));
        a.offsetCapacity = static_cast<uint32_t>(target);
    }
    a.offsetTable[index] = value;
    return true;
}

// Sequential reads of the directory through one buffer, so that a directory
// of many entries does not cost two system calls per entry.
class DirectoryReader {
public:
    explicit DirectoryReader(OsFile f) : file_(f) {}
    ~DirectoryReader() { free(buffer_); }
    DirectoryReader(const DirectoryReader &) = delete;
    DirectoryReader &operator=(const DirectoryReader &) = delete;

    // Bytes delivered into out (fewer at the end of the file or on an error).
    uint32_t Read(void *out, uint32_t n) {
        uint8_t *dst = static_cast<uint8_t *>(out);
        uint32_t done = 0;
        while (done < n) {
            if (next_ == end_ && !Refill()) break;
            uint32_t take = end_ - next_;
            if (take > n - done) take = n - done;
            memcpy(dst + done, buffer_ + next_, take);
            next_ += take;
            done += take;
        }
        return done;
    }

private:
    static const uint32_t kChunk = 65536;

    bool Refill() {
        if (failed_) return false;
        if (!buffer_) {
            buffer_ = static_cast<uint8_t *>(malloc(kChunk));
            if (!buffer_) return failed_ = true, false;
        }
        uint32_t got = 0;
        if (!OsReadFile(file_, buffer_, kChunk, &got) || got == 0) return failed_ = true, false;
        next_ = 0;
        end_ = got;
        return true;
    }

    OsFile file_;
    uint8_t *buffer_ = nullptr;
    uint32_t next_ = 0;
    uint32_t end_ = 0;
    bool failed_ = false;
};

void SetUndeterminedSummary() {
    EndSummary &s = State()->arc.endSummary;
    s.narrow = EndRecord16{0xFFFF, 0, 0, 0xFFFF, 0, 0, 0};
    s.wide = EndRecord64{};
    s.wide.thisDisk = -1;
    s.wide.totalEntries = 0x7FFFFFFFFFFFFFFFull;
}

void WidenNarrowView() {
    EndSummary &s = State()->arc.endSummary;
    s.wide.recordSize = 44;
    s.wide.versionMadeBy = 20;
    s.wide.versionNeeded = 20;
    s.wide.thisDisk = static_cast<int16_t>(s.narrow.thisDisk);
    s.wide.directoryDisk = s.narrow.directoryDisk;
    s.wide.entriesOnDisk = s.narrow.entriesOnDisk;
    s.wide.totalEntries = s.narrow.totalEntries;
    s.wide.directorySize = s.narrow.directorySize;
    s.wide.directoryOffset = s.narrow.directoryOffset;
}

uint16_t Narrow16(uint64_t v) { return v >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }

void NarrowWideView() {
    EndSummary &s = State()->arc.endSummary;
    s.narrow.thisDisk = Narrow16(static_cast<uint32_t>(s.wide.thisDisk));
    s.narrow.directoryDisk = Narrow16(static_cast<uint32_t>(s.wide.directoryDisk));
    s.narrow.entriesOnDisk = Narrow16(s.wide.entriesOnDisk);
    s.narrow.totalEntries = Narrow16(s.wide.totalEntries);
    s.narrow.directorySize =
        (s.wide.directorySize >> 32) ? 0xFFFFFFFFu : static_cast<uint32_t>(s.wide.directorySize);
    uint32_t low = static_cast<uint32_t>(s.wide.directoryOffset);
    s.narrow.directoryOffset = ((s.wide.directoryOffset >> 32) || low == 0xFFFFFFFFu) ? 0xFFFFFFFFu : low;
}

// Reads the zip64 end record at z into the wide view. False on any failure.
bool ReadZip64EndRecord(uint64_t z) {
    ArchiveState &a = State()->arc;
    a.endSummary.wide = EndRecord64{};
    uint8_t head[12];
    if (z > static_cast<uint64_t>(INT64_MAX)) return false;
    if (ReadAt(a.archiveHandle, static_cast<int64_t>(z), head, sizeof head) != sizeof head) return false;
    if (memcmp(head, kZip64EndSignature, 4) != 0) return false;
    uint64_t size;
    memcpy(&size, head + 4, 8);
    a.endSummary.wide.recordSize = size;
    // A record with extensible data (more than the 44 fixed bytes) is refused.
    if (size < 1 || size > 44) return false;
    uint8_t *into = reinterpret_cast<uint8_t *>(&a.endSummary.wide) + 8;
    return ReadFully(a.archiveHandle, into, static_cast<uint32_t>(size)) == size;
}

void DropCache() {
    ArchiveState &a = State()->arc;
    a.endRecordsRead = 0;
    FreeDirectoryMemory();
    a.entryIndex = 0;
    a.directoryLoaded = 0;
    a.loadedFromName[0] = '\0';
    a.loadedIdentity = FileIdentity{0, 0};
    a.splitPartsDetected = 0;
}

void MarkLoaded() {
    ArchiveState &a = State()->arc;
    a.directoryLoaded = 1;
    a.entryIndex = 0;
    CopyText(a.loadedFromName, a.volumePath, sizeof a.loadedFromName);
    a.loadedIdentity = IdentityOf(a.volumePath);
}

uint32_t LoadedEntries() {
    ArchiveState &a = State()->arc;
    return a.offsetTable && a.directoryBlock ? a.entryCount : 0;
}

// The files whose directories a load has read, by identity: a request
// answered with one of them again (a set whose parts fall back on one name, a
// host naming the same file twice) reads nothing.
class VolumesRead {
public:
    VolumesRead() = default;
    ~VolumesRead() { free(ids_); }
    VolumesRead(const VolumesRead &) = delete;
    VolumesRead &operator=(const VolumesRead &) = delete;

    bool Contains(const OsFileId &id) const {
        for (uint32_t i = 0; i < count_; ++i) {
            if (ids_[i] == id) return true;
        }
        return false;
    }
    bool Add(const OsFileId &id) {
        if (count_ == capacity_) {
            uint32_t grown = capacity_ ? capacity_ * 2 : 16;
            void *more = realloc(ids_, grown * sizeof *ids_);
            if (!more) return false;
            ids_ = static_cast<OsFileId *>(more);
            capacity_ = grown;
        }
        ids_[count_++] = id;
        return true;
    }
    void RemoveLast() {
        if (count_) --count_;
    }

private:
    OsFileId *ids_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

// Loads a directory that starts on another volume than the end record, or
// whose volumes are not known (a = -1), volume after volume. Each file is read
// once, and never a volume beyond the last one the end record names.
int32_t LoadSpannedDirectory(int32_t lastDisk, int32_t directoryDisk) {
    ArchiveState &a = State()->arc;
    a.entryIndex = 0;
    uint32_t sum = 0;
    bool first = true;
    int32_t volume = directoryDisk;
    int failures = 0;
    VolumesRead seen;
    for (;;) {
        if (failures >= kMaxVolumeAttempts || volume >= kMaxVolumes || volume < 0) return UZ_ERR_USER_CANCEL;
        if (lastDisk >= 0 && volume > lastDisk) {
            // Every volume up to the last has been read and the entries the
            // end record counts are not there.
            DisplayMessage(UZ_MSG_READ_ERROR, 0, 0, 0, "");
            return UZ_ERR_STRUCTURE;
        }
        CloseArchiveFile();
        if (!(lastDisk == -1 && volume == 0)) {
            if (!RequestVolume(volume + 1, VolumeCount(lastDisk))) return UZ_ERR_USER_CANCEL;
        }
        // A volume that failed is asked for again: another disk may be
        // inserted. A part of a split set is found by its name, the same way
        // at every request, so it would only fail again, and without a host
        // to answer, every failure would be one more box on the user's screen.
        auto askAgain = [&](int32_t message) {
            DisplayMessage(message, 0, 0, 0, "");
            ++failures;
            return !a.splitParts;
        };
        if (OpenArchiveFile() == -1) {
            if (askAgain(UZ_MSG_OPEN_ERROR)) continue;
            return UZ_ERR_OPEN;
        }
        OsFileId id;
        if (!OsGetFileId(a.archiveHandle, &id) || seen.Contains(id) || !seen.Add(id)) {
            // Already read: it has no entries to give this volume.
            if (askAgain(UZ_MSG_READ_ERROR)) continue;
            return UZ_ERR_STRUCTURE;
        }
        a.currentDisk = volume;
        // A volume that fails halfway is read again from its start: what it
        // gave so far must not be counted twice.
        const uint64_t indexBefore = a.entryIndex;
        const uint32_t usedBefore = a.directoryUsed;
        const uint32_t countBefore = a.entryCount;
        int32_t c = ReadVolumeDirectory(first);
        if (c <= 0) {
            seen.RemoveLast();
            if (!first) {
                a.entryIndex = indexBefore;
                a.directoryUsed = usedBefore;
                a.entryCount = countBefore;
            }
            if (askAgain(UZ_MSG_READ_ERROR)) continue;
            return UZ_ERR_STRUCTURE;
        }
        failures = 0;
        sum += static_cast<uint32_t>(c);
        first = false;
        if (sum < TotalEntries()) {
            ++volume;
            continue;
        }
        if (lastDisk == -1) a.endSummary.wide.totalEntries = sum;
        MarkLoaded();
        return UZ_OK;
    }
}

}  // namespace

// ---- archive and handles ---------------------------------------------------------

uint32_t ReadFully(OsFile f, void *buffer, uint32_t n) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t total = 0;
    while (total < n) {
        uint32_t got = 0;
        if (!OsReadFile(f, out + total, n - total, &got) || got == 0) break;
        total += got;
    }
    return total;
}

int32_t OpenArchiveFile() {
    EngineState *st = State();
    if (!st) return -1;
    CloseArchiveFile();
    for (int attempt = 0; attempt < 5 && st->arc.archiveHandle == kInvalidFile; ++attempt) {
        st->arc.archiveHandle = OsOpenFile(st->arc.volumePath, OsOpen::ReadShared);
    }
    if (st->arc.archiveHandle == kInvalidFile) return -1;
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(st->arc.archiveHandle));
}

void CloseArchiveFile() {
    EngineState *st = State();
    if (!st || st->arc.archiveHandle == kInvalidFile) return;
    OsCloseFile(st->arc.archiveHandle);
    st->arc.archiveHandle = kInvalidFile;
}

int32_t OpenItemData(const char *path) {
    EngineState *st = State();
    if (!st) return UZ_ERR_NOT_FOUND;
    if (st->arc.itemDataHandle != kInvalidFile) {
        OsCloseFile(st->arc.itemDataHandle);
        st->arc.itemDataHandle = kInvalidFile;
    }
    for (int attempt = 0; attempt < 5 && st->arc.itemDataHandle == kInvalidFile; ++attempt) {
        st->arc.itemDataHandle = OsOpenFile(path, OsOpen::ReadShared);
    }
    return st->arc.itemDataHandle == kInvalidFile ? UZ_ERR_NOT_FOUND : UZ_OK;
}

int32_t CloseItemData() {
    EngineState *st = State();
    if (!st || st->arc.itemDataHandle == kInvalidFile) return UZ_OK;
    if (!OsCloseFile(st->arc.itemDataHandle)) return UZ_ERR_NOT_FOUND;
    st->arc.itemDataHandle = kInvalidFile;
    return UZ_OK;
}

int32_t QueryArchiveSize() {
    EngineState *st = State();
    st->arc.archiveSize = 0;
    if (st->cmd.callbackInput) return UZ_OK;
    OsFile f = OsOpenFile(st->arc.volumePath, OsOpen::ReadShared);
    if (f != kInvalidFile) {
        int64_t size = 0;
        if (OsFileSize(f, &size)) st->arc.archiveSize = size;
        OsCloseFile(f);
        st->arc.volumeIdentity = IdentityOf(st->arc.volumePath);
    }
    return st->arc.archiveSize == 0 ? UZ_ERR_NOT_FOUND : UZ_OK;
}

void ReleaseItemBuffers() {
    EngineState *st = State();
    if (!st) return;
    free(st->pipe.inputBuffer);
    free(st->pipe.outputBuffer);
    st->pipe.inputBuffer = nullptr;
    st->pipe.outputBuffer = nullptr;
}

int32_t PrepareArchive(const char *path) {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    if (!st->ext.batchActive) {
        st->pipe.outputStatus = 0;
        st->pipe.outputCount = 0;
        st->pipe.inputLeft = 0;
        st->ui.statusText[0] = '\0';
        char name[kPathCapacity];
        CopyText(name, path ? path : "", sizeof name);
        CopyText(a.volumePath, name, sizeof a.volumePath);
        if (QueryArchiveSize() != UZ_OK) return UZ_ERR_NOT_FOUND;
        // Across volumes the identity of one file says nothing about the set.
        if (st->cmd.callbackInput || a.multiVolume) a.loadedIdentity = a.volumeIdentity;
        if (!SameTextNoCase(a.loadedFromName, a.volumePath) || !SameIdentity(a.loadedIdentity, a.volumeIdentity)) {
            DropCache();
        }
    }
    a.splitParts = st->cmd.options.splitParts || a.splitPartsDetected;
    // A split archive's own name is its last part, whichever part an earlier
    // command on the cached records ended on. (A disk set names every disk
    // alike: the disk an earlier command left in the drive is still the
    // current one.)
    if (!st->ext.batchActive && a.endRecordsRead && a.multiVolume && a.splitParts) {
        a.currentDisk = a.endSummary.wide.thisDisk;
    }

    ReleaseItemBuffers();
    st->pipe.inputBuffer = static_cast<uint8_t *>(malloc(st->pipe.inputSize + 4));
    st->pipe.outputBuffer = static_cast<uint8_t *>(malloc(st->pipe.outputSize + 1));
    if (!st->pipe.inputBuffer || !st->pipe.outputBuffer) {
        ReleaseItemBuffers();
        return UZ_ERR_MEMORY;
    }
    return UZ_OK;
}

int32_t FreeDirectory() {
    EngineState *st = State();
    if (!st) return 1;
    FreeDirectoryMemory();
    st->arc.entryCount = 0;
    // The item buffers go with the rest of the archive state when the thread's
    // state is released.
    ReleaseItemBuffers();
    return 1;
}

bool EndDiskUndetermined() {
    EngineState *st = State();
    return st && st->arc.endSummary.wide.thisDisk == -1;
}

// ---- end records -----------------------------------------------------------------

int64_t FindEndRecord(bool allowDirectoryOnly) {
    EngineState *st = State();
    OsFile f = st->arc.archiveHandle;
    int64_t size = FileSizeOf(f);
    if (size < 0) return kEndNotFound;
    if (!BufferedMode()) return SearchDirect(kDirectEnd, f, size);

    uint32_t length = static_cast<uint32_t>(size < kEndSearchLimit ? size : kEndSearchLimit);
    uint8_t *buf = static_cast<uint8_t *>(malloc(length ? length : 1));
    if (!buf) return kEndNoMemory;
    int64_t result = kEndNotFound;
    if (ReadAt(f, size - length, buf, length) == length) result = BufferedScan(BufferedKind::End, buf, length, size);
    free(buf);
    if (result == kEndNotLastVolume && allowDirectoryOnly) {
        uint8_t head[4];
        if (ReadAt(f, 0, head, 4) == 4 && Le16(head) == 0x4B50 && head[2] == 1 && head[3] == 2) {
            result = kEndDirectoryOnly;
        }
    }
    return result;
}

bool FindZip64Locator(uint64_t *offset) {
    EngineState *st = State();
    OsFile f = st->arc.archiveHandle;
    int64_t size = FileSizeOf(f);
    if (size < 0) return false;
    int64_t at;
    if (!BufferedMode()) {
        at = SearchDirect(kDirectLocator, f, size);
    } else {
        uint32_t length = static_cast<uint32_t>(size < kLocatorSearchLimit ? size : kLocatorSearchLimit);
        uint8_t *buf = static_cast<uint8_t *>(malloc(length ? length : 1));
        if (!buf) return false;
        at = kEndNotFound;
        if (ReadAt(f, size - length, buf, length) == length) {
            at = BufferedScan(BufferedKind::Locator, buf, length, size);
        }
        free(buf);
    }
    if (at < 0) return false;
    uint8_t body[16];
    if (ReadAt(f, at + 4, body, sizeof body) != sizeof body) return false;
    EndSummary &s = st->arc.endSummary;
    memcpy(&s.zip64EndDisk, body, 4);
    memcpy(offset, body + 4, 8);
    memcpy(&s.totalDisks, body + 12, 4);
    return true;
}

int32_t ReadEndRecords(bool allowDirectoryOnly) {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    if (a.endRecordsRead) return UZ_OK;
    // A walk that reached here without the command's own open (a cached walk
    // that found the cache gone) opens the archive itself.
    if (a.archiveHandle == kInvalidFile) OpenArchiveFile();

    EndSummary &s = a.endSummary;
    s.endRecordOffset = -1;
    a.splitPartsDetected = 0;
    a.splitParts = st->cmd.options.splitParts;
    a.multiVolume = 0;
    a.currentDisk = 0;
    int64_t r = FindEndRecord(allowDirectoryOnly);
    if (r == kEndDirectoryOnly) {
        CopyText(a.recordsName, a.partBaseName, sizeof a.recordsName);
        SetUndeterminedSummary();
        a.endRecordsRead = 1;
        a.multiVolume = 1;
        a.currentDisk = 0;
        return NextDirectoryEntry();
    }
    if (r == kEndNoMemory) return UZ_ERR_MEMORY2;
    if (r == kEndNotFound) return UZ_ERR_STRUCTURE;
    for (int attempts = 0; r == kEndNotLastVolume; ++attempts) {
        CloseArchiveFile();
        if (attempts >= kMaxVolumeAttempts || !RequestVolume(0, -1)) return UZ_ERR_USER_CANCEL;
        r = kEndNotLastVolume;
        if (QueryArchiveSize() == UZ_OK && OpenArchiveFile() != -1) r = FindEndRecord(false);
    }
    if (r == kEndNotFound) return UZ_ERR_STRUCTURE;
    if (r < 0) return UZ_ERR_MEMORY2;

    CopyText(a.recordsName, a.partBaseName, sizeof a.recordsName);
    s.endRecordOffset = r;
    if (ReadAt(a.archiveHandle, r + 4, &s.narrow, sizeof s.narrow) != sizeof s.narrow) {
        s.endRecordOffset = -1;
        return UZ_ERR_STRUCTURE;
    }

    int32_t result = UZ_OK;
    const EndRecord16 &n = s.narrow;
    bool needsZip64 = n.thisDisk == 0xFFFF || n.directoryDisk == 0xFFFF || n.entriesOnDisk == 0xFFFF ||
                      n.totalEntries == 0xFFFF || n.directorySize == 0xFFFFFFFFu || n.directoryOffset == 0xFFFFFFFFu;
    if (!needsZip64) {
        WidenNarrowView();
    } else {
        uint64_t z = 0;
        if (!FindZip64Locator(&z)) {
            WidenNarrowView();
        } else {
            // An offset no seek reaches (2^63 or more) is a locator all the
            // same: its record cannot be read.
            s.endRecordOffset = static_cast<int64_t>(z);
            if (ReadZip64EndRecord(z)) {
                NarrowWideView();
            } else {
                s.endRecordOffset = -1;
                result = UZ_ERR_STRUCTURE;
            }
        }
    }

    a.endRecordsRead = 1;
    if (s.wide.thisDisk != 0) {
        a.multiVolume = 1;
        // A set on a fixed or network drive can only be a set of part files.
        if (!IsRemovableDrive(DriveOfPath(a.volumePath))) {
            a.splitParts = 1;
            a.splitPartsDetected = 1;
        }
    } else {
        a.multiVolume = 0;
        if (s.wide.directoryDisk != 0 && s.wide.entriesOnDisk == s.wide.totalEntries) {
            s.wide.thisDisk = 0;
            s.wide.directoryDisk = 0;
            s.narrow.thisDisk = 0;
            s.narrow.directoryDisk = 0;
        }
    }
    a.currentDisk = s.wide.thisDisk;
    return result;
}

// ---- directory -------------------------------------------------------------------

uint32_t TotalEntries() {
    EngineState *st = State();
    return static_cast<uint32_t>(st->arc.endSummary.wide.totalEntries);
}

int32_t ReadVolumeDirectory(bool first) {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    int32_t count = 0;
    if (first) {
        int64_t pos = -1;
        uint64_t offset = a.endSummary.wide.directoryOffset;
        bool seekOk = offset <= static_cast<uint64_t>(INT64_MAX) &&
                      OsSeekFile(a.archiveHandle, static_cast<int64_t>(offset), OsSeekFrom::Begin, &pos) &&
                      pos == static_cast<int64_t>(offset);
        FreeDirectoryMemory();
        a.entryCount = 0;
        if (!AllocateDirectory()) return 0;
        a.directoryLoaded = 0;
        a.loadedFromName[0] = '\0';
        a.loadedIdentity = FileIdentity{0, 0};
        a.entryIndex = 0;
        if (!seekOk) return 0;
    } else {
        int64_t pos = -1;
        if (!OsSeekFile(a.archiveHandle, 0, OsSeekFrom::Begin, &pos) || pos != 0) return 0;
        if (!a.directoryBlock || !a.offsetTable) return -1;
    }

    // A volume adds at most its own bytes to the directory, whatever its
    // records claim.
    const int64_t volumeBytes = FileSizeOf(a.archiveHandle);
    if (volumeBytes < 0) return -1;
    const uint64_t limit = a.directoryUsed + static_cast<uint64_t>(volumeBytes);
    DirectoryReader reader(a.archiveHandle);
    while (a.entryIndex < a.endSummary.wide.totalEntries) {
        CentralHeader h;
        if (reader.Read(&h, sizeof h) != sizeof h) return count;
        if (h.signature == kCentralSignature) {
            uint32_t rest = static_cast<uint32_t>(h.nameLength) + h.extraLength + h.commentLength;
            uint64_t used = static_cast<uint64_t>(a.directoryUsed) + sizeof h + rest;
            if (used > 0xFFFFFFF0u || used > limit) return -1;
            if (used > a.directoryCapacity && !GrowDirectory(static_cast<uint32_t>(used), limit)) return -1;
            uint8_t *entry = a.directoryBlock + a.directoryUsed;
            memcpy(entry, &h, sizeof h);
            if (reader.Read(entry + sizeof h, rest) != rest) return -1;
            if (!StoreOffset(a.entryIndex + 1, static_cast<uint32_t>(used))) return -1;
            a.directoryUsed = static_cast<uint32_t>(used);
            ++count;
            ++a.entryIndex;
            a.entryCount = static_cast<uint32_t>(a.entryIndex);
        } else if (h.signature == kLocalSignature && a.endSummary.wide.totalEntries >= 0x100000000ull) {
            // A directory-only volume ends where the items of the next begin.
            a.endSummary.wide.totalEntries = 0;
            return count;
        } else {
            return count;
        }
    }
    return count;
}

int32_t NextDirectoryEntry() {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    if (!a.directoryLoaded) {
        int32_t lastDisk = a.endSummary.wide.thisDisk;
        int32_t directoryDisk = a.endSummary.wide.directoryDisk;
        if (lastDisk == directoryDisk) {
            a.entryIndex = 0;
            int32_t c = ReadVolumeDirectory(true);
            if (c < 0 || static_cast<uint32_t>(c) != TotalEntries()) {
                DisplayMessage(UZ_MSG_READ_ERROR, 0, 0, 0, "");
                return UZ_ERR_STRUCTURE;
            }
            MarkLoaded();
        } else {
            int32_t r = LoadSpannedDirectory(lastDisk, directoryDisk);
            if (r != UZ_OK) return r;
        }
    }
    if (a.entryIndex >= TotalEntries()) return UZ_ERR_EOF;
    if (!FetchEntry(static_cast<uint32_t>(a.entryIndex))) return UZ_ERR_STRUCTURE;
    ++a.entryIndex;
    return UZ_OK;
}

bool FetchEntry(uint32_t i) {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    if (i >= LoadedEntries()) return false;
    const uint8_t *entry = a.directoryBlock + a.offsetTable[i];
    memcpy(&a.currentHeader, entry, sizeof a.currentHeader);
    a.currentExtension = Zip64Extension{};
    const CentralHeader &h = a.currentHeader;
    const uint8_t *extra = entry + sizeof h + h.nameLength;

    int found = 0;
    if (h.extraLength > 4) found = scan::FindZip64Block(extra, h.extraLength, &a.currentExtension);
    if (found >= 0) {
        // Host system 2 keeps attributes that mean nothing here.
        if ((h.versionMadeBy >> 8) == 2) a.currentHeader.externalAttributes = 0;
        if (found == 0) {
            a.currentExtension.tag = 1;
            a.currentExtension.size = 28;
            a.currentExtension.uncompressedSize = h.uncompressedSize;
            a.currentExtension.compressedSize = h.compressedSize;
            a.currentExtension.localHeaderOffset = h.localHeaderOffset;
            a.currentExtension.diskStart = h.diskStart;
        }
    }

    if (h.nameLength >= 260) return false;
    memcpy(a.entryName, entry + sizeof h, h.nameLength);
    a.entryName[h.nameLength] = '\0';
    ConvertStoredName(a.entryName, sizeof a.entryName, h.flags);
    return true;
}

void ConvertStoredName(char *name, size_t capacity, uint16_t flags) {
    EngineState *st = State();
    if (st->cmd.options.noOemConversion) return;
    if (flags & 0x0800) {
        OsUtf8ToAnsi(name, capacity);
    } else {
        OsOemToAnsi(name, capacity);
    }
}

// ---- current entry ---------------------------------------------------------------

void Zip64Sizes(const CentralHeader &h, const Zip64Extension &x, uint64_t *uncompressed, uint64_t *compressed) {
    const uint64_t values[2] = {x.uncompressedSize, x.compressedSize};
    int next = 0;
    *uncompressed = h.uncompressedSize == 0xFFFFFFFFu ? values[next++] : h.uncompressedSize;
    *compressed = h.compressedSize == 0xFFFFFFFFu ? values[next++] : h.compressedSize;
}

uint64_t LocalHeaderOffset() {
    EngineState *st = State();
    const CentralHeader &h = st->arc.currentHeader;
    const Zip64Extension &x = st->arc.currentExtension;
    if (h.localHeaderOffset != 0xFFFFFFFFu) return h.localHeaderOffset;
    if (x.size == 8) return x.uncompressedSize;
    if (x.size == 16) return x.compressedSize;
    return x.localHeaderOffset;
}

void ReadLocalName(uint32_t n) {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    memset(a.entryName, 0, sizeof a.entryName);
    uint32_t want = n < sizeof a.entryName - 1 ? n : static_cast<uint32_t>(sizeof a.entryName - 1);
    if (ReadFully(a.archiveHandle, a.entryName, want) != want) return;
    if (n > want) {
        // A name longer than the buffer: what follows it must still be read
        // from where the extra field starts.
        int64_t ignored;
        OsSeekFile(a.archiveHandle, static_cast<int64_t>(n - want), OsSeekFrom::Current, &ignored);
    }
    if (a.currentHeader.externalAttributes & 0x08) {
        // A volume label: the name is the label, dots stand for blanks.
        for (char *p = a.entryName; *p; p = const_cast<char *>(OsCharNext(p))) {
            if (*p == '.') *p = ' ';
        }
        a.entryName[11] = '\0';
    }
    ConvertStoredName(a.entryName, sizeof a.entryName, a.currentHeader.flags);
}

bool ReadLocalExtra(uint32_t m) {
    EngineState *st = State();
    ArchiveState &a = st->arc;
    a.localExtension = Zip64Extension{};
    if (m <= 4) return true;
    uint8_t *buf = static_cast<uint8_t *>(malloc(m));
    if (!buf) return false;
    bool ok = ReadFully(a.archiveHandle, buf, m) == m && scan::FindZip64Block(buf, m, &a.localExtension) >= 0;
    free(buf);
    return ok;
}

// ---- pure helpers ----------------------------------------------------------------

namespace scan {

int64_t DirectEnd(const uint8_t *tail, int64_t tailStart, int64_t fileSize) {
    int64_t windowStart;
    return DirectScan(kDirectEnd, tail, tailStart, fileSize, &windowStart);
}

int64_t DirectEndLowest(int64_t fileSize) { return DirectLowest(kDirectEnd, fileSize); }

int64_t BufferedEnd(const uint8_t *buffer, uint32_t length, int64_t fileSize) {
    return BufferedScan(BufferedKind::End, buffer, length, fileSize);
}

int64_t DirectLocator(const uint8_t *tail, int64_t tailStart, int64_t fileSize) {
    int64_t windowStart;
    return DirectScan(kDirectLocator, tail, tailStart, fileSize, &windowStart);
}

int64_t DirectLocatorLowest(int64_t fileSize) { return DirectLowest(kDirectLocator, fileSize); }

int64_t BufferedLocator(const uint8_t *buffer, uint32_t length, int64_t fileSize) {
    return BufferedScan(BufferedKind::Locator, buffer, length, fileSize);
}

int FindZip64Block(const uint8_t *extra, uint32_t length, Zip64Extension *out) {
    *out = Zip64Extension{};
    for (uint32_t at = 0; length >= 4 && at <= length - 4;) {
        uint16_t tag = Le16(extra + at);
        uint16_t size = Le16(extra + at + 2);
        if (tag == 0x0001) {
            if (size + 4u > sizeof *out) return -1;
            // A block that claims more than the field holds keeps only what is there.
            uint32_t take = size + 4u;
            if (take > length - at) take = length - at;
            memcpy(out, extra + at, take);
            out->size = size;
            return 1;
        }
        at += 4u + size;
    }
    return 0;
}

}  // namespace scan

}  // namespace qmr

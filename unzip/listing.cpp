// The information commands: counting and describing items, selecting them by
// a file specification, the archive comment and access by item number.
#include "listing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "directory.h"
#include "engine.h"
#include "message_numbers.h"
#include "selection.h"
#include "volumes.h"

namespace qmr {

namespace {

const int kMaxCommentRequests = 8;

bool ExactlyOneRecord(const UNZIPCMDSTRUCT *r) { return (r->zInfo != nullptr) != (r->pZipInfoEx != nullptr); }

void FillRecord(UNZIPCMDSTRUCT *r, uint32_t itemIndex, bool longName) {
    EngineState *st = CurrentState();
    const CentralHeader &h = st->arc.currentHeader;
    const char *name = st->arc.entryName;
    uint32_t attributes = (h.externalAttributes & 0x7FFF) | ((h.flags & 1) ? 0x8000u : 0) | (longName ? 0x10000u : 0);
    uint16_t hasPath = FindChar(name, '/') ? 1 : 0;
    unsigned date = h.dosDate, time = h.dosTime;
    unsigned month = (date >> 5) & 15, day = date & 31, hour = time >> 11, minute = (time >> 5) & 63;
    unsigned second = (time & 31) * 2;

    if (r->zInfo) {
        ZIPINFO *z = static_cast<ZIPINFO *>(r->zInfo);
        z->itemIndex = static_cast<uint16_t>(itemIndex);
        z->uncompressedSize = h.uncompressedSize;
        z->compressedSize = h.compressedSize;
        z->method = h.method;
        z->flags = h.flags;
        z->hasPath = hasPath;
        z->crc = h.crc;
        snprintf(z->dateTime, sizeof z->dateTime, "%02u/%02u/%02u  %02u:%02u", month, day, (80 + (date >> 9)) % 100,
                 hour, minute);
        CopyText(z->fileName, name, sizeof z->fileName);
        z->attributes = attributes;
        z->seconds = second;
        z->reserved = 0;
        return;
    }
    ZIPINFOEX *e = r->pZipInfoEx;
    uint64_t uncompressed = 0, compressed = 0;
    Zip64Sizes(h, st->arc.currentExtension, &uncompressed, &compressed);
    e->itemIndex = itemIndex;
    e->uncompressedSizeLow = static_cast<uint32_t>(uncompressed);
    e->uncompressedSizeHigh = static_cast<uint32_t>(uncompressed >> 32);
    e->compressedSizeLow = static_cast<uint32_t>(compressed);
    e->compressedSizeHigh = static_cast<uint32_t>(compressed >> 32);
    e->attributes = attributes;
    e->crc = h.crc;
    e->method = h.method;
    e->flags = h.flags;
    e->hasPath = hasPath;
    snprintf(e->dateTime, sizeof e->dateTime, "%02u/%02u/%04u  %02u:%02u:%02u", month, day, 1980 + (date >> 9), hour,
             minute, second);
    CopyText(e->fileName, name, sizeof e->fileName);
    e->seconds = second;
    e->versionMadeBy = h.versionMadeBy;
    e->versionNeeded = h.versionNeeded;
    memset(e->reserved, 0, sizeof e->reserved);
}

// Function 1's steps without the cache release of the dispatch.
int32_t CountItemsSteps(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    st->list.itemsReturned = 0;
    int32_t result = PrepareArchive(st->cmd.archiveName);
    if (result != UZ_OK) {
        ReportErrorText(result, kDetailNoValidZip, r->quietFlag);
        r->returnCount = 0;
        return result;
    }
    result = ReadEndRecords(false);
    st->arc.entryIndex = 0;
    if (result != UZ_OK) {
        r->returnCount = 0;
        ReportErrorText(result, kDetailReadProblem, r->quietFlag);
    } else if (!st->cmd.options.shortNamesOnly) {
        r->returnCount = static_cast<int32_t>(TotalEntries());
    } else {
        r->returnCount = 0;
        int32_t next;
        while ((next = NextDirectoryEntry()) == UZ_OK) {
            if (!IsLongName(st->arc.entryName)) ++r->returnCount;
        }
        if (next != UZ_ERR_EOF) result = next;
    }
    ReleaseItemBuffers();
    st->arc.entryIndex = 0;
    return result;
}

// Whether the walk of function 2 has to start over with a count first.
bool WalkNeedsRestart() {
    EngineState *st = CurrentState();
    const ArchiveState &a = st->arc;
    if (strcmp(a.volumePath, st->cmd.archiveName) != 0) return true;
    // Mended: a walk that never counted this archive, or whose cached end
    // records belong to another archive, would hand out nothing or the other
    // archive's items.
    if (!a.endRecordsRead) return true;
    return !SameTextNoCase(a.recordsName, a.partBaseName);
}

int32_t DescribeNextSteps(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    if (!ExactlyOneRecord(r)) {
        ReportErrorText(UZ_ERR_SYNTAX, kDetailNoRecord, r->quietFlag);
        return UZ_ERR_SYNTAX;
    }
    if (WalkNeedsRestart()) {
        int32_t keep = r->returnCount;
        int32_t result = CountItemsSteps(r);
        int32_t count = r->returnCount;
        r->returnCount = keep;
        if (result != UZ_OK) {
            ReportErrorText(UZ_ERR_STRUCTURE, kDetailReadProblem, r->quietFlag);
            return UZ_ERR_STRUCTURE;
        }
        if (count == 0) {
            ReportErrorText(UZ_ERR_EOF, kDetailNoMoreItems, r->quietFlag);
            return UZ_ERR_EOF;
        }
    }
    int32_t result = NextDirectoryEntry();
    if (st->cmd.options.shortNamesOnly) {
        while (result == UZ_OK && IsLongName(st->arc.entryName)) result = NextDirectoryEntry();
    }
    if (result != UZ_OK) return result;
    bool longName = false;
    if (!st->cmd.options.shortNamesOnly) {
        longName = IsLongName(st->arc.entryName) != 0;
        if (longName && st->cmd.options.shortenNames) ShortenName(st->arc.entryName, st->arc.entryName);
    }
    FillRecord(r, static_cast<uint32_t>(st->list.itemsReturned), longName);
    st->list.itemsReturned += 1;
    return UZ_OK;
}

// ---- selection ---------------------------------------------------------------------

// The file specification split at blanks outside double quotes, upper-cased.
class SpecItems {
public:
    ~SpecItems() {
        free(text_);
        free(items_);
    }
    // 0, 47 for unbalanced quotes, 5 without memory.
    int32_t Parse(const char *spec) {
        size_t length = strlen(spec);
        text_ = static_cast<char *>(malloc(length + 15));
        capacity_ = 600;
        items_ = static_cast<char **>(calloc(capacity_, sizeof(char *)));
        if (!text_ || !items_) return UZ_ERR_MEMORY2;
        memcpy(text_, spec, length + 1);
        UpperText(text_);
        bool quoted = false;
        char *start = text_;
        for (char *p = text_; *p;) {
            char *next = const_cast<char *>(OsCharNext(p));
            if (*p == '"') {
                quoted = !quoted;
            } else if (*p == ' ' && !quoted) {
                *p = '\0';
                if (!Add(start)) return UZ_ERR_MEMORY2;
                start = next;
            }
            p = next;
        }
        if (quoted) return UZ_ERR_SYNTAX;
        return Add(start) ? UZ_OK : UZ_ERR_MEMORY2;
    }
    size_t Count() const { return count_; }
    const char *Item(size_t i) const { return items_[i]; }

private:
    bool Add(char *item) {
        if (count_ == capacity_) {
            size_t grown = capacity_ + 10;
            char **more = static_cast<char **>(realloc(items_, grown * sizeof(char *)));
            if (!more) return false;
            memset(more + capacity_, 0, 10 * sizeof(char *));
            items_ = more;
            capacity_ = grown;
        }
        items_[count_++] = item;
        return true;
    }

    char *text_ = nullptr;
    char **items_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

bool BeginsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The freshen and update test of one item, worked out on first use.
class DateTest {
public:
    DateTest(const UNZIPCMDSTRUCT *r, const char *fileName, const char *file) : r_(r), fileName_(fileName), file_(file) {}

    bool Passes() {
        if (!done_) {
            passes_ = Compute();
            done_ = true;
        }
        return passes_;
    }

private:
    bool Compute() {
        if (!r_->freshenFlag && !r_->updateFlag) return true;
        EngineState *st = CurrentState();
        char target[2 * kPathCapacity];
        snprintf(target, sizeof target, "%s%s", st->cmd.destinationPath, r_->noDirectoryNamesFlag ? file_ : fileName_);
        OsFile f = OsOpenFile(target, OsOpen::ReadShared);
        if (f == kInvalidFile) return !r_->freshenFlag;
        OsCloseFile(f);
        uint32_t onDisk = TargetDosTime(target);
        char text[13];
        if (r_->zInfo) {
            const ZIPINFO *z = static_cast<const ZIPINFO *>(r_->zInfo);
            char seconds[16];
            snprintf(seconds, sizeof seconds, "%02ld", static_cast<long>(z->seconds));
            const char *d = z->dateTime;
            const char digits[12] = {d[0], d[1], d[3], d[4], d[6], d[7], d[10], d[11], d[13], d[14], seconds[0], seconds[1]};
            memcpy(text, digits, 12);
        } else {
            const char *d = r_->pZipInfoEx->dateTime;
            const char digits[12] = {d[0], d[1], d[3], d[4], d[8], d[9], d[12], d[13], d[15], d[16], d[18], d[19]};
            memcpy(text, digits, 12);
        }
        text[12] = '\0';
        return onDisk < DosTimeFromText(text);
    }

    const UNZIPCMDSTRUCT *r_;
    const char *fileName_;
    const char *file_;
    bool done_ = false;
    bool passes_ = false;
};

// Whether one spec item selects the item NAME (upper case, backslashes) whose
// name without folders is FILE (empty for a directory item).
bool SpecSelects(const char *item, const char *name, const char *file, bool recurse, DateTest &date) {
    char s[kPathCapacity];
    CopyUnquoted(s, item);
    UpperText(s);
    if (!s[0]) return false;
    const bool directoryItem = file[0] == '\0';
    const char *lastInSpec = FindLastChar(s, '\\');
    if (!lastInSpec) {
        if (directoryItem) return strcmp(s, "*.*") == 0;
        return (recurse || !FindChar(name, '\\')) && MatchFileSpec(file, s, 0) == 0 && date.Passes();
    }

    char specFile[kPathCapacity];
    StripDirectory(specFile, s);
    UpperText(specFile);
    // The folder this file specification item names, up to and including its last backslash.
    size_t dirLength = static_cast<size_t>(lastInSpec - s) + 1;
    const char *lastInName = FindLastChar(name, '\\');
    const bool directlyInside = lastInName && static_cast<size_t>(lastInName - name) + 1 == dirLength;
    if (specFile[0]) {
        if (strncmp(name, s, dirLength) != 0) return false;
        if (directoryItem) return strlen(name) == dirLength || (recurse && strcmp(specFile, "*.*") == 0);
        return (recurse || directlyInside) && MatchFileSpec(file, specFile, 0) == 0 && date.Passes();
    }
    if (!BeginsWith(name, s)) return false;
    if (directoryItem) return strlen(name) == strlen(s) || recurse;
    // A folder of several levels selects the files lying directly in it, as a
    // spec item with a file part does; for one level this is the same as
    // asking for exactly one backslash.
    return date.Passes() && (recurse || directlyInside);
}

}  // namespace

int32_t CountItems(UNZIPCMDSTRUCT *record) { return CountItemsSteps(record); }

int32_t DescribeNextItem(UNZIPCMDSTRUCT *record) { return DescribeNextSteps(record); }

int32_t SelectNextItem(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    if (!r->lpszFilespec || !r->lpszFilespec[0]) {
        ReportErrorText(UZ_ERR_SYNTAX, kDetailNoNameOrSpec, r->quietFlag);
        return UZ_ERR_SYNTAX;
    }
    if (!ExactlyOneRecord(r)) {
        ReportErrorText(UZ_ERR_SYNTAX, kDetailNoRecord, r->quietFlag);
        return UZ_ERR_SYNTAX;
    }
    SpecItems spec;
    int32_t parsed = spec.Parse(r->lpszFilespec);
    if (parsed == UZ_ERR_SYNTAX) {
        ReportErrorText(UZ_ERR_SYNTAX, kDetailQuotesMismatched, r->quietFlag);
        return UZ_ERR_SYNTAX;
    }
    if (parsed != UZ_OK) return parsed;

    char name[kPathCapacity];
    char file[kPathCapacity];
    for (;;) {
        int32_t result = DescribeNextSteps(r);
        if (result != UZ_OK) return result;
        char *fileName = r->zInfo ? static_cast<ZIPINFO *>(r->zInfo)->fileName : r->pZipInfoEx->fileName;
        uint32_t attributes = r->zInfo ? static_cast<ZIPINFO *>(r->zInfo)->attributes : r->pZipInfoEx->attributes;
        for (char *p = fileName; *p; p = const_cast<char *>(OsCharNext(p))) {
            if (*p == '/') *p = '\\';
        }
        if (st->cmd.options.shortNamesOnly) {
            if (attributes & 0x10000) continue;
        } else if (st->cmd.options.shortenNames) {
            ShortenName(fileName, fileName);
        }
        CopyText(name, fileName, sizeof name);
        UpperText(name);
        StripDirectory(file, name);
        UpperText(file);

        if (file[0] == '\0' && r->noDirectoryItemsFlag) continue;
        if (st->arc.currentHeader.externalAttributes & 0x08) continue;
        DateTest date(r, fileName, file);
        for (size_t i = 0; i < spec.Count(); ++i) {
            if (SpecSelects(spec.Item(i), name, file, r->recurseFlag != 0, date)) return UZ_OK;
        }
    }
}

int32_t CountSelectedItems(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    if (!r->lpszFilespec) {
        ReportErrorText(UZ_ERR_NO_FILES, kDetailNoNameOrSpec, r->quietFlag);
        return UZ_ERR_NO_FILES;
    }
    if (!st->cmd.archiveName[0] || !r->lpszFilespec[0]) {
        ReportErrorText(UZ_ERR_NO_FILES, kDetailEmptyNameOrSpec, r->quietFlag);
        return UZ_ERR_SYNTAX;
    }
    int32_t result = CountItemsSteps(r);
    if (result != UZ_OK || r->returnCount == 0) return result;

    ZIPINFOEX *scratch = static_cast<ZIPINFOEX *>(calloc(1, sizeof(ZIPINFOEX)));
    if (!scratch) return UZ_ERR_MEMORY2;
    r->zInfo = nullptr;
    r->pZipInfoEx = scratch;
    int32_t counted = 0;
    int32_t selected;
    while ((selected = SelectNextItem(r)) == UZ_OK) ++counted;
    result = selected;
    if (selected != UZ_ERR_USER_CANCEL) {
        int32_t restart = CountItemsSteps(r);
        if (selected == UZ_ERR_EOF) result = restart;
    }
    r->returnCount = counted;
    r->pZipInfoEx = nullptr;
    free(scratch);
    return result;
}

// The end records for the comment commands; failures are reported and clear
// returnCount.
static int32_t EndRecordsForComment(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    int32_t result = PrepareArchive(st->cmd.archiveName);
    if (result != UZ_OK) {
        ReportErrorText(result, kDetailOpenProblem, r->quietFlag);
        r->returnCount = 0;
        return result;
    }
    ReleaseItemBuffers();
    result = ReadEndRecords(true);
    if (result != UZ_OK) {
        r->returnCount = 0;
        ReportErrorText(result, kDetailStructureProblem, r->quietFlag);
    }
    return result;
}

int32_t CommentLength(UNZIPCMDSTRUCT *r) {
    int32_t result = EndRecordsForComment(r);
    if (result != UZ_OK) return result;
    r->returnCount = CurrentState()->arc.endSummary.narrow.commentLength;
    return UZ_OK;
}

int32_t ReadComment(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    ArchiveState &a = st->arc;
    const int32_t capacity = r->returnCount;
    char *buffer = r->lpszReturnString;

    int32_t result = EndRecordsForComment(r);
    if (result != UZ_OK) return result;
    if (!buffer) {
        r->returnCount = 0;
        ReportErrorText(UZ_ERR_SYNTAX, kDetailNoRecord, r->quietFlag);
        return UZ_ERR_SYNTAX;
    }

    int64_t at = -1;
    if (!a.multiVolume) {
        at = FindEndRecord(true);
    } else {
        const int32_t lastDisk = a.endSummary.wide.thisDisk;
        for (int attempt = 0; at < 0; ++attempt) {
            CloseArchiveFile();
            if (a.currentDisk != lastDisk || lastDisk < 0) {
                if (attempt >= kMaxCommentRequests || !RequestVolume(0, -1)) break;
            } else if (attempt >= kMaxCommentRequests) {
                break;
            }
            if (QueryArchiveSize() == UZ_OK && OpenArchiveFile() != -1) at = FindEndRecord(true);
            a.currentDisk = at >= 0 ? lastDisk : -1;
        }
    }
    if (at < 0) {
        buffer[0] = '\0';
        r->returnCount = 0;
        return UZ_OK;
    }

    uint32_t length = a.endSummary.narrow.commentLength;
    uint32_t want = capacity > 0 ? (length < static_cast<uint32_t>(capacity) ? length : static_cast<uint32_t>(capacity)) : 0;
    uint32_t got = 0;
    int64_t pos = -1;
    if (want > 0 && OsSeekFile(a.archiveHandle, at + 22, OsSeekFrom::Begin, &pos) && pos == at + 22) {
        got = ReadFully(a.archiveHandle, buffer, want);
    }
    buffer[got] = '\0';
    r->returnCount = static_cast<int32_t>(got);
    return UZ_OK;
}

int32_t DescribeItemAt(UNZIPCMDSTRUCT *r) {
    EngineState *st = CurrentState();
    ArchiveState &a = st->arc;
    if (!ExactlyOneRecord(r)) return UZ_ERR_SYNTAX;
    int32_t result = PrepareArchive(st->cmd.archiveName);
    if (result != UZ_OK) return result;
    ReleaseItemBuffers();
    result = ReadEndRecords(false);
    if (result != UZ_OK) {
        ReportErrorText(result, kDetailStructureProblem, r->quietFlag);
        return result;
    }
    int32_t load = UZ_OK;
    if (!a.directoryLoaded) {
        a.entryIndex = 0;
        load = NextDirectoryEntry();
    }
    if (r->index < 0 || static_cast<int64_t>(r->index) > static_cast<int64_t>(TotalEntries()) - 1) {
        ReportErrorText(UZ_ERR_INDEX, kDetailIndexOutOfRange, r->quietFlag);
        return UZ_ERR_INDEX;
    }
    if (load != UZ_OK) {
        ReportErrorText(load, kDetailStructureProblem, r->quietFlag);
        return load;
    }

    bool longName = false;
    if (st->cmd.options.shortNamesOnly) {
        a.entryIndex = 0;
        for (int32_t shortSeen = -1; shortSeen < r->index;) {
            result = NextDirectoryEntry();
            if (result != UZ_OK) {
                // Only a directory that ends first means the number names a
                // long name; any other failure is reported as itself.
                if (result == UZ_ERR_EOF) {
                    result = UZ_ERR_INDEX;
                    ReportErrorText(result, kDetailLongNameIndex, r->quietFlag);
                } else {
                    ReportErrorText(result, kDetailStructureProblem, r->quietFlag);
                }
                a.volumePath[0] = '\0';
                return result;
            }
            if (!IsLongName(a.entryName)) ++shortSeen;
        }
    } else {
        a.entryIndex = static_cast<uint32_t>(r->index);
        result = NextDirectoryEntry();
        if (result != UZ_OK) {
            ReportErrorText(result, kDetailStructureProblem, r->quietFlag);
            a.volumePath[0] = '\0';
            return result;
        }
        longName = IsLongName(a.entryName) != 0;
        if (longName && st->cmd.options.shortenNames) ShortenName(a.entryName, a.entryName);
    }
    FillRecord(r, static_cast<uint32_t>(r->index), longName);
    a.volumePath[0] = '\0';
    return UZ_OK;
}

}  // namespace qmr

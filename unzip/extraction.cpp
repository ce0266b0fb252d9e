// Item extraction: for each item its target path, folders, overwrite rules,
// local header and the hand-over to the data pipeline.
#include <string.h>

#include "directory.h"
#include "engine.h"
#include "item_names.h"
#include "listing.h"
#include "message_numbers.h"
#include "os.h"
#include "pipeline.h"
#include "volumes.h"

namespace qmr {

bool DiscardsOutput(const EngineState *st) {
    return st->cmd.work.testFlag || st->cmd.memoryOutput || st->cmd.callbackInput;
}

namespace {

// The last backslash of a path, walked by character.
char *LastBackslash(char *s, NameText text) {
    char *found = nullptr;
    for (char *p = s; *p; p = const_cast<char *>(NextNameChar(p, text))) {
        if (*p == '\\') found = p;
    }
    return found;
}

// Creates every missing folder of the path's drive and directory, outermost
// first. False when one cannot be made.
bool CreateFolders(TargetName target) {
    NameText text = target.wide ? NameText::Utf8 : NameText::Ansi;
    char folder[kWidePathCapacity];
    if (target.wide) {
        // A true name is the destination and a sanitised name: its folders
        // end at its last backslash.
        strcpy(folder, target.path);
        char *last = LastBackslash(folder, text);
        if (last) last[1] = '\0';
    } else {
        char drive[kPathCapacity], dir[kPathCapacity];
        SplitPath(target.path, drive, dir, nullptr, nullptr);
        MakePath(folder, drive, dir, nullptr, nullptr);
    }
    // Trailing backslashes go by character: a trail byte may be 0x5C.
    size_t length = 0;
    for (const char *p = folder; *p; p = NextNameChar(p, text)) {
        if (*p != '\\') length = static_cast<size_t>(NextNameChar(p, text) - folder);
    }
    folder[length] = '\0';
    if (length == 0) return true;

    // The deepest prefix that exists.
    char probe[kWidePathCapacity];
    strcpy(probe, folder);
    while (TargetAttributes({probe, target.wide}) == kOsNoAttributes) {
        char *cut = LastBackslash(probe, text);
        if (!cut) {
            probe[0] = '\0';
            break;
        }
        *cut = '\0';
    }
    size_t existing = strlen(probe);
    // Then each missing level, left to right.
    for (const char *p = folder + existing; *p;) {
        const char *next = p;
        if (*next == '\\') next++;
        while (*next && *next != '\\') next = NextNameChar(next, text);
        size_t upto = static_cast<size_t>(next - folder);
        memcpy(probe, folder, upto);
        probe[upto] = '\0';
        TargetName level{probe, target.wide};
        if (upto > 0 && probe[upto - 1] != ':' && TargetAttributes(level) == kOsNoAttributes &&
            !CreateTargetFolder(level)) {
            return false;
        }
        p = next;
    }
    return true;
}

// Whether writing the target would replace the archive being read. An
// existing target is the archive when the file system says it is the same
// file, whatever name reaches it: a short alias, another spelling or drive
// mapping, a link.
// The target is asked under the name it would be created by: its true name
// too, which the archive may carry when the host named it by its short alias.
bool IsTheArchive(const EngineState *st, const char *target) {
    if (SameTextNoCase(st->cmd.archiveName, target)) return true;
    OsFile existing = OpenTarget(TargetFor(st, target), OsOpen::ReadShared);
    if (existing == kInvalidFile) return false;
    OsFileId id, archive;
    bool same = OsGetFileId(existing, &id) && OsGetFileId(st->cmd.archiveName, &archive) && id == archive;
    OsCloseFile(existing);
    return same;
}

int32_t AskOverwrite(EngineState *st) {
    const char *path = st->ext.outputPath;
    uint32_t attributes = TargetAttributes(TargetFor(st, path));
    if (attributes == kOsNoAttributes || (attributes & kOsAttrDirectory)) return 6;
    bool readOnly = (attributes & kOsAttrReadOnly) != 0;
    char text[kLineCapacity];
    FormatLine(text, LookupText(readOnly ? kTextOverwriteReadOnly : kTextOverwrite, 0), path);
    int32_t buttons = st->cmd.recordVersion <= 200 ? 3 : 15;
    return DisplayMessage(UZ_MSG_OVERWRITE, buttons, readOnly ? 1 : 0, 0, text);
}

// The overwrite decision for an existing target: 0 to go on, or the item result.
int32_t SettleExistingTarget(EngineState *st) {
    TargetName target = TargetFor(st, st->ext.outputPath);
    OsFile probe = OpenTarget(target, OsOpen::ReadShared);
    if (probe == kInvalidFile) return 0;
    OsCloseFile(probe);
    if (st->cmd.options.overwrite) return 0;
    if (st->cmd.work.quietFlag) return UZ_ERR_USER_SKIP;
    void *cursor = OsShowArrowCursor();
    int32_t answer = AskOverwrite(st);
    OsRestoreCursor(cursor);
    uint32_t attributes = TargetAttributes(target);
    bool readOnly = attributes != kOsNoAttributes && (attributes & kOsAttrReadOnly);
    switch (answer) {
        case 2: return UZ_ERR_USER_CANCEL;
        case 7: return UZ_ERR_USER_SKIP;
        case 5:
        case 100:
            st->cmd.options.overwrite = 1;
            break;
        case 101:
            // The user's name is written as chosen; a cancelled dialog leaves
            // no name, and creating the empty name fails the item.
            AskForNewName(st->ext.targetPath, LookupText(142, 0));
            st->ext.wideTarget[0] = '\0';
            return 0;
        default:
            break;
    }
    if (readOnly) SetTargetAttributes(target, attributes & ~kOsAttrReadOnly);
    return 0;
}

// Reads the local header of the current entry from the open volume: 0 or 3.
int32_t ReadLocalHeaderHere(EngineState *st) {
    ArchiveState &a = st->arc;
    if (!OsSeekFile(a.archiveHandle, static_cast<int64_t>(LocalHeaderOffset()), OsSeekFrom::Begin, nullptr)) {
        return UZ_ERR_STRUCTURE;
    }
    if (ReadFully(a.archiveHandle, &a.localHeader, sizeof a.localHeader) != sizeof a.localHeader ||
        a.localHeader.signature != 0x04034b50) {
        return UZ_ERR_STRUCTURE;
    }
    ReadLocalName(a.localHeader.nameLength);
    if (!ReadLocalExtra(a.localHeader.extraLength)) return UZ_ERR_STRUCTURE;
    return 0;
}

// The local header of an item that starts on another volume. A disk whose
// local header names another item is asked for again, as often as the other
// volume walks ask: a host that answers every request at once would
// otherwise be asked without end.
int32_t ReadLocalHeaderElsewhere(EngineState *st) {
    ArchiveState &a = st->arc;
    int32_t volume = a.currentHeader.diskStart + 1;
    // The set's size is the number of the volume with the end record, not the
    // zip64 locator's count, which a set of one file may also carry.
    const int32_t total = VolumeCount(LastVolume());
    // A disk whose header bears another name is asked for again, but not
    // without end when the user or the host keeps answering OK.
    for (int attempt = 0;; ++attempt) {
        CloseArchiveFile();
        if (attempt >= kMaxVolumeAttempts || !RequestVolume(volume, total)) return UZ_ERR_USER_CANCEL;
        if (QueryArchiveSize() != 0 || OpenArchiveFile() == -1) return UZ_ERR_OPEN;
        if (!OsSeekFile(a.archiveHandle, static_cast<int64_t>(LocalHeaderOffset()), OsSeekFrom::Begin, nullptr) ||
            ReadFully(a.archiveHandle, &a.localHeader, sizeof a.localHeader) != sizeof a.localHeader ||
            a.localHeader.signature != 0x04034b50) {
            return UZ_ERR_OPEN;
        }
        char centralName[kPathCapacity];
        if (!FetchEntry(static_cast<uint32_t>(a.entryIndex ? a.entryIndex - 1 : 0))) return UZ_ERR_STRUCTURE;
        CopyText(centralName, a.entryName, sizeof centralName);
        ReadLocalName(a.localHeader.nameLength);
        if (SameTextNoCase(centralName, a.entryName)) {
            a.currentDisk = a.currentHeader.diskStart;
            return ReadLocalExtra(a.localHeader.extraLength) ? 0 : UZ_ERR_STRUCTURE;
        }
        // A part of a split set is asked for once: a mismatch there is damage.
        if (a.splitParts || st->cmd.options.splitParts) return UZ_ERR_STRUCTURE;
    }
}

void SetItemTexts(EngineState *st) {
    const char *target = st->ext.targetPath;
    char line[kLineCapacity];
    if (st->ext.testSwitch) {
        FormatLine(st->ui.statusText, LookupText(kTextTesting, 0), target);
        FormatLine(line, LookupText(kLogTested, 2), target);
    } else if (st->cmd.callbackInput) {
        CopyText(line, LookupText(kLogMemoryToMemory, 2), sizeof line);
    } else if (st->cmd.memoryOutput) {
        FormatLine(st->ui.statusText, LookupText(kTextFileToMemory, 0), target);
        FormatLine(line, LookupText(kLogMemory, 2), target);
    } else {
        FormatLine(st->ui.statusText, LookupText(kTextExtracting, 0), target);
        FormatLine(line, LookupText(kLogExtracted, 2), target);
    }
    LogUserLine(line);
}

// Inside a file-specification loop a target that an item of another name
// already holds is not written again: 0 to go on, or the item result.
int32_t RefuseTakenTarget(EngineState *st) {
    const ExtractState &x = st->ext;
    if (!x.batchActive || EndsWithBackslash(x.targetPath)) return 0;
    switch (ClaimTarget(st)) {
        case Claim::Granted: return 0;
        case Claim::NoMemory: return UZ_ERR_MEMORY;
        case Claim::Taken: break;
    }
    // Two names became one file name on the way (no wide functions for a name
    // the ANSI code page lacks, a sanitised character, a cut): the later item
    // is skipped and reported rather than written over the earlier one.
    ReportError(UZ_ERR_USER_SKIP, x.targetPath, st->cmd.work.quietFlag);
    return UZ_ERR_USER_SKIP;
}

int32_t EndItem(EngineState *st, int32_t result) {
    CloseItemData();
    st->cmd.work.zInfo = nullptr;
    st->cmd.work.pZipInfoEx = nullptr;
    ReleaseItemBuffers();
    return result;
}

}  // namespace

int32_t CreateOutputFile(const char *path) {
    EngineState *st = CurrentState();
    TargetName target = TargetFor(st, path);
    if (st->cmd.options.deleteReadOnly) {
        uint32_t attributes = TargetAttributes(target);
        if (attributes != kOsNoAttributes) {
            if (!SetTargetAttributes(target, attributes & ~kOsAttrReadOnly) || !DeleteTarget(target)) {
                return UZ_ERR_CREATE;
            }
        }
    }
    st->pipe.outputHandle = OpenTarget(target, OsOpen::CreateAlways);
    return st->pipe.outputHandle == kInvalidFile ? UZ_ERR_CREATE : 0;
}

void FinishOutputFile() {
    EngineState *st = CurrentState();
    if (st->pipe.outputHandle != kInvalidFile) {
        OsCloseFile(st->pipe.outputHandle);
        st->pipe.outputHandle = kInvalidFile;
    }
    if (DiscardsOutput(st) || !st->ext.targetPath[0]) return;
    TargetName target = TargetFor(st, st->ext.targetPath);
    SetTargetDosTime(target, st->arc.localHeader.dosDate, st->arc.localHeader.dosTime);
    SetTargetAttributes(target, st->ext.itemAttributes ? st->ext.itemAttributes : kOsAttrNormal);
}

int32_t UnpackItem(const char *target) {
    EngineState *st = CurrentState();
    ArchiveState &a = st->arc;
    uint64_t uncompressed = a.localHeader.uncompressedSize;
    uint64_t compressed = a.localHeader.compressedSize;
    bool hasBlock = a.localExtension.tag == 0x0001;
    if (hasBlock) {
        bool bigU = a.localHeader.uncompressedSize == 0xFFFFFFFFu;
        if (bigU) uncompressed = a.localExtension.uncompressedSize;
        if (a.localHeader.compressedSize == 0xFFFFFFFFu) {
            compressed = bigU ? a.localExtension.compressedSize : a.localExtension.uncompressedSize;
        }
    }
    if (!st->cmd.callbackInput) {
        if (a.localHeader.flags & 0x0008) {
            // Sizes and CRC follow the data: the central header knows them.
            Zip64Sizes(a.currentHeader, a.currentExtension, &uncompressed, &compressed);
            a.localHeader.crc = a.currentHeader.crc;
            a.localHeader.uncompressedSize = a.currentHeader.uncompressedSize;
            a.localHeader.compressedSize = a.currentHeader.compressedSize;
        }
        int64_t data = static_cast<int64_t>(LocalHeaderOffset()) + 30 + a.localHeader.nameLength +
                       a.localHeader.extraLength;
        if (!OsSeekFile(a.itemDataHandle, data, OsSeekFrom::Begin, nullptr)) return UZ_ERR_STRUCTURE;
        if (a.currentHeader.externalAttributes & 0x08) return UZ_ERR_VOLUME_ID;
    }
    st->pipe.compressedLeft = static_cast<int64_t>(compressed);
    st->pipe.uncompressedSize = uncompressed;
    st->pipe.decryptInput = a.currentHeader.flags & 1;
    ResetItemInput();
    if (st->pipe.decryptInput) {
        int32_t r = CheckPassword();
        if (r != 0) return r;
    }
    st->pipe.outputHandle = kInvalidFile;
    if (!DiscardsOutput(st)) {
        if (CreateOutputFile(target) != 0) return UZ_ERR_CREATE;
    }
    int32_t result = ExtractItemData();
    if (result == 0 && !st->pipe.cancelFlag) return 0;

    CloseItemData();
    if (st->pipe.outputHandle != kInvalidFile) {
        OsCloseFile(st->pipe.outputHandle);
        st->pipe.outputHandle = kInvalidFile;
    }
    if (!DiscardsOutput(st) && !st->cmd.options.keepPartial && target[0]) {
        // The finished file may already carry the item's read-only bit.
        TargetName file = TargetFor(st, target);
        SetTargetAttributes(file, kOsAttrNormal);
        DeleteTarget(file);
    }
    return result;
}

int32_t ExtractItem(UNZIPCMDSTRUCT *w, int32_t byIndex) {
    EngineState *st = CurrentState();
    if (!st) return UZ_ERR_MEMORY;
    ExtractState &x = st->ext;
    ArchiveState &a = st->arc;
    bool longNames = st->cmd.options.longNames;
    if (longNames) x.renameInfoEx.structSize = sizeof x.renameInfoEx;
    x.itemBytesOut = 0;
    x.wideTarget[0] = '\0';
    bool discards = DiscardsOutput(st);

    char destination[kPathCapacity] = "";
    if (!discards && w->lpszDestination) {
        CopyUnquoted(destination, w->lpszDestination);
        if (!EndsWithBackslash(destination) && strlen(destination) < kPathCapacity - 1) strcat(destination, "\\");
    }

    ZIPINFOEX *info = w->pZipInfoEx;
    if (!st->ext.batchActive) {
        w->zInfo = nullptr;
        w->pZipInfoEx = info = &x.itemInfo;
        if (DescribeItemAt(w) != 0) return EndItem(st, UZ_ERR_SYNTAX);
    }
    if (!info) return EndItem(st, UZ_ERR_SYNTAX);

    CopyText(x.outputPath, destination, kPathCapacity);
    UseBackslashes(info->fileName, NameText::Ansi);
    if (longNames) {
        CopyText(x.renameInfoEx.itemName, info->fileName, sizeof x.renameInfoEx.itemName);
    } else {
        CopyText(x.renameInfo.itemName, info->fileName, sizeof x.renameInfo.itemName);
    }

    // The stored name only proposes a place under the destination; a name that
    // tries to leave it is brought back inside.
    char name[kPathCapacity];
    CopyText(name, info->fileName, sizeof name);
    bool flatten = w->noDirectoryNamesFlag != 0;
    size_t flattenLimit = st->cmd.savedZipInfo ? 128 : kPathCapacity;
    PlacedName placed = PlaceItemName(name, sizeof name, flatten, flattenLimit, NameText::Ansi);
    // A folder item flattens away to nothing to make: that is done, not
    // skipped, and the destination folder itself is left as it is.
    if (placed == PlacedName::FlattenedFolder) return EndItem(st, 0);
    size_t used = strlen(x.outputPath);
    CopyText(x.outputPath + used, name, kPathCapacity - used);
    if (!discards) {
        // Nothing of the name is left to write to, or nothing after the cut to
        // the path's size: skip it, as for a conflict.
        if (placed == PlacedName::Empty || !FitItemPath(x.outputPath, kPathCapacity, used, NameText::Ansi)) {
            return EndItem(st, UZ_ERR_USER_SKIP);
        }
        NameItemTarget(st, info->fileName, name, destination, flatten, flattenLimit);
    }

    uint64_t size64 = static_cast<uint64_t>(info->uncompressedSizeHigh) << 32 | info->uncompressedSizeLow;
    if (longNames) {
        CopyText(x.renameInfoEx.targetPath, x.outputPath, sizeof x.renameInfoEx.targetPath);
        x.renameInfoEx.itemDate = a.currentHeader.dosDate;
        x.renameInfoEx.itemTime = a.currentHeader.dosTime;
        x.renameInfoEx.attributes = info->attributes;
        x.renameInfoEx.uncompressedSizeLow = static_cast<uint32_t>(size64);
        x.renameInfoEx.uncompressedSizeHigh = static_cast<uint32_t>(size64 >> 32);
    } else {
        // The classic structure holds less than the path: what the host is
        // offered, and gets when it keeps it, is what would be created.
        CopyText(x.renameInfo.targetPath, x.outputPath, sizeof x.renameInfo.targetPath);
        if (!discards && !FitItemPath(x.renameInfo.targetPath, sizeof x.renameInfo.targetPath, used, NameText::Ansi)) {
            x.renameInfo.targetPath[0] = '\0';
        }
        x.renameInfo.itemDate = a.currentHeader.dosDate;
        x.renameInfo.itemTime = a.currentHeader.dosTime;
        x.renameInfo.attributes = info->attributes;
    }

    CopyText(x.targetPath, x.outputPath, kPathCapacity);
    bool renamed = false;
    bool hostPath = false;
    if (!discards) {
        char proposal[kPathCapacity];
        if (longNames && st->cmd.renameProcEx) {
            CopyText(proposal, x.renameInfoEx.targetPath, sizeof proposal);
            st->cmd.renameProcEx(&x.renameInfoEx, st->cmd.renameUserData);
            CopyText(x.outputPath, x.renameInfoEx.targetPath, kPathCapacity);
            info->attributes = x.renameInfoEx.attributes;
            renamed = true;
        } else if (!longNames && st->cmd.renameProc) {
            x.renameInfo.targetPath[sizeof x.renameInfo.targetPath - 1] = '\0';
            CopyText(proposal, x.renameInfo.targetPath, sizeof proposal);
            st->cmd.renameProc(&x.renameInfo, st->cmd.renameUserData);
            CopyText(x.outputPath, x.renameInfo.targetPath, kPathCapacity);
            info->attributes = x.renameInfo.attributes;
            renamed = true;
        }
        // A path the host chose is the host's, in the host's characters; a
        // proposal kept whole is still the engine's own name.
        hostPath = renamed && strcmp(x.outputPath, proposal) != 0;
        if (strcmp(x.outputPath, x.targetPath) != 0) x.wideTarget[0] = '\0';
        // Our own path must stay under the destination whatever the stored
        // name said.
        if (!hostPath && !StartsWithNoCase(x.outputPath, destination)) return EndItem(st, UZ_ERR_USER_SKIP);
        if (!CreateFolders(TargetFor(st, x.outputPath))) return EndItem(st, UZ_ERR_CREATE);
        if (IsTheArchive(st, x.outputPath)) {
            ReportErrorText(UZ_ERR_USER_SKIP, kDetailArchiveOnItself, w->quietFlag);
            return EndItem(st, UZ_ERR_USER_SKIP);
        }
        CopyText(x.targetPath, x.outputPath, kPathCapacity);
        int32_t taken = hostPath ? 0 : RefuseTakenTarget(st);
        if (taken != 0) return EndItem(st, taken);
        int32_t settled = SettleExistingTarget(st);
        if (settled != 0) return EndItem(st, settled);
    }

    // A missing archive or missing buffers: PrepareArchive's own result.
    int32_t result = PrepareArchive(st->cmd.archiveName);
    x.testSwitch = w->testFlag;
    if (result == 0 && OpenArchiveFile() == -1) result = UZ_ERR_OPEN;

    if (result == 0 && !st->ext.batchActive) {
        int32_t r = ReadEndRecords(false);
        if (r == 0 && static_cast<int64_t>(w->index) > static_cast<int64_t>(TotalEntries()) - 1) {
            r = UZ_ERR_INDEX;
        } else if (r == 0) {
            int32_t loaded = 0;
            if (!a.directoryLoaded) {
                a.entryIndex = 0;
                loaded = NextDirectoryEntry();
            }
            a.entryIndex = static_cast<uint32_t>(w->index);
            int32_t current = NextDirectoryEntry();
            r = loaded > current ? loaded : current;
        }
        result = r;
    }

    if (result == 0 && a.currentHeader.method > 19) result = UZ_ERR_METHOD;
    if (result == 0) {
        bool here = !a.multiVolume || a.currentDisk == a.currentHeader.diskStart;
        result = here ? ReadLocalHeaderHere(st) : ReadLocalHeaderElsewhere(st);
    }
    CloseArchiveFile();
    if (result != 0) return EndItem(st, result);

    if (OpenItemData(a.volumePath) != 0) {
        ReleaseItemBuffers();
        return EndItem(st, UZ_ERR_NOT_FOUND);
    }

    SetItemTexts(st);

    x.itemAttributes = info->attributes & 0x27;
    if (renamed) {
        a.localHeader.dosDate = static_cast<uint16_t>(longNames ? x.renameInfoEx.itemDate : x.renameInfo.itemDate);
        a.localHeader.dosTime = static_cast<uint16_t>(longNames ? x.renameInfoEx.itemTime : x.renameInfo.itemTime);
    }

    if (EndsWithBackslash(x.targetPath)) {
        x.itemAttributes |= kOsAttrDirectory;
        size_t n = strlen(x.targetPath);
        if (n > 1) {
            x.targetPath[n - 1] = '\0';
            size_t wide = strlen(x.wideTarget);
            if (wide > 0 && x.wideTarget[wide - 1] == '\\') x.wideTarget[wide - 1] = '\0';
            FinishOutputFile();
        }
        return EndItem(st, 0);
    }

    if (byIndex && (w->freshenFlag || w->updateFlag)) {
        TargetName target = TargetFor(st, x.targetPath);
        uint32_t existing = TargetFileDosTime(target);
        uint32_t itemTime = static_cast<uint32_t>(a.localHeader.dosDate) << 16 | a.localHeader.dosTime;
        bool exists = TargetAttributes(target) != kOsNoAttributes;
        bool write = exists ? existing < itemTime : w->updateFlag != 0;
        if (!write) return EndItem(st, UZ_ERR_NO_FILES);
    }

    result = UnpackItem(x.targetPath);
    if (result == UZ_ERR_PASSWORD && st->pipe.decryptInput) {
        if (w->quietFlag) {
            result = UZ_ERR_USER_SKIP;
        } else {
            char text[kLineCapacity];
            FormatLine(text, LookupText(kTextEncrypted, 0), x.targetPath);
            void *cursor = OsShowArrowCursor();
            int32_t answer = DisplayMessage(UZ_MSG_PASSWORD, 1, 0, 0, text);
            OsRestoreCursor(cursor);
            if (answer != 2) result = UZ_ERR_USER_SKIP;
        }
    }
    return EndItem(st, result);
}

}  // namespace qmr

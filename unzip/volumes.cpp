// Drive classification and the requests for another volume of a set.
#include "volumes.h"

#include <stdio.h>
#include <string.h>

#include "engine.h"
#include "os.h"

namespace qmr {

namespace {

bool FileExists(const char *path) { return path[0] && OsGetAttributes(path) != kOsNoAttributes; }

// Lower-cases the single-byte letters of a copy; double-byte characters stay.
void LowerCopy(char *out, const char *in, size_t capacity) {
    CopyText(out, in, capacity);
    for (char *p = out; *p; p = const_cast<char *>(OsCharNext(p))) {
        if (*p >= 'A' && *p <= 'Z' && OsCharNext(p) == p + 1) *p = static_cast<char>(*p - 'A' + 'a');
    }
}

// prefix (the first `keep` bytes of base, or all of it) followed by suffix.
void FormCandidate(char *out, const char *base, size_t keep, const char *suffix) {
    size_t n = keep < kPathCapacity - 1 ? keep : kPathCapacity - 1;
    memcpy(out, base, n);
    out[n] = '\0';
    size_t room = kPathCapacity - 1 - n;
    strncat(out, suffix, room);
}

}  // namespace

int32_t DriveOfPath(const char *path) {
    int32_t current = OsCurrentDriveNumber();
    if (!path || !path[0]) return current;
    const char *colon = FindChar(path, ':');
    if (!colon || colon == path) return current;
    if (colon[1] != '\\' && colon[1] != '/') return current;
    char letter = OsToUpper(colon[-1]);
    int32_t drive = static_cast<uint8_t>(letter) - 64;
    return drive >= 1 && drive <= 26 ? drive : current;
}

int32_t IsRemovableDrive(int32_t drive) {
    EngineState *st = CurrentState();
    if (st && st->cmd.options.allRemovable) return 1;
    if (drive < 0 || drive > 26) return 0;
    OsDriveKind kind;
    if (drive == 0) {
        kind = OsGetDriveKind(nullptr);
    } else {
        char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', '\0'};
        kind = OsGetDriveKind(root);
    }
    return kind == OsDriveKind::Removable || kind == OsDriveKind::CdRom ? 1 : 0;
}

// LocateSplitPart, also telling what the host answered (7 without a host).
static int32_t LocateSplitPartAnswered(int32_t n, int32_t parts, int32_t *hostAnswer) {
    EngineState *st = CurrentState();
    *hostAnswer = 7;
    if (!st) return 2;
    char *name = st->cmd.archiveName;  // the candidates are formed here
    const char *base = st->arc.partBaseName;

    int32_t answer = 7;
    if (st->cmd.messageDisplay) {
        CopyText(name, base, kPathCapacity);
        char scratch[kTextSlotSize] = "";
        answer = st->cmd.messageDisplay(UZ_MSG_SPLIT_PART, 3, n, parts, name, scratch, st->cmd.messageDisplayData);
        name[kPathCapacity - 1] = '\0';
    }
    *hostAnswer = answer;
    if (answer == 2) return 2;
    if (answer == 6) {
        if (!FileExists(name)) return 2;
        CopyText(st->arc.volumePath, name, sizeof st->arc.volumePath);
        return 1;
    }

    char suffix[16];
    if (n == 0) {
        snprintf(suffix, sizeof suffix, ".zip");
    } else if (n <= 99) {
        snprintf(suffix, sizeof suffix, ".zip.z%02d", n);
    } else {
        snprintf(suffix, sizeof suffix, ".zip.%03d", n);
    }
    char lower[kPathCapacity];
    LowerCopy(lower, base, sizeof lower);
    const char *zip = FindSubstring(lower, ".zip");
    size_t keep = zip ? static_cast<size_t>(zip - lower) : strlen(base);
    FormCandidate(name, base, keep, suffix);

    if (n >= 1 && !FileExists(name)) {
        // The usual names of split archives (name.z01) or, for a base name
        // without ".zip", the same suffix appended to it.
        if (n <= 99) {
            snprintf(suffix, sizeof suffix, ".z%02d", n);
        } else {
            snprintf(suffix, sizeof suffix, ".%03d", n);
        }
        FormCandidate(name, base, keep, suffix);
        if (!FileExists(name)) CopyText(name, base, kPathCapacity);
    }
    if (!FileExists(name)) return 2;
    CopyText(st->arc.volumePath, name, sizeof st->arc.volumePath);
    return 1;
}

int32_t LocateSplitPart(int32_t n, int32_t parts) {
    int32_t answer;
    return LocateSplitPartAnswered(n, parts, &answer);
}

int32_t CheckVolumeLabel(const char *path, int32_t v) {
    EngineState *st = CurrentState();
    if (!st) return 0;
    if (st->arc.splitParts || st->cmd.options.noLabelCheck) return 1;
    if (!path || !path[0] || !st->arc.multiVolume) return 0;
    int32_t drive = DriveOfPath(path);
    if (!IsRemovableDrive(drive)) return 0;
    if (drive < 1 || drive > 26) return 0;  // a current drive without a letter has no root to read
    char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', '\0'};
    char label[20];
    if (!OsGetVolumeLabel(root, label, sizeof label)) return 0;
    char wanted[24];
    snprintf(wanted, sizeof wanted, "PKBACK# %03d", v);
    return strcmp(label, wanted) == 0 ? 1 : 0;
}

int32_t LastVolume() {
    EngineState *st = CurrentState();
    return st ? st->arc.endSummary.wide.thisDisk : -1;
}

int32_t VolumeCount(int32_t last) { return last >= 0 && last < INT32_MAX ? last + 1 : 0; }

int32_t RequestNextVolume(int32_t n, int32_t parts) {
    EngineState *st = CurrentState();
    if (!st) return 0;
    if (st->arc.splitParts) {
        int32_t answer;
        if (LocateSplitPartAnswered(n, parts, &answer) == 1) return 1;
        return answer == 2 ? 2 : 0;
    }
    int32_t answer = DisplayMessage(UZ_MSG_VOLUME_REQUEST, 1, n, 0, "");
    return answer == 1 || answer == 2 ? answer : 0;
}

bool RequestVolume(int32_t n, int32_t parts) {
    EngineState *st = CurrentState();
    if (!st) return false;
    if (st->arc.splitParts) return LocateSplitPart(n, parts) == 1;
    int32_t answer;
    if (n == 0) {
        answer = DisplayMessage(UZ_MSG_VOLUME_REQUEST, 1, 0, -1, "");
    } else if (parts > 0) {
        answer = DisplayMessage(UZ_MSG_VOLUME_OF, 1, n, parts, "");
    } else {
        answer = DisplayMessage(UZ_MSG_VOLUME_REQUEST, 1, n, 0, "");
    }
    return answer == 1;
}

// Whether the destination lies on the disk that holds the archive.
int32_t IsSameVolume(const char *p1, const char *p2) {
    if (!p1 || !p2 || DriveOfPath(p1) != DriveOfPath(p2)) return 0;
    if (OsToUpper(p1[0]) != OsToUpper(p2[0])) return 0;
    if (p1[0] && p1[1] == ':' && p2[0] && p2[1] == ':') return 1;
    if (p1[0] == '\\' && p1[1] == '\\' && p2[0] == '\\' && p2[1] == '\\') {
        auto shareEnd = [](const char *p) {
            const char *q = p + 2;
            for (int seps = 0; *q; q = OsCharNext(q)) {
                if (*q == '\\' && ++seps == 2) break;
            }
            return static_cast<size_t>(q - p);
        };
        size_t n1 = shareEnd(p1), n2 = shareEnd(p2);
        // Character by character: a trail byte may look like a small letter.
        char share1[kPathCapacity], share2[kPathCapacity];
        if (n1 != n2 || n1 >= sizeof share1) return 0;
        CopyText(share1, p1, n1 + 1);
        CopyText(share2, p2, n2 + 1);
        return SameTextNoCase(share1, share2) ? 1 : 0;
    }
    return 0;
}

}  // namespace qmr

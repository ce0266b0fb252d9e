// The names under which extraction creates an item (see item_names.h).
#include "item_names.h"

#include <string.h>

#include "engine.h"

namespace qmr {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Windows drops trailing dots and blanks of a name; a trail byte of a
// double-byte character and a UTF-8 sequence never hold either, so this never
// cuts a character in half.
bool IsDroppedAtEnd(char c) { return c == '.' || c == ' '; }

// The longest prefix of s, in whole characters, of at most `limit` bytes.
size_t CutLength(const char *s, size_t limit, NameText text) {
    const char *p = s;
    while (*p) {
        const char *next = NextNameChar(p, text);
        if (static_cast<size_t>(next - s) > limit) break;
        p = next;
    }
    return static_cast<size_t>(p - s);
}

void CopyWhole(char *out, const char *in, size_t capacity, NameText text) {
    size_t n = CutLength(in, capacity - 1, text);
    memmove(out, in, n);
    out[n] = '\0';
}

bool EndsWithSeparator(const char *s, NameText text) {
    const char *last = nullptr;
    for (const char *p = s; *p; p = NextNameChar(p, text)) last = p;
    return last && *last == '\\' && last[1] == '\0';
}

// Where the text after the last backslash begins.
const char *AfterLastSeparator(const char *s, NameText text) {
    const char *from = s;
    for (const char *p = s; *p; p = NextNameChar(p, text)) {
        if (*p == '\\') from = p + 1;
    }
    return from;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsUtf8(const char *s) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s);
    while (*p) {
        uint8_t c = *p++;
        if (c < 0x80) continue;
        int more;
        uint8_t low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (*p < low || *p > high) return false;
        ++p;
        for (int i = 1; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

// ---- the entry's name as stored ---------------------------------------------------

// The current entry's name as the cached directory holds it (entries packed as
// stored: header, name, ...). False when the cached entry is not the current one.
bool CurrentStoredName(const EngineState *st, char *out, size_t capacity) {
    const ArchiveState &a = st->arc;
    if (!a.directoryBlock || !a.offsetTable || a.entryIndex == 0 || a.entryIndex > a.entryCount) return false;
    uint32_t start = a.offsetTable[a.entryIndex - 1];
    const CentralHeader &h = a.currentHeader;
    if (static_cast<uint64_t>(start) + sizeof h + h.nameLength > a.directoryUsed || h.nameLength >= capacity) {
        return false;
    }
    const uint8_t *entry = a.directoryBlock + start;
    // Every field but the external attributes, which the fetch may clear.
    const size_t attributesAt = offsetof(CentralHeader, externalAttributes);
    const size_t afterAttributes = attributesAt + sizeof h.externalAttributes;
    const uint8_t *current = reinterpret_cast<const uint8_t *>(&h);
    if (memcmp(entry, current, attributesAt) != 0 ||
        memcmp(entry + afterAttributes, current + afterAttributes, sizeof h - afterAttributes) != 0) {
        return false;
    }
    memcpy(out, entry + sizeof h, h.nameLength);
    out[h.nameLength] = '\0';
    return true;
}

// The current item's true name in UTF-8 with backslashes, when the entry's name
// is flagged UTF-8, was converted for the host, and `shownName` is exactly its
// ANSI image.
bool TrueStoredName(const EngineState *st, const char *shownName, char *out, size_t capacity) {
    if (st->cmd.options.noOemConversion || !(st->arc.currentHeader.flags & 0x0800)) return false;
    if (!CurrentStoredName(st, out, capacity) || !IsUtf8(out)) return false;
    char image[kPathCapacity];
    CopyWhole(image, out, sizeof image, NameText::Utf8);
    OsUtf8ToAnsi(image, sizeof image);
    UseBackslashes(image, NameText::Ansi);
    if (strcmp(image, shownName) != 0) return false;
    UseBackslashes(out, NameText::Utf8);
    return true;
}

// ---- keys of the claims ------------------------------------------------------------

// FNV-1a, one byte at a time.
uint64_t Hash(uint64_t h, char c) { return (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull; }
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

uint64_t KeyOf(uint64_t seed, const char *s, NameText text) {
    // The text with "/" as "\" and ASCII letters upper-cased; bytes of longer
    // characters as they are.
    uint64_t h = kHashStart ^ seed;
    for (const char *p = s; *p;) {
        const char *next = NextNameChar(p, text);
        bool single = next - p == 1;
        for (; p < next; ++p) h = Hash(h, !single ? *p : *p == '/' ? '\\' : AsciiUpper(*p));
    }
    return h ? h : 1;  // 0 marks a free slot
}

// A text whose bytes are compared as they are.
uint64_t BytesKey(uint64_t seed, const char *s) {
    uint64_t h = kHashStart ^ seed;
    for (const char *p = s; *p; ++p) h = Hash(h, *p);
    return h ? h : 1;
}

bool GrowClaims(ExtractState &x) {
    uint32_t capacity = x.claimCapacity ? x.claimCapacity * 2 : 256;
    if (capacity < x.claimCapacity) return false;
    TargetClaim *table = static_cast<TargetClaim *>(OsAllocZeroed(size_t(capacity) * sizeof(TargetClaim)));
    if (!table) return false;
    for (uint32_t i = 0; i < x.claimCapacity; ++i) {
        const TargetClaim &c = x.claims[i];
        if (!c.target) continue;
        uint32_t j = static_cast<uint32_t>(c.target) & (capacity - 1);
        while (table[j].target) j = (j + 1) & (capacity - 1);
        table[j] = c;
    }
    OsFree(x.claims);
    x.claims = table;
    x.claimCapacity = capacity;
    return true;
}

}  // namespace

const char *NextNameChar(const char *p, NameText text) {
    if (text == NameText::Ansi) return OsCharNext(p);
    if (!*p) return p;
    const char *next = p + 1;
    if (static_cast<uint8_t>(*p) >= 0xC0) {
        while ((static_cast<uint8_t>(*next) & 0xC0) == 0x80) ++next;
    }
    return next;
}

void UseBackslashes(char *name, NameText text) {
    for (char *p = name; *p; p = const_cast<char *>(NextNameChar(p, text))) {
        if (*p == '/') *p = '\\';
    }
}

bool IsReservedDeviceName(const char *component, size_t length, NameText text) {
    // The device names are reserved with any extension: "NUL.txt" is NUL, and
    // so is "NUL .txt", since Windows drops the blanks before the dot.
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    if (base < 3 || base > 7) return false;
    char upper[8];
    for (size_t i = 0; i < base; ++i) upper[i] = AsciiUpper(component[i]);
    upper[base] = '\0';
    static const char *const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *n : kNames) {
        if (strcmp(upper, n) == 0) return true;
    }
    if (strncmp(upper, "COM", 3) != 0 && strncmp(upper, "LPT", 3) != 0) return false;
    const uint8_t *digit = reinterpret_cast<const uint8_t *>(upper) + 3;
    size_t width = base - 3;
    if (width == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    // The superscripts one, two and three count as digits too: one byte each
    // in the ANSI code page (B9, B2, B3 in 1252), two in UTF-8.
    const uint8_t *super = nullptr;
    if (text == NameText::Ansi && width == 1) super = digit;
    if (text == NameText::Utf8 && width == 2 && digit[0] == 0xC2) super = digit + 1;
    return super && (*super == 0xB9 || *super == 0xB2 || *super == 0xB3);
}

void SanitizeItemName(char *name, size_t capacity, NameText text) {
    char out[kPathCapacity];
    size_t used = 0;
    const char *p = name;
    // A drive prefix ("C:") names a place outside the destination.
    if (IsAsciiLetter(p[0]) && p[1] == ':') p += 2;

    bool folder = false;
    while (*p) {
        // One component up to the next separator.
        char component[kPathCapacity];
        size_t n = 0;
        while (*p && *p != '\\' && *p != '/') {
            const char *next = NextNameChar(p, text);
            size_t width = static_cast<size_t>(next - p);
            if (width == 1) {
                char c = *p;
                uint8_t u = static_cast<uint8_t>(c);
                // Stream names, wildcards and control characters have no
                // place in a file name on Windows.
                if (u < 0x20 || strchr(":*?\"<>|", c)) c = '_';
                if (n + 1 < sizeof component) component[n++] = c;
            } else if (n + width < sizeof component) {
                memcpy(component + n, p, width);
                n += width;
            }
            p = next;
        }
        folder = *p != '\0';
        if (*p) ++p;
        // Dropping the trailing dots and blanks here makes "..", "..." and ". "
        // the empty component Windows would make of them.
        while (n > 0 && IsDroppedAtEnd(component[n - 1])) --n;
        if (n == 0) continue;
        component[n] = '\0';
        bool reserved = IsReservedDeviceName(component, n, text);
        size_t need = n + (reserved ? 1 : 0) + (used ? 1 : 0);
        if (used + need >= sizeof out) break;
        if (used) out[used++] = '\\';
        if (reserved) out[used++] = '_';
        memcpy(out + used, component, n);
        used += n;
    }
    if (folder && used && used + 1 < sizeof out) out[used++] = '\\';
    out[used] = '\0';
    CopyWhole(name, out, capacity, text);
}

bool FitItemPath(char *path, size_t capacity, size_t fixed, NameText text) {
    size_t length = strlen(path);
    bool folder = length > fixed && EndsWithSeparator(path, text);
    if (folder) path[--length] = '\0';
    size_t room = capacity - 1 - (folder ? 1 : 0);
    length = CutLength(path, room, text);
    path[length] = '\0';
    if (length <= fixed) return false;

    size_t start = static_cast<size_t>(AfterLastSeparator(path + fixed, text) - path);
    while (length > start && IsDroppedAtEnd(path[length - 1])) --length;
    if (length == start) return false;
    if (IsReservedDeviceName(path + start, length - start, text)) {
        if (room < start + 1) return false;
        if (length + 1 > room) {
            // The "_" takes the place of the component's last character.
            path[length] = '\0';
            length = CutLength(path, room - 1, text);
        }
        memmove(path + start + 1, path + start, length - start);
        path[start] = '_';
        ++length;
        while (IsDroppedAtEnd(path[length - 1])) --length;
    }
    if (folder) path[length++] = '\\';
    path[length] = '\0';
    return true;
}

PlacedName PlaceItemName(char *name, size_t capacity, bool flatten, size_t flattenLimit, NameText text) {
    SanitizeItemName(name, capacity, text);
    if (flatten) {
        // The sanitised name's folders end at its last backslash.
        bool folder = EndsWithSeparator(name, text);
        const char *file = AfterLastSeparator(name, text);
        memmove(name, file, strlen(file) + 1);
        if (folder && !name[0]) return PlacedName::FlattenedFolder;
        size_t limit = flattenLimit < capacity ? flattenLimit : capacity;
        if (name[0] && !FitItemPath(name, limit, 0, text)) name[0] = '\0';
    }
    return name[0] ? PlacedName::Name : PlacedName::Empty;
}

void NameItemTarget(EngineState *st, const char *shownName, const char *placedName, const char *destination,
                    bool flatten, size_t flattenLimit) {
    ExtractState &x = st->ext;
    x.wideTarget[0] = '\0';
    char stored[kPathCapacity];
    bool trueName = TrueStoredName(st, shownName, stored, sizeof stored);
    // The claims compare names as stored: an ANSI approximation of UTF-8 or
    // of OEM characters could make two of them alike.
    char raw[kPathCapacity];
    const char *named = shownName;
    NameText namedText = NameText::Ansi;
    if (trueName) {
        named = stored;
        namedText = NameText::Utf8;
    } else if (CurrentStoredName(st, raw, sizeof raw)) {
        UseBackslashes(raw, NameText::Ansi);
        named = raw;
    }
    x.nameKey = KeyOf(0, flatten ? AfterLastSeparator(named, namedText) : named, namedText);
    if (!trueName || !OsWideNamesAvailable()) return;

    // The same rules as for the ANSI name; a cut keeps as many characters as
    // the ANSI one would, at up to three bytes each.
    size_t limit = flattenLimit * 3 < sizeof stored ? flattenLimit * 3 : sizeof stored;
    if (PlaceItemName(stored, sizeof stored, flatten, limit, NameText::Utf8) != PlacedName::Name) return;
    char image[kWidePathCapacity];
    if (!OsAnsiToUtf8(placedName, image, sizeof image) || strcmp(image, stored) == 0) return;

    if (!OsAnsiToUtf8(destination, x.wideTarget, sizeof x.wideTarget)) return;
    size_t used = strlen(x.wideTarget);
    CopyWhole(x.wideTarget + used, stored, sizeof x.wideTarget - used, NameText::Utf8);
    if (!FitItemPath(x.wideTarget, sizeof x.wideTarget, used, NameText::Utf8)) x.wideTarget[0] = '\0';
}

// ---- the target on the file system ------------------------------------------------

TargetName TargetFor(const EngineState *st, const char *ansiPath) {
    const ExtractState &x = st->ext;
    if (x.wideTarget[0] && ansiPath && ansiPath[0] && strcmp(ansiPath, x.targetPath) == 0) {
        return {x.wideTarget, true};
    }
    return {ansiPath, false};
}

OsFile OpenTarget(TargetName t, OsOpen mode) { return t.wide ? OsOpenFileWide(t.path, mode) : OsOpenFile(t.path, mode); }
bool DeleteTarget(TargetName t) { return t.wide ? OsDeleteFileWide(t.path) : OsDeleteFile(t.path); }
bool CreateTargetFolder(TargetName t) { return t.wide ? OsCreateDirectoryWide(t.path) : OsCreateDirectory(t.path); }
uint32_t TargetAttributes(TargetName t) { return t.wide ? OsGetAttributesWide(t.path) : OsGetAttributes(t.path); }

bool SetTargetAttributes(TargetName t, uint32_t attributes) {
    return t.wide ? OsSetAttributesWide(t.path, attributes) : OsSetAttributes(t.path, attributes);
}

uint32_t TargetFileDosTime(TargetName t) { return t.wide ? OsFindFileDosTimeWide(t.path) : TargetDosTime(t.path); }

bool SetTargetDosTime(TargetName t, uint16_t dosDate, uint16_t dosTime) {
    return t.wide ? OsSetPathDosTimeWide(t.path, dosDate, dosTime) : OsSetPathDosTime(t.path, dosDate, dosTime);
}

// ---- one file per item name --------------------------------------------------------

Claim ClaimTarget(EngineState *st) {
    ExtractState &x = st->ext;
    TargetName t = TargetFor(st, x.targetPath);
    // Targets compare as the file system compares names: "\xC9.txt" and
    // "\xE9.txt" are one file on Windows, and so are a Cyrillic name and its
    // capitals.
    char folded[kWidePathCapacity + kPathCapacity];
    NameText text = t.wide ? NameText::Utf8 : NameText::Ansi;
    uint64_t target =
        OsFoldNameCase(t.path, t.wide, folded, sizeof folded) ? BytesKey(1, folded) : KeyOf(2, t.path, text);
    if ((x.claimCount + 1) * 2 > x.claimCapacity && !GrowClaims(x)) return Claim::NoMemory;
    uint32_t mask = x.claimCapacity - 1;
    uint32_t i = static_cast<uint32_t>(target) & mask;
    for (; x.claims[i].target; i = (i + 1) & mask) {
        if (x.claims[i].target == target) return x.claims[i].name == x.nameKey ? Claim::Granted : Claim::Taken;
    }
    x.claims[i] = {target, x.nameKey};
    ++x.claimCount;
    return Claim::Granted;
}

void ReleaseTargetClaims(EngineState *st) {
    ExtractState &x = st->ext;
    OsFree(x.claims);
    x.claims = nullptr;
    x.claimCount = 0;
    x.claimCapacity = 0;
}

}  // namespace qmr

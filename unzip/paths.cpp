// Path and text helpers. Every walk steps with OsCharNext so that the trail
// byte of a double-byte character is never taken for a separator, a dot or a
// wildcard.
#include <string.h>

#include "engine.h"
#include "os.h"

namespace qmr {

namespace {

// Copies the characters of [from, to) to out and terminates it.
void CopyRange(char *out, const char *from, const char *to) {
    if (!out) return;
    size_t n = static_cast<size_t>(to - from);
    memcpy(out, from, n);
    out[n] = '\0';
}

void SetEmpty(char *s) {
    if (s) s[0] = '\0';
}

bool EndsWith(const char *s, char c) {
    const char *last = nullptr;
    for (const char *p = s; *p; p = OsCharNext(p)) last = p;
    return last && *last == c && (last[1] == '\0');
}

void Append(char *out, const char *text) { strcat(out, text); }

}  // namespace

char *FindChar(const char *s, uint8_t value) {
    if (!s) return nullptr;
    const char *p = s;
    for (; *p; p = OsCharNext(p)) {
        if (static_cast<uint8_t>(*p) == value) return const_cast<char *>(p);
    }
    return value == 0 ? const_cast<char *>(p) : nullptr;
}

char *FindLastChar(const char *s, uint8_t value) {
    if (!s) return nullptr;
    const char *found = nullptr;
    for (const char *p = s; *p; p = OsCharNext(p)) {
        if (static_cast<uint8_t>(*p) == value) found = p;
    }
    return const_cast<char *>(found);
}

char *FindSubstring(const char *s, const char *text) {
    if (!s || !text) return nullptr;
    size_t n = strlen(text);
    for (const char *p = s;; p = OsCharNext(p)) {
        if (strncmp(p, text, n) == 0) return const_cast<char *>(p);
        if (!*p) return nullptr;
    }
}

int32_t EndsWithBackslash(const char *s) {
    const char *last = FindLastChar(s, '\\');
    return last && last[1] == '\0' ? 1 : 0;
}

void SplitPath(const char *path, char *drive, char *dir, char *base, char *ext) {
    SetEmpty(drive);
    SetEmpty(dir);
    SetEmpty(base);
    SetEmpty(ext);
    if (!path) return;

    const char *rest = path;
    if (const char *colon = FindChar(path, ':')) {
        rest = colon + 1;
    } else if (path[0] == '\\' && path[1] == '\\') {
        // \\server\share: the drive runs up to the backslash after the share.
        const char *p = path + 2;
        while (*p && *p != '\\') p = OsCharNext(p);
        if (*p == '\\') {
            p = OsCharNext(p);
            while (*p && *p != '\\') p = OsCharNext(p);
        }
        rest = p;
    }
    CopyRange(drive, path, rest);

    const char *sep = FindLastChar(rest, '\\');
    if (!sep) sep = FindLastChar(rest, '/');
    const char *name = sep ? sep + 1 : rest;
    CopyRange(dir, rest, name);

    const char *dot = FindLastChar(name, '.');
    if (dot) {
        CopyRange(base, name, dot);
        CopyRange(ext, dot, dot + strlen(dot));
    } else {
        CopyRange(base, name, name + strlen(name));
    }
}

void MakePath(char *out, const char *drive, const char *dir, const char *base, const char *ext) {
    out[0] = '\0';
    if (drive && *drive) {
        if (drive[0] == '\\' && drive[1] == '\\') {
            strcpy(out, drive);
        } else {
            out[0] = drive[0];
            out[1] = ':';
            out[2] = '\\';
            out[3] = '\0';
        }
    }
    if (dir && *dir) {
        if (EndsWith(out, '\\') && dir[0] == '\\') dir++;
        Append(out, dir);
    }
    bool hasBase = base && *base;
    if (hasBase) {
        if (!EndsWith(out, '\\')) Append(out, "\\");
        Append(out, base);
    }
    if (ext && *ext) {
        if (!hasBase && !EndsWith(out, '\\')) Append(out, "\\");
        if (ext[0] != '.') Append(out, ".");
        Append(out, ext);
    }
}

void StripDirectory(char *out, const char *itemName) {
    char base[kPathCapacity];
    char ext[kPathCapacity];
    SplitPath(itemName, nullptr, nullptr, base, ext);
    strcpy(out, base);
    strcat(out, ext);
}

char *CopyUnquoted(char *out, const char *in) {
    if (!out || !in) return nullptr;
    size_t used = 0;
    for (const char *p = in; *p;) {
        const char *next = OsCharNext(p);
        size_t width = static_cast<size_t>(next - p);
        if (!(width == 1 && *p == '"')) {
            if (used + width > kPathCapacity - 1) break;
            memcpy(out + used, p, width);
            used += width;
        }
        p = next;
    }
    out[used] = '\0';
    return out;
}

int32_t IsPlainName(const char *s) {
    if (!s) return 0;
    for (const char *p = s; *p; p = OsCharNext(p)) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (OsIsLeadByte(c) && p[1]) continue;
        if (c < 0x20 || strchr("*:<>?|", c)) return 0;
    }
    return 1;
}

uint32_t TargetDosTime(const char *path) { return path ? OsFindFileDosTime(path) : 0; }

namespace {

// Compares the characters at a and b, ignoring the case of single-byte
// letters as CharUpperA upper-cases them (the file specification does the
// same). A double-byte character compares byte for byte: its trail byte may
// look like a lower-case letter, and CharUpperA on a double-byte string turns
// every character the code page lacks into one default character, which would
// make different names equal. *width is the length of a's character.
bool SameCharacterNoCase(const char *a, const char *b, size_t *width) {
    size_t wa = static_cast<size_t>(OsCharNext(a) - a);
    size_t wb = static_cast<size_t>(OsCharNext(b) - b);
    *width = wa;
    if (wa != wb) return false;
    if (wa == 1) return OsToUpper(*a) == OsToUpper(*b);
    return memcmp(a, b, wa) == 0;
}

}  // namespace

bool SameTextNoCase(const char *a, const char *b) {
    for (;;) {
        if (!*a || !*b) return !*a && !*b;
        size_t width;
        if (!SameCharacterNoCase(a, b, &width)) return false;
        a += width;
        b += width;
    }
}

bool StartsWithNoCase(const char *s, const char *prefix) {
    while (*prefix) {
        size_t width;
        if (!*s || !SameCharacterNoCase(s, prefix, &width)) return false;
        s += width;
        prefix += width;
    }
    return true;
}

void CopyText(char *out, const char *in, size_t capacity) {
    if (!out || capacity == 0) return;
    size_t used = 0;
    if (in) {
        for (const char *p = in; *p;) {
            const char *next = OsCharNext(p);
            size_t width = static_cast<size_t>(next - p);
            if (used + width > capacity - 1) break;
            memcpy(out + used, p, width);
            used += width;
            p = next;
        }
    }
    out[used] = '\0';
}

}  // namespace qmr

namespace qmr {

namespace {

bool IsReservedDeviceName(const char *component, size_t length) {
    // The device names are reserved with any extension: "NUL.txt" is NUL.
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    char upper[8];
    if (base == 0 || base > 7) return false;
    for (size_t i = 0; i < base; ++i) upper[i] = OsToUpper(component[i]);
    upper[base] = '\0';
    static const char *const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *n : kNames) {
        if (strcmp(upper, n) == 0) return true;
    }
    if (base == 4 && (strncmp(upper, "COM", 3) == 0 || strncmp(upper, "LPT", 3) == 0) && upper[3] >= '1' &&
        upper[3] <= '9') {
        return true;
    }
    return false;
}

}  // namespace

void SanitizeItemName(char *name, size_t capacity) {
    char out[kPathCapacity];
    size_t used = 0;
    const char *p = name;
    // A drive prefix ("C:") names a place outside the destination.
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;

    bool folder = false;
    while (*p) {
        // One component up to the next separator.
        char component[kPathCapacity];
        size_t n = 0;
        while (*p && *p != '\\' && *p != '/') {
            const char *next = OsCharNext(p);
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
        // Windows drops trailing dots and blanks itself; dropping them here
        // makes "..", "..." and ". " the empty component they would become.
        while (n > 0 && (component[n - 1] == '.' || component[n - 1] == ' ')) {
            // A trail byte of a double-byte character is never a dot or a blank,
            // so this cannot cut a character in half.
            --n;
        }
        if (n == 0) continue;
        component[n] = '\0';
        bool reserved = IsReservedDeviceName(component, n);
        size_t need = n + (reserved ? 1 : 0) + (used ? 1 : 0);
        if (used + need >= sizeof out) break;
        if (used) out[used++] = '\\';
        if (reserved) out[used++] = '_';
        memcpy(out + used, component, n);
        used += n;
    }
    if (folder && used && used + 1 < sizeof out) out[used++] = '\\';
    out[used] = '\0';
    CopyText(name, out, capacity);
}

}  // namespace qmr

// Wildcard matching, 8.3 names and the date texts of the freshen and update
// tests.
#include "selection.h"

#include <string.h>

#include "engine.h"
#include "os.h"

namespace qmr {

namespace {

const size_t kPartCopy = 2046;

size_t Width(const char *p) { return static_cast<size_t>(OsCharNext(p) - p); }

// Appends one character of `width` bytes when the copy has room for it.
void Put(char *out, size_t *used, const char *c, size_t width) {
    if (*used + width > kPartCopy) return;
    memcpy(out + *used, c, width);
    *used += width;
}

void DropLeadingDot(char *ext) {
    if (ext[0] == '.') memmove(ext, ext + 1, strlen(ext));
}

bool IsSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

int TwoDigits(const char *p) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

}  // namespace

void UpperText(char *text) {
    if (!text) return;
    for (char *p = text; *p; p = const_cast<char *>(OsCharNext(p))) {
        if (Width(p) == 1) *p = OsToUpper(*p);
    }
}

int32_t MatchSpecPart(const char *part, const char *patternPart, int32_t exactCase) {
    if (!part || !patternPart) return -1;
    if (patternPart[0] == '*') return 0;
    if (!patternPart[0]) return part[0] ? -1 : 0;
    if (!part[0]) return -1;

    // Both copies are cut where the pattern has a star, and the part takes a
    // "?" wherever the pattern has one, so that what remains compares plainly.
    char a[kPartCopy + 1];
    char b[kPartCopy + 1];
    size_t na = 0, nb = 0;
    const char *p = part;
    const char *q = patternPart;
    bool starCut = false;
    while (*p && *q) {
        size_t wp = Width(p), wq = Width(q);
        if (wq == 1 && *q == '?') {
            Put(a, &na, "?", 1);
            Put(b, &nb, "?", 1);
        } else if (wq == 1 && *q == '*') {
            starCut = true;
            break;
        } else {
            Put(a, &na, p, wp);
            Put(b, &nb, q, wq);
        }
        p += wp;
        q += wq;
    }
    if (!starCut && !(!*p && *q == '*')) {
        for (; *p; p += Width(p)) Put(a, &na, p, Width(p));
        for (; *q; q += Width(q)) Put(b, &nb, q, Width(q));
    }
    a[na] = '\0';
    b[nb] = '\0';
    if (!exactCase) {
        UpperText(a);
        UpperText(b);
    }

    const char *x = a;
    const char *y = b;
    while (*x && *y) {
        size_t wx = Width(x), wy = Width(y);
        if (!(wy == 1 && *y == '?')) {
            if (wx != wy || memcmp(x, y, wx) != 0) return -1;
        }
        x += wx;
        y += wy;
    }
    return (!*x && !*y) ? 0 : -1;
}

int32_t MatchFileSpec(const char *name, const char *pattern, int32_t exactCase) {
    if (!name || !pattern || !name[0] || !pattern[0]) return -1;
    if (strcmp(pattern, "*.*") == 0 || strcmp(pattern, "*") == 0) return 0;
    char n[kPathCapacity], p[kPathCapacity];
    CopyText(n, name, sizeof n);
    CopyText(p, pattern, sizeof p);
    char nameBase[kPathCapacity], nameExt[kPathCapacity];
    char patternBase[kPathCapacity], patternExt[kPathCapacity];
    SplitPath(n, nullptr, nullptr, nameBase, nameExt);
    SplitPath(p, nullptr, nullptr, patternBase, patternExt);
    DropLeadingDot(nameExt);
    DropLeadingDot(patternExt);
    if (MatchSpecPart(nameBase, patternBase, exactCase) != 0) return -1;
    return MatchSpecPart(nameExt, patternExt, exactCase) == 0 ? 0 : -1;
}

int32_t IsLongName(const char *name) {
    if (!name) return 0;
    int count = 0;
    bool inExtension = false;
    for (const char *p = name; *p; p = OsCharNext(p)) {
        size_t w = Width(p);
        if (w == 1 && (*p == ' ' || *p == '"')) return 1;
        if (w == 1 && *p == '.') {
            inExtension = true;
            count = 0;
            continue;
        }
        if (w == 1 && IsSeparator(*p)) {
            inExtension = false;
            count = 0;
            continue;
        }
        count += static_cast<int>(w == 1 ? 1 : 2);
        if (count > (inExtension ? 3 : 8)) return 1;
    }
    return 0;
}

void ShortenName(char *out, const char *name) {
    if (!out) return;
    if (!name || !name[0]) {
        if (out != name) out[0] = '\0';
        return;
    }
    char *o = out;
    int count = 0;
    bool inExtension = false;
    bool dotSeen = false;
    for (const char *p = name; *p;) {
        size_t w = Width(p);
        const char *next = p + w;
        char c = *p;
        if (w == 1 && (c == ' ' || c == '"')) {
            // dropped
        } else if (w == 1 && c == '.') {
            if (!dotSeen) {
                *o++ = '.';
                dotSeen = true;
                inExtension = true;
                count = 0;
            }
        } else if (w == 1 && IsSeparator(c)) {
            *o++ = c;
            count = 0;
            inExtension = false;
            dotSeen = false;
        } else {
            ++count;
            bool keep;
            if (w == 1) {
                keep = count <= (inExtension ? 3 : 8);
            } else {
                keep = inExtension ? count == 1 : count <= 6;
                ++count;
            }
            if (keep) {
                memmove(o, p, w);
                o += w;
            }
        }
        p = next;
    }
    *o = '\0';
}

uint32_t PackDosTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    if (year < 1980) return (1u << 21) | (1u << 16);
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
           static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
           static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second) >> 1;
}

uint32_t DosTimeFromText(const char *text) {
    if (!text || strlen(text) != 12) return 0;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = TwoDigits(text + 2 * i);
        if (v[i] < 0) return 0;
    }
    int month = v[0], day = v[1], year = v[2], hour = v[3], minute = v[4], second = v[5];
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute >= 60 || second > 60) return 0;
    year += year < 80 ? 2000 : 1900;
    return PackDosTime(year, month, day, hour, minute, second);
}

}  // namespace qmr

// POSIX stand-in for the Windows layer, so the engine core runs natively for
// fast tests, sanitizers, fuzzing and benchmarks.
//
// Paths: "X:\a\b" maps to $QMR_DRIVE_X/a/b, else $QMR_DRIVE_ROOT/X/a/b, else
// $TMPDIR/qmr-drives/X/a/b; backslashes become slashes. The Windows directory
// is $QMR_WINDIR (a Windows-form path) or "C:\WINDOWS". The ANSI code page is
// 1252 unless a test switches to a double-byte one.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "os.h"
#include "os_testing.h"

namespace qmr {

namespace {

int g_codePage = 1252;
bool g_clockPinned = false;
OsLocalTime g_pinnedClock;
OsWriteHook g_writeHook = nullptr;

std::string NativePath(const char *path) {
    std::string out;
    const char *rest = path;
    if (path[0] && path[1] == ':') {
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(path[0])));
        char var[] = "QMR_DRIVE_X";
        var[10] = letter;
        if (const char *root = getenv(var)) {
            out = root;
        } else {
            const char *all = getenv("QMR_DRIVE_ROOT");
            if (all) {
                out = std::string(all) + "/" + letter;
            } else {
                const char *tmp = getenv("TMPDIR");
                out = std::string(tmp ? tmp : "/tmp") + "/qmr-drives/" + letter;
            }
        }
        rest = path + 2;
    } else if (path[0] == '\\' && path[1] == '\\') {
        const char *all = getenv("QMR_DRIVE_ROOT");
        out = std::string(all ? all : "/tmp/qmr-drives") + "/unc";
        rest = path + 1;
    }
    // A double-byte character whose trail byte reads as a backslash is part
    // of a name, as the Windows file system sees it.
    for (const char *p = rest; *p;) {
        const char *next = OsCharNext(p);
        if (next == p + 1 && *p == '\\') {
            out += '/';
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

int Fd(OsFile f) { return static_cast<int>(reinterpret_cast<intptr_t>(f)); }
OsFile FromFd(int fd) { return reinterpret_cast<OsFile>(static_cast<intptr_t>(fd)); }

uint32_t DosFromTime(time_t t) {
    struct tm tmv;
    localtime_r(&t, &tmv);
    int year = tmv.tm_year + 1900;
    if (year < 1980) return (1 << 5 | 1) << 16;  // 1980-01-01 00:00
    uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
    uint32_t tod = static_cast<uint32_t>(tmv.tm_hour << 11 | tmv.tm_min << 5 | tmv.tm_sec / 2);
    return date << 16 | tod;
}

time_t TimeFromDos(uint16_t date, uint16_t tod) {
    struct tm tmv = {};
    tmv.tm_year = (date >> 9) + 80;
    tmv.tm_mon = ((date >> 5) & 15) - 1;
    tmv.tm_mday = date & 31;
    tmv.tm_hour = tod >> 11;
    tmv.tm_min = (tod >> 5) & 63;
    tmv.tm_sec = (tod & 31) * 2;
    tmv.tm_isdst = -1;
    return mktime(&tmv);
}

const uint8_t kOemUpperToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6,
    0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x5F, 0x83, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1,
    0xAA, 0xBA, 0xBF, 0x5F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0xDF, 0x5F, 0x5F, 0x5F, 0x5F, 0xB5, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xB1, 0x5F,
    0x5F, 0x5F, 0x5F, 0xF7, 0x5F, 0xB0, 0x5F, 0xB7, 0x5F, 0x5F, 0xB2, 0x5F, 0xA0,
};

}  // namespace

// ---- memory and thread-local storage ----------------------------------------

void *OsAllocZeroed(size_t size) { return calloc(1, size); }
void OsFree(void *block) { free(block); }

bool OsIsReadable(const void *p, size_t size) {
    if (!p) return false;
    // Reading our own memory through the kernel reports EFAULT instead of
    // faulting on what may not be read.
    char scratch[4096];
    const char *c = static_cast<const char *>(p);
    pid_t self = getpid();
    while (size > 0) {
        size_t chunk = size > sizeof scratch ? sizeof scratch : size;
        struct iovec local = {scratch, chunk};
        struct iovec remote = {const_cast<char *>(c), chunk};
        if (process_vm_readv(self, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(chunk)) return false;
        c += chunk;
        size -= chunk;
    }
    return true;
}

bool OsIsReadableString(const char *s, size_t limit) {
    if (!s) return false;
    for (size_t i = 0; i < limit; ++i) {
        if (!OsIsReadable(s + i, 1)) return false;
        if (s[i] == '\0') return true;
    }
    return true;
}

bool OsTlsAlloc(uint32_t *index) {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return false;
    *index = static_cast<uint32_t>(key);
    return true;
}
bool OsTlsFree(uint32_t index) { return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0; }
void *OsTlsGet(uint32_t index) { return pthread_getspecific(static_cast<pthread_key_t>(index)); }
bool OsTlsSet(uint32_t index, void *value) {
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

int32_t OsCompareExchange(volatile int32_t *target, int32_t desired, int32_t expected) {
    __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;  // on failure the builtin stored what it found
}
void OsYield() { sched_yield(); }

// ---- files ---------------------------------------------------------------------

OsFile OsOpenFile(const char *path, OsOpen mode) {
    std::string p = NativePath(path);
    int flags = O_CLOEXEC;
    switch (mode) {
        case OsOpen::ReadShared: flags |= O_RDONLY; break;
        case OsOpen::AppendShared: flags |= O_RDWR | O_CREAT; break;
        case OsOpen::CreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd = open(p.c_str(), flags, 0666);
    if (fd < 0) return kInvalidFile;
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        close(fd);
        return kInvalidFile;
    }
    return FromFd(fd);
}

bool OsCloseFile(OsFile f) { return f != kInvalidFile && close(Fd(f)) == 0; }

bool OsReadFile(OsFile f, void *buffer, uint32_t n, uint32_t *got) {
    *got = 0;
    ssize_t r;
    do {
        r = read(Fd(f), buffer, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return false;
    *got = static_cast<uint32_t>(r);
    return true;
}

bool OsWriteFile(OsFile f, const void *buffer, uint32_t n, uint32_t *written) {
    *written = 0;
    if (g_writeHook) {
        int32_t allowed = g_writeHook(n);
        if (allowed < 0) return false;
        if (static_cast<uint32_t>(allowed) < n) n = static_cast<uint32_t>(allowed);
    }
    // One write as the Windows layer makes it: all of it, or what fitted
    // before the call failed.
    const char *c = static_cast<const char *>(buffer);
    while (*written < n) {
        ssize_t r = write(Fd(f), c + *written, n - *written);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        *written += static_cast<uint32_t>(r);
    }
    return true;
}

bool OsSeekFile(OsFile f, int64_t offset, OsSeekFrom from, int64_t *position) {
    int whence = from == OsSeekFrom::Begin ? SEEK_SET : from == OsSeekFrom::Current ? SEEK_CUR : SEEK_END;
    off64_t r = lseek64(Fd(f), static_cast<off64_t>(offset), whence);
    if (r < 0) return false;
    if (position) *position = r;
    return true;
}

bool OsFileSize(OsFile f, int64_t *size) {
    struct stat64 sb;
    if (fstat64(Fd(f), &sb) != 0) return false;
    *size = sb.st_size;
    return true;
}

bool OsDeleteFile(const char *path) { return unlink(NativePath(path).c_str()) == 0; }

bool OsCreateDirectory(const char *path) { return mkdir(NativePath(path).c_str(), 0777) == 0; }

uint32_t OsGetAttributes(const char *path) {
    struct stat sb;
    if (stat(NativePath(path).c_str(), &sb) != 0) return kOsNoAttributes;
    if (S_ISDIR(sb.st_mode)) return kOsAttrDirectory;
    uint32_t a = kOsAttrArchive;
    if (!(sb.st_mode & S_IWUSR)) a |= kOsAttrReadOnly;
    return a;
}

bool OsSetAttributes(const char *path, uint32_t attributes) {
    std::string p = NativePath(path);
    struct stat sb;
    if (stat(p.c_str(), &sb) != 0) return false;
    mode_t mode = sb.st_mode & 07777;
    mode = (attributes & kOsAttrReadOnly) ? (mode & ~0222) : (mode | S_IWUSR);
    return chmod(p.c_str(), mode) == 0;
}

uint32_t OsFindFileDosTime(const char *path) {
    std::string p = NativePath(path);
    struct stat sb;
    if (stat(p.c_str(), &sb) == 0) return DosFromTime(sb.st_mtime);
    // A pattern: the first match in its folder, as a directory search finds it.
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
    std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
    DIR *d = opendir(dir.c_str());
    if (!d) return 0;
    uint32_t result = 0;
    while (struct dirent *e = readdir(d)) {
        if (fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) == 0 &&
            stat((dir + "/" + e->d_name).c_str(), &sb) == 0) {
            result = DosFromTime(sb.st_mtime);
            break;
        }
    }
    closedir(d);
    return result;
}

bool OsGetFileStamp(const char *path, OsFileStamp *stamp) {
    struct stat64 sb;
    if (stat64(NativePath(path).c_str(), &sb) != 0) return false;
    stamp->size = sb.st_size;
    stamp->writeTime = static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000ull + sb.st_mtim.tv_nsec;
    return true;
}

bool OsGetFileId(const char *path, OsFileId *id) {
    struct stat64 sb;
    if (stat64(NativePath(path).c_str(), &sb) != 0) return false;
    id->volume = static_cast<uint64_t>(sb.st_dev);
    id->file = static_cast<uint64_t>(sb.st_ino);
    return true;
}

// Access and modification time; a creation time cannot be set here.
bool OsSetFileDosTime(OsFile f, uint16_t dosDate, uint16_t dosTime) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = TimeFromDos(dosDate, dosTime);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    return futimens(Fd(f), ts) == 0;
}

bool OsSetPathDosTime(const char *path, uint16_t dosDate, uint16_t dosTime) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = TimeFromDos(dosDate, dosTime);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, NativePath(path).c_str(), ts, 0) == 0;
}

// ---- names beyond the ANSI code page ---------------------------------------------
// No wide file functions here: names stay in the ANSI code page, and the engine
// keeps items whose names become alike out of one file by other means.

bool OsWideNamesAvailable() { return false; }
bool OsAnsiToUtf8(const char *, char *out, size_t capacity) {
    if (out && capacity) out[0] = '\0';
    return false;
}
OsFile OsOpenFileWide(const char *, OsOpen) { return kInvalidFile; }
bool OsDeleteFileWide(const char *) { return false; }
bool OsCreateDirectoryWide(const char *) { return false; }
uint32_t OsGetAttributesWide(const char *) { return kOsNoAttributes; }
bool OsSetAttributesWide(const char *, uint32_t) { return false; }
uint32_t OsFindFileDosTimeWide(const char *) { return 0; }
bool OsSetPathDosTimeWide(const char *, uint16_t, uint16_t) { return false; }

bool OsFoldNameCase(const char *path, bool utf8, char *out, size_t capacity) {
    size_t n = strlen(path);
    if (n >= capacity) return false;
    for (size_t i = 0; i < n;) {
        size_t width = utf8 ? 1 : static_cast<size_t>(OsCharNext(path + i) - (path + i));
        bool single = width == 1 && !(utf8 && static_cast<uint8_t>(path[i]) >= 0x80);
        for (size_t k = 0; k < width; ++k) out[i + k] = single ? OsToUpper(path[i + k]) : path[i + k];
        i += width;
    }
    out[n] = '\0';
    return true;
}

// ---- system folders and time -------------------------------------------------

bool OsGetWindowsDirectory(char *out, size_t capacity) {
    const char *w = getenv("QMR_WINDIR");
    snprintf(out, capacity, "%s", w ? w : "C:\\WINDOWS");
    return true;
}

bool OsGetCurrentDirectory(char *out, size_t capacity) { return getcwd(out, capacity) != nullptr; }

void OsGetLocalTime(OsLocalTime *t) {
    if (g_clockPinned) {
        *t = g_pinnedClock;
        return;
    }
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    *t = {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}

void OsSetClockForTesting(const OsLocalTime *t) {
    g_clockPinned = t != nullptr;
    if (t) g_pinnedClock = *t;
}

uint32_t OsTickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// ---- ANSI text -------------------------------------------------------------------

bool OsIsLeadByte(uint8_t c) {
    if (g_codePage == 932) return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return false;
}

const char *OsCharNext(const char *p) {
    if (!*p) return p;
    if (OsIsLeadByte(static_cast<uint8_t>(*p)) && p[1]) return p + 2;
    return p + 1;
}

void OsOemToAnsi(char *text, size_t capacity) {
    for (size_t i = 0; i < capacity && text[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) text[i] = static_cast<char>(kOemUpperToAnsi[c - 0x80]);
    }
}

void OsUtf8ToAnsi(char *text, size_t capacity) {
    // Decodes UTF-8 into code page 1252 (Latin-1 range kept, the rest '_'); a
    // malformed sequence keeps its bytes as they are, one by one.
    size_t in = 0, out = 0;
    while (in < capacity && text[in]) {
        uint8_t c = static_cast<uint8_t>(text[in]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            uint8_t cc = static_cast<uint8_t>(in + k < capacity ? text[in + k] : 0);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (cc & 0x3F);
        }
        if (!ok) len = 1, cp = c;
        text[out++] = static_cast<char>(len == 1 ? c : (cp < 0x100 ? cp : '_'));
        in += len;
    }
    text[out] = '\0';
}

// As CharUpperA upper-cases one character: in code page 1252 also the
// accented letters, and the few whose capitals lie elsewhere (as measured on
// Windows); in code page 932 only the ASCII letters.
char OsToUpper(char c) {
    uint8_t u = static_cast<uint8_t>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (g_codePage != 1252) return c;
    switch (u) {
        case 0x9A: return static_cast<char>(0x8A);  // s caron
        case 0x9C: return static_cast<char>(0x8C);  // oe
        case 0x9E: return static_cast<char>(0x8E);  // z caron
        case 0xFF: return static_cast<char>(0x9F);  // y diaeresis
        case 0xF7: return c;                        // division sign
        default: return u >= 0xE0 && u <= 0xFE ? static_cast<char>(u - 0x20) : c;
    }
}

// ---- testing hooks -----------------------------------------------------------------

void OsSetWriteHookForTesting(OsWriteHook hook) { g_writeHook = hook; }

bool OsSetCodePageForTesting(int codePage) {
    g_codePage = codePage;
    return true;
}

// ---- volumes and drives ------------------------------------------------------------
// Every drive is fixed unless its letter is listed in $QMR_REMOVABLE_DRIVES; the
// label of a drive is the first line of ".windows-label" in its root folder.

OsDriveKind OsGetDriveKind(const char *root) {
    const char *removable = getenv("QMR_REMOVABLE_DRIVES");
    char letter = 0;
    if (root && root[0] && root[1] == ':') {
        letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
    } else if (!root) {
        int32_t n = OsCurrentDriveNumber();
        if (n > 0) letter = static_cast<char>('A' + n - 1);
    }
    if (removable && letter && strchr(removable, letter)) return OsDriveKind::Removable;
    return OsDriveKind::Fixed;
}

int32_t OsCurrentDriveNumber() {
    const char *current = getenv("QMR_CURRENT_DRIVE");
    if (current && isalpha(static_cast<unsigned char>(current[0]))) {
        return toupper(static_cast<unsigned char>(current[0])) - 'A' + 1;
    }
    return 0;
}

bool OsGetVolumeLabel(const char *root, char *label, size_t capacity) {
    if (!label || capacity == 0 || !root) return false;
    label[0] = '\0';
    FILE *f = fopen((NativePath(root) + "/.windows-label").c_str(), "rb");
    if (!f) return false;
    bool ok = fgets(label, static_cast<int>(capacity), f) != nullptr;
    fclose(f);
    if (ok) label[strcspn(label, "\r\n")] = '\0';
    return ok;
}

bool OsFindFileIdentity(const char *path, uint32_t *sizeLow, uint32_t *dosTime, bool *dosValid) {
    struct stat64 sb;
    if (stat64(NativePath(path).c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) return false;
    *sizeLow = static_cast<uint32_t>(sb.st_size);
    time_t t = sb.st_mtime;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    int year = tmv.tm_year + 1900;
    *dosValid = year >= 1980 && year <= 2107;
    *dosTime = 0;
    if (*dosValid) {
        uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
        *dosTime = date << 16 | static_cast<uint32_t>(tmv.tm_hour << 11 | tmv.tm_min << 5 | tmv.tm_sec / 2);
    }
    return true;
}

bool OsGetFileId(OsFile f, OsFileId *id) {
    struct stat64 sb;
    if (f == kInvalidFile || fstat64(Fd(f), &sb) != 0) return false;
    id->volume = static_cast<uint64_t>(sb.st_dev);
    id->file = static_cast<uint64_t>(sb.st_ino);
    return true;
}

}  // namespace qmr

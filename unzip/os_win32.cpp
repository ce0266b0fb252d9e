// The Windows layer: the product's only platform calls.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "os.h"
#include "os_testing.h"

namespace qmr {

namespace {

bool g_clockPinned = false;
OsLocalTime g_pinnedClock;
OsWriteHook g_writeHook = nullptr;

HANDLE H(OsFile f) { return static_cast<HANDLE>(f); }

bool DosToFileTime(uint16_t dosDate, uint16_t dosTime, FILETIME *utc) {
    FILETIME local;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    return LocalFileTimeToFileTime(&local, utc) != 0;
}

}  // namespace

// ---- memory and thread-local storage ----------------------------------------

void *OsAllocZeroed(size_t size) { return GlobalAlloc(GPTR, size); }
void OsFree(void *block) {
    if (block) GlobalFree(block);
}

bool OsIsReadable(const void *p, size_t size) {
    if (!p) return false;
    // Walk the regions instead of probing: no fault handling needed.
    const char *c = static_cast<const char *>(p);
    const char *end = c + size;
    while (c < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (VirtualQuery(c, &mbi, sizeof mbi) == 0) return false;
        if (mbi.State != MEM_COMMIT) return false;
        DWORD prot = mbi.Protect & 0xFF;
        if (prot == PAGE_NOACCESS || prot == PAGE_EXECUTE || (mbi.Protect & PAGE_GUARD)) return false;
        c = static_cast<const char *>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

bool OsIsReadableString(const char *s, size_t limit) {
    if (!s) return false;
    size_t i = 0;
    while (i < limit) {
        if (!OsIsReadable(s + i, 1)) return false;
        // Check a page at a time once the first byte of it is known readable.
        uintptr_t pageEnd = (reinterpret_cast<uintptr_t>(s + i) | 0xFFF) + 1;
        for (; i < limit && reinterpret_cast<uintptr_t>(s + i) < pageEnd; ++i) {
            if (s[i] == '\0') return true;
        }
    }
    return true;
}

bool OsTlsAlloc(uint32_t *index) {
    DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) return false;
    *index = i;
    return true;
}
bool OsTlsFree(uint32_t index) { return TlsFree(index) != 0; }
void *OsTlsGet(uint32_t index) { return TlsGetValue(index); }
bool OsTlsSet(uint32_t index, void *value) { return TlsSetValue(index, value) != 0; }

int32_t OsCompareExchange(volatile int32_t *target, int32_t desired, int32_t expected) {
    return InterlockedCompareExchange(reinterpret_cast<volatile LONG *>(target), desired, expected);
}
void OsYield() { Sleep(0); }

// ---- files ---------------------------------------------------------------------

namespace {

// What CreateFile is asked for each way of opening, whatever the path's form.
struct OpenRequest {
    DWORD access, share, disposition, flags;
};

OpenRequest RequestFor(OsOpen mode) {
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
        case OsOpen::ReadShared:
            // The archive is the host's file: it may delete or rename it while
            // we read, and a handle we lost after a fault must not keep it.
            share |= FILE_SHARE_DELETE;
            break;
        case OsOpen::AppendShared:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case OsOpen::CreateAlways:
            // Item targets: written front to back, and readable by others meanwhile.
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            flags = FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_SEQUENTIAL_SCAN;
            break;
    }
    return {access, share, disposition, flags};
}

OsFile FileOf(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kInvalidFile : static_cast<OsFile>(h); }

// A found file's last-write time as local DOS date << 16 | time; 0 when it has no DOS form.
uint32_t LocalDosTimeOf(const FILETIME &utc) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return 0;
    return static_cast<uint32_t>(date) << 16 | time;
}

}  // namespace

OsFile OsOpenFile(const char *path, OsOpen mode) {
    OpenRequest q = RequestFor(mode);
    return FileOf(CreateFileA(path, q.access, q.share, nullptr, q.disposition, q.flags, nullptr));
}

bool OsCloseFile(OsFile f) { return f != kInvalidFile && CloseHandle(H(f)) != 0; }

bool OsReadFile(OsFile f, void *buffer, uint32_t n, uint32_t *got) {
    DWORD r = 0;
    BOOL ok = ReadFile(H(f), buffer, n, &r, nullptr);
    *got = r;
    return ok != 0;
}

bool OsWriteFile(OsFile f, const void *buffer, uint32_t n, uint32_t *written) {
    *written = 0;
    if (g_writeHook) {
        int32_t allowed = g_writeHook(n);
        if (allowed < 0) return false;
        if (static_cast<uint32_t>(allowed) < n) n = static_cast<uint32_t>(allowed);
    }
    DWORD w = 0;
    BOOL ok = WriteFile(H(f), buffer, n, &w, nullptr);
    *written = w;
    return ok != 0;
}

bool OsSeekFile(OsFile f, int64_t offset, OsSeekFrom from, int64_t *position) {
    LARGE_INTEGER d, r;
    d.QuadPart = offset;
    DWORD method = from == OsSeekFrom::Begin ? FILE_BEGIN : from == OsSeekFrom::Current ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(H(f), d, &r, method)) return false;
    if (position) *position = r.QuadPart;
    return true;
}

bool OsFileSize(OsFile f, int64_t *size) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(H(f), &s)) return false;
    *size = s.QuadPart;
    return true;
}

bool OsDeleteFile(const char *path) { return DeleteFileA(path) != 0; }
bool OsCreateDirectory(const char *path) { return CreateDirectoryA(path, nullptr) != 0; }

uint32_t OsGetAttributes(const char *path) {
    DWORD a = GetFileAttributesA(path);
    return a == INVALID_FILE_ATTRIBUTES ? static_cast<uint32_t>(kOsNoAttributes) : static_cast<uint32_t>(a);
}

bool OsSetAttributes(const char *path, uint32_t attributes) { return SetFileAttributesA(path, attributes) != 0; }

uint32_t OsFindFileDosTime(const char *path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return LocalDosTimeOf(fd.ftLastWriteTime);
}

bool OsGetFileStamp(const char *path, OsFileStamp *stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    stamp->size = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    stamp->writeTime = static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool OsGetFileId(const char *path, OsFileId *id) {
    // No access asked for: the file's information is readable whoever holds
    // it open, and folders need backup semantics to be opened at all.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = OsGetFileId(static_cast<OsFile>(h), id);
    CloseHandle(h);
    return ok;
}

bool OsSetFileDosTime(OsFile f, uint16_t dosDate, uint16_t dosTime) {
    FILETIME utc;
    if (!DosToFileTime(dosDate, dosTime, &utc)) return false;
    return SetFileTime(H(f), &utc, &utc, &utc) != 0;
}

bool OsSetPathDosTime(const char *path, uint16_t dosDate, uint16_t dosTime) {
    // Folders need backup semantics to be opened for their times.
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = OsSetFileDosTime(static_cast<OsFile>(h), dosDate, dosTime);
    CloseHandle(h);
    return ok;
}

// ---- names beyond the ANSI code page ---------------------------------------------

namespace {

// A UTF-8 path converted for the wide functions; null when it is not UTF-8 or
// does not fit.
class WidePath {
public:
    explicit WidePath(const char *utf8) {
        ok_ = utf8 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text_, kCapacity) > 0;
    }
    const WCHAR *get() const { return ok_ ? text_ : nullptr; }

private:
    static constexpr int kCapacity = 3 * 2048;
    WCHAR text_[kCapacity];
    bool ok_;
};

}  // namespace

bool OsWideNamesAvailable() { return true; }

bool OsAnsiToUtf8(const char *text, char *out, size_t capacity) {
    if (!text || !out || capacity == 0) return false;
    out[0] = '\0';
    int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (wide <= 0) return false;
    WCHAR *w = static_cast<WCHAR *>(GlobalAlloc(GPTR, wide * sizeof(WCHAR)));
    if (!w) return false;
    MultiByteToWideChar(CP_ACP, 0, text, -1, w, wide);
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, static_cast<int>(capacity), nullptr, nullptr);
    GlobalFree(w);
    if (n <= 0) out[0] = '\0';
    return n > 0;
}

OsFile OsOpenFileWide(const char *path, OsOpen mode) {
    WidePath w(path);
    if (!w.get()) return kInvalidFile;
    OpenRequest q = RequestFor(mode);
    return FileOf(CreateFileW(w.get(), q.access, q.share, nullptr, q.disposition, q.flags, nullptr));
}

bool OsDeleteFileWide(const char *path) {
    WidePath w(path);
    return w.get() && DeleteFileW(w.get()) != 0;
}

bool OsCreateDirectoryWide(const char *path) {
    WidePath w(path);
    return w.get() && CreateDirectoryW(w.get(), nullptr) != 0;
}

uint32_t OsGetAttributesWide(const char *path) {
    WidePath w(path);
    DWORD a = w.get() ? GetFileAttributesW(w.get()) : INVALID_FILE_ATTRIBUTES;
    return a == INVALID_FILE_ATTRIBUTES ? static_cast<uint32_t>(kOsNoAttributes) : static_cast<uint32_t>(a);
}

bool OsSetAttributesWide(const char *path, uint32_t attributes) {
    WidePath w(path);
    return w.get() && SetFileAttributesW(w.get(), attributes) != 0;
}

uint32_t OsFindFileDosTimeWide(const char *path) {
    WidePath w(path);
    if (!w.get()) return 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(w.get(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return LocalDosTimeOf(fd.ftLastWriteTime);
}

bool OsSetPathDosTimeWide(const char *path, uint16_t dosDate, uint16_t dosTime) {
    WidePath w(path);
    if (!w.get()) return false;
    // The same handle and times as for an ANSI path.
    HANDLE h = CreateFileW(w.get(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = OsSetFileDosTime(static_cast<OsFile>(h), dosDate, dosTime);
    CloseHandle(h);
    return ok;
}

bool OsFoldNameCase(const char *path, bool utf8, char *out, size_t capacity) {
    if (!path || !out || capacity == 0) return false;
    const UINT from = utf8 ? CP_UTF8 : CP_ACP;
    int wide = MultiByteToWideChar(from, 0, path, -1, nullptr, 0);
    if (wide <= 0) return false;
    WCHAR *w = static_cast<WCHAR *>(GlobalAlloc(GPTR, wide * sizeof(WCHAR)));
    if (!w) return false;
    MultiByteToWideChar(from, 0, path, -1, w, wide);
    // The file system compares names without case, by its own table of
    // capitals; CharUpperBuffW upper-cases by the same rules.
    CharUpperBuffW(w, static_cast<DWORD>(wide - 1));
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, static_cast<int>(capacity), nullptr, nullptr);
    GlobalFree(w);
    return n > 0;
}

// ---- system folders and time -------------------------------------------------

bool OsGetWindowsDirectory(char *out, size_t capacity) {
    UINT n = GetWindowsDirectoryA(out, static_cast<UINT>(capacity));
    return n > 0 && n < capacity;
}

bool OsGetCurrentDirectory(char *out, size_t capacity) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(capacity), out);
    return n > 0 && n < capacity;
}

void OsGetLocalTime(OsLocalTime *t) {
    if (g_clockPinned) {
        *t = g_pinnedClock;
        return;
    }
    SYSTEMTIME s;
    GetLocalTime(&s);
    *t = {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
}

void OsSetClockForTesting(const OsLocalTime *t) {
    g_clockPinned = t != nullptr;
    if (t) g_pinnedClock = *t;
}

uint32_t OsTickCount() { return GetTickCount(); }

// ---- ANSI text -------------------------------------------------------------------

const char *OsCharNext(const char *p) { return CharNextA(p); }
bool OsIsLeadByte(uint8_t c) { return IsDBCSLeadByte(c) != 0; }

void OsOemToAnsi(char *text, size_t capacity) {
    size_t n = strnlen(text, capacity);
    OemToCharBuffA(text, text, static_cast<DWORD>(n));
}

void OsUtf8ToAnsi(char *text, size_t capacity) {
    size_t n = strnlen(text, capacity);
    if (n == 0) return;
    int wide = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0);
    if (wide <= 0) return;  // not UTF-8 after all: keep the bytes
    WCHAR *w = static_cast<WCHAR *>(GlobalAlloc(GPTR, (wide + 1) * sizeof(WCHAR)));
    if (!w) return;
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(n), w, wide);
    int out = WideCharToMultiByte(CP_ACP, 0, w, wide, text, static_cast<int>(capacity - 1), nullptr, nullptr);
    text[out > 0 ? out : 0] = '\0';
    GlobalFree(w);
}

char OsToUpper(char c) {
    return static_cast<char>(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<uint8_t>(c))))));
}

// ---- testing hooks -----------------------------------------------------------------

void OsSetWriteHookForTesting(OsWriteHook hook) { g_writeHook = hook; }

bool OsSetCodePageForTesting(int codePage) { return static_cast<int>(GetACP()) == codePage; }

// ---- volumes and drives ------------------------------------------------------------

OsDriveKind OsGetDriveKind(const char *root) {
    switch (GetDriveTypeA(root)) {
        case DRIVE_NO_ROOT_DIR: return OsDriveKind::NoRoot;
        case DRIVE_REMOVABLE: return OsDriveKind::Removable;
        case DRIVE_FIXED: return OsDriveKind::Fixed;
        case DRIVE_REMOTE: return OsDriveKind::Remote;
        case DRIVE_CDROM: return OsDriveKind::CdRom;
        case DRIVE_RAMDISK: return OsDriveKind::RamDisk;
        default: return OsDriveKind::Unknown;
    }
}

int32_t OsCurrentDriveNumber() {
    char dir[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    if (n < 2 || n >= sizeof dir || dir[1] != ':') return 0;
    char letter = dir[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
}

bool OsGetVolumeLabel(const char *root, char *label, size_t capacity) {
    if (!label || capacity == 0) return false;
    label[0] = '\0';
    return GetVolumeInformationA(root, label, static_cast<DWORD>(capacity), nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

bool OsFindFileIdentity(const char *path, uint32_t *sizeLow, uint32_t *dosTime, bool *dosValid) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    *sizeLow = fd.nFileSizeLow;
    WORD date = 0, time = 0;
    *dosValid = FileTimeToDosDateTime(&fd.ftLastWriteTime, &date, &time) != 0;
    *dosTime = static_cast<uint32_t>(date) << 16 | time;
    return true;
}

bool OsGetFileId(OsFile f, OsFileId *id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (f == kInvalidFile || !GetFileInformationByHandle(H(f), &info)) return false;
    id->volume = info.dwVolumeSerialNumber;
    id->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

}  // namespace qmr

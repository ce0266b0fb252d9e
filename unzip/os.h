// The engine's only door to the operating system. Everything above this layer
// is portable; os_win32.cpp is the product, os_posix.cpp lets the core run
// natively for fast tests, sanitizers, fuzzing and benchmarks.
//
// Paths are ANSI strings in Windows form ("C:\dir\name"). The POSIX layer maps
// them onto its file system (see os_posix.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace qmr {

using OsFile = void *;
inline OsFile const kInvalidFile = reinterpret_cast<OsFile>(static_cast<intptr_t>(-1));

// ---- memory and thread-local storage ------------------------------------
void *OsAllocZeroed(size_t size);
void OsFree(void *block);
// True when every byte of [p, p+size) can be read without a fault.
bool OsIsReadable(const void *p, size_t size);
// A zero-terminated string that can be read up to its terminator or `limit` bytes.
bool OsIsReadableString(const char *s, size_t limit);

bool OsTlsAlloc(uint32_t *index);
bool OsTlsFree(uint32_t index);
void *OsTlsGet(uint32_t index);
bool OsTlsSet(uint32_t index, void *value);

// Atomically replaces *target with `desired` when it holds `expected`; returns
// what it held before. A full memory barrier.
int32_t OsCompareExchange(volatile int32_t *target, int32_t desired, int32_t expected);
// Lets another thread run before this one goes on.
void OsYield();

// Runs body(context) and returns its result. When a fault or an exception
// leaves body without a return, to a handler further up the stack, onUnwind
// (context) runs as the stack unwinds through this call; the fault or the
// exception then goes on to that handler. (os_unwind_*.cpp)
int32_t OsRunUnwindAware(int32_t (*body)(void *), void *context, void (*onUnwind)(void *));

// ---- files ----------------------------------------------------------------
enum class OsOpen {
    ReadShared,           // existing file, read; others may read, write and delete
    AppendShared,         // read/write, created when missing, never truncated; shared read/write
    CreateAlways,         // read/write, created or truncated; shared read/write
};
OsFile OsOpenFile(const char *path, OsOpen mode);
bool OsCloseFile(OsFile f);
// Reads up to n bytes; *got is what arrived (0 at end of file).
bool OsReadFile(OsFile f, void *buffer, uint32_t n, uint32_t *got);
// One write of n bytes. *written is what reached the file, which may be fewer
// than n when the medium fills; false when the call itself failed.
bool OsWriteFile(OsFile f, const void *buffer, uint32_t n, uint32_t *written);
enum class OsSeekFrom { Begin, Current, End };
bool OsSeekFile(OsFile f, int64_t offset, OsSeekFrom from, int64_t *position);
bool OsFileSize(OsFile f, int64_t *size);
bool OsDeleteFile(const char *path);
bool OsCreateDirectory(const char *path);

enum : uint32_t {
    kOsAttrReadOnly = 0x01,
    kOsAttrHidden = 0x02,
    kOsAttrSystem = 0x04,
    kOsAttrDirectory = 0x10,
    kOsAttrArchive = 0x20,
    kOsAttrNormal = 0x80,
    kOsNoAttributes = 0xFFFFFFFFu
};
uint32_t OsGetAttributes(const char *path);
bool OsSetAttributes(const char *path, uint32_t attributes);

// Last-write time of the first file matching `path` (wildcards allowed), as
// local DOS date << 16 | DOS time; 0 when nothing matches.
uint32_t OsFindFileDosTime(const char *path);
// Identity used to tell whether an archive changed between commands.
struct OsFileStamp {
    int64_t size;
    uint64_t writeTime;
};
bool OsGetFileStamp(const char *path, OsFileStamp *stamp);
// What makes a file itself, whatever name reaches it (a short alias, another
// spelling or drive mapping, a link): its volume and its number there.
struct OsFileId {
    uint64_t volume;
    uint64_t file;
};
bool OsGetFileId(const char *path, OsFileId *id);
inline bool operator==(const OsFileId &a, const OsFileId &b) { return a.volume == b.volume && a.file == b.file; }
// Sets the creation, last-access and last-write times of an open file, or of
// a file or folder by name, from a local DOS date and time. The POSIX layer
// has no creation time to set.
bool OsSetFileDosTime(OsFile f, uint16_t dosDate, uint16_t dosTime);
bool OsSetPathDosTime(const char *path, uint16_t dosDate, uint16_t dosTime);

// ---- names beyond the ANSI code page ---------------------------------------
// An item whose true name the ANSI code page cannot hold is created under that
// name through the platform's wide file functions. These take paths in UTF-8.
// The POSIX layer has no such functions: OsWideNamesAvailable() is false there
// and the others fail.
bool OsWideNamesAvailable();
// The ANSI text in UTF-8, terminated, in at most `capacity` bytes; false when
// it does not fit.
bool OsAnsiToUtf8(const char *text, char *out, size_t capacity);
OsFile OsOpenFileWide(const char *path, OsOpen mode);
bool OsDeleteFileWide(const char *path);
bool OsCreateDirectoryWide(const char *path);
uint32_t OsGetAttributesWide(const char *path);
bool OsSetAttributesWide(const char *path, uint32_t attributes);
uint32_t OsFindFileDosTimeWide(const char *path);
bool OsSetPathDosTimeWide(const char *path, uint16_t dosDate, uint16_t dosTime);
// A path (ANSI, or UTF-8 for the wide functions) as the file system compares
// names, terminated in at most `capacity` bytes: upper case throughout. On
// Windows the result is UTF-8 whichever form came in, so that both forms of
// one name compare alike; the POSIX layer upper-cases the single-byte letters
// as OsToUpper does (UTF-8: ASCII letters only). False when it does not fit.
bool OsFoldNameCase(const char *path, bool utf8, char *out, size_t capacity);

// ---- system folders and time --------------------------------------------
// Both write at most `capacity` bytes including the terminator.
bool OsGetWindowsDirectory(char *out, size_t capacity);
bool OsGetCurrentDirectory(char *out, size_t capacity);
struct OsLocalTime {
    int year, month, day, hour, minute, second;
};
void OsGetLocalTime(OsLocalTime *t);
// Tests pin the clock so that logs can be compared byte for byte; null unpins.
void OsSetClockForTesting(const OsLocalTime *t);
uint32_t OsTickCount();

// ---- ANSI text ------------------------------------------------------------
// Next character of an ANSI string; never steps over the terminator and never
// splits a double-byte character.
const char *OsCharNext(const char *p);
bool OsIsLeadByte(uint8_t c);
// Converts a name from the OEM code page, or from UTF-8, into the ANSI code
// page, in place; the buffer holds `capacity` bytes.
void OsOemToAnsi(char *text, size_t capacity);
void OsUtf8ToAnsi(char *text, size_t capacity);
char OsToUpper(char c);

// ---- user interface (os_ui_*.cpp) ------------------------------------------
// Returns the box's answer, or -1 when no box could be shown.
int32_t OsMessageBox(const char *text, const char *title, uint32_t flags);
// Removes, translates and dispatches every message waiting for the thread;
// never waits.
void OsPumpMessages();
// Shows the arrow while the user is asked something; returns what to restore.
void *OsShowArrowCursor();
void OsRestoreCursor(void *previous);
// Sends a progress record to the progress program's window; returns its reply.
intptr_t OsSendProgress(void *window, uint32_t kind, const void *record, uint32_t size);
void *OsModuleHandle();
void OsSetModuleHandle(void *module);
// A window's class name, at most capacity-1 bytes; false when there is none.
bool OsWindowClassName(void *window, char *out, size_t capacity);
intptr_t OsSendWindowMessage(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Redraws the window now.
void OsRedrawWindow(void *window);
// Removes and dispatches every waiting message of the thread. True when the
// user cancelled on the way: a quit message, or, with askCancel, a non-zero
// reply of `window` to `cancelQuery` sent after each message.
bool OsPumpAskingCancel(void *window, uint32_t cancelQuery, bool askCancel);

// The overwrite dialog: template 101 of `module`, static text 1000, buttons
// 1001 to 1005 answering 6, 7, 2, 100 and 101. Colours its controls with
// `brush` (the stock light grey one when null). Returns the dialog's result
// unchanged: the answer, or the failure value when it cannot be shown.
int32_t OsShowPromptDialog(void *module, const char *text, const char *title, void *brush);
// A solid brush of the button-face colour, and its release.
void *OsCreateFaceBrush();
void OsDeleteBrush(void *brush);
// The save-as dialog with template 103 of `module`, starting in `folder` with
// `file` (capacity bytes, in and out) as the name; control 8205 of the
// template shows `originalPath`. True with the full path chosen in `file`;
// false when cancelled or when the dialog cannot be shown.
bool OsSaveFileDialog(void *module, char *file, size_t capacity, const char *folder, const char *title,
                      const char *originalPath);

// Starts a program from its command line alone (the first word names it, found
// as the platform finds it), waits until it is idle for input (at most
// `idleWaitMs`) and returns the first top-level window of its main thread;
// null when there is none. *started says whether the process started at all.
void *OsStartWindowProgram(const char *commandLine, uint32_t idleWaitMs, bool *started);
bool OsWindowExists(void *window);
void OsPostClose(void *window);

// ---- volumes and drives ----
// Drive classes as the platform reports them for a root such as "A:\".
enum class OsDriveKind { Unknown, NoRoot, Removable, Fixed, Remote, CdRom, RamDisk };
// Classifies the drive of `root`; null means the current directory's drive.
OsDriveKind OsGetDriveKind(const char *root);
// 1 (A) to 26 (Z) for the current directory's drive; 0 when it has no letter.
int32_t OsCurrentDriveNumber();
// The volume label of `root` in at most `capacity` bytes with terminator.
bool OsGetVolumeLabel(const char *root, char *label, size_t capacity);
// What a directory search for `path` finds: the low 32 bits of the file's size
// and its last-write time as the file system stores it (no conversion to local
// time) in DOS form, date << 16 | time; *dosValid is false when that time has
// no DOS form. False when nothing is found.
bool OsFindFileIdentity(const char *path, uint32_t *sizeLow, uint32_t *dosTime, bool *dosValid);
// The same identity, of a file already open.
bool OsGetFileId(OsFile f, OsFileId *id);

}  // namespace qmr

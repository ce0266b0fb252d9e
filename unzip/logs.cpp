// The diagnostic log (one line or block per open, so concurrent writers and a
// crashing host lose nothing) and the user log (open for one command).
#include <stdio.h>
#include <string.h>

#include "engine.h"
#include "message_numbers.h"
#include "os.h"

namespace qmr {

namespace {

// Opens the diagnostic log for one append; kInvalidFile when it can't be had.
OsFile OpenDiagnosticLog() {
    char path[kPathCapacity];
    ResolveLogPath(LookupText(kLogDiagnosticFile, 0), path);
    OsFile f = OsOpenFile(path, OsOpen::AppendShared);
    if (f == kInvalidFile) return f;
    int64_t ignored;
    OsSeekFile(f, 0, OsSeekFrom::End, &ignored);
    return f;
}

void WriteText(OsFile f, const char *text) {
    uint32_t written;
    OsWriteFile(f, text, static_cast<uint32_t>(strlen(text)), &written);
}

void WriteDumpedString(OsFile f, const char *s, size_t limit) {
    if (!s || !OsIsReadableString(s, limit)) {
        WriteText(f, "???\r\n");
        return;
    }
    WriteText(f, s);
    WriteText(f, "\r\n");
}

// One line of the record dump. Fields beyond the caller's record are shown as
// 0 so that the dump never reads past what the caller handed us.
struct DumpLine {
    int32_t textNumber;
    uint32_t offset;
    uint32_t width;
    size_t stringLimit;  // 0: no string follows
};

const DumpLine kDumpLines[] = {
    {77, 0x04, 4, 0},   {78, 0x08, 4, 2048},  {79, 0x0C, 4, 0},    {80, 0x10, 4, 20000}, {81, 0x14, 4, 0},
    {82, 0x18, 4, 2048}, {83, 0x1C, 4, 0},    {84, 0x20, 4, 0},    {85, 0x24, 4, 0},     {86, 0x28, 4, 0},
    {87, 0x2C, 4, 0},   {88, 0x30, 4, 0},     {89, 0x34, 4, 0},    {90, 0x38, 4, 0},     {91, 0x3C, 4, 0},
    {92, 0x40, 4, 0},   {93, 0x44, 4, 0},     {94, 0x48, 4, 0},    {95, 0x4C, 4, 0},     {96, 0x50, 4, 4096},
    {97, 0x5C, 4, 0},   {98, 0x60, 4, 65},    {99, 0x64, 4, 0},    {100, 0x68, 4, 0},    {127, 0x6C, 2, 0},
    {133, 0x6E, 4, 0},  {135, 0x7E, 4, 1024}, {136, 0x76, 4, 0},   {137, 0x7A, 4, 0},    {138, 0x82, 4, 0},
    {139, 0x86, 4, 0},  {151, 0x96, 4, 0},    {140, 0x8A, 4, 0},   {152, 0x9A, 4, 0},    {134, 0x8E, 4, 0},
    {150, 0x92, 4, 0},  {153, 0x9E, 4, 0},    {154, 0xA2, 4, 0},   {155, 0xA6, 4, 0},
};

uint32_t ReadField(const uint8_t *record, uint32_t size, uint32_t offset, uint32_t width) {
    if (offset + width > size) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
    return v;
}

uint32_t CallerRecordSize(const UNZIPCMDSTRUCT *record) {
    switch (record->structSize) {
        case 100: case 110: case 142: case 170: return static_cast<uint32_t>(record->structSize);
        default:
            // An unknown size: trust no more than the smallest record.
            return 100;
    }
}

// Formats one dump line, passing the field as the type that the line's
// conversion reads: "%d" an int, "%ld" a long, "%#08lx" an unsigned long,
// "%#04x" an unsigned int. A replaced text keeps the original's conversions.
void FormatDumpLine(char *line, const char *format, uint32_t value) {
    size_t length = 0;
    const char *conversion = FirstConversion(format, &length);
    if (!conversion) {
        FormatLine(line, format);  // nothing in it reads an argument
        return;
    }
    char type = conversion[length - 1];
    bool isLong = memchr(conversion, 'l', length) != nullptr;
    bool isSigned = type == 'd' || type == 'i';
    int32_t asSigned = static_cast<int32_t>(value);
    if (isSigned && isLong) {
        FormatLine(line, format, static_cast<long>(asSigned));
    } else if (isSigned) {
        FormatLine(line, format, static_cast<int>(asSigned));
    } else if (isLong) {
        FormatLine(line, format, static_cast<unsigned long>(value));
    } else {
        FormatLine(line, format, static_cast<unsigned int>(value));
    }
}

}  // namespace

void ResolveLogPath(const char *name, char *path) {
    char copy[kPathCapacity];
    CopyText(copy, name ? name : "", 2048);
    const char *colon = FindChar(copy, ':');
    bool drive = colon && colon != copy && OsCharNext(copy) == colon;
    bool network = copy[0] == '\\' && copy[1] == '\\';
    if (drive || network) {
        CopyText(path, copy, kPathCapacity);
        return;
    }
    char windows[kPathCapacity];
    if (!OsGetWindowsDirectory(windows, sizeof windows)) windows[0] = '\0';
    snprintf(path, kPathCapacity, "%s%s%s", windows, copy[0] == '\\' ? "" : "\\", copy);
}

void FormatVersionStamp(char *out) {
    OsLocalTime t;
    OsGetLocalTime(&t);
    char date[16], time[16];
    snprintf(date, sizeof date, "%02d/%02d/%02d", t.month, t.day, t.year % 100);
    snprintf(time, sizeof time, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    FormatLine(out, LookupText(kTextVersionStamp, 2), date, time);
}

void LogDiagnosticLine(const char *text) {
    EngineState *st = CurrentState();
    if (!st || !st->msg.diagnosticLog) return;
    OsFile f = OpenDiagnosticLog();
    if (f == kInvalidFile) return;
    WriteText(f, "\r\n");
    WriteText(f, text);
    WriteText(f, "\r\n");
    OsCloseFile(f);
}

void LogCommandRecord(const UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    if (!st || !st->msg.diagnosticLog || !callerRecord) return;
    OsFile f = OpenDiagnosticLog();
    if (f == kInvalidFile) return;
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(callerRecord);
    uint32_t size = CallerRecordSize(callerRecord);

    char stamp[kLineCapacity];
    char line[kLineCapacity];
    WriteText(f, "\r\n");
    FormatVersionStamp(stamp);
    FormatLine(line, LookupText(kLogDumpHeader, 0), stamp);
    WriteText(f, line);
    for (const DumpLine &d : kDumpLines) {
        uint32_t value = ReadField(raw, size, d.offset, d.width);
        FormatDumpLine(line, LookupText(d.textNumber, 0), value);
        WriteText(f, line);
        if (d.stringLimit) {
            WriteDumpedString(f, reinterpret_cast<const char *>(static_cast<uintptr_t>(value)), d.stringLimit);
        }
    }
    WriteText(f, "\r\n");
    OsCloseFile(f);
}

void LogResponse(int32_t code, const UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    if (!st || !st->msg.diagnosticLog || !callerRecord) return;
    OsFile f = OpenDiagnosticLog();
    if (f == kInvalidFile) return;
    char line[kLineCapacity];
    FormatLine(line, "%s %d %s \r\n", LookupText(kTitleResponse, 0), code, LookupText(CodeText(code), 1));
    WriteText(f, line);
    FormatLine(line, LookupText(kLogReturnCount, 0), callerRecord->returnCount);
    WriteText(f, line);
    WriteText(f, "\r\n");
    FormatLine(line, "%s %lx \r\n", LookupText(kLogReturnString, 0),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(callerRecord->lpszReturnString)));
    WriteText(f, line);
    OsCloseFile(f);
}

void WriteUserLogHeader(char *currentDirectory) {
    EngineState *st = CurrentState();
    if (!st) return;
    if (!OsGetCurrentDirectory(currentDirectory, 2047)) currentDirectory[0] = '\0';
    char stamp[kLineCapacity];
    char line[kLineCapacity];
    FormatVersionStamp(stamp);
    FormatLine(line, LookupText(kLogUserHeader, 0), stamp);
    LogUserLine(line);
}

void LogUserLine(const char *text) {
    EngineState *st = CurrentState();
    if (!st || !st->cmd.options.userLog) return;
    if (st->msg.userLog == kInvalidFile) {
        char path[kPathCapacity];
        ResolveLogPath(LookupText(kLogUserFile, 0), path);
        st->msg.userLog = OsOpenFile(path, OsOpen::AppendShared);
        if (st->msg.userLog == kInvalidFile) return;  // the next line tries again
    }
    int64_t ignored;
    OsSeekFile(st->msg.userLog, 0, OsSeekFrom::End, &ignored);
    WriteText(st->msg.userLog, text);
    WriteText(st->msg.userLog, "\r\n");
}

void CloseUserLog() {
    EngineState *st = CurrentState();
    if (!st) return;
    CloseArchiveFile();
    if (st->msg.userLog != kInvalidFile) {
        OsCloseFile(st->msg.userLog);
        st->msg.userLog = kInvalidFile;
    }
}

}  // namespace qmr

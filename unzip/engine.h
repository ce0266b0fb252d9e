// Internal operations shared between the engine's concerns. Each block names
// the source file that owns it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine_state.h"
#include "unzip.h"

namespace qmr {

// ---- command.cpp -----------------------------------------------------------
// Allocates the calling thread's state when it has none; null when impossible.
EngineState *StateForCommand();
// ConvertCommandRecord as the engine itself uses it, also while a command runs.
int32_t ConvertRecord(UNZIPCMDSTRUCT *destination, const UNZIPCMDSTRUCT *source);

// ---- messages.cpp ----------------------------------------------------------
char *LookupText(int32_t number, int32_t slot);
void ReportError(int32_t code, const char *detail, int32_t quiet);
// Looks up a detail text into slot 2 and reports it.
void ReportErrorText(int32_t code, int32_t detailNumber, int32_t quiet);
// printf-style formatting cut to one engine line (1024 bytes with terminator).
void FormatLine(char *out, const char *format, ...);
// The first printf conversion of a format ("%%" is none): where it starts and
// its length; null when it has none.
const char *FirstConversion(const char *format, size_t *length);
// Refuses a call that arrives while a command runs on the thread: reports
// result 45 with detail text 116, looked up, formatted and shown in buffers of
// the refusal's own, and returns 45. Nothing of the running command changes.
int32_t RefuseReentry(int32_t quiet);

// ---- logs.cpp --------------------------------------------------------------
void ResolveLogPath(const char *name, char *path /* 2048 bytes */);
void FormatVersionStamp(char *out);
void LogDiagnosticLine(const char *text);
void LogCommandRecord(const UNZIPCMDSTRUCT *callerRecord);
void LogResponse(int32_t code, const UNZIPCMDSTRUCT *callerRecord);
void WriteUserLogHeader(char *currentDirectory);
void LogUserLine(const char *text);
void CloseUserLog();

// ---- prompts.cpp -----------------------------------------------------------
int32_t DisplayMessage(int32_t kind, int32_t buttons, int32_t first, int32_t second, const char *text);
bool IsAcceptedAnswer(int32_t answer, int32_t buttons);
// The overwrite dialog (template 101 of the host's module): 6, 7, 2, 100 or
// 101, or the dialog's failure value.
int32_t ShowPromptDialog(const char *text, const char *title);
// The save-as dialog (template 103): `path` (2048 bytes) becomes the path
// chosen, or the empty text.
void AskForNewName(char *path, const char *title);

// ---- progress.cpp ----------------------------------------------------------
// Never waits; off with option 0x4000.
void PumpMessages();
// Item and data progress; ReportItemProgress returns 1 when the command shall stop.
int32_t ReportItemProgress(const char *text, int32_t count, int32_t number);
void ReportDataProgress(uint64_t done);
// Percentage 0 of the item about to be delivered, with its status text.
void AnnounceItem();
// The external progress program of an extraction: 1 when its window was
// found / when there was one to close.
int32_t StartProgressProgram(int32_t cancelSwitch);
int32_t StopProgressProgram();

// ---- paths.cpp -------------------------------------------------------------
char *FindChar(const char *s, uint8_t value);
char *FindLastChar(const char *s, uint8_t value);
char *FindSubstring(const char *s, const char *text);
int32_t EndsWithBackslash(const char *s);
void SplitPath(const char *path, char *drive, char *dir, char *base, char *ext);
void MakePath(char *out, const char *drive, const char *dir, const char *base, const char *ext);
void StripDirectory(char *out, const char *itemName);
char *CopyUnquoted(char *out, const char *in);
int32_t IsPlainName(const char *s);
uint32_t TargetDosTime(const char *path);
// Comparisons character by character that ignore the case of single-byte
// letters; double-byte characters compare exactly.
bool SameTextNoCase(const char *a, const char *b);
bool StartsWithNoCase(const char *s, const char *prefix);
// Copies at most capacity-1 bytes without splitting a double-byte character.
void CopyText(char *out, const char *in, size_t capacity);

// ---- directory.cpp (archive access) ----------------------------------------
int32_t OpenArchiveFile();
void CloseArchiveFile();
int32_t FreeDirectory();
// True when the end record's disk number could not be determined (-1).
bool EndDiskUndetermined();

// ---- inflate.cpp -----------------------------------------------------------
void ReleaseInflateTables();

// ---- extraction.cpp --------------------------------------------------------
// One item: target, folders, overwrite rules, local header and its data.
// byIndex is 1 when the command names the item by index, 0 inside the
// file-specification loop.
int32_t ExtractItem(UNZIPCMDSTRUCT *w, int32_t byIndex);
// Whether the command's item bytes go nowhere on disk: testing, memory or
// callback delivery.
bool DiscardsOutput(const EngineState *st);
// The item whose headers are in arc.localHeader and arc.currentHeader, from
// its stored data to its target (an empty target when output goes elsewhere).
int32_t UnpackItem(const char *target);

// ---- streamed_command.cpp --------------------------------------------------
// Function code 10 after its checks: one item's directory record and data
// read through the data callback; ends the command.
int32_t RunStreamedCommand(UNZIPCMDSTRUCT *callerRecord);

// ---- dispatch.cpp ----------------------------------------------------------
// Function codes 8 to 11: checks, preparation and the item loops.
int32_t RunExtractionCommand(UNZIPCMDSTRUCT *callerRecord);
// Runs the steps of the working record's function; ends the command.
int32_t DispatchFunction(UNZIPCMDSTRUCT *callerRecord);
// Copies the working record's results back into the caller's record, in the
// caller's own size.
void CopyBack(UNZIPCMDSTRUCT *callerRecord);
// Ends a command: clears the busy flag and closes the user log.
void EndCommand();

}  // namespace qmr

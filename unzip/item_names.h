// The names under which extraction creates an item: the stored name made safe
// to place under the destination, the device-name rule applied again to the
// final component after every cut, the item's true name where the ANSI code
// page cannot hold it, and the claims that keep two differently named items of
// one loop out of one file.
//
// A name has two forms. The ANSI form is what hosts see (ZIPINFO, the rename
// callbacks, status texts, reports and logs), and the target is created under
// it, except for a name flagged UTF-8 that the ANSI code page cannot say
// exactly: that one is also built in UTF-8 by the same rules, and the target
// is created under this true name through the wide file functions
// (ext.wideTarget), joined to the destination the host gave. Without wide
// functions (the POSIX layer), or where names meet anyway (a sanitised
// character, a cut, OEM characters the ANSI code page approximates alike),
// the later item of a file-specification loop is skipped with 49 and an error
// report rather than written over the earlier one.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine_state.h"
#include "os.h"

namespace qmr {

// How a name's characters are walked: ANSI (double-byte aware) or UTF-8.
enum class NameText { Ansi, Utf8 };
const char *NextNameChar(const char *p, NameText text);
// Every "/" becomes "\", whole characters only.
void UseBackslashes(char *name, NameText text);

// Makes a stored item name safe to place under the destination: no drive,
// no leading separator, no "." or ".." component, no stream or wildcard
// characters, no reserved device name, no trailing dots or blanks. Separators
// become backslashes; a folder name keeps its trailing backslash. The result
// may be empty.
void SanitizeItemName(char *name, size_t capacity, NameText text = NameText::Ansi);

// True when Windows takes the component for a device: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, and COM or LPT followed by a digit or by a superscript one,
// two or three; with any extension, and with blanks before the extension
// ("NUL .txt" is NUL).
bool IsReservedDeviceName(const char *component, size_t length, NameText text);

// Cuts `path` to at most capacity - 1 bytes without splitting a character and
// makes its final component what Windows will create: trailing dots and blanks
// dropped, a device name prefixed with "_" (cut again to fit). A path that
// ends with a backslash keeps it and its last folder is the final component.
// The first `fixed` bytes (the destination the host gave) stay as they are.
// False when nothing of the final component is left after them.
bool FitItemPath(char *path, size_t capacity, size_t fixed, NameText text);

// Sanitises the item name and, when flattening, keeps only its last component
// cut to flattenLimit - 1 bytes.
enum class PlacedName { Name, Empty, FlattenedFolder };
PlacedName PlaceItemName(char *name, size_t capacity, bool flatten, size_t flattenLimit, NameText text);

// Names the current item for the file system. `shownName` is the item's name
// as its information record holds it (separators already backslashes),
// `placedName` the ANSI name PlaceItemName made of it, `destination` the
// destination as the host gave it (ending with a backslash). Sets ext.nameKey,
// and ext.wideTarget when the item's true name must be created through the
// wide functions: the entry's name is flagged UTF-8 and converted, the shown
// name is its ANSI image (not shortened), and the ANSI name does not say the
// true name exactly; otherwise clears it.
void NameItemTarget(EngineState *st, const char *shownName, const char *placedName, const char *destination,
                    bool flatten, size_t flattenLimit);

// ---- the target on the file system ------------------------------------------------
// A path as the file system gets it: the ANSI path, or its true name for the
// wide functions.
struct TargetName {
    const char *path;
    bool wide;
};
// The current item's true name when `ansiPath` is its (non-empty) targetPath
// and ext.wideTarget is set; otherwise the ANSI path itself.
TargetName TargetFor(const EngineState *st, const char *ansiPath);
OsFile OpenTarget(TargetName t, OsOpen mode);
bool DeleteTarget(TargetName t);
bool CreateTargetFolder(TargetName t);
uint32_t TargetAttributes(TargetName t);
bool SetTargetAttributes(TargetName t, uint32_t attributes);
// The path helpers' TargetDosTime, for either form.
uint32_t TargetFileDosTime(TargetName t);
bool SetTargetDosTime(TargetName t, uint16_t dosDate, uint16_t dosTime);

// ---- one file per item name ----------------------------------------------------
// Inside a file-specification loop each target the engine names itself is
// claimed by the item's name (ext.nameKey: the name as stored, "/" and "\"
// alike and single-byte ASCII letters without case; when flattening, its last
// component). Targets compare as the file system compares names, without
// case beyond ASCII too. Taken: another name already holds the target.
enum class Claim { Granted, Taken, NoMemory };
Claim ClaimTarget(EngineState *st);
// Forgets the loop's claims; call when the command ends.
void ReleaseTargetClaims(EngineState *st);

}  // namespace qmr

// File specifications, 8.3 names and the date texts used when items are
// selected. All strings are zero-terminated ANSI; every walk is DBCS-aware.
#pragma once
#include <stdint.h>

namespace qmr {

// 0 when `name` matches `pattern` (base and extension matched separately),
// -1 otherwise. Case is ignored unless exactCase is set.
int32_t MatchFileSpec(const char *name, const char *pattern, int32_t exactCase);
// One base or extension against its pattern part: "?" takes any one character,
// "*" ends the comparison. 0 or -1.
int32_t MatchSpecPart(const char *part, const char *patternPart, int32_t exactCase);

// 1 when the name is not an 8.3 name (a blank or double quote, a base of more
// than 8 or an extension of more than 3 bytes in any component).
int32_t IsLongName(const char *name);
// Writes the 8.3 form of `name` into `out` (which may be `name` itself).
void ShortenName(char *out, const char *name);

// Packed DOS date and time (date << 16 | time) of "MMDDYYhhmmss", or 0 when
// the text is not such a date.
uint32_t DosTimeFromText(const char *text);
uint32_t PackDosTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// Upper-cases the single-byte letters of a string in place.
void UpperText(char *text);

}  // namespace qmr

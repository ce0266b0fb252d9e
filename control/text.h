// Character rules the control applies to text it is handed by pages, browsers and
// the registry.
#pragma once

#include <string>

namespace qmr {

// Whole-string comparison that folds only ASCII letters.
bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b);

// C0 controls and DEL: never part of a host name, a file name or an address a browser reports.
bool IsControlCharacter(wchar_t c);
bool ContainsControlCharacter(const std::wstring& text);

}  // namespace qmr

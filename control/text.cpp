#include "text.h"

namespace qmr {
namespace {

wchar_t FoldAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool EqualsIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
    return true;
}

bool IsControlCharacter(wchar_t c) { return c < 0x20 || c == 0x7F; }

bool ContainsControlCharacter(const std::wstring& text) {
    for (wchar_t c : text)
        if (IsControlCharacter(c)) return true;
    return false;
}

}  // namespace qmr

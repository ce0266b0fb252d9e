// How a scripted argument becomes text.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace qmr {

// Reads one argument of Run or Run2 as text. Returns false (the method then
// answers E_FAIL) for anything that is not safely text; see the .cpp for the rule.
bool VariantArgToString(const VARIANT* arg, std::wstring& text);

// The whole rule for an argument of Run or Run2: VariantArgToString, then the text
// as the page's script sees it, up to its first null, so that nothing can hide behind
// an embedded null. Read only for a page that passed the origin check.
bool ReadScriptArgument(const VARIANT* arg, std::wstring& text);

}  // namespace qmr

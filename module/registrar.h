// Applies registration scripts: the brace-structured text that REGISTRY
// resources carry, e.g.
//     HKCR { NoRemove CLSID { ForceRemove {guid} = s 'Name' { val X = s '%MODULE%' } } }
// Supported: the root keys HKCR, HKCU, HKLM, HKU (also spelled out), key names
// bare or in single quotes ('' inside quotes is one quote), the modifiers
// NoRemove and ForceRemove, default values and named values ("val") of type
// s (string) and d (DWORD), and %NAME% replacements (%% is a percent sign).
//
// Register: ForceRemove keys are deleted with everything below them first;
// every key is created and its values written.
// Unregister: ForceRemove keys are deleted with everything below them; other
// keys lose the values the script names and their scripted subkeys, and are
// then deleted if no subkey is left; NoRemove keys are never deleted.
// Keys or values that are already gone are not an error.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace qmr {

enum class RegistryAction { Register, Unregister };

using RegistryReplacements = std::vector<std::pair<std::wstring, std::wstring>>;

// Returns the first failing registry call's HRESULT, or
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a script that does not parse
// (then nothing is written).
HRESULT ApplyRegistryScript(const std::wstring& script, const RegistryReplacements& replacements,
                            RegistryAction action);

// The same for a script stored as resource `id` of type "REGISTRY" in `module`
// (UTF-8 or plain ASCII text).
HRESULT ApplyRegistryResource(HMODULE module, UINT id, const RegistryReplacements& replacements,
                              RegistryAction action);

}  // namespace qmr

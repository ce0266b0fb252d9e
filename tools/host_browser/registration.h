// Registers the control for programs that drive it the way a browser does.
#pragma once

#include <windows.h>

#include <string>

namespace qmrhost {

// Makes sure the control is registered from `dllPath` (class, ProgIDs and type
// library). Writes nothing when that registration is already in place, so
// processes that share one Wine prefix never pull the registration from under
// each other; a named mutex keeps two first-time registrations apart.
HRESULT EnsureControlRegistered(const std::wstring& dllPath);

}  // namespace qmrhost

// Installs the setup manager's Windows Installer package.
#pragma once

#include <string>

namespace qmr {

// What a scripted argument holds up to its first null, the way the page's script
// sees it: nothing can hide behind an embedded null.
std::wstring ScriptText(const std::wstring& text);

// Progress-only Windows Installer first; on any other outcome than plain success
// (a restart request and a cancel included) "msiexec.exe /i ... /qb", waited for
// without limit. True once either has run to its end; whether a product now exists
// is for the caller to find out.
bool InstallSetupManagerPackage(const std::wstring& path);

}  // namespace qmr

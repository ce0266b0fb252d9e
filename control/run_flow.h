// Installs the setup manager's Windows Installer package.
#pragma once

#include <windows.h>
#include <msi.h>

#include <string>

namespace qmr {

// Windows Installer and the fallback's process as the installation calls them;
// tests substitute their own.
struct InstallerEntryPoints {
    INSTALLUILEVEL(WINAPI* setInternalUI)(INSTALLUILEVEL level, HWND* window);
    UINT(WINAPI* installProduct)(LPCWSTR package, LPCWSTR commandLine);
    // Starts the command line and waits for it to end, without limit; false when it cannot start.
    bool (*runToEnd)(const std::wstring& commandLine);
};
const InstallerEntryPoints& BuiltInInstaller();

// Progress-only Windows Installer first; on any other outcome than plain success
// (a restart request and a cancel included) "msiexec.exe /i ... /qb", waited for
// without limit. True once either has run to its end; whether a product now exists
// is for the caller to find out.
bool InstallSetupManagerPackage(const std::wstring& path, const InstallerEntryPoints& installer = BuiltInInstaller());

}  // namespace qmr

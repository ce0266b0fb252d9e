// Small, self-contained questions and actions on the machine that the launch flows
// are built from. Each answers true or false and shows nothing to the user.
//
// Lengths: no value is held in a fixed-size buffer. Registry values, install
// locations and command lines of any length are read and carried whole; what the
// platform itself cannot take (a command line over its limit) ends as false.
#pragma once

#include <string>

namespace qmr {

// 1 = Windows 5.1, 2 = 5.2, 3 = 6.0, 0 = anything else or unknown.
int GetWindowsVersionClass();
// The same classes for a given major and minor version.
int WindowsVersionClass(unsigned long major, unsigned long minor);

// Windows 6.0 counts everyone; elsewhere membership of the built-in Administrators
// group in the token decides, whatever the group's attributes (deny-only included).
bool IsUserAdministrator();
// The same rule for a given version class, with the token test given: it is not
// asked at all on Windows 6.0.
bool IsUserAdministrator(int versionClass, bool (*tokenHoldsAdministrators)());
bool TokenHoldsAdministrators();

// msi.dll's version text compared as text with "2.0.0.0".
bool IsInstallerVersionSupported();
bool IsInstallerVersionTextSupported(const std::wstring& version);

// Through Windows Installer, by the package's upgrade code.
bool IsSetupManagerInstalled();
// True when a related product exists; its install location may still be empty.
bool GetSetupManagerLocation(std::wstring& folder);

// Through the installed-setups registry key, by exact version (ASCII case folded).
bool FindInstalledSetupManager(const std::wstring& version, std::wstring& folder);

// <documents>\Quillmar Downloads\<name>; the folder is not created.
bool GetDownloadFolder(const std::wstring& name, std::wstring& folder);

// Into a new "qmr" temporary file. On failure path is emptied and the empty
// temporary file stays behind.
bool DownloadToTempFile(const std::wstring& url, std::wstring& path);

// Starts folder + "\qmrIM.exe" with the arguments, from that folder; does not wait.
// Only a fully qualified folder ("X:\..." or "\\server\share...") is started from: an
// empty or relative one would be resolved against the browser's current drive or folder.
bool LaunchSetupManager(const std::wstring& folder, const std::wstring& arguments);
bool IsFullyQualifiedFolder(const std::wstring& folder);

}  // namespace qmr

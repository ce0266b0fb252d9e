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

// Windows 6.0 counts everyone; elsewhere membership of the built-in Administrators
// group in the token decides, whatever the group's attributes (deny-only included).
bool IsUserAdministrator();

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
bool LaunchSetupManager(const std::wstring& folder, const std::wstring& arguments);

}  // namespace qmr

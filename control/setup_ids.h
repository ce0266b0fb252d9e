// Names the control shares with the setup manager's package and with the pages.
// The upgrade code is also read from here by the package build (tools/msi), so the
// package and the probes can never disagree about it.
#pragma once

namespace qmr {

// Windows Installer upgrade code of the setup manager's package, braced text form.
#define QMR_SETUP_UPGRADE_CODE L"{1E9F6C5A-BB53-4AEE-A313-FE7C63458755}"
constexpr const wchar_t* kSetupUpgradeCode = QMR_SETUP_UPGRADE_CODE;

// HKEY_CLASSES_ROOT\<key>\<any subkey> describes one installed setup manager.
constexpr const wchar_t* kInstalledSetupsKey = L"Quillmar Setup";
constexpr const wchar_t* kVersionValue = L"Version";
constexpr const wchar_t* kInstallDirValue = L"IMInstallDir";

// Appended to a folder as it stands (no separator is added or removed).
constexpr const wchar_t* kProgramFileName = L"\\qmrIM.exe";

// Downloads unpack into <documents>\<this>\<application name>.
constexpr const wchar_t* kDownloadsFolderName = L"Quillmar Downloads";
constexpr const wchar_t* kTempFilePrefix = L"qmr";

// Program folders looked for in an unpacked archive, in order of preference.
constexpr const wchar_t* kProgramFolders[] = {L"\\qmrim", L"\\qmrim_temp"};

}  // namespace qmr

#include "probes.h"

#include <windows.h>
#include <msi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <urlmon.h>

#include <cwchar>
#include <vector>

#include "handles.h"
#include "setup_ids.h"
#include "text.h"

namespace qmr {
namespace {

constexpr DWORD kPathCapacity = MAX_PATH;
constexpr DWORD kProductCodeCapacity = 39;  // braced GUID and a terminator
constexpr DWORD kVersionCapacity = 25;

// Reads a registry value as text without trusting it to be terminated: only the
// stored bytes are looked at, and the text ends at the first null among them.
bool ReadRegistryText(HKEY key, const wchar_t* name, std::wstring& text) {
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes);
    for (int attempt = 0; status == ERROR_SUCCESS && attempt < 4; ++attempt) {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status == ERROR_MORE_DATA) {  // the value grew between the two calls
            bytes = size;
            status = ERROR_SUCCESS;
            continue;
        }
        if (status != ERROR_SUCCESS) break;
        const size_t stored = size / sizeof(wchar_t);
        text.assign(buffer.data(), wcsnlen(buffer.data(), stored));
        return true;
    }
    return false;
}

bool FirstRelatedProduct(wchar_t (&productCode)[kProductCodeCapacity]) {
    productCode[0] = L'\0';
    return MsiEnumRelatedProductsW(kSetupUpgradeCode, 0, 0, productCode) == ERROR_SUCCESS;
}

}  // namespace

int WindowsVersionClass(unsigned long major, unsigned long minor) {
    if (major == 5 && minor == 1) return 1;
    if (major == 5 && minor == 2) return 2;
    if (major == 6 && minor == 0) return 3;
    return 0;
}

int GetWindowsVersionClass() {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return 0;
    return WindowsVersionClass(info.dwMajorVersion, info.dwMinorVersion);
}

bool IsUserAdministrator() { return IsUserAdministrator(GetWindowsVersionClass(), TokenHoldsAdministrators); }

bool IsUserAdministrator(int versionClass, bool (*tokenHoldsAdministrators)()) {
    return versionClass == 3 || tokenHoldsAdministrators();
}

bool TokenHoldsAdministrators() {
    KernelHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token.receive())) {
        if (GetLastError() != ERROR_NO_TOKEN) return false;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
    }

    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size)) return false;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size)) return false;

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    Sid administrators;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, administrators.receive()))
        return false;

    // Attributes are deliberately ignored: a deny-only membership still counts.
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if (EqualSid(groups->Groups[i].Sid, administrators.get())) return true;
    return false;
}

bool IsInstallerVersionTextSupported(const std::wstring& version) {
    // Text order, not numeric order: "10.0" sorts before "2.0.0.0".
    return std::wcscmp(version.c_str(), L"2.0.0.0") >= 0;
}

bool IsInstallerVersionSupported() {
    wchar_t system[kPathCapacity] = {};
    const UINT length = GetSystemDirectoryW(system, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) return false;
    const std::wstring msi = std::wstring(system, length) + L"\\msi.dll";

    wchar_t version[kVersionCapacity] = {};
    DWORD capacity = kVersionCapacity;
    if (MsiGetFileVersionW(msi.c_str(), version, &capacity, nullptr, nullptr) != ERROR_SUCCESS) return false;
    return IsInstallerVersionTextSupported(std::wstring(version, wcsnlen(version, kVersionCapacity)));
}

bool IsSetupManagerInstalled() {
    wchar_t productCode[kProductCodeCapacity];
    return FirstRelatedProduct(productCode);
}

bool GetSetupManagerLocation(std::wstring& folder) {
    wchar_t productCode[kProductCodeCapacity];
    if (!FirstRelatedProduct(productCode)) return false;

    // The status is consulted only to grow the buffer: a location that was never
    // recorded reads as the empty string, and that is still a success here.
    std::vector<wchar_t> location(kPathCapacity, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD capacity = static_cast<DWORD>(location.size());
        const UINT status = MsiGetProductInfoW(productCode, L"InstallLocation", location.data(), &capacity);
        if (status != ERROR_MORE_DATA) break;
        location.assign(capacity + 1, L'\0');
    }
    folder.assign(location.data(), wcsnlen(location.data(), location.size()));
    return true;
}

bool FindInstalledSetupManager(const std::wstring& version, std::wstring& folder) {
    bool matched = false;
    RegKey setups;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kInstalledSetupsKey, 0, KEY_READ, setups.receive()) == ERROR_SUCCESS) {
        DWORD subkeys = 0;
        if (RegQueryInfoKeyW(setups.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            subkeys = 0;
        for (DWORD index = 0; index < subkeys; ++index) {
            wchar_t name[256] = {};  // key names are at most 255 characters
            DWORD nameLength = 255;
            if (RegEnumKeyExW(setups.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                continue;
            RegKey entry;
            if (RegOpenKeyExW(setups.get(), name, 0, KEY_READ, entry.receive()) != ERROR_SUCCESS) continue;
            std::wstring entryVersion;
            if (!ReadRegistryText(entry.get(), kVersionValue, entryVersion)) continue;
            if (!EqualsIgnoringAsciiCase(entryVersion, version)) continue;
            matched = true;
            // No early exit: of several matching entries the last readable one wins.
            std::wstring directory;
            if (ReadRegistryText(entry.get(), kInstallDirValue, directory)) folder = directory;
        }
    }
    return matched && !folder.empty();
}

bool GetDownloadFolder(const std::wstring& name, std::wstring& folder) {
    CoTaskMem<ITEMIDLIST> documents;
    if (FAILED(ReceiveIfSucceeded(documents, [](ITEMIDLIST** out) {
            return SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, out);
        })) ||
        !documents)
        return false;
    wchar_t path[kPathCapacity] = {};
    if (!SHGetPathFromIDListW(documents.get(), path)) return false;
    std::wstring base(path, wcsnlen(path, kPathCapacity));
    // Some shells report the folder with a closing separator; the pattern adds its own.
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    folder = base + L"\\" + kDownloadsFolderName + L"\\" + name;
    return true;
}

bool DownloadToTempFile(const std::wstring& url, std::wstring& path) {
    wchar_t directory[kPathCapacity] = {};
    wchar_t file[kPathCapacity] = {};
    const DWORD length = GetTempPathW(kPathCapacity, directory);
    if (length == 0 || length >= kPathCapacity || GetTempFileNameW(directory, kTempFilePrefix, 0, file) == 0) {
        path.clear();
        return false;
    }
    if (FAILED(URLDownloadToFileW(nullptr, url.c_str(), file, 0, nullptr))) {
        path.clear();
        return false;
    }
    path = file;
    return true;
}

bool IsFullyQualifiedFolder(const std::wstring& folder) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool driveLetter = folder.size() >= 3 && ((folder[0] >= L'A' && folder[0] <= L'Z') ||
                                                    (folder[0] >= L'a' && folder[0] <= L'z'));
    if (driveLetter && folder[1] == L':' && separator(folder[2])) return true;
    // A network share or one of the "\\?\" and "\\.\" forms; never just a rooted "\dir".
    return folder.size() >= 3 && separator(folder[0]) && separator(folder[1]) && !separator(folder[2]);
}

bool LaunchSetupManager(const std::wstring& folder, const std::wstring& arguments) {
    if (!IsFullyQualifiedFolder(folder)) return false;
    const std::wstring program = folder + kProgramFileName;
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", program.c_str(), arguments.c_str(), folder.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace qmr

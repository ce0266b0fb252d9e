#include "run_flow.h"

#include <windows.h>
#include <msi.h>

#include <vector>

#include "handles.h"
#include "launch.h"
#include "origin.h"
#include "probes.h"

namespace qmr {
namespace {

bool RunMsiexecFallback(const std::wstring& path) {
    // A quote would end the package argument early and let the rest of the path
    // pass as further msiexec options; no file name or address contains one.
    if (path.find(L'"') != std::wstring::npos) return false;
    const std::wstring commandLine = L"msiexec.exe /i \"" + path + L"\" /qb";
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    KernelHandle processHandle(process.hProcess);
    KernelHandle threadHandle(process.hThread);
    WaitForSingleObject(processHandle.get(), INFINITE);
    return true;
}

}  // namespace

std::wstring ScriptText(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

bool InstallSetupManagerPackage(const std::wstring& path) {
    MsiSetInternalUI(INSTALLUILEVEL_PROGRESSONLY, nullptr);
    if (MsiInstallProductW(path.c_str(), L"ACTION=INSTALL") == ERROR_SUCCESS) return true;
    return RunMsiexecFallback(path);
}

}  // namespace qmr

HRESULT RunInstallerFlow(const PageContext& page, const std::wstring& installerpath,
                         const std::wstring& applicationarguments) {
    try {
        if (!qmr::IsPageAllowed(page)) return E_FAIL;
        const std::wstring arguments = qmr::ScriptText(applicationarguments);
        const std::wstring package = qmr::ScriptText(installerpath);
        if (!qmr::IsUserAdministrator()) return E_FAIL;
        if (!qmr::IsInstallerVersionSupported()) return E_FAIL;
        // An installed setup manager is used as it is: the package is then never opened.
        if (!qmr::IsSetupManagerInstalled() && !qmr::InstallSetupManagerPackage(package)) return E_FAIL;
        // Also where a failed installation ends: no related product, no location.
        std::wstring location;
        if (!qmr::GetSetupManagerLocation(location)) return E_FAIL;
        return qmr::LaunchSetupManager(location, arguments) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

#include "run_flow.h"

#include <vector>

#include "handles.h"
#include "launch.h"
#include "origin.h"
#include "probes.h"
#include "variant_args.h"

namespace qmr {
namespace {

bool RunToEnd(const std::wstring& commandLine) {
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

const InstallerEntryPoints& BuiltInInstaller() {
    static const InstallerEntryPoints installer = {MsiSetInternalUI, MsiInstallProductW, RunToEnd};
    return installer;
}

bool InstallSetupManagerPackage(const std::wstring& path, const InstallerEntryPoints& installer) {
    installer.setInternalUI(INSTALLUILEVEL_PROGRESSONLY, nullptr);
    if (installer.installProduct(path.c_str(), L"ACTION=INSTALL") == ERROR_SUCCESS) return true;
    // A quote would end the package argument early and let the rest of the path
    // pass as further msiexec options; no file name or address contains one.
    if (path.find(L'"') != std::wstring::npos) return false;
    return installer.runToEnd(L"msiexec.exe /i \"" + path + L"\" /qb");
}

HRESULT RunInstallerFlow(const PageContext& page, const VARIANT* installerpath, const VARIANT* applicationarguments) {
    try {
        if (!IsPageAllowed(page)) return E_FAIL;
        std::wstring arguments, package;
        if (!ReadScriptArgument(applicationarguments, arguments) || !ReadScriptArgument(installerpath, package))
            return E_FAIL;
        if (!IsUserAdministrator()) return E_FAIL;
        if (!IsInstallerVersionSupported()) return E_FAIL;
        // An installed setup manager is used as it is: the package is then never opened.
        if (!IsSetupManagerInstalled() && !InstallSetupManagerPackage(package)) return E_FAIL;
        // Also where a failed installation ends: no related product, no location.
        std::wstring location;
        if (!GetSetupManagerLocation(location)) return E_FAIL;
        return LaunchSetupManager(location, arguments) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace qmr

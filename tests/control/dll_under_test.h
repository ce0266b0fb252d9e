// The built qmrimdownload.DLL, loaded into the test process.
#pragma once

#include <windows.h>

namespace qmrtest {

class ControlDll {
public:
    using CanUnloadNow = HRESULT(WINAPI*)();
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using Registration = HRESULT(WINAPI*)();

    // Stays loaded for the life of the process, as an in-process server does.
    bool Load() {
        module_ = ::LoadLibraryW(QMR_CONTROL_DLL);
        if (!module_) return false;
        canUnloadNow = reinterpret_cast<CanUnloadNow>(::GetProcAddress(module_, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<GetClassObject>(::GetProcAddress(module_, "DllGetClassObject"));
        registerServer = reinterpret_cast<Registration>(::GetProcAddress(module_, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<Registration>(::GetProcAddress(module_, "DllUnregisterServer"));
        return canUnloadNow && getClassObject && registerServer && unregisterServer;
    }
    HMODULE module() const { return module_; }

    CanUnloadNow canUnloadNow = nullptr;
    GetClassObject getClassObject = nullptr;
    Registration registerServer = nullptr;
    Registration unregisterServer = nullptr;

private:
    HMODULE module_ = nullptr;
};

}  // namespace qmrtest

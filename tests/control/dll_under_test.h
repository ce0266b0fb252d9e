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
        canUnloadNow = Export<CanUnloadNow>("DllCanUnloadNow");
        getClassObject = Export<GetClassObject>("DllGetClassObject");
        registerServer = Export<Registration>("DllRegisterServer");
        unregisterServer = Export<Registration>("DllUnregisterServer");
        return canUnloadNow && getClassObject && registerServer && unregisterServer;
    }
    HMODULE module() const { return module_; }

    CanUnloadNow canUnloadNow = nullptr;
    GetClassObject getClassObject = nullptr;
    Registration registerServer = nullptr;
    Registration unregisterServer = nullptr;

private:
    template <typename Function>
    Function Export(const char* name) const {
        // FARPROC has no real signature; go through void* to say so.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

    HMODULE module_ = nullptr;
};

}  // namespace qmrtest

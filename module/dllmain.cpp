// Entry points of the in-process server.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "class_factory.h"
#include "com_module.h"
#include "handles.h"
#include "qmrimdownload.h"
#include "registrar.h"

namespace {

constexpr UINT kRegistrationScriptId = 101;

// Full path of this DLL, however long.
HRESULT GetModulePath(std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(qmr::ModuleInstance(), &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return HRESULT_FROM_WIN32(::GetLastError());
        if (length < buffer.size()) {
            buffer.resize(length);
            path = buffer;
            return S_OK;
        }
        if (buffer.size() >= 32768) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        buffer.resize(buffer.size() * 2);
    }
}

HRESULT RunRegistrationScript(const std::wstring& modulePath, qmr::RegistryAction action) {
    const qmr::RegistryReplacements replacements = {{L"MODULE", modulePath}};
    return qmr::ApplyRegistryResource(qmr::ModuleInstance(), kRegistrationScriptId, replacements, action);
}

HRESULT LoadOwnTypeLib(const std::wstring& modulePath, qmr::ComPtr<ITypeLib>& library) {
    return qmr::ReceiveIfSucceeded(
        library, [&](ITypeLib** out) { return ::LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, out); });
}

HRESULT Register() {
    std::wstring path;
    QMR_RETURN_IF_FAILED(GetModulePath(path));
    QMR_RETURN_IF_FAILED(RunRegistrationScript(path, qmr::RegistryAction::Register));
    qmr::ComPtr<ITypeLib> library;
    QMR_RETURN_IF_FAILED(LoadOwnTypeLib(path, library));
    return ::RegisterTypeLib(library.get(), &path[0], nullptr);
}

HRESULT Unregister() {
    std::wstring path;
    QMR_RETURN_IF_FAILED(GetModulePath(path));
    QMR_RETURN_IF_FAILED(RunRegistrationScript(path, qmr::RegistryAction::Unregister));
    qmr::ComPtr<ITypeLib> library;
    QMR_RETURN_IF_FAILED(LoadOwnTypeLib(path, library));
    TLIBATTR* attributes = nullptr;
    QMR_RETURN_IF_FAILED(library->GetLibAttr(&attributes));
    const TLIBATTR copy = *attributes;
    library->ReleaseTLibAttr(attributes);
    return ::UnRegisterTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
}

}  // namespace

// Runs under the loader lock: nothing beyond kernel32 is called here. The cached
// type information goes with the last object instead (com_module.h).
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            qmr::SetModuleInstance(instance);
            ::DisableThreadLibraryCalls(instance);
            break;
        default:
            break;
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return qmr::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!::IsEqualCLSID(clsid, CLSID_qmrimdownloadiface)) return CLASS_E_CLASSNOTAVAILABLE;
    return qmr::ControlClassFactory()->QueryInterface(iid, out);
}

STDAPI DllRegisterServer() {
    try {
        return Register();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    try {
        return Unregister();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

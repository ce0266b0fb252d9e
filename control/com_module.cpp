#include "com_module.h"

#include <oleauto.h>

#include "handles.h"
#include "qmrimdownload.h"

namespace qmr {
namespace {

volatile LONG g_lockCount = 0;
HINSTANCE g_instance = nullptr;
ITypeInfo* volatile g_typeInfo = nullptr;

}  // namespace

void ModuleLock() noexcept { ::InterlockedIncrement(&g_lockCount); }
void ModuleUnlock() noexcept { ::InterlockedDecrement(&g_lockCount); }
LONG ModuleLockCount() noexcept { return ::InterlockedCompareExchange(&g_lockCount, 0, 0); }

void SetModuleInstance(HINSTANCE instance) noexcept { g_instance = instance; }
HINSTANCE ModuleInstance() noexcept { return g_instance; }

HRESULT GetControlTypeInfo(ITypeInfo** typeInfo) noexcept {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;

    ITypeInfo* cached = static_cast<ITypeInfo*>(
        ::InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_typeInfo), nullptr, nullptr));
    if (!cached) {
        // Objects may live in several apartments of one process; the first loader wins.
        ComPtr<ITypeLib> library;
        QMR_RETURN_IF_FAILED(::LoadRegTypeLib(LIBID_QMRIMDOWNLOADLib, 1, 0, LOCALE_NEUTRAL, library.receive()));
        ComPtr<ITypeInfo> loaded;
        QMR_RETURN_IF_FAILED(library->GetTypeInfoOfGuid(IID_Iqmrimdownloadiface, loaded.receive()));
        PVOID previous = ::InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_typeInfo),
                                                             loaded.get(), nullptr);
        if (previous) {
            cached = static_cast<ITypeInfo*>(previous);
        } else {
            cached = loaded.detach();
        }
    }
    cached->AddRef();
    *typeInfo = cached;
    return S_OK;
}

void ReleaseControlTypeInfo() noexcept {
    PVOID held = ::InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&g_typeInfo), nullptr);
    if (held) static_cast<ITypeInfo*>(held)->Release();
}

}  // namespace qmr

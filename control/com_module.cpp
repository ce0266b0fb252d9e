#include "com_module.h"

#include <oleauto.h>

#include "handles.h"
#include "qmrimdownload.h"

namespace qmr {
namespace {

volatile LONG g_lockCount = 0;
HINSTANCE g_instance = nullptr;

// The cached type information and the lock that guards it. Objects may live in
// several apartments of one process, so one thread may load it while another lets
// it go with the last object; a short spin is enough for that.
ITypeInfo* g_typeInfo = nullptr;
volatile LONG g_typeInfoBusy = 0;

class TypeInfoLock {
public:
    TypeInfoLock() noexcept {
        while (::InterlockedCompareExchange(&g_typeInfoBusy, 1, 0) != 0) ::Sleep(0);
    }
    ~TypeInfoLock() { ::InterlockedExchange(&g_typeInfoBusy, 0); }
    TypeInfoLock(const TypeInfoLock&) = delete;
    TypeInfoLock& operator=(const TypeInfoLock&) = delete;
};

HRESULT LoadControlTypeInfo(ComPtr<ITypeInfo>& loaded) noexcept {
    ComPtr<ITypeLib> library;
    QMR_RETURN_IF_FAILED(ReceiveIfSucceeded(library, [](ITypeLib** out) {
        return ::LoadRegTypeLib(LIBID_QMRIMDOWNLOADLib, 1, 0, LOCALE_NEUTRAL, out);
    }));
    return ReceiveIfSucceeded(loaded, [&](ITypeInfo** out) {
        return library->GetTypeInfoOfGuid(IID_Iqmrimdownloadiface, out);
    });
}

}  // namespace

void ModuleLock() noexcept { ::InterlockedIncrement(&g_lockCount); }

void ModuleUnlock() noexcept {
    if (::InterlockedDecrement(&g_lockCount) == 0) ReleaseControlTypeInfo();
}

LONG ModuleLockCount() noexcept { return ::InterlockedCompareExchange(&g_lockCount, 0, 0); }

void SetModuleInstance(HINSTANCE instance) noexcept { g_instance = instance; }
HINSTANCE ModuleInstance() noexcept { return g_instance; }

HRESULT GetControlTypeInfo(ITypeInfo** typeInfo) noexcept {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    const TypeInfoLock lock;
    if (!g_typeInfo) {
        ComPtr<ITypeInfo> loaded;
        QMR_RETURN_IF_FAILED(LoadControlTypeInfo(loaded));
        g_typeInfo = loaded.detach();
    }
    g_typeInfo->AddRef();
    *typeInfo = g_typeInfo;
    return S_OK;
}

void ReleaseControlTypeInfo() noexcept {
    ITypeInfo* held = nullptr;
    {
        const TypeInfoLock lock;
        held = g_typeInfo;
        g_typeInfo = nullptr;
    }
    if (held) held->Release();
}

}  // namespace qmr

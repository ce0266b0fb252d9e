#include "control_object.h"

#include <new>
#include <string>

#include "com_module.h"
#include "handles.h"
#include "launch.h"

namespace qmr {
namespace {

constexpr DISPID kDispidRun = 1;
constexpr DISPID kDispidRun2 = 2;

// Keeps the object and the DLL for as long as a scripted call runs. A call can block
// for minutes (Windows Installer, a download, boxes that pump the page's messages),
// and a page that navigates away meanwhile lets the browser release the control and
// unload the DLL while its code is still running.
class CallLifetime {
public:
    explicit CallLifetime(IUnknown* object) noexcept : object_(object) {
        ModuleLock();
        object_->AddRef();
    }
    ~CallLifetime() {
        object_->Release();  // may destroy the object; the module lock still holds the code
        ModuleUnlock();
    }
    CallLifetime(const CallLifetime&) = delete;
    CallLifetime& operator=(const CallLifetime&) = delete;

private:
    IUnknown* const object_;
};

}  // namespace

HRESULT CreateControlObject(IUnknown* outer, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    Cqmrimdownloadiface* object = new (std::nothrow) Cqmrimdownloadiface(outer);
    if (!object) return E_OUTOFMEMORY;
    // Hold the object across the query so that a refused interface frees it.
    IUnknown* identity = &object->inner_;
    identity->AddRef();
    const HRESULT hr = outer ? identity->QueryInterface(iid, out) : object->InternalQueryInterface(iid, out);
    identity->Release();
    return hr;
}

Cqmrimdownloadiface::Cqmrimdownloadiface(IUnknown* outer) noexcept : inner_(*this), outer_(outer) {
    ModuleLock();
}

Cqmrimdownloadiface::~Cqmrimdownloadiface() {
    // Cleared before the release: a site that calls SetSite(nullptr) while it is torn
    // down must find nothing left to release.
    IUnknown* site = site_;
    site_ = nullptr;
    if (site) site->Release();
    ModuleUnlock();
}

// --- reference counting and identity -------------------------------------------------

HRESULT Cqmrimdownloadiface::InternalQueryInterface(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    struct Entry {
        const IID* iid;
        IUnknown* served;
    };
    // The first entry also answers IID_IUnknown.
    const Entry table[] = {
        {&IID_Iqmrimdownloadiface, static_cast<Iqmrimdownloadiface*>(this)},
        {&IID_IDispatch, static_cast<Iqmrimdownloadiface*>(this)},
        {&IID_IObjectSafety, static_cast<IObjectSafety*>(this)},
        {&IID_IObjectWithSite, static_cast<IObjectWithSite*>(this)},
    };
    IUnknown* found = ::IsEqualIID(iid, IID_IUnknown) ? table[0].served : nullptr;
    for (const Entry& entry : table) {
        if (found) break;
        if (::IsEqualIID(iid, *entry.iid)) found = entry.served;
    }
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *out = found;
    return S_OK;
}

ULONG Cqmrimdownloadiface::InternalAddRef() noexcept { return ++refs_; }

ULONG Cqmrimdownloadiface::InternalRelease() noexcept {
    const ULONG remaining = --refs_;
    if (remaining == 0) {
        // Guards against a second destruction if releasing the site calls back into us.
        refs_ = 1;
        delete this;
    }
    return remaining;
}

bool Cqmrimdownloadiface::Implements(REFIID iid) noexcept {
    IUnknown* probe = nullptr;
    if (FAILED(InternalQueryInterface(iid, reinterpret_cast<void**>(&probe)))) return false;
    probe->Release();
    return true;
}

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::QueryInterface(REFIID iid, void** out) {
    return outer_ ? outer_->QueryInterface(iid, out) : InternalQueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE Cqmrimdownloadiface::AddRef() { return outer_ ? outer_->AddRef() : InternalAddRef(); }
ULONG STDMETHODCALLTYPE Cqmrimdownloadiface::Release() { return outer_ ? outer_->Release() : InternalRelease(); }

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::InnerUnknown::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (::IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return owner_.InternalQueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE Cqmrimdownloadiface::InnerUnknown::AddRef() { return owner_.InternalAddRef(); }
ULONG STDMETHODCALLTYPE Cqmrimdownloadiface::InnerUnknown::Release() { return owner_.InternalRelease(); }

// --- IDispatch ----------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return GetControlTypeInfo(typeInfo);
}

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                                             DISPID* ids) {
    if (!::IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    ComPtr<ITypeInfo> typeInfo;
    QMR_RETURN_IF_FAILED(GetControlTypeInfo(typeInfo.receive()));
    return ::DispGetIDsOfNames(typeInfo.get(), names, count, ids);
}

// The arguments are taken from DISPPARAMS here instead of through the type
// information: the parameters are untagged VARIANT*, and some automation
// runtimes hand such parameters to the method as empty VARIANTs.
HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                                      VARIANT* result, EXCEPINFO* exception, UINT*) {
    const CallLifetime lifetime(static_cast<Iqmrimdownloadiface*>(this));
    if (!::IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // Script reaches the methods only while the type library is registered.
    ComPtr<ITypeInfo> typeInfo;
    QMR_RETURN_IF_FAILED(GetControlTypeInfo(typeInfo.receive()));

    UINT expected = 0;
    switch (id) {
        case kDispidRun: expected = 2; break;
        case kDispidRun2: expected = 4; break;
        default: return DISP_E_MEMBERNOTFOUND;
    }
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs != expected) return DISP_E_BADPARAMCOUNT;
    if (!params->rgvarg) return E_INVALIDARG;

    VARIANT* args = params->rgvarg;  // last argument first
    const HRESULT hr = (id == kDispidRun) ? Run(&args[1], &args[0]) : Run2(&args[3], &args[2], &args[1], &args[0]);
    if (result) ::VariantInit(result);
    if (FAILED(hr)) {
        // As a type-library dispatch does for a failing HRESULT method: script sees an
        // exception whose number is the method's status.
        if (exception) {
            *exception = EXCEPINFO{};
            exception->scode = hr;
        }
        return DISP_E_EXCEPTION;
    }
    return S_OK;
}

// --- scripted methods ---------------------------------------------------------------

// The flows check the page's origin before they read the arguments.
HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::Run(VARIANT* installerpath, VARIANT* applicationarguments) {
    const CallLifetime lifetime(static_cast<Iqmrimdownloadiface*>(this));
    try {
        const PageContext page{static_cast<IObjectWithSite*>(this)};
        return RunInstallerFlow(page, installerpath, applicationarguments) == S_OK ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::Run2(VARIANT* applicationpath, VARIANT* applicationarguments,
                                                    VARIANT* applicationversion, VARIANT* applicationname) {
    const CallLifetime lifetime(static_cast<Iqmrimdownloadiface*>(this));
    try {
        const PageContext page{static_cast<IObjectWithSite*>(this)};
        return RunArchiveFlow(page, applicationpath, applicationarguments, applicationversion, applicationname) == S_OK
                   ? S_OK
                   : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

// --- IObjectSafety ------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                                         DWORD* enabled) {
    if (!supported || !enabled) return E_FAIL;
    if (!Implements(iid)) return E_NOINTERFACE;
    if (::IsEqualIID(iid, IID_IDispatch)) {
        *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        *enabled = currentSafety_ & INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        return S_OK;
    }
    *supported = 0;
    *enabled = 0;
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD options) {
    if (mask == 0 && options == 0) return E_FAIL;
    if (!Implements(iid)) return E_NOINTERFACE;
    // Recorded for any implemented interface, even when the answer below is a refusal.
    currentSafety_ |= mask & options;
    const bool scriptable = ::IsEqualIID(iid, IID_IDispatch) && (currentSafety_ & INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    return scriptable ? S_OK : E_FAIL;
}

// --- IObjectWithSite ----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::SetSite(IUnknown* site) {
    // The object keeps a reference of its own, as IObjectWithSite requires; the
    // browser may drop its pointer to the site while the control still uses it.
    if (site) site->AddRef();
    IUnknown* previous = site_;
    site_ = site;
    if (previous) previous->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Cqmrimdownloadiface::GetSite(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!site_) return E_FAIL;
    const HRESULT hr = site_->QueryInterface(iid, out);
    // What a failing site left in the output is no pointer of ours to hand on.
    if (FAILED(hr)) *out = nullptr;
    return hr;
}

}  // namespace qmr

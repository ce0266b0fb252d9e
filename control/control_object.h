// The scriptable control: the only class the DLL serves.
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>

#include "qmrimdownload.h"

namespace qmr {

// Creates a control and asks it for `iid`. With `outer` the control is
// aggregated and `iid` must be IID_IUnknown (the caller checks that); the
// pointer returned is then the control's own, non-delegating IUnknown.
HRESULT CreateControlObject(IUnknown* outer, REFIID iid, void** out) noexcept;

class Cqmrimdownloadiface final : public Iqmrimdownloadiface, public IObjectSafety, public IObjectWithSite {
public:
    // IUnknown: delegates to the controlling unknown when aggregated.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // Iqmrimdownloadiface
    HRESULT STDMETHODCALLTYPE Run(VARIANT* installerpath, VARIANT* applicationarguments) override;
    HRESULT STDMETHODCALLTYPE Run2(VARIANT* applicationpath, VARIANT* applicationarguments,
                                   VARIANT* applicationversion, VARIANT* applicationname) override;

    // IObjectSafety: safe for untrusted callers through IDispatch, and nothing else.
    HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD options) override;

    // IObjectWithSite
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override;

private:
    friend HRESULT CreateControlObject(IUnknown* outer, REFIID iid, void** out) noexcept;

    // The identity an aggregator holds: answers IID_IUnknown with itself and
    // owns the object's lifetime.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(Cqmrimdownloadiface& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        Cqmrimdownloadiface& owner_;
    };

    explicit Cqmrimdownloadiface(IUnknown* outer) noexcept;
    ~Cqmrimdownloadiface();
    Cqmrimdownloadiface(const Cqmrimdownloadiface&) = delete;
    Cqmrimdownloadiface& operator=(const Cqmrimdownloadiface&) = delete;

    HRESULT InternalQueryInterface(REFIID iid, void** out) noexcept;
    ULONG InternalAddRef() noexcept;
    ULONG InternalRelease() noexcept;
    bool Implements(REFIID iid) noexcept;

    InnerUnknown inner_;
    IUnknown* const outer_;     // null when stand-alone
    ULONG refs_ = 0;            // single-threaded apartment: no interlocking
    DWORD currentSafety_ = 0;   // bits are only ever added
    IUnknown* site_ = nullptr;  // owned reference
};

}  // namespace qmr

// Small COM objects for tests: they count references and never free themselves,
// so a test can check exactly how many references the control holds.
#pragma once

#include <windows.h>
#include <servprov.h>

#include <functional>

namespace qmrtest {

// A site: answers IUnknown and IServiceProvider; QueryService offers nothing.
class CountingSite final : public IServiceProvider {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        ++queries;
        if (!out) return E_POINTER;
        *out = nullptr;
        if (::IsEqualIID(iid, IID_IServiceProvider) && whileAskedForServices) whileAskedForServices();
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IServiceProvider)) {
            // Some sites leave a pointer behind in the output of a call that fails.
            if (failuresWriteOutput) *out = static_cast<IServiceProvider*>(this);
            return E_NOINTERFACE;
        }
        *out = static_cast<IServiceProvider*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG remaining = --refs;
        if (remaining == 0 && whenLetGo) whenLetGo();
        return remaining;
    }
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID, REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG refs = 0;
    int queries = 0;
    bool failuresWriteOutput = false;
    std::function<void()> whileAskedForServices;  // runs inside QueryInterface(IID_IServiceProvider)
    std::function<void()> whenLetGo;              // runs when the last reference goes
};

// An aggregating object: holds the inner object's IUnknown and hands out the
// inner interfaces through its own QueryInterface.
class OuterUnknown final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (::IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    ULONG refs = 1;
    IUnknown* inner = nullptr;  // owned by the test
};

}  // namespace qmrtest

#include "fake_browser.h"

#include <shlguid.h>

namespace qmrhost {

HRESULT STDMETHODCALLTYPE FakeBrowser::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IDispatch) && !::IsEqualIID(iid, IID_IWebBrowser) &&
        !::IsEqualIID(iid, IID_IWebBrowserApp) && !::IsEqualIID(iid, IID_IWebBrowser2)) {
        return E_NOINTERFACE;
    }
    *out = static_cast<IWebBrowser2*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeBrowser::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeBrowser::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FakeBrowser::get_LocationURL(BSTR* url) {
    ++locationReads_;
    if (!url) return E_POINTER;
    *url = nullptr;
    if (behaviour_.locationUrlFails) {
        if (behaviour_.failuresWriteOutput) *url = failureOutput_;
        return E_FAIL;
    }
    *url = ::SysAllocStringLen(behaviour_.locationUrl.data(), static_cast<UINT>(behaviour_.locationUrl.size()));
    return *url ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE FakeSite::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const bool refused = !::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IServiceProvider);
    if (refused || (behaviour_.siteQueryFails && ::IsEqualIID(iid, IID_IServiceProvider))) {
        if (behaviour_.failuresWriteOutput) *out = static_cast<IServiceProvider*>(this);
        return E_NOINTERFACE;
    }
    *out = static_cast<IServiceProvider*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeSite::QueryService(REFGUID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (behaviour_.queryServiceFails || !::IsEqualGUID(service, SID_SWebBrowserApp)) {
        if (behaviour_.failuresWriteOutput) *out = static_cast<IWebBrowser2*>(&browser_);
        return E_NOINTERFACE;
    }
    return browser_.QueryInterface(iid, out);
}

}  // namespace qmrhost

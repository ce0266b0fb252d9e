// How one scripted argument is read as text.
#include "variant_args.h"

#include <gtest/gtest.h>

#include <string>

#include "handles.h"

namespace {

using qmr::VariantArgToString;

// A page object: converting it to text would run its default property.
class CountingDispatch final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        ++invokes;
        if (result) {
            result->vt = VT_BSTR;
            result->bstrVal = ::SysAllocString(L"from the page object");
        }
        return S_OK;
    }
    ULONG refs = 1;
    int invokes = 0;
};

VARIANT Make(VARTYPE vt) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = vt;
    return v;
}

TEST(VariantArgs, StringsAreTakenAsTheyAre) {
    qmr::Bstr text = qmr::MakeBstr(std::wstring(L"a\0b c", 5));
    BSTR byRefText = text.get();
    VARIANT inner = Make(VT_BSTR);
    inner.bstrVal = text.get();

    const struct {
        const char* what;
        VARIANT arg;
    } cases[] = {
        {"VT_BSTR", [&] { VARIANT v = Make(VT_BSTR); v.bstrVal = text.get(); return v; }()},
        {"VT_BYREF|VT_BSTR", [&] { VARIANT v = Make(VT_BYREF | VT_BSTR); v.pbstrVal = &byRefText; return v; }()},
        {"VT_BYREF|VT_VARIANT to VT_BSTR", [&] { VARIANT v = Make(VT_BYREF | VT_VARIANT); v.pvarVal = &inner; return v; }()},
    };
    for (const auto& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_TRUE(VariantArgToString(&c.arg, out)) << c.what;
        EXPECT_EQ(std::wstring(L"a\0b c", 5), out) << c.what << ": the whole BSTR, embedded null included";
    }
}

TEST(VariantArgs, MissingValuesReadAsEmptyText) {
    BSTR nullBstr = nullptr;
    const struct {
        const char* what;
        VARIANT arg;
    } cases[] = {
        {"VT_EMPTY (script undefined)", Make(VT_EMPTY)},
        {"VT_NULL (script null)", Make(VT_NULL)},
        {"null VT_BSTR", Make(VT_BSTR)},
        {"VT_BYREF|VT_BSTR to a null BSTR", [&] { VARIANT v = Make(VT_BYREF | VT_BSTR); v.pbstrVal = &nullBstr; return v; }()},
    };
    for (const auto& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_TRUE(VariantArgToString(&c.arg, out)) << c.what;
        EXPECT_EQ(L"", out) << c.what;
    }
}

TEST(VariantArgs, ScalarsAreConvertedNotDereferenced) {
    LONG byRefNumber = 7;
    VARIANT innerNumber = Make(VT_I4);
    innerNumber.lVal = 42;
    const struct {
        const char* what;
        VARIANT arg;
        const wchar_t* expected;
    } cases[] = {
        // A small integer in the union would be a wild pointer if read as a BSTR.
        {"VT_I4 1", [] { VARIANT v = Make(VT_I4); v.lVal = 1; return v; }(), L"1"},
        {"VT_I4 -12", [] { VARIANT v = Make(VT_I4); v.lVal = -12; return v; }(), L"-12"},
        {"VT_UI1 200", [] { VARIANT v = Make(VT_UI1); v.bVal = 200; return v; }(), L"200"},
        {"VT_R8 5.1, whatever the user's locale", [] { VARIANT v = Make(VT_R8); v.dblVal = 5.1; return v; }(), L"5.1"},
        {"VT_BOOL true", [] { VARIANT v = Make(VT_BOOL); v.boolVal = VARIANT_TRUE; return v; }(), L"True"},
        {"VT_BYREF|VT_I4", [&] { VARIANT v = Make(VT_BYREF | VT_I4); v.plVal = &byRefNumber; return v; }(), L"7"},
        {"VT_BYREF|VT_VARIANT to VT_I4", [&] { VARIANT v = Make(VT_BYREF | VT_VARIANT); v.pvarVal = &innerNumber; return v; }(), L"42"},
    };
    for (const auto& c : cases) {
        std::wstring out;
        EXPECT_TRUE(VariantArgToString(&c.arg, out)) << c.what;
        EXPECT_EQ(c.expected, out) << c.what;
    }
}

TEST(VariantArgs, EverythingElseIsRefused) {
    CountingDispatch page;
    IDispatch* pageRef = &page;
    VARIANT nestedRef = Make(VT_BYREF | VT_VARIANT);
    VARIANT innerObject = Make(VT_DISPATCH);
    innerObject.pdispVal = &page;
    nestedRef.pvarVal = &innerObject;
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_BSTR, 0, 1);
    ASSERT_NE(nullptr, array);

    const struct {
        const char* what;
        VARIANT arg;
    } cases[] = {
        {"VT_DISPATCH", [&] { VARIANT v = Make(VT_DISPATCH); v.pdispVal = &page; return v; }()},
        {"VT_UNKNOWN", [&] { VARIANT v = Make(VT_UNKNOWN); v.punkVal = &page; return v; }()},
        {"VT_BYREF|VT_DISPATCH", [&] { VARIANT v = Make(VT_BYREF | VT_DISPATCH); v.ppdispVal = &pageRef; return v; }()},
        {"VT_BYREF|VT_VARIANT to VT_DISPATCH", [&] { VARIANT v = Make(VT_BYREF | VT_VARIANT); v.pvarVal = &innerObject; return v; }()},
        {"VT_BYREF|VT_VARIANT to VT_BYREF|VT_VARIANT", [&] { VARIANT v = Make(VT_BYREF | VT_VARIANT); v.pvarVal = &nestedRef; return v; }()},
        {"VT_BYREF|VT_VARIANT null", Make(VT_BYREF | VT_VARIANT)},
        {"VT_BYREF|VT_BSTR null", Make(VT_BYREF | VT_BSTR)},
        {"VT_BYREF|VT_I4 null", Make(VT_BYREF | VT_I4)},
        {"VT_ERROR (missing argument)", [] { VARIANT v = Make(VT_ERROR); v.scode = DISP_E_PARAMNOTFOUND; return v; }()},
        {"VT_ARRAY|VT_BSTR", [&] { VARIANT v = Make(VT_ARRAY | VT_BSTR); v.parray = array; return v; }()},
        {"VT_RECORD", Make(VT_RECORD)},
        {"VT_LPWSTR", [] { VARIANT v = Make(VT_LPWSTR); v.byref = const_cast<wchar_t*>(L"not automation"); return v; }()},
    };
    for (const auto& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_FALSE(VariantArgToString(&c.arg, out)) << c.what;
        EXPECT_EQ(L"unchanged", out) << c.what;
    }
    EXPECT_EQ(0, page.invokes) << "a refused object must not be asked for its value";
    EXPECT_EQ(1u, page.refs);

    std::wstring out;
    EXPECT_FALSE(VariantArgToString(nullptr, out));
    ::SafeArrayDestroy(array);
}

// The whole rule for the flows: the text up to its first null, as the page's script sees it.
TEST(ScriptArgument, EndsAtTheFirstNull) {
    qmr::Bstr hidden = qmr::MakeBstr(std::wstring(L"name\0\\..\\..", 10));
    VARIANT arg = Make(VT_BSTR);
    arg.bstrVal = hidden.get();
    std::wstring out;
    EXPECT_TRUE(qmr::ReadScriptArgument(&arg, out));
    EXPECT_EQ(L"name", out);

    VARIANT number = Make(VT_I4);
    number.lVal = 3;
    EXPECT_TRUE(qmr::ReadScriptArgument(&number, out));
    EXPECT_EQ(L"3", out);

    CountingDispatch page;
    VARIANT object = Make(VT_DISPATCH);
    object.pdispVal = &page;
    out = L"unchanged";
    EXPECT_FALSE(qmr::ReadScriptArgument(&object, out));
    EXPECT_EQ(L"unchanged", out);
    EXPECT_FALSE(qmr::ReadScriptArgument(nullptr, out));
}

}  // namespace

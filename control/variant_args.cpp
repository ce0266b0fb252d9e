#include "variant_args.h"

#include "handles.h"

namespace qmr {
namespace {

// Scalars that convert to text without running any code of the page
// (an object could answer a conversion through its default property).
bool IsPlainScalar(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_I2: case VT_I4: case VT_I8:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
        case VT_INT: case VT_UINT:
        case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_DECIMAL:
        case VT_BOOL:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The rule, in one place:
//  - VT_BSTR, and VT_BYREF|VT_BSTR, are taken as they are (a null BSTR is "").
//  - VT_BYREF|VT_VARIANT is followed once; the VARIANT it points to obeys this rule,
//    except that it may not be another VT_BYREF|VT_VARIANT.
//  - VT_EMPTY and VT_NULL (script's undefined and null) read as the empty string:
//    an argument the flow does not need (a package path when the setup manager is
//    already installed) may be left out by the page.
//  - Numbers, dates, currency and booleans, also by reference, are converted with
//    the invariant locale so that a version passed as 5.1 reads "5.1" everywhere.
//  - Everything else (objects, arrays, errors, records, null references) is refused.
// The union member is read only after the type tag says what it holds.
bool VariantArgToString(const VARIANT* arg, std::wstring& text) {
    if (!arg) return false;
    if (arg->vt == (VT_BYREF | VT_VARIANT)) {
        arg = arg->pvarVal;
        if (!arg || arg->vt == (VT_BYREF | VT_VARIANT)) return false;
    }

    const VARTYPE vt = arg->vt;
    if (vt == VT_BSTR) {
        text = BstrToWstring(arg->bstrVal);
        return true;
    }
    if (vt == (VT_BYREF | VT_BSTR)) {
        if (!arg->pbstrVal) return false;
        text = BstrToWstring(*arg->pbstrVal);
        return true;
    }
    if (vt == VT_EMPTY || vt == VT_NULL) {
        text.clear();
        return true;
    }

    const bool byRef = (vt & VT_BYREF) != 0;
    if (!IsPlainScalar(vt & ~VT_BYREF)) return false;
    if (byRef && !arg->byref) return false;

    Variant converted;
    const HRESULT hr = ReceiveIfSucceeded(converted, [&](VARIANT* out) {
        return ::VariantChangeTypeEx(out, const_cast<VARIANT*>(arg), LOCALE_INVARIANT, VARIANT_ALPHABOOL, VT_BSTR);
    });
    if (FAILED(hr) || converted.type() != VT_BSTR) return false;
    text = BstrToWstring(converted.get()->bstrVal);
    return true;
}

bool ReadScriptArgument(const VARIANT* arg, std::wstring& text) {
    std::wstring whole;
    if (!VariantArgToString(arg, whole)) return false;
    text = whole.substr(0, whole.find(L'\0'));
    return true;
}

}  // namespace qmr

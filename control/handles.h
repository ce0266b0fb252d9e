// Owning wrappers for the Windows resources the control touches.
// One type per kind of resource; each type knows its own "nothing held" value,
// so a HANDLE from CreateFileW (INVALID_HANDLE_VALUE) can never be confused with
// one from OpenProcessToken (null).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstddef>
#include <string>
#include <utility>

namespace qmr {

// Traits: `type`, `invalid()` and `close(type)`. close is only called for valid values.
template <typename Traits>
class UniqueHandle {
public:
    using type = typename Traits::type;

    UniqueHandle() noexcept : value_(Traits::invalid()) {}
    explicit UniqueHandle(type value) noexcept : value_(value) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    type get() const noexcept { return value_; }
    bool valid() const noexcept { return value_ != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    type release() noexcept {
        type value = value_;
        value_ = Traits::invalid();
        return value;
    }
    void reset(type value = Traits::invalid()) noexcept {
        if (valid()) Traits::close(value_);
        value_ = value;
    }
    // Out-parameter for APIs that hand back a new resource; frees the old one first.
    type* receive() noexcept {
        reset();
        return &value_;
    }
    // Drops what is held without closing it: for what a failed call left behind.
    void forget() noexcept { value_ = Traits::invalid(); }

private:
    type value_;
};

struct KernelHandleTraits {  // processes, threads, tokens, events: null when absent
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::CloseHandle(h); }
};
struct FindHandleTraits {  // FindFirstFileW
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::FindClose(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::RegCloseKey(h); }
};
struct SidTraits {  // AllocateAndInitializeSid
    using type = PSID;
    static type invalid() noexcept { return nullptr; }
    static void close(type sid) noexcept { ::FreeSid(sid); }
};
struct BstrTraits {
    using type = BSTR;
    static type invalid() noexcept { return nullptr; }
    static void close(type s) noexcept { ::SysFreeString(s); }
};
template <typename T>
struct CoTaskMemTraits {  // memory the shell or COM allocated for us (PIDLs, strings)
    using type = T*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { ::CoTaskMemFree(p); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using Sid = UniqueHandle<SidTraits>;
using Bstr = UniqueHandle<BstrTraits>;
template <typename T>
using CoTaskMem = UniqueHandle<CoTaskMemTraits<T>>;

// A BSTR is length-prefixed and may hold embedded nulls; a null BSTR is the empty string.
inline std::wstring BstrToWstring(BSTR s) {
    return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring();
}
// Not valid() afterwards only when out of memory.
inline Bstr MakeBstr(const std::wstring& text) {
    return Bstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// VARIANT is a value type with an owned payload; VariantClear is its destructor.
class Variant {
public:
    Variant() noexcept { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }

    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : value_(other.value_) { ::VariantInit(&other.value_); }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            ::VariantClear(&value_);
            value_ = other.value_;
            ::VariantInit(&other.value_);
        }
        return *this;
    }

    VARIANT* get() noexcept { return &value_; }
    const VARIANT* get() const noexcept { return &value_; }
    VARTYPE type() const noexcept { return value_.vt; }

    void reset() noexcept { ::VariantClear(&value_); }
    // Out-parameter: clears what is held first.
    VARIANT* receive() noexcept {
        ::VariantClear(&value_);
        return &value_;
    }
    // Drops what is held without clearing it: for what a failed call left behind.
    void forget() noexcept { ::VariantInit(&value_); }

    // VT_BSTR holding a copy of text; VT_EMPTY if out of memory.
    static Variant FromString(const std::wstring& text) {
        Variant v;
        Bstr s = MakeBstr(text);
        if (s) {
            v.value_.vt = VT_BSTR;
            v.value_.bstrVal = s.release();
        }
        return v;
    }

private:
    VARIANT value_;
};

// Owning COM interface pointer. Constructing from a raw pointer takes a new reference.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    explicit ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(other.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        if (other.p_) other.p_->AddRef();
        reset();
        p_ = other.p_;
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.detach();
        }
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept {
        T* old = p_;
        p_ = nullptr;
        if (old) old->Release();
    }
    T* detach() noexcept {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Out-parameter for factories and QueryInterface-style calls.
    T** receive() noexcept {
        reset();
        return &p_;
    }
    void** receive_void() noexcept { return reinterpret_cast<void**>(receive()); }
    // Drops the pointer without releasing it: for what a failed call left behind.
    void forget() noexcept { p_ = nullptr; }

    template <typename U>
    HRESULT query(REFIID iid, ComPtr<U>& out) const noexcept;

private:
    T* p_ = nullptr;
};

// The output of a failed COM call is garbage whatever the callee wrote there: it is
// neither used nor released. `call` gets the holder's emptied out-parameter, and the
// holder keeps what was written only when the call succeeded.
template <typename Holder, typename Call>
HRESULT ReceiveIfSucceeded(Holder& holder, Call&& call) {
    const HRESULT hr = call(holder.receive());
    if (FAILED(hr)) holder.forget();
    return hr;
}

// QueryInterface into `out`, under the rule above.
template <typename T>
template <typename U>
HRESULT ComPtr<T>::query(REFIID iid, ComPtr<U>& out) const noexcept {
    if (!p_) {
        out.reset();
        return E_POINTER;
    }
    return ReceiveIfSucceeded(out, [&](U** raw) { return p_->QueryInterface(iid, reinterpret_cast<void**>(raw)); });
}

}  // namespace qmr

// Early return on failure, so a chain of COM calls reads top to bottom.
#define QMR_RETURN_IF_FAILED(expr)          \
    do {                                    \
        const HRESULT qmr_hr_ = (expr);     \
        if (FAILED(qmr_hr_)) return qmr_hr_; \
    } while (0)

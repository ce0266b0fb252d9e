#include "registration.h"

#include <oleauto.h>

#include "handles.h"
#include "qmrimdownload.h"

namespace qmrhost {
namespace {

bool ReadDefaultValue(HKEY root, const wchar_t* path, std::wstring& value) {
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    qmr::RegKey key;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
    if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    value.assign(buffer);
    return true;
}

// Callers spell the same file differently (Z:/x/y.DLL, Z:\x\y.dll); the registry
// holds the spelling the loader reported. Compared in full-path form, ignoring case.
std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
    return (length == 0 || length >= MAX_PATH * 2) ? path : std::wstring(buffer, length);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return ::lstrcmpiW(FullPath(a).c_str(), FullPath(b).c_str()) == 0;
}

bool IsRegisteredFrom(const std::wstring& dllPath) {
    std::wstring server;
    if (!ReadDefaultValue(HKEY_CLASSES_ROOT, L"CLSID\\{3EB45EA3-6D4B-40DE-9592-FB2C062E043A}\\InprocServer32", server) ||
        !SamePath(server, dllPath)) {
        return false;
    }
    std::wstring clsid;
    if (!ReadDefaultValue(HKEY_CLASSES_ROOT, L"Qmrimdownload.qmrimdownloadiface\\CLSID", clsid)) return false;
    qmr::Bstr library;
    if (FAILED(::QueryPathOfRegTypeLib(LIBID_QMRIMDOWNLOADLib, 1, 0, LOCALE_NEUTRAL, library.receive()))) return false;
    // Compared as C strings: some systems count a terminating null in this BSTR.
    return SamePath(library.get(), dllPath);
}

}  // namespace

HRESULT EnsureControlRegistered(const std::wstring& dllPath) {
    qmr::KernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\qmr-control-registration"));
    if (!mutex) return HRESULT_FROM_WIN32(::GetLastError());
    const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return HRESULT_FROM_WIN32(::GetLastError());

    HRESULT hr = S_OK;
    if (!IsRegisteredFrom(dllPath)) {
        HMODULE module = ::LoadLibraryW(dllPath.c_str());
        if (!module) {
            hr = HRESULT_FROM_WIN32(::GetLastError());
        } else {
            using Entry = HRESULT(WINAPI*)();
            auto registerServer = reinterpret_cast<Entry>(::GetProcAddress(module, "DllRegisterServer"));
            hr = registerServer ? registerServer() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
            ::FreeLibrary(module);
        }
    }
    ::ReleaseMutex(mutex.get());
    return hr;
}

}  // namespace qmrhost

// What DllRegisterServer writes and DllUnregisterServer removes. Each test points
// HKEY_CLASSES_ROOT of its own process at a private, initially empty key, so the
// real registration in the Wine prefix is never touched.
#include <windows.h>

#include <gtest/gtest.h>
#include <oleauto.h>

#include <map>
#include <string>

#include "dll_under_test.h"
#include "handles.h"
#include "qmrimdownload.h"

namespace {

const std::wstring kClsid = L"{3EB45EA3-6D4B-40DE-9592-FB2C062E043A}";
const std::wstring kLibid = L"{9E5D012C-02AB-4C49-9BA1-482BA3465797}";
const std::wstring kIid = L"{DCE9A645-D061-4E13-9A6F-57E02D8BDDC4}";
const std::wstring kDescription = L"Quillmar Installation Manager Contol";

// key path -> value name -> text ("" names the default value; DWORDs as decimal)
using RegistryDump = std::map<std::wstring, std::map<std::wstring, std::wstring>>;

void DumpKey(HKEY key, const std::wstring& path, RegistryDump& dump) {
    auto& values = dump[path];
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256, type = 0, bytes = 0;
        BYTE data[2048] = {};
        bytes = sizeof(data) - sizeof(wchar_t);
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        values[name] = type == REG_DWORD ? std::to_wstring(*reinterpret_cast<DWORD*>(data))
                                         : std::wstring(reinterpret_cast<wchar_t*>(data));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        qmr::RegKey child;
        if (::RegOpenKeyExW(key, name, 0, KEY_READ, child.receive()) != ERROR_SUCCESS) continue;
        DumpKey(child.get(), path.empty() ? name : path + L"\\" + name, dump);
    }
}

// The keys the registration script owns, as one dump: everything but the type
// library's own entries, which the system's type-library registration writes.
RegistryDump ScriptPart(const RegistryDump& all) {
    RegistryDump part;
    for (const auto& entry : all) {
        const std::wstring& path = entry.first;
        if (path.empty() || ::_wcsnicmp(path.c_str(), L"TypeLib", 7) == 0 ||
            ::_wcsnicmp(path.c_str(), L"Interface", 9) == 0) {
            continue;
        }
        part.insert(entry);
    }
    return part;
}

RegistryDump ExpectedScriptPart(const std::wstring& dllPath) {
    return {
        {L"Qmrimdownload.qmrimdownloadiface.1", {{L"", kDescription}}},
        {L"Qmrimdownload.qmrimdownloadiface.1\\CLSID", {{L"", kClsid}}},
        {L"Qmrimdownload.qmrimdownloadiface", {{L"", kDescription}}},
        {L"Qmrimdownload.qmrimdownloadiface\\CLSID", {{L"", kClsid}}},
        {L"Qmrimdownload.qmrimdownloadiface\\CurVer", {{L"", L"Qmrimdownload.qmrimdownloadiface.1"}}},
        {L"CLSID", {}},
        {L"CLSID\\" + kClsid, {{L"", kDescription}}},
        {L"CLSID\\" + kClsid + L"\\ProgID", {{L"", L"Qmrimdownload.qmrimdownloadiface.1"}}},
        {L"CLSID\\" + kClsid + L"\\VersionIndependentProgID", {{L"", L"Qmrimdownload.qmrimdownloadiface"}}},
        {L"CLSID\\" + kClsid + L"\\Programmable", {}},
        {L"CLSID\\" + kClsid + L"\\InprocServer32", {{L"", dllPath}, {L"ThreadingModel", L"Apartment"}}},
        {L"CLSID\\" + kClsid + L"\\TypeLib", {{L"", kLibid}}},
    };
}

std::string Show(const RegistryDump& dump) {
    std::wstring text;
    for (const auto& key : dump) {
        text += L"[" + key.first + L"]\n";
        for (const auto& value : key.second) {
            text += L"  " + (value.first.empty() ? std::wstring(L"@") : value.first) + L" = " + value.second + L"\n";
        }
    }
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return "got:\n" + narrow;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        ASSERT_TRUE(dll.Load());
        wchar_t path[MAX_PATH];
        ASSERT_NE(0u, ::GetModuleFileNameW(dll.module(), path, MAX_PATH));
        dllPath = path;
        rootName = L"Software\\QmrTest\\Classes-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(::GetTickCount());
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, rootName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, root.receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CLASSES_ROOT, root.get()));
    }
    void TearDown() override {
        ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        root.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, rootName.c_str());
        ::CoUninitialize();
    }

    RegistryDump Dump() {
        RegistryDump dump;
        DumpKey(root.get(), L"", dump);
        return dump;
    }
    void Write(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
        qmr::RegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(root.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                   key.receive(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
    }

    qmrtest::ControlDll dll;
    std::wstring dllPath;
    std::wstring rootName;
    qmr::RegKey root;
};

TEST_F(Registration, WritesExactlyTheClassEntriesAndTheTypeLibrary) {
    ASSERT_EQ(S_OK, dll.registerServer());
    const RegistryDump all = Dump();
    EXPECT_EQ(ExpectedScriptPart(dllPath), ScriptPart(all)) << Show(ScriptPart(all));

    // No component categories: scripting safety is declared through IObjectSafety only.
    for (const auto& key : all) EXPECT_EQ(std::wstring::npos, key.first.find(L"Implemented Categories")) << key.first;

    // The type library is found by its identifier and version 1.0, in this DLL.
    qmr::ComPtr<ITypeLib> library;
    EXPECT_EQ(S_OK, ::LoadRegTypeLib(LIBID_QMRIMDOWNLOADLib, 1, 0, LOCALE_NEUTRAL, library.receive()));
    qmr::Bstr path;
    ASSERT_EQ(S_OK, ::QueryPathOfRegTypeLib(LIBID_QMRIMDOWNLOADLib, 1, 0, LOCALE_NEUTRAL, path.receive()));
    EXPECT_EQ(0, ::lstrcmpiW(dllPath.c_str(), path.get()));
    bool interfaceRegistered = false;
    for (const auto& key : all) interfaceRegistered |= ::lstrcmpiW(key.first.c_str(), (L"Interface\\" + kIid).c_str()) == 0;
    EXPECT_TRUE(interfaceRegistered) << "the dual interface is registered with the library";
}

TEST_F(Registration, ReplacesWhateverAnOlderRegistrationLeftInTheClassKey) {
    const std::wstring classKey = L"CLSID\\" + kClsid;
    Write(classKey, L"AppID", L"{00000000-0000-0000-0000-000000000001}");
    Write(classKey + L"\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", nullptr, L"");
    Write(classKey + L"\\InprocServer32", L"ThreadingModel", L"Both");
    Write(classKey + L"\\InprocServer32", nullptr, L"C:\\old\\qmrimdownload.dll");
    Write(classKey + L"\\Programmable\\Leftover", nullptr, L"x");
    Write(classKey + L"\\ToolboxBitmap32", nullptr, L"C:\\old\\qmrimdownload.dll, 1");

    ASSERT_EQ(S_OK, dll.registerServer());
    EXPECT_EQ(ExpectedScriptPart(dllPath), ScriptPart(Dump())) << Show(ScriptPart(Dump()));
}

TEST_F(Registration, RegisteringTwiceChangesNothing) {
    ASSERT_EQ(S_OK, dll.registerServer());
    const RegistryDump once = Dump();
    ASSERT_EQ(S_OK, dll.registerServer());
    EXPECT_EQ(once, Dump());
}

TEST_F(Registration, UnregistrationRemovesOnlyWhatRegistrationWrote) {
    Write(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr, L"C:\\other.dll");
    Write(L"Other.Component.1", nullptr, L"Someone else's class");
    Write(L"Other.Component.1\\CLSID", nullptr, L"{11111111-2222-3333-4444-555555555555}");
    const RegistryDump before = Dump();

    ASSERT_EQ(S_OK, dll.registerServer());
    ASSERT_EQ(S_OK, dll.unregisterServer());
    RegistryDump after = Dump();

    // The type library's registration may leave its empty parent keys behind.
    for (auto it = after.begin(); it != after.end();) {
        const bool emptyParent = (::lstrcmpiW(it->first.c_str(), L"TypeLib") == 0 ||
                                  ::lstrcmpiW(it->first.c_str(), L"Interface") == 0) &&
                                 it->second.empty() && before.count(it->first) == 0;
        it = emptyParent ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(before, after) << Show(after);

    qmr::ComPtr<ITypeLib> library;
    EXPECT_TRUE(FAILED(::LoadRegTypeLib(LIBID_QMRIMDOWNLOADLib, 1, 0, LOCALE_NEUTRAL, library.receive())));
}

TEST_F(Registration, UnregistrationKeepsTheClsidKeyEvenWhenEmpty) {
    ASSERT_EQ(S_OK, dll.registerServer());
    ASSERT_EQ(S_OK, dll.unregisterServer());
    const RegistryDump after = Dump();
    ASSERT_EQ(1u, after.count(L"CLSID"));
    for (const auto& key : after) {
        EXPECT_EQ(std::wstring::npos, key.first.find(kClsid)) << key.first;
        EXPECT_EQ(std::wstring::npos, key.first.find(L"Qmrimdownload")) << key.first;
        EXPECT_EQ(std::wstring::npos, key.first.find(kLibid)) << key.first;
        EXPECT_EQ(std::wstring::npos, key.first.find(kIid)) << key.first;
    }
}

TEST_F(Registration, ReportsTheFailingRegistryCall) {
    // A classes root that has been deleted under the process: every key created
    // below it fails.
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteKeyW(HKEY_CURRENT_USER, rootName.c_str()));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_KEY_DELETED), dll.registerServer());
}

}  // namespace

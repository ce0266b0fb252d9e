// The registration-script applier, on scripts of its own under a private key.
#include "registrar.h"

#include <gtest/gtest.h>

#include <string>

#include "handles.h"

namespace {

using qmr::ApplyRegistryScript;
using qmr::RegistryAction;

const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

class Registrar : public ::testing::Test {
protected:
    void SetUp() override {
        testRoot = L"QmrRegistrarTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(::GetTickCount());
        replacements = {{L"TESTROOT", testRoot}, {L"MODULE", L"C:\\Program Files\\it's here\\x.dll"}};
    }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + testRoot).c_str()); }

    // Scripts name their keys below HKCU\Software\<test root>.
    std::wstring Script(const std::wstring& body) const {
        return L"HKCU\n{\n NoRemove Software\n {\n  NoRemove '%TESTROOT%'\n  {\n" + body + L"\n  }\n }\n}\n";
    }
    HRESULT Apply(const std::wstring& body, RegistryAction action) {
        return ApplyRegistryScript(Script(body), replacements, action);
    }
    bool Exists(const std::wstring& path) const {
        qmr::RegKey key;
        return ::RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\" + testRoot + L"\\" + path).c_str(), 0, KEY_READ,
                               key.receive()) == ERROR_SUCCESS;
    }
    bool Value(const std::wstring& path, const wchar_t* name, std::wstring& text, DWORD& number, DWORD& type) const {
        BYTE data[1024] = {};
        DWORD bytes = sizeof(data) - sizeof(wchar_t);
        if (::RegGetValueW(HKEY_CURRENT_USER, (L"Software\\" + testRoot + L"\\" + path).c_str(), name,
                           RRF_RT_ANY | RRF_NOEXPAND, &type, data, &bytes) != ERROR_SUCCESS) {
            return false;
        }
        text = reinterpret_cast<wchar_t*>(data);
        number = *reinterpret_cast<DWORD*>(data);
        return true;
    }
    std::wstring Text(const std::wstring& path, const wchar_t* name = nullptr) const {
        std::wstring text;
        DWORD number = 0, type = 0;
        return Value(path, name, text, number, type) && type == REG_SZ ? text : L"<missing>";
    }
    void Create(const std::wstring& path) {
        qmr::RegKey key;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\" + testRoot + L"\\" + path).c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, key.receive(), nullptr);
    }

    std::wstring testRoot;
    qmr::RegistryReplacements replacements;
};

TEST_F(Registrar, WritesKeysDefaultsAndNamedValues) {
    ASSERT_EQ(S_OK, Apply(L"Plain = s 'default text'\n"
                          L"{\n"
                          L"  'Quoted Key' = s 'it''s %% done'\n"
                          L"  Server = s '%MODULE%'\n"
                          L"  {\n"
                          L"    val Model = s 'Apartment'\n"
                          L"    val Count = d 42\n"
                          L"    val Mask = d 0xFFFFFFFF\n"
                          L"  }\n"
                          L"  KeyOnly\n"
                          L"}",
                          RegistryAction::Register));
    EXPECT_EQ(L"default text", Text(L"Plain"));
    EXPECT_EQ(L"it's % done", Text(L"Plain\\Quoted Key")) << "'' is a quote, %% a percent sign";
    EXPECT_EQ(L"C:\\Program Files\\it's here\\x.dll", Text(L"Plain\\Server")) << "a replacement is taken literally";
    EXPECT_EQ(L"Apartment", Text(L"Plain\\Server", L"Model"));
    std::wstring text;
    DWORD number = 0, type = 0;
    ASSERT_TRUE(Value(L"Plain\\Server", L"Count", text, number, type));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(42u, number);
    ASSERT_TRUE(Value(L"Plain\\Server", L"Mask", text, number, type));
    EXPECT_EQ(0xFFFFFFFFu, number);
    EXPECT_TRUE(Exists(L"Plain\\KeyOnly"));
    EXPECT_FALSE(Value(L"Plain\\KeyOnly", nullptr, text, number, type)) << "a key without '=' gets no default value";
}

TEST_F(Registrar, ForceRemoveStartsFromAnEmptyKey) {
    Create(L"Class\\Stale\\Deeper");
    Create(L"Class\\Kept");
    const std::wstring script = L"ForceRemove Class = s 'fresh'\n{\n Kept\n}";
    ASSERT_EQ(S_OK, Apply(script, RegistryAction::Register));
    EXPECT_FALSE(Exists(L"Class\\Stale")) << "everything below a ForceRemove key goes first";
    EXPECT_TRUE(Exists(L"Class\\Kept"));
    EXPECT_EQ(L"fresh", Text(L"Class"));

    Create(L"Class\\AddedLater");
    ASSERT_EQ(S_OK, Apply(script, RegistryAction::Unregister));
    EXPECT_FALSE(Exists(L"Class")) << "unregistering removes the whole ForceRemove key";
}

TEST_F(Registrar, UnregisterRemovesScriptedKeysAndValuesOnly) {
    const std::wstring script =
        L"NoRemove Shared\n{\n val Ours = s 'x'\n Mine = s 'mine'\n {\n  Sub\n }\n}\n"
        L"Plain = s 'p'\n{\n Child\n}";
    ASSERT_EQ(S_OK, Apply(script, RegistryAction::Register));
    Create(L"Shared\\Theirs");
    Create(L"Plain\\Foreign");

    ASSERT_EQ(S_OK, Apply(script, RegistryAction::Unregister));
    EXPECT_TRUE(Exists(L"Shared")) << "NoRemove keys stay";
    EXPECT_TRUE(Exists(L"Shared\\Theirs"));
    EXPECT_EQ(L"<missing>", Text(L"Shared", L"Ours")) << "values the script names go";
    EXPECT_FALSE(Exists(L"Shared\\Mine"));
    EXPECT_FALSE(Exists(L"Plain\\Child"));
    EXPECT_TRUE(Exists(L"Plain\\Foreign")) << "a key that still holds someone else's subkey stays";

    // Nothing left to remove is not an error.
    EXPECT_EQ(S_OK, Apply(script, RegistryAction::Unregister));
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + testRoot + L"\\Plain").c_str());
    EXPECT_EQ(S_OK, Apply(script, RegistryAction::Unregister));
}

TEST_F(Registrar, MalformedScriptsWriteNothing) {
    const struct {
        const char* what;
        std::wstring script;
    } cases[] = {
        {"empty", L""},
        {"unknown root", L"HKXX { Key }"},
        {"root without braces", L"HKCU Key"},
        {"missing closing brace", Script(L"Key {")},
        {"unterminated quote", Script(L"'Key = s 'x'")},
        {"unknown replacement", Script(L"Key = s '%NOSUCH%'")},
        {"unterminated replacement", Script(L"Key = s '%MODULE'")},
        {"unknown value type", Script(L"Key = q 'x'")},
        {"value without data", Script(L"Key = s")},
        {"negative number", Script(L"Key { val N = d -1 }")},
        {"number too large", Script(L"Key { val N = d 4294967296 }")},
        {"not a number", Script(L"Key { val N = d 12ab }")},
        {"named value without '='", Script(L"Key { val N s 'x' }")},
        {"value at the top of a root", L"HKCU { val = s 'x' }"},
        {"modifier without a key", Script(L"NoRemove")},
        {"path instead of a name", Script(L"'A\\B' = s 'x'")},
        {"brace as a name", Script(L"ForceRemove { }")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kBadScript, ApplyRegistryScript(c.script, replacements, RegistryAction::Register)) << c.what;
        EXPECT_EQ(kBadScript, ApplyRegistryScript(c.script, replacements, RegistryAction::Unregister)) << c.what;
        qmr::RegKey key;
        EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\" + testRoot).c_str(), 0, KEY_READ,
                                                 key.receive()))
            << c.what << ": nothing may be written before the whole script has parsed";
    }
}

TEST_F(Registrar, ResourceThatDoesNotExist) {
    EXPECT_TRUE(FAILED(
        qmr::ApplyRegistryResource(::GetModuleHandleW(nullptr), 101, replacements, RegistryAction::Register)));
}

}  // namespace

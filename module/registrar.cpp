#include "registrar.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>

#include "handles.h"

namespace qmr {
namespace {

const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return ::_wcsicmp(a.c_str(), b) == 0; }

struct ScriptValue {
    bool isDword = false;
    std::wstring text;
    DWORD number = 0;
};

struct NamedValue {
    std::wstring name;
    ScriptValue value;
};

enum class KeyMode { Normal, NoRemove, ForceRemove };

struct ScriptKey {
    KeyMode mode = KeyMode::Normal;
    std::wstring name;
    bool hasDefault = false;
    ScriptValue defaultValue;
    std::vector<NamedValue> values;
    std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
    HKEY root = nullptr;
    std::vector<ScriptKey> keys;
};

struct Token {
    std::wstring text;
    bool quoted = false;
    bool Is(const wchar_t* symbol) const { return !quoted && text == symbol; }
};

// Splits the script at white space; a quoted token may hold anything.
class Tokenizer {
public:
    Tokenizer(const std::wstring& script, const RegistryReplacements& replacements)
        : script_(script), replacements_(replacements) {}

    // False at the end of the script or on a malformed token (see failed()).
    bool Next(Token& token) {
        if (peeked_) {
            peeked_ = false;
            token = peek_;
            return true;
        }
        return Read(token);
    }
    bool Peek(Token& token) {
        if (!peeked_) {
            if (!Read(peek_)) return false;
            peeked_ = true;
        }
        token = peek_;
        return true;
    }
    bool failed() const { return failed_; }

private:
    bool Read(Token& token) {
        while (pos_ < script_.size() && std::iswspace(script_[pos_])) ++pos_;
        if (pos_ >= script_.size()) return false;
        std::wstring raw;
        token.quoted = script_[pos_] == L'\'';
        if (token.quoted) {
            ++pos_;
            for (;;) {
                if (pos_ >= script_.size()) return Fail();
                const wchar_t c = script_[pos_++];
                if (c != L'\'') {
                    raw += c;
                } else if (pos_ < script_.size() && script_[pos_] == L'\'') {
                    raw += L'\'';
                    ++pos_;
                } else {
                    break;
                }
            }
        } else {
            while (pos_ < script_.size() && !std::iswspace(script_[pos_])) {
                if (script_[pos_] == L'\'') return Fail();  // a quote belongs at the start of a token
                raw += script_[pos_++];
            }
        }
        return Expand(raw, token.text) || Fail();
    }

    bool Expand(const std::wstring& raw, std::wstring& out) const {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out += raw[i];
                continue;
            }
            const size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos) return false;
            const std::wstring name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += L'%';
            } else {
                bool known = false;
                for (const auto& replacement : replacements_) {
                    if (EqualsNoCase(name, replacement.first.c_str())) {
                        out += replacement.second;
                        known = true;
                        break;
                    }
                }
                if (!known) return false;
            }
            i = end;
        }
        return true;
    }

    bool Fail() {
        failed_ = true;
        return false;
    }

    const std::wstring& script_;
    const RegistryReplacements& replacements_;
    size_t pos_ = 0;
    bool peeked_ = false;
    Token peek_;
    bool failed_ = false;
};

class Parser {
public:
    explicit Parser(Tokenizer& tokens) : tokens_(tokens) {}

    bool ParseScript(std::vector<ScriptRoot>& roots) {
        Token token;
        while (tokens_.Next(token)) {
            ScriptRoot root;
            root.root = RootKey(token);
            if (!root.root || !Expect(L"{") || !ParseBody(root.keys, nullptr)) return false;
            roots.push_back(std::move(root));
        }
        // A script without any root key is a broken resource, not an empty registration.
        return !tokens_.failed() && !roots.empty();
    }

private:
    static HKEY RootKey(const Token& token) {
        if (token.quoted) return nullptr;
        const struct {
            const wchar_t* shortName;
            const wchar_t* longName;
            HKEY key;
        } roots[] = {
            {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {L"HKU", L"HKEY_USERS", HKEY_USERS},
        };
        for (const auto& root : roots) {
            if (EqualsNoCase(token.text, root.shortName) || EqualsNoCase(token.text, root.longName)) return root.key;
        }
        return nullptr;
    }

    bool Expect(const wchar_t* symbol) {
        Token token;
        return tokens_.Next(token) && token.Is(symbol);
    }

    static bool IsSymbol(const Token& token) { return token.Is(L"{") || token.Is(L"}") || token.Is(L"="); }

    // Up to and including the closing brace. Values are allowed only inside a key.
    bool ParseBody(std::vector<ScriptKey>& keys, std::vector<NamedValue>* values) {
        Token token;
        while (tokens_.Next(token)) {
            if (token.Is(L"}")) return true;
            if (!token.quoted && EqualsNoCase(token.text, L"val")) {
                if (!values) return false;  // a root key holds no values of its own
                NamedValue value;
                Token name;
                if (!tokens_.Next(name) || IsSymbol(name) || !Expect(L"=") || !ParseValue(value.value)) return false;
                value.name = name.text;
                values->push_back(std::move(value));
                continue;
            }
            ScriptKey key;
            if (!ParseKey(token, key)) return false;
            keys.push_back(std::move(key));
        }
        return false;  // missing closing brace
    }

    bool ParseKey(Token token, ScriptKey& key) {
        if (!token.quoted && EqualsNoCase(token.text, L"NoRemove")) {
            key.mode = KeyMode::NoRemove;
            if (!tokens_.Next(token)) return false;
        } else if (!token.quoted && EqualsNoCase(token.text, L"ForceRemove")) {
            key.mode = KeyMode::ForceRemove;
            if (!tokens_.Next(token)) return false;
        }
        if (IsSymbol(token) || token.text.empty() || token.text.find(L'\\') != std::wstring::npos) return false;
        key.name = token.text;

        Token next;
        if (tokens_.Peek(next) && next.Is(L"=")) {
            tokens_.Next(next);
            if (!ParseValue(key.defaultValue)) return false;
            key.hasDefault = true;
        }
        if (tokens_.Peek(next) && next.Is(L"{")) {
            tokens_.Next(next);
            if (!ParseBody(key.subkeys, &key.values)) return false;
        }
        return !tokens_.failed();
    }

    bool ParseValue(ScriptValue& value) {
        Token type, data;
        if (!tokens_.Next(type) || type.quoted || !tokens_.Next(data) || IsSymbol(data)) return false;
        if (EqualsNoCase(type.text, L"s")) {
            value.text = data.text;
            return true;
        }
        if (EqualsNoCase(type.text, L"d")) {
            if (data.text.empty() || data.text[0] == L'-') return false;
            wchar_t* end = nullptr;
            errno = 0;
            const unsigned long number = std::wcstoul(data.text.c_str(), &end, 0);
            if (errno != 0 || *end != L'\0' || number > 0xFFFFFFFFul) return false;
            value.isDword = true;
            value.number = static_cast<DWORD>(number);
            return true;
        }
        return false;
    }

    Tokenizer& tokens_;
};

HRESULT FromWin32(LONG status) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(status)); }
bool IsGone(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// RegDeleteTree does not exist on every Windows version the control runs on.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name) {
    RegKey key;
    LONG status = ::RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE, key.receive());
    if (status != ERROR_SUCCESS) return status;
    for (;;) {
        wchar_t child[256];
        DWORD length = 256;
        status = ::RegEnumKeyExW(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        status = DeleteKeyTree(key.get(), child);
        if (status != ERROR_SUCCESS) return status;
    }
    key.reset();
    return ::RegDeleteKeyW(parent, name);
}

HRESULT WriteValue(HKEY key, const wchar_t* name, const ScriptValue& value) {
    LONG status;
    if (value.isDword) {
        status = ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                                  sizeof(value.number));
    } else {
        const DWORD bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
        status = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()), bytes);
    }
    return FromWin32(status);
}

HRESULT RegisterKey(HKEY parent, const ScriptKey& key) {
    if (key.mode == KeyMode::ForceRemove) {
        const LONG status = DeleteKeyTree(parent, key.name.c_str());
        if (status != ERROR_SUCCESS && !IsGone(status)) return FromWin32(status);
    }
    RegKey opened;
    QMR_RETURN_IF_FAILED(FromWin32(::RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                                     nullptr, opened.receive(), nullptr)));
    if (key.hasDefault) QMR_RETURN_IF_FAILED(WriteValue(opened.get(), nullptr, key.defaultValue));
    for (const NamedValue& value : key.values) {
        QMR_RETURN_IF_FAILED(WriteValue(opened.get(), value.name.c_str(), value.value));
    }
    for (const ScriptKey& subkey : key.subkeys) QMR_RETURN_IF_FAILED(RegisterKey(opened.get(), subkey));
    return S_OK;
}

HRESULT UnregisterKey(HKEY parent, const ScriptKey& key) {
    if (key.mode == KeyMode::ForceRemove) {
        const LONG status = DeleteKeyTree(parent, key.name.c_str());
        return (status == ERROR_SUCCESS || IsGone(status)) ? S_OK : FromWin32(status);
    }
    RegKey opened;
    LONG status = ::RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, opened.receive());
    if (IsGone(status)) return S_OK;
    QMR_RETURN_IF_FAILED(FromWin32(status));
    for (const NamedValue& value : key.values) {
        status = ::RegDeleteValueW(opened.get(), value.name.c_str());
        if (status != ERROR_SUCCESS && !IsGone(status)) return FromWin32(status);
    }
    for (const ScriptKey& subkey : key.subkeys) QMR_RETURN_IF_FAILED(UnregisterKey(opened.get(), subkey));
    if (key.mode == KeyMode::NoRemove) return S_OK;

    // Someone else's subkeys keep the key alive.
    DWORD subkeyCount = 0;
    QMR_RETURN_IF_FAILED(FromWin32(::RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeyCount, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)));
    if (subkeyCount != 0) return S_OK;
    opened.reset();
    status = ::RegDeleteKeyW(parent, key.name.c_str());
    return (status == ERROR_SUCCESS || IsGone(status)) ? S_OK : FromWin32(status);
}

}  // namespace

HRESULT ApplyRegistryScript(const std::wstring& script, const RegistryReplacements& replacements,
                            RegistryAction action) {
    try {
        Tokenizer tokens(script, replacements);
        Parser parser(tokens);
        std::vector<ScriptRoot> roots;
        if (!parser.ParseScript(roots)) return kBadScript;
        for (const ScriptRoot& root : roots) {
            for (const ScriptKey& key : root.keys) {
                QMR_RETURN_IF_FAILED(action == RegistryAction::Register ? RegisterKey(root.root, key)
                                                                        : UnregisterKey(root.root, key));
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT ApplyRegistryResource(HMODULE module, UINT id, const RegistryReplacements& replacements,
                              RegistryAction action) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!found) return HRESULT_FROM_WIN32(::GetLastError());
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL loaded = ::LoadResource(module, found);
    const char* bytes = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
    if (!bytes) return HRESULT_FROM_WIN32(::GetLastError());
    if (size == 0) return kBadScript;
    try {
        const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), nullptr, 0);
        if (length <= 0) return kBadScript;
        std::wstring script(static_cast<size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), &script[0], length);
        // Resource compilers and editors may add a byte-order mark or trailing zeros.
        if (!script.empty() && script[0] == L'\xFEFF') script.erase(0, 1);
        while (!script.empty() && script.back() == L'\0') script.pop_back();
        return ApplyRegistryScript(script, replacements, action);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace qmr

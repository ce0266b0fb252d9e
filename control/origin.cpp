#include "origin.h"

#include <exdisp.h>
#include <servprov.h>
#include <shlguid.h>
#include <wininet.h>

#include <cwchar>

#include "allowed_hosts.h"
#include "handles.h"

namespace qmr {
namespace {

constexpr DWORD kSchemeCapacity = 32;  // 31 characters and a terminator
constexpr DWORD kHostCapacity = 256;   // 255 characters and a terminator

bool ContainsAny(const std::wstring& text, const wchar_t* characters) {
    return text.find_first_of(characters) != std::wstring::npos;
}

bool IsWebScheme(INTERNET_SCHEME scheme) {
    return scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS;
}

bool IsAllowedHost(const std::wstring& host) {
    bool allowed = false;
    for (const wchar_t* entry : kAllowedHosts)
        if (EqualsIgnoringAsciiCase(host, entry)) allowed = true;
    return allowed;
}

// The URL parser decodes escapes before it splits the address, so "allowed%00@evil"
// comes out of the decoding crack as the allowed host while the browser went to
// "evil". Splitting the raw text again and insisting that it names the very same
// plain host closes that gap whatever order the parser works in.
bool RawAddressNamesSameHost(const std::wstring& url, const std::wstring& decodedHost) {
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    // Null pointers with non-zero lengths: the parser points into `url` instead of copying.
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    if (!IsWebScheme(parts.nScheme) || !parts.lpszHostName) return false;

    const std::wstring rawHost(parts.lpszHostName, parts.dwHostNameLength);
    if (rawHost != decodedHost) return false;
    if (ContainsAny(rawHost, L"%@\\") || ContainsControlCharacter(rawHost)) return false;

    // Browsers read "\" as "/" in web addresses: "https://evil\@allowed/" is a page of
    // "evil", although the parser files "evil\" as the user name.
    const std::wstring user =
        parts.lpszUserName ? std::wstring(parts.lpszUserName, parts.dwUserNameLength) : std::wstring();
    const std::wstring password =
        parts.lpszPassword ? std::wstring(parts.lpszPassword, parts.dwPasswordLength) : std::wstring();
    return !ContainsAny(user, L"\\") && !ContainsAny(password, L"\\");
}

}  // namespace

std::wstring GetPageUrl(const PageContext& page) {
    if (!page.owner) return std::wstring();
    // Sites and browsers are the page's code: what a failing call of theirs leaves in
    // its output is never touched.
    ComPtr<IServiceProvider> services;
    if (FAILED(ReceiveIfSucceeded(services, [&](IServiceProvider** out) {
            return page.owner->GetSite(IID_IServiceProvider, reinterpret_cast<void**>(out));
        })) ||
        !services)
        return std::wstring();
    ComPtr<IWebBrowser2> browser;
    if (FAILED(ReceiveIfSucceeded(browser, [&](IWebBrowser2** out) {
            return services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, reinterpret_cast<void**>(out));
        })) ||
        !browser)
        return std::wstring();
    Bstr location;
    if (FAILED(ReceiveIfSucceeded(location, [&](BSTR* out) { return browser->get_LocationURL(out); })))
        return std::wstring();
    return BstrToWstring(location.get());
}

bool IsPageAllowed(const PageContext& page) {
    const std::wstring url = GetPageUrl(page);
    if (url.empty()) return false;
    // No browser reports an address with raw control characters (or an embedded
    // null, which would hide the rest of the address from the parser).
    if (ContainsControlCharacter(url)) return false;

    wchar_t scheme[kSchemeCapacity] = {};
    wchar_t host[kHostCapacity] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = kSchemeCapacity;
    parts.lpszHostName = host;
    parts.dwHostNameLength = kHostCapacity;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), ICU_DECODE, &parts)) return false;
    if (!IsWebScheme(parts.nScheme)) return false;

    const std::wstring hostName(host, wcsnlen(host, kHostCapacity - 1));
    if (hostName.empty()) return false;
    if (!IsAllowedHost(hostName)) return false;
    return RawAddressNamesSameHost(url, hostName);
}

}  // namespace qmr

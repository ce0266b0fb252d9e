// qmrhost: drives the control the way a browser page does, for tests.
//
//   qmrhost [options] <page-url> Run  <installerpath> <applicationarguments>
//   qmrhost [options] <page-url> Run2 <applicationpath> <applicationarguments> <applicationversion> <applicationname>
//   qmrhost --register <dll>            (register only)
//
// Options:
//   --register <dll>       make sure the control is registered from <dll> first
//   --no-site              never hand the control a site
//   --site-query-fails     the site does not answer IServiceProvider
//   --queryservice-fails   the site offers no service (QueryService fails)
//   --locationurl-fails    the web browser's get_LocationURL fails
//   --empty-url            the web browser reports an empty page address
//   --failures-write-output  the failing calls above still write into their output
//
// Prints "<method> 0x<hresult>" with the method's own status and exits with
// 0 for S_OK, 1 for any other status of the method, 2 for a usage error and
// 3 when the host could not reach the method at all.
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_browser.h"
#include "handles.h"
#include "qmrimdownload.h"
#include "registration.h"

namespace {

enum ExitCode { kMethodSucceeded = 0, kMethodFailed = 1, kUsage = 2, kHostFailure = 3 };

struct Options {
    std::wstring registerDll;
    bool noSite = false;
    bool emptyUrl = false;
    qmrhost::BrowserBehaviour browser;
    std::wstring method;
    std::vector<std::wstring> arguments;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: qmrhost [--register <dll>] [--no-site] [--site-query-fails] [--queryservice-fails]\n"
                 "               [--locationurl-fails] [--empty-url] [--failures-write-output]\n"
                 "               <page-url> Run|Run2 <arguments>...\n"
                 "       qmrhost --register <dll>\n");
    return kUsage;
}

int HostFailure(const char* step, HRESULT hr) {
    std::fprintf(stderr, "qmrhost: %s failed: 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return kHostFailure;
}

// False for a malformed command line.
bool ParseCommandLine(int argc, wchar_t** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--register" && i + 1 < argc) {
            options.registerDll = argv[++i];
        } else if (arg == L"--no-site") {
            options.noSite = true;
        } else if (arg == L"--site-query-fails") {
            options.browser.siteQueryFails = true;
        } else if (arg == L"--failures-write-output") {
            options.browser.failuresWriteOutput = true;
        } else if (arg == L"--queryservice-fails") {
            options.browser.queryServiceFails = true;
        } else if (arg == L"--locationurl-fails") {
            options.browser.locationUrlFails = true;
        } else if (arg == L"--empty-url") {
            options.emptyUrl = true;
        } else if (arg.compare(0, 2, L"--") == 0) {
            return false;
        } else {
            break;
        }
    }
    if (i == argc) return !options.registerDll.empty();  // register only
    if (argc - i < 2) return false;
    options.browser.locationUrl = options.emptyUrl ? std::wstring() : argv[i];
    options.method = argv[i + 1];
    for (int a = i + 2; a < argc; ++a) options.arguments.emplace_back(argv[a]);
    const size_t expected = options.method == L"Run" ? 2 : options.method == L"Run2" ? 4 : 0;
    return expected != 0 && options.arguments.size() == expected;
}

// The control is released before the browser objects go out of scope.
int Drive(const Options& options, qmrhost::FakeSite& site) {
    qmr::ComPtr<IDispatch> control;
    HRESULT hr = ::CoCreateInstance(CLSID_qmrimdownloadiface, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    control.receive_void());
    if (FAILED(hr)) return HostFailure("CoCreateInstance", hr);

    // What a browser does before it lets page script near the object.
    qmr::ComPtr<IObjectSafety> safety;
    hr = control.query(IID_IObjectSafety, safety);
    if (FAILED(hr)) return HostFailure("QueryInterface(IObjectSafety)", hr);
    hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                           INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    if (FAILED(hr)) return HostFailure("SetInterfaceSafetyOptions", hr);

    qmr::ComPtr<IObjectWithSite> withSite;
    hr = control.query(IID_IObjectWithSite, withSite);
    if (FAILED(hr)) return HostFailure("QueryInterface(IObjectWithSite)", hr);
    if (!options.noSite) {
        hr = withSite->SetSite(&site);
        if (FAILED(hr)) return HostFailure("SetSite", hr);
    }

    std::wstring name = options.method;
    LPOLESTR names[] = {&name[0]};
    DISPID id = DISPID_UNKNOWN;
    hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return HostFailure("GetIDsOfNames", hr);

    // Script passes its arguments last first.
    std::vector<qmr::Variant> args;
    for (auto it = options.arguments.rbegin(); it != options.arguments.rend(); ++it) {
        args.push_back(qmr::Variant::FromString(*it));
    }
    std::vector<VARIANT> raw;
    for (qmr::Variant& arg : args) raw.push_back(*arg.get());
    DISPPARAMS params = {raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    qmr::Variant result;
    EXCEPINFO exception = {};
    UINT argError = 0;
    hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.get(), &exception,
                         &argError);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);

    HRESULT methodStatus = hr;
    if (hr == DISP_E_EXCEPTION) {
        methodStatus = exception.scode;
    } else if (FAILED(hr)) {
        return HostFailure("Invoke", hr);
    }

    if (!options.noSite) withSite->SetSite(nullptr);
    std::printf("%ls 0x%08lX\n", options.method.c_str(), static_cast<unsigned long>(methodStatus));
    std::fflush(stdout);
    return methodStatus == S_OK ? kMethodSucceeded : kMethodFailed;
}

// A browser gets back every reference it handed out; anything else is a leak in the control.
int DriveAndCheckReferences(const Options& options) {
    qmrhost::FakeBrowser browser(options.browser);
    qmrhost::FakeSite site(options.browser, browser);
    const int exitCode = Drive(options, site);
    if (site.references() != 0 || browser.references() != 0) {
        std::fprintf(stderr, "qmrhost: the control kept %lu site and %lu browser references\n",
                     static_cast<unsigned long>(site.references()), static_cast<unsigned long>(browser.references()));
        return kHostFailure;
    }
    return exitCode;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return kUsage;
    Options options;
    const bool parsed = ParseCommandLine(argc, argv, options);
    ::LocalFree(argv);
    if (!parsed) return Usage();

    if (FAILED(::CoInitialize(nullptr))) return HostFailure("CoInitialize", E_FAIL);
    int exitCode = kHostFailure;
    try {
        HRESULT hr = S_OK;
        if (!options.registerDll.empty()) hr = qmrhost::EnsureControlRegistered(options.registerDll);
        if (FAILED(hr)) {
            exitCode = HostFailure("registration", hr);
        } else if (options.method.empty()) {
            exitCode = kMethodSucceeded;
        } else {
            exitCode = DriveAndCheckReferences(options);
        }
    } catch (...) {
        exitCode = HostFailure("host", E_UNEXPECTED);
    }
    ::CoUninitialize();
    return exitCode;
}

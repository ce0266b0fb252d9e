// Helpers for the tests of the page check and the two launch flows: a page around the
// flows, the setup manager stub's record, a local web server, registry entries and
// Windows Installer state.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "fake_browser.h"
#include "handles.h"
#include "launch.h"
#include "run2_flow.h"

namespace flowtest {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Starts a program by its command line. With `process`, hands back its handle (which
// Wine leaves null for Unix programs, such as the web server); otherwise closes it.
bool StartProgram(const std::wstring& commandLine, HANDLE* process);

// Build outputs, as Windows paths.
std::wstring StubFolder();                     // holds qmrIM.exe
std::wstring PackagePath(const wchar_t* file);  // a built .msi
std::wstring ArchivesFolder();                 // the zipped layouts served over HTTP
std::wstring BuildRoot();                      // build/ of the repository

// A fresh folder for one test, removed again when it goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Makes `path` the process's current folder while it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& path);
    ~CurrentFolder();

private:
    std::wstring previous_;
};

bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
std::vector<std::wstring> FilesIn(const std::wstring& folder, const std::wstring& pattern);

// The control object as far as the flows see it: an IObjectWithSite whose GetSite
// reaches a fake browser site. Counts the references the flows take and give back.
class FakePage final : public IObjectWithSite {
public:
    explicit FakePage(const std::wstring& url);
    // Without a site GetSite fails, as the control does before SetSite.
    void RemoveSite() { hasSite_ = false; }
    qmrhost::BrowserBehaviour& browser() { return behaviour_; }
    qmr::PageContext context() { return qmr::PageContext{this}; }
    // Every interface handed out has been released again.
    bool Balanced() const { return refs_ == 0 && site_.references() == 0 && browserObject_.references() == 0; }
    int locationReads() const { return browserObject_.locationReads(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override;

private:
    qmrhost::BrowserBehaviour behaviour_;
    qmrhost::FakeBrowser browserObject_;
    qmrhost::FakeSite site_;
    bool hasSite_ = true;
    ULONG refs_ = 0;
};

// The flows as a page calls them, every argument a script string (VT_BSTR).
HRESULT RunFlow(const qmr::PageContext& page, const std::wstring& installerpath,
                const std::wstring& applicationarguments);
HRESULT Run2Flow(const qmr::PageContext& page, const std::wstring& applicationpath,
                 const std::wstring& applicationarguments, const std::wstring& applicationversion,
                 const std::wstring& applicationname,
                 const qmr::ArchiveFlowSteps& steps = qmr::BuiltInArchiveFlowSteps());

// What the setup manager stub wrote down about its start.
struct StubStart {
    std::wstring exe, args, cwd, cmdline;
};

// Points the stub's record at a file of its own (through QMRIM_RECORD, which every
// program started from here inherits) for as long as it lives.
class StubRecord {
public:
    explicit StubRecord(const std::wstring& path);
    ~StubRecord();
    // Waits for the stub to write its record; false if it never does.
    bool WaitForStart(StubStart& start) const;
    // No stub has written this record. Proven against a sentinel: a stub started after
    // the call under test, whose record is awaited first.
    bool NeverStarted() const;
    bool Exists() const { return FileExists(path_); }

private:
    std::wstring path_;
};

// python3 http.server on 127.0.0.1 and a free port, serving ArchivesFolder();
// started in the constructor and stopped by process id in the destructor.
class WebServer {
public:
    WebServer();
    ~WebServer();
    bool running() const { return port_ != 0; }
    std::wstring Url(const std::wstring& file) const;
    // One line per request: "<METHOD> <path> <status>".
    std::vector<std::string> Requests() const;

private:
    std::wstring stateFile_, logFile_;
    unsigned long pid_ = 0;
    unsigned port_ = 0;
};

// HKEY_CLASSES_ROOT\Quillmar Setup\<name> with "Version" and, unless null, "IMInstallDir";
// removed again (and the parent key with it when it is empty) when it goes.
class SetupEntry {
public:
    SetupEntry(const std::wstring& name, const std::wstring& version, const wchar_t* installDir);
    ~SetupEntry();

private:
    std::wstring name_;
};

// Serialises the tests that change machine-wide state (installed products, the
// installed-setups key, the downloads folder), should ctest ever run them in parallel.
class MachineStateLock {
public:
    MachineStateLock();
    ~MachineStateLock();

private:
    HANDLE mutex_;
};

// Windows Installer products of the setup manager's upgrade code.
std::vector<std::wstring> RelatedProducts();
void RemoveRelatedProducts();
// No related product while it lives: removes them when it starts and when it ends.
class NoRelatedProducts {
public:
    NoRelatedProducts() { RemoveRelatedProducts(); }
    ~NoRelatedProducts() { RemoveRelatedProducts(); }
};

// The Windows Installer status of a silent installation.
UINT InstallQuietly(const std::wstring& package);

// Presses Cancel on every dialog box Windows Installer shows while it lives (in this
// process or in msiexec), the way a user dismisses an installer's error message. Without
// a display they return at once; under Xvfb they would wait for ever.
class DialogDismisser {
public:
    DialogDismisser();
    ~DialogDismisser();
    int dismissed() const { return dismissed_; }

private:
    static DWORD WINAPI Run(void* self);
    HANDLE thread_ = nullptr;
    volatile LONG stop_ = 0;
    volatile LONG dismissed_ = 0;
};

// <documents>\Quillmar Downloads\<name>, as the flows form it.
std::wstring DownloadFolderFor(const std::wstring& name);
// Removes <documents>\Quillmar Downloads\<name> before and after a test.
class DownloadFolder {
public:
    explicit DownloadFolder(const std::wstring& name);
    ~DownloadFolder();
    const std::wstring& name() const { return name_; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring name_, path_;
};

// "qmr*.tmp" in the temporary folder.
std::vector<std::wstring> TempDownloads();

// The unzip engine really extracts: a probe extraction of a small archive does not come
// back as an unknown function. Until the engine implements extraction, the cases that
// unpack a real archive skip.
bool EngineExtracts();

// A name unique to the running test, usable in paths and registry keys.
std::wstring TestTag();

}  // namespace flowtest

#define REQUIRE_ENGINE_EXTRACTION()                                                                  \
    do {                                                                                             \
        if (!flowtest::EngineExtracts())                                                                   \
            GTEST_SKIP() << "the unzip engine answers extraction (function 8) as an unknown function"; \
    } while (0)

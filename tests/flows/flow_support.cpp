#include "flow_support.h"

#include <gtest/gtest.h>
#include <msi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup_ids.h"
#include "unzip.h"

namespace flowtest {
namespace {

constexpr DWORD kStartWaitMs = 60000;  // generous: Wine may be busy with other work
constexpr DWORD kPollMs = 25;

std::wstring Backslashes(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring CompiledPath(const char* path) { return Backslashes(Widen(path)); }

bool WaitUntil(bool (*condition)(const std::wstring&), const std::wstring& path, bool wanted) {
    for (DWORD waited = 0; waited < kStartWaitMs; waited += kPollMs) {
        if (condition(path) == wanted) return true;
        Sleep(kPollMs);
    }
    return condition(path) == wanted;
}

std::string ReadFileText(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wine maps every Windows path to a Unix one; the web server is a Unix program.
std::string UnixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix =
        reinterpret_cast<ToUnix>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!toUnix) return std::string();
    char* unixPath = toUnix(path.c_str());
    if (!unixPath) return std::string();
    std::string result(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    std::wstring folder = path;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

}  // namespace

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

bool StartProgram(const std::wstring& commandLine, HANDLE* process) {
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    if (process) *process = started.hProcess;
    // For a Unix program Wine hands back no process handle, and what it leaves in the
    // thread handle is stack garbage: closing it would close whatever handle of this
    // process happens to have that value (standard output, say).
    if (!started.hProcess) return true;
    CloseHandle(started.hThread);
    if (!process) CloseHandle(started.hProcess);
    return true;
}

std::wstring StubFolder() { return CompiledPath(QMR_STUB_DIR); }
std::wstring PackagePath(const wchar_t* file) { return CompiledPath(QMR_PACKAGES_DIR) + L"\\" + file; }
std::wstring ArchivesFolder() { return CompiledPath(QMR_ARCHIVES_DIR); }
std::wstring BuildRoot() { return CompiledPath(QMR_BUILD_ROOT); }

std::wstring TestTag() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info ? std::string(info->test_suite_name()) + "." + info->name() : "flows";
    for (char& c : tag)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    return Widen(tag) + L"-" + std::to_wstring(GetCurrentProcessId());
}

ScratchFolder::ScratchFolder() : path_(CompiledPath(QMR_TEST_BINARY_DIR) + L"\\scratch\\" + TestTag()) {
    RemoveTree(path_);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_), ec);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

CurrentFolder::CurrentFolder(const std::wstring& path) {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    previous_ = previous;
    EXPECT_TRUE(SetCurrentDirectoryW(path.c_str())) << Narrow(path);
}

CurrentFolder::~CurrentFolder() { SetCurrentDirectoryW(previous_.c_str()); }

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveTree(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path), ec);
}

std::vector<std::wstring> FilesIn(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// --- FakePage -----------------------------------------------------------------------------

FakePage::FakePage(const std::wstring& url) : behaviour_{url}, browserObject_(behaviour_), site_(behaviour_, browserObject_) {}

HRESULT STDMETHODCALLTYPE FakePage::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IObjectWithSite)) return E_NOINTERFACE;
    *out = static_cast<IObjectWithSite*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakePage::GetSite(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!hasSite_) return E_FAIL;
    return site_.QueryInterface(iid, out);
}

HRESULT RunFlow(const qmr::PageContext& page, const std::wstring& installerpath,
                const std::wstring& applicationarguments) {
    qmr::Variant path = qmr::Variant::FromString(installerpath);
    qmr::Variant arguments = qmr::Variant::FromString(applicationarguments);
    return qmr::RunInstallerFlow(page, path.get(), arguments.get());
}

HRESULT Run2Flow(const qmr::PageContext& page, const std::wstring& applicationpath,
                 const std::wstring& applicationarguments, const std::wstring& applicationversion,
                 const std::wstring& applicationname, const qmr::ArchiveFlowSteps& steps) {
    qmr::Variant path = qmr::Variant::FromString(applicationpath);
    qmr::Variant arguments = qmr::Variant::FromString(applicationarguments);
    qmr::Variant version = qmr::Variant::FromString(applicationversion);
    qmr::Variant name = qmr::Variant::FromString(applicationname);
    return qmr::RunArchiveFlow(page, path.get(), arguments.get(), version.get(), name.get(), steps);
}

// --- StubRecord ---------------------------------------------------------------------------

StubRecord::StubRecord(const std::wstring& path) : path_(path) {
    DeleteFileW(path_.c_str());
    SetEnvironmentVariableW(L"QMRIM_RECORD", path_.c_str());
}

StubRecord::~StubRecord() {
    SetEnvironmentVariableW(L"QMRIM_RECORD", nullptr);
    DeleteFileW(path_.c_str());
}

bool StubRecord::WaitForStart(StubStart& start) const {
    if (!WaitUntil(FileExists, path_, true)) return false;
    // The stub moves its record into place whole, but for a moment after the move its
    // handle on the file keeps others from opening it: read until the record is there.
    std::string text = ReadFileText(path_);
    for (DWORD waited = 0; waited < kStartWaitMs && text.find("cmdline=") == std::string::npos; waited += kPollMs) {
        Sleep(kPollMs);
        text = ReadFileText(path_);
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::wstring value = Widen(line.substr(equals + 1));
        if (key == "exe") start.exe = value;
        if (key == "args") start.args = value;
        if (key == "cwd") start.cwd = value;
        if (key == "cmdline") start.cmdline = value;
    }
    return true;
}

bool StubRecord::NeverStarted() const {
    const std::wstring sentinel = path_ + L".sentinel";
    DeleteFileW(sentinel.c_str());
    SetEnvironmentVariableW(L"QMRIM_RECORD", sentinel.c_str());
    const std::wstring program = StubFolder() + L"\\qmrIM.exe";
    const INT_PTR started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", program.c_str(), L"sentinel", StubFolder().c_str(), SW_SHOWNORMAL));
    const bool sentinelSeen = started > 32 && WaitUntil(FileExists, sentinel, true);
    SetEnvironmentVariableW(L"QMRIM_RECORD", path_.c_str());
    DeleteFileW(sentinel.c_str());
    EXPECT_TRUE(sentinelSeen) << "the sentinel stub never started, so nothing can be said";
    return sentinelSeen && !FileExists(path_);
}

// --- WebServer ----------------------------------------------------------------------------

WebServer::WebServer() {
    const std::wstring base = CompiledPath(QMR_TEST_BINARY_DIR) + L"\\scratch\\" + TestTag();
    CreateDirectoryW((CompiledPath(QMR_TEST_BINARY_DIR) + L"\\scratch").c_str(), nullptr);
    stateFile_ = base + L".server";
    logFile_ = base + L".requests";
    DeleteFileW(stateFile_.c_str());
    DeleteFileW(logFile_.c_str());
    HANDLE log = CreateFileW(logFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);

    const std::wstring command = Quoted(Widen(QMR_PYTHON3)) + L" " + Quoted(Widen(QMR_HTTP_SERVE)) + L" --root " +
                                 Quoted(Widen(UnixPath(ArchivesFolder()))) + L" --state " +
                                 Quoted(Widen(UnixPath(stateFile_))) + L" --log " +
                                 Quoted(Widen(UnixPath(logFile_))) + L" --lifetime 600";
    if (!StartProgram(command, nullptr) || !WaitUntil(FileExists, stateFile_, true)) {
        ADD_FAILURE() << "the web server did not start: " << Narrow(command);
        return;
    }
    std::istringstream state(ReadFileText(stateFile_));
    state >> pid_ >> port_;
    if (!pid_ || !port_) ADD_FAILURE() << "unreadable web server state";
}

WebServer::~WebServer() {
    if (!pid_) return;
    StartProgram(L"/bin/kill " + std::to_wstring(pid_), nullptr);
    EXPECT_TRUE(WaitUntil(FileExists, stateFile_, false)) << "the web server " << pid_ << " did not stop";
    DeleteFileW(logFile_.c_str());
}

std::wstring WebServer::Url(const std::wstring& file) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/" + file;
}

std::vector<std::string> WebServer::Requests() const {
    std::vector<std::string> requests;
    std::istringstream lines(ReadFileText(logFile_));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) requests.push_back(line);
    return requests;
}

// --- registry, installer, machine state -----------------------------------------------------

SetupEntry::SetupEntry(const std::wstring& name, const std::wstring& version, const wchar_t* installDir)
    : name_(std::wstring(qmr::kInstalledSetupsKey) + L"\\" + name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create HKCR\\" << Narrow(name_);
        return;
    }
    RegSetValueExW(key, qmr::kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    if (installDir)
        RegSetValueExW(key, qmr::kInstallDirValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(installDir),
                       static_cast<DWORD>((wcslen(installDir) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

SetupEntry::~SetupEntry() {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, name_.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, qmr::kInstalledSetupsKey);  // only goes once it is empty
}

MachineStateLock::MachineStateLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\qmr-flow-tests-machine-state")) {
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);  // an abandoned lock is ours as well
}

MachineStateLock::~MachineStateLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

std::vector<std::wstring> RelatedProducts() {
    std::vector<std::wstring> products;
    for (DWORD index = 0;; ++index) {
        wchar_t code[39] = {};
        if (MsiEnumRelatedProductsW(qmr::kSetupUpgradeCode, 0, index, code) != ERROR_SUCCESS) break;
        products.push_back(code);
    }
    return products;
}

void RemoveRelatedProducts() {
    const INSTALLUILEVEL previous = MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    for (const std::wstring& product : RelatedProducts())
        MsiConfigureProductW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
    MsiSetInternalUI(previous, nullptr);
}

UINT InstallQuietly(const std::wstring& package) {
    const INSTALLUILEVEL previous = MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    const UINT status = MsiInstallProductW(package.c_str(), L"ACTION=INSTALL");
    MsiSetInternalUI(previous, nullptr);
    return status;
}

DialogDismisser::DialogDismisser() { thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr); }

DialogDismisser::~DialogDismisser() {
    InterlockedExchange(&stop_, 1);
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

namespace {

// Windows Installer's own dialogs: shown by this process or by msiexec. Dialogs of any
// other program (another test's, say) are left alone.
bool IsInstallerWindow(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return true;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) return false;
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(handle, 0, image, &size) != 0;
    CloseHandle(handle);
    const std::wstring path = named ? std::wstring(image, size) : std::wstring();
    const std::wstring suffix = L"\\msiexec.exe";
    return path.size() >= suffix.size() &&
           _wcsicmp(path.c_str() + path.size() - suffix.size(), suffix.c_str()) == 0;
}

BOOL CALLBACK DismissDialog(HWND window, LPARAM counter) {
    if (!IsWindowVisible(window) || !IsInstallerWindow(window)) return TRUE;
    wchar_t windowClass[16] = {};
    GetClassNameW(window, windowClass, 16);
    if (wcscmp(windowClass, L"#32770") != 0) return TRUE;  // dialog boxes only
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(counter));
    return TRUE;
}

}  // namespace

DWORD WINAPI DialogDismisser::Run(void* context) {
    auto* self = static_cast<DialogDismisser*>(context);
    while (!self->stop_) {
        EnumWindows(DismissDialog, reinterpret_cast<LPARAM>(&self->dismissed_));
        Sleep(100);
    }
    return 0;
}

std::wstring DownloadFolderFor(const std::wstring& name) {
    return DocumentsFolder() + L"\\Quillmar Downloads\\" + name;
}

DownloadFolder::DownloadFolder(const std::wstring& name) : name_(name), path_(DownloadFolderFor(name)) {
    RemoveTree(path_);
}

DownloadFolder::~DownloadFolder() {
    // A setup manager started from the folder may still be running for a moment.
    for (DWORD waited = 0; waited < kStartWaitMs && FolderExists(path_); waited += kPollMs) {
        RemoveTree(path_);
        if (FolderExists(path_)) Sleep(kPollMs);
    }
}

bool EngineExtracts() {
    static int known = -1;
    if (known >= 0) return known == 1;
    const std::wstring folder =
        CompiledPath(QMR_TEST_BINARY_DIR) + L"\\scratch\\engine-probe-" + std::to_wstring(GetCurrentProcessId());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    std::string archive = Narrow(ArchivesFolder() + L"\\qmrim_layout.zip");
    std::string destination = Narrow(folder);
    char filespec[] = "*.*";
    UNZIPCMDSTRUCT record;
    std::memset(&record, 0, sizeof(record));
    record.structSize = UZ_CMD_SIZE_170;
    record.function = UZ_FN_EXTRACT;
    record.lpszZIPFile = &archive[0];
    record.lpszFilespec = filespec;
    record.lpszDestination = &destination[0];
    record.overWriteFlag = 1;
    record.quietFlag = 1;
    record.recurseFlag = 1;
    EngineInit(GetModuleHandleW(nullptr));
    AllocThreadState();
    const int32_t result = UnzipCommand(&record);
    FreeThreadState();
    EngineTerm();
    RemoveTree(folder);
    // The engine answers an extraction it does not know yet as an unknown function.
    known = result == UZ_ERR_SYNTAX ? 0 : 1;
    return known == 1;
}

std::vector<std::wstring> TempDownloads() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = temp;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return FilesIn(folder, L"qmr*.tmp");
}

}  // namespace flowtest

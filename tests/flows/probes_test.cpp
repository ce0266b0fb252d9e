// The machine probes the launch flows are built from.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "flow_support.h"
#include "probes.h"
#include "setup_ids.h"

namespace {

using namespace flowtest;

// Versions unique to the running test, so that entries other tests leave behind
// (or create at the same time) can never match.
std::wstring UniqueVersion(const wchar_t* suffix) { return L"flowtest-" + TestTag() + L"-" + suffix; }

TEST(TestEnvironment, DocumentsFolderIsAPlainFolderInsideTheBuildTree) {
    wchar_t documents[MAX_PATH] = {};
    ASSERT_HRESULT_SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents));
    const DWORD attributes = GetFileAttributesW(documents);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << "Documents links out of the Wine prefix";

    char prefix[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH), 0u) << "not running in the project's prefix";
    // The prefix, as the Windows side sees the Unix path through drive Z:.
    std::wstring prefixOnZ = L"Z:" + Widen(prefix);
    std::replace(prefixOnZ.begin(), prefixOnZ.end(), L'/', L'\\');
    const std::wstring buildRoot = BuildRoot() + L"\\";
    EXPECT_EQ(_wcsnicmp(prefixOnZ.c_str(), buildRoot.c_str(), buildRoot.size()), 0)
        << Narrow(prefixOnZ) << " is not inside " << Narrow(buildRoot);
}

TEST(InstallerVersionText, ComparesAsTextNotAsNumbers) {
    EXPECT_TRUE(qmr::IsInstallerVersionTextSupported(L"2.0.0.0"));
    EXPECT_TRUE(qmr::IsInstallerVersionTextSupported(L"3.1.4000.1823"));
    EXPECT_TRUE(qmr::IsInstallerVersionTextSupported(L"4.5.6001.22308"));
    EXPECT_FALSE(qmr::IsInstallerVersionTextSupported(L"1.20.1827.0"));
    EXPECT_FALSE(qmr::IsInstallerVersionTextSupported(L"10.0.0.0"));  // sorts before "2"
    EXPECT_FALSE(qmr::IsInstallerVersionTextSupported(L""));
}

TEST(InstallerVersion, WinesInstallerIsRecentEnough) { EXPECT_TRUE(qmr::IsInstallerVersionSupported()); }

TEST(Administrator, WinesUserCounts) { EXPECT_TRUE(qmr::IsUserAdministrator()); }

// One row: a Windows version and the class the probes give it.
struct VersionCase {
    unsigned long major, minor;
    int versionClass;
};

TEST(WindowsVersion, ClassesByMajorAndMinor) {
    const VersionCase cases[] = {
        {5, 1, 1},  {5, 2, 2},  {6, 0, 3},                                         // the three classes
        {5, 0, 0},  {5, 3, 0},  {6, 1, 0}, {6, 2, 0}, {6, 3, 0}, {10, 0, 0},       // known, unclassed
        {4, 10, 0}, {0, 0, 0},  {6, 10, 0}, {7, 0, 0}, {1, 5, 0}, {0xFFFFFFFF, 0, 0},  // never classed
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(qmr::WindowsVersionClass(c.major, c.minor), c.versionClass) << c.major << "." << c.minor;
}

TEST(WindowsVersion, ThisMachineIsClassedByItsReportedVersion) {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(qmr::GetWindowsVersionClass(), qmr::WindowsVersionClass(info.dwMajorVersion, info.dwMinorVersion));
}

int g_tokenQuestions = 0;
bool TokenWithoutAdministrators() { return ++g_tokenQuestions, false; }
bool TokenWithAdministrators() { return ++g_tokenQuestions, true; }

// Windows 6.0 counts every user without looking at the token; every other class asks it.
TEST(Administrator, OnlyWindows60SkipsTheToken) {
    for (int versionClass = 0; versionClass <= 3; ++versionClass) {
        const bool skips = versionClass == 3;
        g_tokenQuestions = 0;
        EXPECT_EQ(qmr::IsUserAdministrator(versionClass, TokenWithoutAdministrators), skips) << versionClass;
        EXPECT_EQ(g_tokenQuestions, skips ? 0 : 1) << versionClass;
        EXPECT_TRUE(qmr::IsUserAdministrator(versionClass, TokenWithAdministrators)) << versionClass;
    }
}

// One row: the entries under the installed-setups key, in enumeration order, and what
// a lookup of the version "@" finds. "@" stands for a version unique to the running test.
struct SetupCase {
    const char* label;
    struct Entry {
        std::wstring version;
        const wchar_t* folder;  // null: the entry has no "IMInstallDir"
    };
    std::vector<Entry> entries;
    std::wstring asked;
    bool found;
    std::wstring folder;  // after the lookup; it starts as "unchanged"
};
std::ostream& operator<<(std::ostream& out, const SetupCase& c) { return out << c.label; }

const std::wstring kLongFolder = L"C:\\" + std::wstring(240, L'f') + L"\\qmr";

const SetupCase kSetupCases[] = {
    {"requested_version", {{L"@", L"C:\\im"}, {L"@-other", L"C:\\elsewhere"}}, L"@", true, L"C:\\im"},
    {"letter_case_ignored", {{L"@-Beta", L"C:\\im"}}, L"@-BETA", true, L"C:\\im"},
    {"no_match_leaves_folder", {{L"@-1", L"C:\\im"}}, L"@-2", false, L"unchanged"},
    {"last_enumerated_wins", {{L"@", L"C:\\first"}, {L"@", L"C:\\second"}}, L"@", true, L"C:\\second"},
    {"unreadable_folder_keeps_earlier", {{L"@", L"C:\\first"}, {L"@", nullptr}}, L"@", true, L"C:\\first"},
    {"empty_folder_is_not_found", {{L"@", L"C:\\first"}, {L"@", L""}}, L"@", false, L""},
    {"long_values_read_whole", {{L"@" + std::wstring(200, L'v'), kLongFolder.c_str()}}, L"@" + std::wstring(200, L'v'),
     true, kLongFolder},
};

class InstalledSetups : public testing::TestWithParam<SetupCase> {
protected:
    static std::wstring Expand(const std::wstring& text) {
        const size_t at = text.find(L'@');
        return at == std::wstring::npos ? text : text.substr(0, at) + UniqueVersion(L"v") + text.substr(at + 1);
    }
    MachineStateLock lock_;
};

TEST_P(InstalledSetups, LookupByVersion) {
    std::vector<std::unique_ptr<SetupEntry>> entries;
    char key = 'a';  // names sort in creation order
    for (const SetupCase::Entry& entry : GetParam().entries)
        entries.push_back(std::make_unique<SetupEntry>(TestTag() + L"-" + wchar_t(key++), Expand(entry.version),
                                                       entry.folder));
    std::wstring folder = L"unchanged";
    EXPECT_EQ(qmr::FindInstalledSetupManager(Expand(GetParam().asked), folder), GetParam().found);
    EXPECT_EQ(folder, GetParam().folder);
}
INSTANTIATE_TEST_SUITE_P(Registry, InstalledSetups, testing::ValuesIn(kSetupCases),
                         [](const testing::TestParamInfo<SetupCase>& info) { return info.param.label; });

TEST(InstalledSetupValues, UnterminatedValuesAreReadOnlyAsFarAsStored) {
    MachineStateLock lock;
    const std::wstring version = UniqueVersion(L"raw");
    SetupEntry entry(TestTag(), L"placeholder", nullptr);
    HKEY key = nullptr;
    const std::wstring path = std::wstring(qmr::kInstalledSetupsKey) + L"\\" + TestTag();
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // Stored without their terminating nulls; whatever lies after them must not be read.
    RegSetValueExW(key, qmr::kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(version.data()),
                   static_cast<DWORD>(version.size() * sizeof(wchar_t)));
    const std::wstring dir = L"C:\\raw";
    RegSetValueExW(key, qmr::kInstallDirValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.data()),
                   static_cast<DWORD>(dir.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    std::wstring folder;
    EXPECT_TRUE(qmr::FindInstalledSetupManager(version, folder));
    EXPECT_EQ(folder, dir);
}

TEST(DownloadFolder, IsUnderTheDocumentsFolder) {
    std::wstring folder;
    ASSERT_TRUE(qmr::GetDownloadFolder(L"Some Application", folder));
    EXPECT_EQ(folder, DownloadFolderFor(L"Some Application"));
    EXPECT_EQ(folder.find(L"\\\\"), std::wstring::npos) << Narrow(folder);
    EXPECT_FALSE(FolderExists(folder)) << "the folder is only named here, not created";
}

TEST(Download, CopiesTheServedFileIntoANewTemporaryFile) {
    MachineStateLock lock;  // other cases count the temporary downloads
    WebServer server;
    ASSERT_TRUE(server.running());
    std::wstring path;
    ASSERT_TRUE(qmr::DownloadToTempFile(server.Url(L"qmrim_layout.zip"), path));
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    EXPECT_EQ(name.compare(0, 3, L"qmr"), 0) << Narrow(name);
    std::ifstream got(std::filesystem::path(path), std::ios::binary);
    std::ifstream want(std::filesystem::path(ArchivesFolder() + L"\\qmrim_layout.zip"), std::ios::binary);
    const std::string gotBytes((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
    const std::string wantBytes((std::istreambuf_iterator<char>(want)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(wantBytes.empty());
    EXPECT_EQ(gotBytes, wantBytes);
    got.close();
    DeleteFileW(path.c_str());
}

TEST(Download, AFailedDownloadLeavesAnEmptyTemporaryFile) {
    MachineStateLock lock;
    const std::vector<std::wstring> before = TempDownloads();
    std::wstring path = L"unchanged";
    // Nothing listens on port 1 of the loopback address.
    EXPECT_FALSE(qmr::DownloadToTempFile(L"http://127.0.0.1:1/qmrim_layout.zip", path));
    EXPECT_EQ(path, L"");
    std::vector<std::wstring> added;
    for (const std::wstring& file : TempDownloads())
        if (std::find(before.begin(), before.end(), file) == before.end()) added.push_back(file);
    ASSERT_EQ(added.size(), 1u);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring leftover = std::wstring(temp) + added[0];
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(leftover.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    DeleteFileW(leftover.c_str());
}

TEST(Launch, StartsTheProgramInItsFolderWithTheArguments) {
    ScratchFolder scratch;
    StubRecord record(scratch / L"record.txt");
    ASSERT_TRUE(qmr::LaunchSetupManager(StubFolder(), L"/page \"two words\""));
    StubStart start;
    ASSERT_TRUE(record.WaitForStart(start));
    EXPECT_EQ(start.args, L"/page \"two words\"");
    EXPECT_EQ(_wcsicmp(start.cwd.c_str(), StubFolder().c_str()), 0) << Narrow(start.cwd);
}

TEST(Launch, AFolderEndingInASeparatorStillStarts) {
    ScratchFolder scratch;
    StubRecord record(scratch / L"record.txt");
    ASSERT_TRUE(qmr::LaunchSetupManager(StubFolder() + L"\\", L"x"));
    StubStart start;
    EXPECT_TRUE(record.WaitForStart(start));
}

// Copies the setup manager stub to `path` for as long as it lives.
class StubCopy {
public:
    explicit StubCopy(const std::wstring& path) : path_(path) {
        EXPECT_TRUE(CopyFileW((StubFolder() + L"\\qmrIM.exe").c_str(), path_.c_str(), FALSE)) << Narrow(path_);
    }
    ~StubCopy() { DeleteFileW(path_.c_str()); }

private:
    std::wstring path_;
};

// One row: a folder to start the program from, and the current folder the process is
// in meanwhile; each current folder is chosen so that the folder, resolved against
// it, would find a copy of the program.
struct LaunchFolderCase {
    const char* label;
    std::wstring folder;
    std::wstring currentFolder;
    bool started;
};
std::ostream& operator<<(std::ostream& out, const LaunchFolderCase& c) { return out << c.label; }

std::wstring WithoutDrive(const std::wstring& path) { return path.substr(2); }
std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring NameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

TEST(Launch, OnlyAFullyQualifiedFolderIsStartedFrom) {
    MachineStateLock lock;  // a copy of the program sits at the root of drive C: meanwhile
    StubCopy atTheRoot(L"C:\\qmrIM.exe");
    const std::wstring stub = StubFolder();
    const LaunchFolderCase cases[] = {
        {"empty: the root of the current drive", L"", L"C:\\windows", false},
        {"dot: the current folder", L".", stub, false},
        {"relative", NameOf(stub), ParentOf(stub), false},
        {"rooted without a drive", WithoutDrive(stub), stub, false},
        {"drive without a root", stub.substr(0, 2) + NameOf(stub), ParentOf(stub), false},
        {"full path", stub, L"C:\\windows", true},
    };
    for (const LaunchFolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        StubRecord record(scratch / L"record.txt");
        bool started = false;
        {
            CurrentFolder current(c.currentFolder);
            started = qmr::LaunchSetupManager(c.folder, L"x");
        }
        EXPECT_EQ(started, c.started);
        StubStart start;
        if (c.started) {
            EXPECT_TRUE(record.WaitForStart(start));
        } else {
            EXPECT_TRUE(record.NeverStarted());
        }
    }
}

TEST(Launch, AFolderWithoutTheProgramFails) {
    ScratchFolder scratch;
    EXPECT_FALSE(qmr::LaunchSetupManager(scratch.path(), L""));
}

}  // namespace

// Windows test programs run under Wine with the prefix of the build tree, and whatever
// they write to the user's shell folders stays inside that prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace {

std::wstring widen(const char* s) {
    std::wstring out;
    for (; *s; ++s) out += static_cast<wchar_t>(static_cast<unsigned char>(*s));
    return out;
}

bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Wine's own export: the Unix name of a DOS path. Absent on a real Windows system.
std::string unix_name_of(const std::wstring& dos_path) {
    using Fn = char*(CDECL*)(LPCWSTR);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char* name = fn(dos_path.c_str());
    if (!name) return {};
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

TEST(InfraWine, RunsUnderWine) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_NE(GetProcAddress(ntdll, "wine_get_version"), nullptr);
}

struct ShellFolder {
    int csidl;
    const char* name;
};

class InfraShellFolder : public testing::TestWithParam<ShellFolder> {};

TEST_P(InfraShellFolder, LivesInsideThePrefix) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, GetParam().csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    const std::string unix_path = unix_name_of(path);
    const std::string prefix = std::string(QMR_WINE_PREFIX_DIR).substr(2);  // drop "Z:"
    // Wine answers through the prefix's drive link (dosdevices/c:), so anything under
    // the prefix counts; links out of the prefix are caught by the marker case below.
    EXPECT_EQ(unix_path.rfind(prefix + "/", 0), 0u)
        << GetParam().name << " maps to " << unix_path << ", outside " << prefix;
}

TEST_P(InfraShellFolder, WritesDoNotReachAnyHomeFolder) {
    // A link from the prefix to a home folder is invisible through the DOS path, so
    // write a marker there and look for it where such a link would lead.
    wchar_t path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, GetParam().csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    const std::wstring marker = L"qmr-infra-marker-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    std::wstring folder = path;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    HANDLE h = CreateFileW((folder + marker).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot write into " << GetParam().name;
    CloseHandle(h);

    const char* homes[] = {QMR_WINE_HOME_DIR, QMR_REAL_HOME_DIR};
    const wchar_t* subfolders[] = {L"", L"Documents/", L"Desktop/", L"Downloads/", L"Music/", L"Pictures/", L"Videos/"};
    for (const char* home : homes) {
        for (const wchar_t* sub : subfolders) {
            const std::wstring probe = widen(home) + L"/" + sub + marker;
            EXPECT_FALSE(file_exists(probe)) << GetParam().name << " writes into a home folder: "
                                             << std::string(probe.begin(), probe.end());
        }
    }
    EXPECT_TRUE(DeleteFileW((folder + marker).c_str()));
}

INSTANTIATE_TEST_SUITE_P(UserFolders, InfraShellFolder,
                         testing::Values(ShellFolder{CSIDL_PERSONAL, "Documents"},
                                         ShellFolder{CSIDL_DESKTOPDIRECTORY, "Desktop"},
                                         ShellFolder{CSIDL_MYMUSIC, "Music"},
                                         ShellFolder{CSIDL_MYPICTURES, "Pictures"},
                                         ShellFolder{CSIDL_MYVIDEO, "Videos"},
                                         ShellFolder{CSIDL_APPDATA, "AppData"},
                                         ShellFolder{CSIDL_LOCAL_APPDATA, "LocalAppData"}),
                         [](const testing::TestParamInfo<ShellFolder>& info) { return std::string(info.param.name); });

TEST(InfraWine, TempFolderLivesInsideThePrefix) {
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, path), 0u);
    const std::string prefix = std::string(QMR_WINE_PREFIX_DIR).substr(2);
    EXPECT_EQ(unix_name_of(path).rfind(prefix + "/", 0), 0u) << unix_name_of(path);
}

}  // namespace

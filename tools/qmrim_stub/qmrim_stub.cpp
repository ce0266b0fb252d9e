// Stand-in for the setup manager: it only writes down how it was started, so the
// launch flows can be checked from the outside. The record goes to the file named
// by QMRIM_RECORD when that is set (the shell hands the caller's environment on),
// otherwise to "qmrIM.record.txt" beside the program.
#include <windows.h>

#include <string>

namespace {

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                            nullptr);
    return out;
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring CurrentDirectory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::wstring();
    std::wstring dir(size, L'\0');
    const DWORD n = GetCurrentDirectoryW(size, &dir[0]);
    dir.resize(n < size ? n : 0);
    return dir;
}

std::wstring RecordPath(const std::wstring& program) {
    const DWORD size = GetEnvironmentVariableW(L"QMRIM_RECORD", nullptr, 0);
    if (size > 1) {
        std::wstring path(size, L'\0');
        const DWORD n = GetEnvironmentVariableW(L"QMRIM_RECORD", &path[0], size);
        if (n > 0 && n < size) {
            path.resize(n);
            return path;
        }
    }
    const size_t slash = program.find_last_of(L'\\');
    return (slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1)) + L"qmrIM.record.txt";
}

// Written beside the target and moved over it, so a reader never sees half a record.
bool WriteRecord(const std::wstring& path, const std::string& text) {
    const std::wstring partial = path + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size()) {
        DeleteFileW(partial.c_str());
        return false;
    }
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    const std::wstring program = ModulePath();
    std::string record;
    record += "exe=" + ToUtf8(program) + "\n";
    record += "args=" + ToUtf8(arguments ? arguments : L"") + "\n";
    record += "cwd=" + ToUtf8(CurrentDirectory()) + "\n";
    record += "cmdline=" + ToUtf8(GetCommandLineW()) + "\n";
    return WriteRecord(RecordPath(program), record) ? 0 : 1;
}

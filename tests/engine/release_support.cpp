#include "release_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>

#include "zip_builder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qmrtest {

namespace {

int32_t UZ_STDCALL UserLogHost(int32_t kind, int32_t, int32_t first, int32_t, char *text, char *, int32_t data) {
    if (kind == UZ_MSG_TEXT_LOOKUP && first == 143) strcpy(text, reinterpret_cast<const char *>(static_cast<intptr_t>(data)));
    return 1;
}

}  // namespace

std::string TestFolder(const std::string &prefix) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "-" + test->test_suite_name() + "-" + test->name();
    for (char &c : name) {
        if (c == '/') c = '-';
    }
    return name;
}

std::string BigItemArchive() {
    std::string data(kBigSize, '\0');
    for (uint32_t i = 0; i < kBigSize; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    return BuildZip({{"big.bin", data}});
}

ExtractionJob::ExtractionJob(std::string archivePath, std::string destinationPath)
    : archive(std::move(archivePath)), destination(std::move(destinationPath)) {
    record = MakeRecord(170, 8, archive.c_str());
    record.lpszDestination = const_cast<char *>(destination.c_str());
    record.lpszFilespec = const_cast<char *>("*.*");
    record.overWriteFlag = 1;
}

void RedirectUserLog(UNZIPCMDSTRUCT &record, const std::string &path) {
    record.wUnzipSubOptions |= UZ_OPT_USER_LOG;
    record.lpMessageDisplay = UserLogHost;
    record.lpMessageDisplayData = static_cast<int32_t>(reinterpret_cast<intptr_t>(path.c_str()));
}

bool HeldOpen(const ScratchDir &dir, const std::string &relative) {
#ifdef _WIN32
    HANDLE h = CreateFileA(dir.Path(relative).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::canonical(dir.NativePath(relative), ec);
    if (ec) return false;
    for (auto &fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError) == target) return true;
    }
    return false;
#endif
}

}  // namespace qmrtest

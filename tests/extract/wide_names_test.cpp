// Items whose UTF-8 names hold characters the ANSI code page lacks. In code
// page 1252 Cyrillic, Greek and CJK names all become "???.txt", "___.txt" once
// made safe. On Windows each item is created under its true name through the
// wide file functions, while hosts keep seeing the ANSI approximation. Where
// there are no wide functions (the native build), or two names meet on the
// way anyway, the later item is skipped and reported instead of replacing the
// earlier one.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine_test_support.h"
#include "os.h"
#include "os_testing.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

constexpr uint16_t kUtf8Name = 0x0800;

#define RUSSIAN "\xD1\x80\xD1\x83\xD1\x81"                 // рус
#define GREEK "\xCE\xB1\xCE\xB2\xCE\xB3"                   // αβγ
#define CHINESE "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"     // 中文字
#define FOLDER "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"  // папка

struct Item {
    const char *name;     // stored, UTF-8
    const char *content;
};

// Three scripts that collide in code page 1252, and a folder in a fourth name.
const Item kItems[] = {
    {RUSSIAN ".txt", "russian"},
    {GREEK ".txt", "greek"},
    {CHINESE ".txt", "chinese"},
    {FOLDER "/" GREEK ".txt", "in a folder"},
    // Last, so that no file made inside the folder moves its time again.
    {FOLDER "/", ""},
};
constexpr uint32_t kItemDosDateTime = 0x5A216000u;  // the builder's default: 2025-01-01 12:00:00

std::string Archive(const std::vector<Item> &items, uint16_t flags = kUtf8Name) {
    std::vector<ZipEntry> entries;
    for (const Item &i : items) {
        entries.push_back({i.name, i.content});
        entries.back().flags = flags;
    }
    return BuildZip(entries);
}

#ifdef _WIN32
std::wstring Wide(const std::string &utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], n);
    return out;
}

std::string Utf8(const wchar_t *wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The names in a folder as a directory search through the wide functions
// reports them, in UTF-8, folders ending in "/".
std::vector<std::string> WideListing(const std::string &folderUtf8) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Wide(folderUtf8 + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::string name = Utf8(fd.cFileName);
        if (name == "." || name == "..") continue;
        out.push_back(name + ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

// The last-write time of a file named in UTF-8, as local DOS date and time.
uint32_t WideDosTime(const std::string &pathUtf8) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    WORD date = 0, time = 0;
    if (!GetFileAttributesExW(Wide(pathUtf8).c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
        return 0;
    }
    return static_cast<uint32_t>(date) << 16 | time;
}

// The content of a file named in UTF-8, read through the wide functions.
std::string WideRead(const std::string &pathUtf8) {
    HANDLE h = CreateFileW(Wide(pathUtf8).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    return std::string(buffer, got);
}
#endif

// Function 8 over every item of a.zip into out\, overwriting, as Run2 drives
// it but with reports going to the recorder.
int32_t ExtractAll(const ScratchDir &work, HostRecorder &host, int32_t noDirectoryNames = 0) {
    std::string archive = work.Path("a.zip"), dest = work.Path("out");
    UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
    r.lpszDestination = const_cast<char *>(dest.c_str());
    r.lpszFilespec = const_cast<char *>("*.*");
    r.recurseFlag = 1;
    r.overWriteFlag = 1;
    r.quietFlag = 0;
    r.noDirectoryNamesFlag = noDirectoryNames;
    host.Attach(r);
    return UnzipCommand(&r);
}

class WideNamesTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;

    void SetUp() override {
        // Natively the engine reads names in code page 1252; on Windows the
        // process must run in it for these names to collide at all.
        if (!qmr::OsSetCodePageForTesting(1252)) GTEST_SKIP() << "process does not run in code page 1252";
    }

    // The error reports that name a target path.
    static std::vector<HostCall> ReportsNaming(const HostRecorder &host, const std::string &path) {
        std::vector<HostCall> out;
        for (const HostCall &c : host.Kind(UZ_MSG_ERROR_REPORT)) {
            if (c.text.find(path) != std::string::npos) out.push_back(c);
        }
        return out;
    }
};

// Different names never end up in one file: on Windows each keeps its own
// name; natively the first "___.txt" stays and the others are skipped.
TEST_F(WideNamesTest, NamesThatCollideInTheAnsiCodePage) {
    ScratchDir work("wide-names");
    work.Write("a.zip", Archive(std::vector<Item>(std::begin(kItems), std::end(kItems))));
    HostRecorder host;
    int32_t result = ExtractAll(work, host);
#ifdef _WIN32
    EXPECT_EQ(0, result);
    std::string out = work.Path("out");
    EXPECT_EQ((std::vector<std::string>{GREEK ".txt", FOLDER "/", RUSSIAN ".txt", CHINESE ".txt"}), WideListing(out));
    EXPECT_EQ((std::vector<std::string>{GREEK ".txt"}), WideListing(out + "\\" FOLDER));
    for (const Item &i : kItems) {
        std::string path = out + "\\" + i.name;
        std::replace(path.begin(), path.end(), '/', '\\');
        bool folder = path.back() == '\\';
        if (folder) {
            path.pop_back();
        } else {
            EXPECT_EQ(i.content, WideRead(path)) << i.name;
        }
        // The item's time and attributes reach it under its true name.
        DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        DWORD expected = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        EXPECT_EQ(expected, attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE)) << i.name;
        EXPECT_EQ(kItemDosDateTime, WideDosTime(path)) << i.name;
    }
    EXPECT_TRUE(host.Kind(UZ_MSG_ERROR_REPORT).empty());
#else
    EXPECT_EQ(0, result) << "the last item has a place of its own";
    EXPECT_EQ((std::vector<std::string>{"___.txt", "_____/", "_____/___.txt"}), ScratchDir::TreeOf(work.NativePath("out")));
    EXPECT_EQ("russian", work.Read("out/___.txt"));
    EXPECT_EQ("in a folder", work.Read("out/_____/___.txt"));
    auto reports = ReportsNaming(host, work.Path("out\\___.txt"));
    ASSERT_EQ(2u, reports.size());
    for (const HostCall &c : reports) EXPECT_EQ(UZ_ERR_USER_SKIP, c.first);
#endif
}

// A Cyrillic name and the same name with a capital are one file to Windows:
// the later item is skipped and reported instead of replacing the earlier.
TEST_F(WideNamesTest, NamesThatDifferOnlyInCase) {
    ScratchDir work("wide-names-case");
    const char *capital = "\xD0\xA0\xD1\x83\xD1\x81.txt";  // Рус.txt
    work.Write("a.zip", Archive({{capital, "one"}, {RUSSIAN ".txt", "two"}}));
    HostRecorder host;
    EXPECT_EQ(UZ_ERR_USER_SKIP, ExtractAll(work, host));
#ifdef _WIN32
    EXPECT_EQ("one", WideRead(work.Path("out\\") + capital));
    EXPECT_EQ((std::vector<std::string>{capital}), WideListing(work.Path("out")));
#else
    EXPECT_EQ("one", work.Read("out/___.txt"));
#endif
    EXPECT_EQ(2u, host.Kind(UZ_MSG_ERROR_REPORT).size()) << "the item's report and the command's";
}

#ifdef _WIN32
// An archive whose true name the ANSI code page lacks, named by the host
// through its short alias, holding an item of that very name: the item's true
// name is the archive, which is skipped and reported, not truncated.
TEST_F(WideNamesTest, ArchiveReachedByItsShortAliasIsNotItsOwnItem) {
    ScratchDir work("wide-names-self");
    const std::string archiveName = RUSSIAN ".zip";
    const std::string content = Archive({{RUSSIAN ".zip", "not the archive"}});
    const std::string wideArchive = work.Path() + "\\" + archiveName;
    HANDLE h = CreateFileW(Wide(wideArchive).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
    wchar_t shortPath[MAX_PATH];
    DWORD n = GetShortPathNameW(Wide(wideArchive).c_str(), shortPath, MAX_PATH);
    const std::string alias = n > 0 && n < MAX_PATH ? Utf8(shortPath) : "";
    if (alias.empty() || alias == wideArchive) GTEST_SKIP() << "no short alias here";

    const std::string destination = work.Path();
    UNZIPCMDSTRUCT r = MakeRecord(170, 8, alias.c_str());
    r.lpszDestination = const_cast<char *>(destination.c_str());
    r.lpszFilespec = const_cast<char *>("*.*");
    r.overWriteFlag = 1;
    r.quietFlag = 0;
    HostRecorder host;
    host.Attach(r);
    EXPECT_EQ(UZ_ERR_USER_SKIP, UnzipCommand(&r));
    EXPECT_EQ(content, WideRead(wideArchive).substr(0, content.size()));
    auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(std::string::npos, reports[0].text.find("on top of itself"));
}
#endif

std::string g_proposal;
std::string g_hostPath;

int32_t UZ_STDCALL Rename(UNZIPRENAMEINFO *info, int32_t) {
    g_proposal = info->targetPath;
    if (!g_hostPath.empty()) snprintf(info->targetPath, sizeof info->targetPath, "%s", g_hostPath.c_str());
    return 0;
}

// Hosts see the ANSI approximation (the item record, the rename proposal); a
// proposal kept as it is still means the item's true name, while a path the
// host chose is the host's.
TEST_F(WideNamesTest, HostsSeeTheAnsiName) {
    struct Case {
        const char *name;
        const char *hostPath;  // relative to the work folder; nullptr keeps the proposal
        const char *written;   // relative to the work folder, UTF-8
    };
#ifdef _WIN32
    const char *kept = "out/" RUSSIAN ".txt";
#else
    const char *kept = "out/___.txt";
#endif
    const Case cases[] = {
        {"KeepsTheProposal", nullptr, kept},
        {"ChoosesItsOwnPath", "host.txt", "host.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("wide-rename");
        work.Write("a.zip", Archive({kItems[0]}));
        std::string archive = work.Path("a.zip"), dest = work.Path("out");

        UNZIPCMDSTRUCT info = MakeRecord(170, 7, archive.c_str());
        ZIPINFOEX record;
        memset(&record, 0, sizeof record);
        info.index = 0;
        info.pZipInfoEx = &record;
        ASSERT_EQ(0, UnzipCommand(&info));
#ifdef _WIN32
        EXPECT_STREQ("???.txt", record.fileName);
#else
        EXPECT_STREQ("___.txt", record.fileName);
#endif

        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.index = 0;
        r.overWriteFlag = 1;
        r.lpRenameProc = Rename;
        g_hostPath = c.hostPath ? work.Path(c.hostPath) : "";
        EXPECT_EQ(0, UnzipCommand(&r));
        EXPECT_EQ(dest + "\\___.txt", g_proposal);
#ifdef _WIN32
        std::string written = work.Path(c.written);
        std::replace(written.begin(), written.end(), '/', '\\');
        EXPECT_EQ("russian", WideRead(written));
#else
        EXPECT_EQ("russian", work.Read(c.written));
#endif
        if (c.hostPath) EXPECT_FALSE(work.Exists("out"));
    }
}

#ifdef _WIN32
const char kOemAlike[] = "\xA6.txt";
#else
const char kOemAlike[] = "_.txt";
#endif

// Names that become alike in other ways: a name stored twice is written
// twice, a flattened name follows the last item of that name, and a sanitised
// character, a trailing dot or OEM characters approximated alike do not make
// two names one.
TEST_F(WideNamesTest, OneFilePerName) {
    struct Case {
        const char *name;
        std::vector<Item> items;
        int32_t noDirectoryNames;
        bool skipped;  // the second item
        const char *file, *content;  // in out/
        const char *reported = nullptr;  // the skipped item's own target in out/, when not `file`
    };
    const Case cases[] = {
        {"SameNameTwice", {{"a.txt", "one"}, {"a.txt", "two"}}, 0, false, "a.txt", "two"},
        {"FlattenedAlike", {{"x/f.txt", "one"}, {"y/f.txt", "two"}}, 1, false, "f.txt", "two"},
        {"SanitisedAlike", {{"w_c.txt", "one"}, {"w*c.txt", "two"}}, 0, true, "w_c.txt", "one"},
        {"TrailingDot", {{"t", "one"}, {"t.", "two"}}, 0, true, "t", "one"},
        // OEM box-drawing characters: "\xA6" (broken bar) on Windows, "_" natively.
        {"OemCharactersAlike", {{"\xB3.txt", "one"}, {"\xBA.txt", "two"}}, 0, true, kOemAlike, "one"},
        // OEM capital and small E acute: one file to Windows, which compares
        // names without case beyond ASCII.
        {"AccentedCaseAlike", {{"\x90.txt", "one"}, {"\x82.txt", "two"}}, 0, true, "\xC9.txt", "one", "\xE9.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case: the engine keeps the directory of an archive whose
        // name, size and time stay the same.
        ScratchDir work(std::string("one-file-per-name-") + c.name);
        work.Write("a.zip", Archive(c.items, 0));
        HostRecorder host;
        EXPECT_EQ(c.skipped ? UZ_ERR_USER_SKIP : 0, ExtractAll(work, host, c.noDirectoryNames));
        EXPECT_EQ(c.content, work.Read(std::string("out/") + c.file));
        EXPECT_EQ(c.skipped ? 1u : 0u,
                  ReportsNaming(host, work.Path("out\\") + (c.reported ? c.reported : c.file)).size());
        // Besides the item's own report, the command reports its last result.
        EXPECT_EQ(c.skipped ? 2u : 0u, host.Kind(UZ_MSG_ERROR_REPORT).size());
    }
}

}  // namespace


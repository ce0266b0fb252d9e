// What the output side must never do: report success with the wrong bytes.
// Writes that take nothing, fail or fall short; item data that turns out
// longer than its declared size only at the last flush; the times a finished
// file or folder gets; and a target that is the archive under another name.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include "engine_test_support.h"
#include "os_testing.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

std::string Pattern(size_t n, size_t lineLength = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = lineLength && i % lineLength == lineLength - 1 ? '\n' : static_cast<char>('a' + (i * 7 + i / 13) % 26);
    }
    return s;
}

// Function 8 on an archive into a destination, overwriting; the strings live
// as long as the record.
struct Extraction {
    Extraction(std::string archivePath, std::string destinationPath)
        : archive(std::move(archivePath)), destination(std::move(destinationPath)) {
        r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(destination.c_str());
        r.overWriteFlag = 1;
    }
    int32_t Index(int32_t index) {
        r.index = index;
        return UnzipCommand(&r);
    }
    int32_t All() {
        r.lpszFilespec = const_cast<char *>("*.*");
        r.recurseFlag = 1;
        return UnzipCommand(&r);
    }
    Extraction(const Extraction &) = delete;
    Extraction &operator=(const Extraction &) = delete;
    std::string archive, destination;
    UNZIPCMDSTRUCT r;
};

class OutputFaultsTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

// ---- writes that fail or fall short ----------------------------------------

// What each write of the output file does, in order; every write after the
// list takes all it is given.
enum : int32_t { kFails = -1, kNothing = 0, kHalf = -2, kAll = -3 };
struct WritePlan {
    std::vector<int32_t> answers;
    size_t calls = 0;
};
WritePlan *g_plan = nullptr;

int32_t PlannedWrite(uint32_t length) {
    size_t call = g_plan->calls++;
    if (call >= g_plan->answers.size()) return static_cast<int32_t>(length);
    int32_t answer = g_plan->answers[call];
    if (answer == kAll) return static_cast<int32_t>(length);
    return answer == kHalf ? static_cast<int32_t>(length / 2) : answer;
}

struct WriteSteering {
    explicit WriteSteering(WritePlan &plan) {
        g_plan = &plan;
        qmr::OsSetWriteHookForTesting(PlannedWrite);
    }
    ~WriteSteering() {
        qmr::OsSetWriteHookForTesting(nullptr);
        g_plan = nullptr;
    }
};

// A binary write is tried again only while it takes nothing, 20 calls in all;
// a write that takes some but not all bytes is not continued or repeated. A
// text-mode write is never tried again. Every failure is "Disk full", leaves
// no file, and no later flush of the item writes anything.
TEST_F(OutputFaultsTest, ShortAndFailingWrites) {
    const std::vector<int32_t> nothing19(19, kNothing), nothing20(20, kNothing), fails20(20, kFails);
    struct Case {
        const char *name;
        bool textMode;
        std::vector<int32_t> answers;
        int32_t result;
        size_t calls;  // writes made; 0: not counted
    };
    const Case cases[] = {
        {"NothingWritten20Times", false, nothing20, 50, 20},
        {"Failing20Times", false, fails20, 50, 20},
        {"ShortThenFailing", false, {kHalf, kFails}, 50, 1},
        {"ShortThenSucceeding", false, {kHalf}, 50, 1},
        {"NothingWritten19TimesThenAll", false, nothing19, 0, 0},
        // The last flush of the item, after a whole one went in.
        {"WholeFlushThenShort", false, {kAll, kHalf}, 50, 2},
        {"WholeFlushThenNothingWritten20Times", false, [&] {
             std::vector<int32_t> v(nothing20);
             v.insert(v.begin(), kAll);
             return v;
         }(), 50, 21},
        {"TextNothingWritten", true, {kNothing}, 50, 1},
        {"TextFailing", true, {kFails}, 50, 1},
        {"TextShortThenSucceeding", true, {kHalf}, 50, 1},
    };
    // Longer than one flush, so that a later flush would show a write too.
    const std::string content = Pattern(70000, 50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("short-writes");
        work.Write("a.zip", BuildZip({{"f.bin", content}}));
        Extraction job(work.Path("a.zip"), work.Path("out"));
        job.r.crlfFlag = c.textMode;
        WritePlan plan{c.answers};
        int32_t result;
        {
            WriteSteering steering(plan);
            result = job.Index(0);
        }
        EXPECT_EQ(c.result, result);
        if (c.calls) EXPECT_EQ(c.calls, plan.calls);
        if (c.result == 0) {
            EXPECT_TRUE(work.Read("out/f.bin") == content);
        } else {
            EXPECT_FALSE(work.Exists("out/f.bin")) << "no partial file";
        }
    }
}

// ---- data longer than its declared size -------------------------------------

uint32_t Get32(const std::string &s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
void Set16(std::string &s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void Set32(std::string &s, size_t at, uint32_t v) {
    Set16(s, at, v & 0xFFFF);
    Set16(s, at + 2, v >> 16);
}

// Gives entry `index` of a BuildZip archive (no comment) another method, CRC
// and declared uncompressed size, in its local and central headers; its
// stored bytes stay as they are.
void Redeclare(std::string &zip, size_t index, uint16_t method, uint32_t crc, uint32_t size) {
    size_t central = Get32(zip, zip.size() - 22 + 16);
    for (size_t i = 0; i < index; ++i) {
        central += 46 + (Get32(zip, central + 28) & 0xFFFF) + (Get32(zip, central + 30) & 0xFFFF) +
                   (Get32(zip, central + 32) & 0xFFFF);
    }
    size_t local = Get32(zip, central + 42);
    Set16(zip, central + 10, method);
    Set32(zip, central + 16, crc);
    Set32(zip, central + 24, size);
    Set16(zip, local + 8, method);
    Set32(zip, local + 14, crc);
    Set32(zip, local + 22, size);
}

// A deflate stream of one final stored block.
std::string DeflateStoredBlock(const std::string &data) {
    std::string s(1, '\x01');
    uint32_t n = static_cast<uint32_t>(data.size());
    s += static_cast<char>(n & 0xFF);
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(~n & 0xFF);
    s += static_cast<char>(~n >> 8 & 0xFF);
    return s + data;
}

// An item whose data runs past its declared size, found only by the item's
// last flush, is "Zip file structure invalid" and leaves no file, also when
// the CRC of the declared bytes matches; the next command extracts the next
// item as usual.
TEST_F(OutputFaultsTest, OverrunFoundAtTheLastFlush) {
    struct Case {
        const char *name;
        uint16_t method;
        uint32_t declared, actual;
    };
    const Case cases[] = {
        {"StoredSizeZeroFiveBytes", 0, 0, 5},
        {"StoredOneByteOverAFullBuffer", 0, 61440, 61441},
        {"DeflatedSizeZeroFiveBytes", 8, 0, 5},
        {"DeflatedOneByteOverAFullBuffer", 8, 61440, 61441},
        {"Deflate64OneByteOverAFullBuffer", 9, 61440, 61441},
        {"StoredTwoBuffersOneByteOver", 0, 122880, 122881},
        // Found by a flush before the last one.
        {"StoredAWholeBufferOver", 0, 61440, 122880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("overrun");
        std::string data = Pattern(c.actual);
        std::string stored = c.method != 0 ? DeflateStoredBlock(data) : data;
        std::string zip = BuildZip({{"over.bin", stored}, {"next.txt", "the next item"}});
        Redeclare(zip, 0, c.method, Crc32(data.substr(0, c.declared)), c.declared);
        work.Write("a.zip", zip);
        {
            Extraction job(work.Path("a.zip"), work.Path("out"));
            EXPECT_EQ(3, job.Index(0));
            EXPECT_FALSE(work.Exists("out/over.bin"));
        }
        {
            Extraction job(work.Path("a.zip"), work.Path("out"));
            EXPECT_EQ(0, job.Index(1));
            EXPECT_EQ("the next item", work.Read("out/next.txt"));
        }
        {
            Extraction job(work.Path("a.zip"), "");
            job.r.testFlag = 1;
            EXPECT_EQ(3, job.Index(0)) << "test mode";
        }
        {
            // The loop of a file specification ends at the item.
            ScratchDir dest("overrun-all");
            Extraction job(work.Path("a.zip"), dest.Path());
            job.r.quietFlag = 0;
            HostRecorder host;
            host.Attach(job.r);
            EXPECT_EQ(3, job.All());
            EXPECT_TRUE(dest.Tree().empty());
            auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(3, reports[0].first);
        }
    }
}

// ---- times -----------------------------------------------------------------

struct Times {
    int64_t creation = -1, access = -1, write = -1;  // -1: not known here
};

#ifdef _WIN32
int64_t Ticks(const FILETIME &t) { return static_cast<int64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

Times TimesOf(const std::string &path) {
    Times out;
    HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    FILETIME c, a, w;
    if (GetFileTime(h, &c, &a, &w)) out = {Ticks(c), Ticks(a), Ticks(w)};
    CloseHandle(h);
    return out;
}

// The DOS time taken as local time, in UTC ticks as the file system keeps it.
int64_t Expected(uint16_t date, uint16_t time) {
    FILETIME local, utc;
    DosDateTimeToFileTime(date, time, &local);
    LocalFileTimeToFileTime(&local, &utc);
    return Ticks(utc);
}
#else
Times TimesOf(const std::string &nativePath) {
    Times out;
    struct stat sb;
    if (stat(nativePath.c_str(), &sb) == 0) {
        out.access = sb.st_atime;
        out.write = sb.st_mtime;
    }
    return out;
}

int64_t Expected(uint16_t date, uint16_t time) {
    struct tm t = {};
    t.tm_year = (date >> 9) + 80;
    t.tm_mon = (date >> 5 & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = time >> 5 & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}
#endif

// Files and folders alike get the item's time as their creation, last-access
// and last-write time (where the platform keeps a creation time).
TEST_F(OutputFaultsTest, FilesAndFoldersGetAllThreeTimes) {
    ZipEntry file{"f.txt", "content"}, folder{"d/", ""};
    file.dosDate = 0x4ECF;   // 2019-06-15
    file.dosTime = 0x528F;   // 10:20:30
    folder.dosDate = 0x4A21; // 2017-01-01
    folder.dosTime = 0x3000; // 06:00:00
    folder.externalAttributes = 0x10;
    ScratchDir work("times");
    work.Write("a.zip", BuildZip({file, folder}));
    Extraction job(work.Path("a.zip"), work.Path("out"));
    ASSERT_EQ(0, job.All());
    struct Case {
        const char *name;
        const ZipEntry &entry;
        std::string path;
    };
#ifdef _WIN32
    const Case cases[] = {{"File", file, work.Path("out\\f.txt")}, {"Folder", folder, work.Path("out\\d")}};
#else
    const Case cases[] = {{"File", file, work.NativePath("out/f.txt")}, {"Folder", folder, work.NativePath("out/d")}};
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read before anything looks into them: reading may move the access time.
        Times t = TimesOf(c.path);
        int64_t expected = Expected(c.entry.dosDate, c.entry.dosTime);
        EXPECT_EQ(expected, t.write);
        EXPECT_EQ(expected, t.access);
#ifdef _WIN32
        EXPECT_EQ(expected, t.creation);
#endif
    }
}

// ---- the archive as its own target --------------------------------------------

std::string g_renameTo;

int32_t UZ_STDCALL RenameToSpelling(UNZIPRENAMEINFO *info, int32_t) {
    snprintf(info->targetPath, sizeof info->targetPath, "%s", g_renameTo.c_str());
    return 0;
}

// Another name of the archive that the platform resolves to the same file;
// empty when the platform has no such name.
using Spelling = std::string (*)(const ScratchDir &work, const std::string &archiveName);

std::string Replace(std::string s, char from, char to) {
    for (char &c : s) {
        if (c == from) c = to;
    }
    return s;
}

#ifdef _WIN32
std::string ShortAlias(const ScratchDir &work, const std::string &name) {
    char alias[MAX_PATH];
    DWORD n = GetShortPathNameA(work.Path(name).c_str(), alias, sizeof alias);
    if (n == 0 || n >= sizeof alias || work.Path(name) == alias) return "";
    return alias;
}
std::string TrailingDot(const ScratchDir &work, const std::string &name) { return work.Path(name) + "."; }
std::string ForwardSlashes(const ScratchDir &work, const std::string &name) {
    return Replace(work.Path(name), '\\', '/');
}
#else
std::string SymbolicLink(const ScratchDir &work, const std::string &name) {
    if (symlink(name.c_str(), work.NativePath("link.zip").c_str()) != 0) return "";
    return work.Path("link.zip");
}
std::string HardLink(const ScratchDir &work, const std::string &name) {
    if (link(work.NativePath(name).c_str(), work.NativePath("hard.zip").c_str()) != 0) return "";
    return work.Path("hard.zip");
}
#endif
std::string DotSegments(const ScratchDir &work, const std::string &name) {
    return work.Path("sub\\..\\" + name);
}
std::string Copy(const ScratchDir &work, const std::string &name) {
    work.Write("copy.zip", work.Read(name));
    return work.Path("copy.zip");
}

// Whatever name reaches the archive, it is never its own target: the item is
// skipped with 49 and a report, and the archive stays whole. A copy of the
// archive is another file and is overwritten as usual.
TEST_F(OutputFaultsTest, ArchiveUnderAnotherNameIsNeverItsOwnTarget) {
    struct Case {
        const char *name;
        Spelling spelling;
        bool isTheArchive;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"ShortAlias", ShortAlias, true},
        {"TrailingDot", TrailingDot, true},
        {"ForwardSlashes", ForwardSlashes, true},
#else
        {"SymbolicLink", SymbolicLink, true},
        {"HardLink", HardLink, true},
#endif
        {"DotSegments", DotSegments, true},
        {"CopyOfTheArchive", Copy, false},
    };
    const std::string archiveName = "self extracting archive.zip";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("self-spelling");
        work.Write(archiveName, BuildZip({{"item.bin", Pattern(5000)}}));
        const std::string before = work.Read(archiveName);
        g_renameTo = c.spelling(work, archiveName);
        ASSERT_FALSE(g_renameTo.empty()) << "no such name here";
        Extraction job(work.Path(archiveName), work.Path());
        job.r.quietFlag = 0;
        job.r.lpRenameProc = RenameToSpelling;
        HostRecorder host;
        host.Attach(job.r);
        EXPECT_EQ(c.isTheArchive ? 49 : 0, job.Index(0));
        EXPECT_TRUE(work.Read(archiveName) == before) << "the archive stays whole";
        auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
        if (c.isTheArchive) {
            ASSERT_EQ(1u, reports.size());
            EXPECT_NE(std::string::npos, reports[0].text.find("on top of itself"));
        } else {
            EXPECT_TRUE(reports.empty());
            EXPECT_TRUE(work.Read("copy.zip") == Pattern(5000));
        }
    }
}

}  // namespace

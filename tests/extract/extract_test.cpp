// Extraction to files and test mode, as a host drives it with function 8.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "os.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

struct ExpectedEntry {
    std::string archive, name, sha256, password;
    int method;
    uint32_t flags;
};

std::vector<ExpectedEntry> LoadExpected() {
    std::vector<ExpectedEntry> out;
    for (const std::vector<std::string> &f : ExpectedRows()) {
        ExpectedEntry e;
        e.archive = f[0];
        e.name = f[1];
        e.method = atoi(f[2].c_str());
        e.flags = f[3] == "-" ? 0 : static_cast<uint32_t>(strtoul(f[3].c_str(), nullptr, 16));
        e.sha256 = f[5];
        e.password = f[6];
        out.push_back(e);
    }
    return out;
}

// Every regular file below a folder, with its content's SHA-256.
std::multiset<std::string> HashesBelow(const ScratchDir &dir) {
    std::multiset<std::string> out;
    for (const std::string &content : dir.FileContents()) out.insert(Sha256Hex(content));
    return out;
}

// An extraction record whose strings live as long as the record.
struct Job {
    Job(int32_t size, std::string archivePath, std::string destinationPath)
        : archive(std::move(archivePath)), destination(std::move(destinationPath)) {
        record = MakeRecord(size, 8, archive.c_str());
        record.lpszDestination = const_cast<char *>(destination.c_str());
    }
    std::string archive, destination;
    UNZIPCMDSTRUCT record;
};

class ExtractTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;

    // Function 8 into `dest`, overwriting, quiet, every item.
    static int32_t ExtractAll(const std::string &archive, const std::string &dest, const char *password = nullptr,
                              int32_t test = 0) {
        Job job(170, archive, dest);
        job.record.lpszFilespec = const_cast<char *>("*.*");
        job.record.recurseFlag = 1;
        job.record.testFlag = test;
        return Run(job, password);
    }
    static int32_t ExtractIndex(const std::string &archive, const std::string &dest, int32_t index,
                                const char *password = nullptr, int32_t quiet = 1) {
        Job job(170, archive, dest);
        job.record.index = index;
        job.record.quietFlag = quiet;
        return Run(job, password);
    }
    // Runs the job overwriting, with the password when there is one.
    static int32_t Run(Job &job, const char *password) {
        job.record.overWriteFlag = 1;
        if (password) {
            job.record.decryptFlag = 1;
            job.record.lpszDecryptCode = const_cast<char *>(password);
        }
        return UnzipCommand(&job.record);
    }
    static int32_t CountItems(const std::string &archive) {
        UNZIPCMDSTRUCT r = MakeRecord(170, 1, archive.c_str());
        EXPECT_EQ(0, UnzipCommand(&r)) << archive;
        return r.returnCount;
    }
};

// A name the engine wrote in the ANSI code page as the test's directory listing
// spells it (in UTF-8 on Windows; natively the bytes themselves).
std::string AsListed(const std::string &ansi) {
    char utf8[4096];
    return qmr::OsAnsiToUtf8(ansi.c_str(), utf8, sizeof utf8) ? std::string(utf8) : ansi;
}

bool Supported(int method) { return (method >= 0 && method <= 6) || method == 8 || method == 9; }

// Archives read across volumes or split parts are another feature's business,
// and which end record a comment with a fake one in it yields is the reading
// tests' business.
bool SingleVolume(const std::string &archive) {
    return archive.rfind("split-", 0) != 0 && archive.rfind("volumes-", 0) != 0 &&
           archive != "comment-with-fake-eocd.zip";
}

// Each item of every fixture archive by index: the bytes listed, or 42 for a
// method the engine does not decode.
TEST_F(ExtractTest, EveryFixtureItemByIndex) {
    std::map<std::string, std::vector<ExpectedEntry>> byArchive;
    for (const ExpectedEntry &e : LoadExpected()) {
        if (SingleVolume(e.archive)) byArchive[e.archive].push_back(e);
    }
    ASSERT_GT(byArchive.size(), 20u);
    for (auto &[archive, entries] : byArchive) {
        std::string path = SharedFixture("archives/" + archive);
        ASSERT_EQ(static_cast<int32_t>(entries.size()), CountItems(path)) << archive;
        for (size_t i = 0; i < entries.size(); ++i) {
            const ExpectedEntry &e = entries[i];
            ScratchDir dest("fixture-item");
            const char *password = e.password.empty() ? nullptr : e.password.c_str();
            int32_t r = ExtractIndex(path, dest.Path(), static_cast<int32_t>(i), password);
            bool folder = !e.name.empty() && e.name.back() == '/';
            if (!Supported(e.method)) {
                EXPECT_EQ(42, r) << archive << " " << e.name;
                EXPECT_TRUE(HashesBelow(dest).empty()) << "nothing left of " << e.name;
                continue;
            }
            ASSERT_EQ(0, r) << archive << " " << e.name;
            auto hashes = HashesBelow(dest);
            if (folder) {
                EXPECT_TRUE(hashes.empty()) << archive << " " << e.name;
                continue;
            }
            ASSERT_EQ(1u, hashes.size()) << archive << " " << e.name;
            EXPECT_EQ(e.sha256, *hashes.begin()) << archive << " " << e.name;
            // Plain ASCII names land exactly where the archive says.
            bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
            if (ascii) EXPECT_TRUE(dest.Exists(e.name)) << archive << " " << e.name;
        }
    }
}

// Whole archives by file specification, to files and in test mode.
TEST_F(ExtractTest, WholeArchivesOfSupportedMethods) {
    std::map<std::string, std::vector<ExpectedEntry>> byArchive;
    for (const ExpectedEntry &e : LoadExpected()) {
        if (SingleVolume(e.archive)) byArchive[e.archive].push_back(e);
    }
    int checked = 0;
    for (auto &[archive, entries] : byArchive) {
        bool allSupported = std::all_of(entries.begin(), entries.end(), [](auto &e) { return Supported(e.method); });
        if (!allSupported) continue;
        std::string path = SharedFixture("archives/" + archive);
        const char *password = entries[0].password.empty() ? nullptr : entries[0].password.c_str();
        ScratchDir dest("fixture-all");
        EXPECT_EQ(0, ExtractAll(path, dest.Path(), password, 1)) << "test " << archive;
        EXPECT_TRUE(dest.Tree().empty()) << "test mode writes nothing: " << archive;
        ASSERT_EQ(0, ExtractAll(path, dest.Path(), password)) << archive;
        std::multiset<std::string> expected;
        for (auto &e : entries) {
            if (e.name.back() != '/') expected.insert(e.sha256);
        }
        EXPECT_EQ(expected, HashesBelow(dest)) << archive;
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(ExtractTest, FoldersGetTheirTimeAndEmptyFilesExist) {
    ScratchDir dest("dirs");
    ASSERT_EQ(0, ExtractAll(SharedFixture("archives/dirs-and-empty.zip"), dest.Path()));
    EXPECT_EQ((std::vector<std::string>{"dir/", "dir/small.txt", "dir/sub/", "dir/sub/empty.txt"}), dest.Tree());
    EXPECT_EQ("", dest.Read("dir/sub/empty.txt"));
}

TEST_F(ExtractTest, WrongOrMissingPassword) {
    std::string archive = SharedFixture("archives/zipcrypto-infozip.zip");
    struct Case {
        const char *password;
        int32_t quiet;
        int32_t answer;  // to the encrypted-item prompt
        int32_t result;
    };
    const Case cases[] = {{"wrong", 1, 0, 49}, {nullptr, 1, 0, 49}, {"wrong", 0, 2, 44}, {"wrong", 0, 1, 49}};
    for (const Case &c : cases) {
        ScratchDir dest("password");
        std::string destPath = dest.Path();
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(destPath.c_str());
        r.index = 0;
        r.quietFlag = c.quiet;
        if (c.password) {
            r.decryptFlag = 1;
            r.lpszDecryptCode = const_cast<char *>(c.password);
        }
        HostRecorder host;
        host.answer = c.answer;
        host.Attach(r);
        EXPECT_EQ(c.result, UnzipCommand(&r)) << (c.password ? c.password : "none") << " quiet " << c.quiet;
        EXPECT_EQ(c.quiet ? 0u : 1u, host.Kind(UZ_MSG_PASSWORD).size());
        EXPECT_TRUE(dest.Tree().empty()) << "no partial file";
    }
}

TEST_F(ExtractTest, BadCrcGives39AndLeavesNothing) {
    ScratchDir work("bad-crc");
    work.Write("bad.zip", BuildZip({{"good.txt", "first"}, {"bad.txt", "second", 0, 0x6000, 0x5A21, 0x20, 20, true},
                                    {"third.txt", "third"}}));
    std::string dest = work.Path("out");
    EXPECT_EQ(39, ExtractIndex(work.Path("bad.zip"), dest, 1));
    EXPECT_FALSE(work.Exists("out/bad.txt"));
    // By file specification the loop stops at the bad item.
    EXPECT_EQ(39, ExtractAll(work.Path("bad.zip"), dest));
    EXPECT_EQ("first", work.Read("out/good.txt"));
    EXPECT_FALSE(work.Exists("out/bad.txt"));
    EXPECT_FALSE(work.Exists("out/third.txt"));
}

TEST_F(ExtractTest, KeepPartialOptionKeepsTheFailedFile) {
    ScratchDir work("keep-partial");
    ZipEntry bad{"bad.txt", "second"};
    bad.badCrc = true;
    work.Write("bad.zip", BuildZip({bad}));
    Job job(170, work.Path("bad.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.index = 0;
    r.wUnzipSubOptions = UZ_OPT_KEEP_PARTIAL;
    EXPECT_EQ(39, UnzipCommand(&r));
    EXPECT_EQ("second", work.Read("out/bad.txt"));
}

// Stored names that try to leave the destination are brought back inside it.
TEST_F(ExtractTest, NamesNeverLeaveTheDestination) {
    struct Case {
        const char *stored;
        const char *written;  // relative to the destination; nullptr: skipped
    };
    // Skipped names first: the loop's result is that of its last item.
    const Case cases[] = {
        {"..", nullptr},
        {"../", nullptr},
        {"...", nullptr},
        {"../../t1", "t1"},
        {"..\\t2", "t2"},
        {"C:\\t3", "t3"},
        {"C:/t4", "t4"},
        {"\\\\server\\share\\t5", "server/share/t5"},
        {"\\t6", "t6"},
        {"/abs/t7", "abs/t7"},
        {"a/../../t8", "a/t8"},
        {"./b/./t9", "b/t9"},
        {"name:stream", "name_stream"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"d/com1.log", "d/_com1.log"},
        // Windows drops the blanks before the extension, and takes the
        // superscript digits for digits (UTF-8 names, written in code page 1252).
        {"NUL .txt", "_NUL .txt"},
        {"COM1 .log", "_COM1 .log"},
        {"a/AUX  .c", "a/_AUX  .c"},
        {"COM\xC2\xB9", "_COM\xB9"},
        {"LPT\xC2\xB2.txt", "_LPT\xB2.txt"},
        {"trail. ", "trail"},
        {"dots.../t10", "dots/t10"},
        {"wild*card?", "wild_card_"},
    };
    ScratchDir root("traversal");
    root.Write("sentinel.txt", "keep");
    std::vector<ZipEntry> entries;
    for (const Case &c : cases) {
        entries.push_back({c.stored, std::string("content of ") + c.stored});
        bool ascii = std::all_of(c.stored, c.stored + strlen(c.stored), [](char ch) { return ch > 0; });
        if (!ascii) entries.back().flags = 0x0800;
    }
    root.Write("evil.zip", BuildZip(entries));
    std::vector<std::string> before = root.Tree();

    EXPECT_EQ(0, ExtractAll(root.Path("evil.zip"), root.Path("dest")));

    std::set<std::string> expected(before.begin(), before.end());
    expected.insert("dest/");
    for (const Case &c : cases) {
        if (!c.written) continue;
        std::string rel = std::string("dest/") + c.written;
        for (size_t slash = rel.find('/', 5); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
            expected.insert(AsListed(rel.substr(0, slash + 1)));
        }
        expected.insert(AsListed(rel));
        EXPECT_EQ(std::string("content of ") + c.stored, root.Read(rel)) << c.stored;
    }
    std::vector<std::string> after = root.Tree();
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.end()), after);
    EXPECT_EQ("keep", root.Read("sentinel.txt"));
}

TEST_F(ExtractTest, ArchiveIsNeverItsOwnTarget) {
    ScratchDir work("self");
    work.Write("self.zip", BuildZip({{"self.zip", "would replace the archive"}}));
    std::string before = work.Read("self.zip");
    Job job(170, work.Path("self.zip"), work.Path());
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.index = 0;
    r.overWriteFlag = 1;
    r.quietFlag = 0;
    HostRecorder host;
    host.answer = 1;
    host.Attach(r);
    EXPECT_EQ(49, UnzipCommand(&r));
    EXPECT_EQ(before, work.Read("self.zip"));
    auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(std::string::npos, reports[0].text.find("on top of itself"));
}

// The overwrite question and its answers.
TEST_F(ExtractTest, OverwriteAnswers) {
    struct Case {
        const char *name;
        int32_t quiet, answer, result;
        bool replaced;
        size_t prompts;
    };
    const Case cases[] = {
        {"QuietSkips", 1, 6, 49, false, 0},  {"Yes", 0, 6, 0, true, 1},          {"No", 0, 7, 49, false, 1},
        {"Cancel", 0, 2, 48, false, 1},      {"YesToAll", 0, 100, 0, true, 1},   {"Ignore", 0, 5, 0, true, 1},
    };
    for (const Case &c : cases) {
        ScratchDir work("overwrite");
        work.Write("a.zip", BuildZip({{"f.txt", "new"}}));
        work.Write("out/f.txt", "old");
        Job job(170, work.Path("a.zip"), work.Path("out"));
        UNZIPCMDSTRUCT &r = job.record;
        const std::string &dest = job.destination;
        r.index = 0;
        r.quietFlag = c.quiet;
        HostRecorder host;
        host.answer = c.answer;
        host.Attach(r);
        EXPECT_EQ(c.result, UnzipCommand(&r)) << c.name;
        EXPECT_EQ(c.replaced ? "new" : "old", work.Read("out/f.txt")) << c.name;
        auto prompts = host.Kind(UZ_MSG_OVERWRITE);
        ASSERT_EQ(c.prompts, prompts.size()) << c.name;
        if (c.prompts) {
            EXPECT_EQ(15, prompts[0].buttons) << "current records get the five-answer set";
            EXPECT_EQ(dest + "\\f.txt exists, do you want to overwrite it?", prompts[0].text);
        }
    }
}

TEST_F(ExtractTest, YesToAllAsksOnce) {
    ScratchDir work("yes-to-all");
    work.Write("a.zip", BuildZip({{"1.txt", "n1"}, {"2.txt", "n2"}, {"3.txt", "n3"}}));
    for (const char *f : {"out/1.txt", "out/2.txt", "out/3.txt"}) work.Write(f, "old");
    Job job(170, work.Path("a.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.lpszFilespec = const_cast<char *>("*.*");
    r.quietFlag = 0;
    HostRecorder host;
    host.answer = 100;
    host.Attach(r);
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_EQ(1u, host.Kind(UZ_MSG_OVERWRITE).size());
    EXPECT_EQ("n3", work.Read("out/3.txt"));
}

TEST_F(ExtractTest, OlderRecordsGetYesNoCancel) {
    ScratchDir work("old-record");
    work.Write("a.zip", BuildZip({{"f.txt", "new"}}));
    work.Write("out/f.txt", "old");
    Job job(110, work.Path("a.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.index = 0;
    r.quietFlag = 0;
    HostRecorder host;
    host.answer = 6;
    host.Attach(r);
    EXPECT_EQ(0, UnzipCommand(&r));
    auto prompts = host.Kind(UZ_MSG_OVERWRITE);
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ(3, prompts[0].buttons);
}

TEST_F(ExtractTest, FreshenAndUpdate) {
    struct Case {
        const char *name;
        bool freshen, update, exists, older;
        int32_t result;
        const char *content;  // of the target afterwards; nullptr: no file
    };
    const Case cases[] = {
        {"FreshenMissing", true, false, false, false, 11, nullptr},
        {"UpdateMissing", false, true, false, false, 0, "new"},
        {"FreshenSameTime", true, false, true, false, 11, "old"},
        {"UpdateOlderTarget", false, true, true, true, 0, "new"},
    };
    for (const Case &c : cases) {
        ScratchDir work("freshen");
        ZipEntry e{"f.txt", "new"};
        e.dosDate = 0x5A22;  // 2025-01-02, so that a day earlier is a valid date
        work.Write("a.zip", BuildZip({e}));
        std::string dest = work.Path("out");
        if (c.exists) {
            work.Write("out/f.txt", "old");
            // Same DOS time as the item, or a day older.
            uint16_t date = c.older ? e.dosDate - 1 : e.dosDate;
            ASSERT_TRUE(qmr::OsSetPathDosTime(work.Path("out\\f.txt").c_str(), date, e.dosTime));
        }
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, nullptr);
        std::string archive = work.Path("a.zip");
        r.lpszZIPFile = const_cast<char *>(archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.index = 0;
        r.freshenFlag = c.freshen;
        r.updateFlag = c.update;
        r.overWriteFlag = 1;
        EXPECT_EQ(c.result, UnzipCommand(&r)) << c.name;
        if (c.content) {
            EXPECT_EQ(c.content, work.Read("out/f.txt")) << c.name;
        } else {
            EXPECT_FALSE(work.Exists("out/f.txt")) << c.name;
        }
    }
}

TEST_F(ExtractTest, NoDirectoryNamesFlattens) {
    ScratchDir work("flatten");
    work.Write("a.zip", BuildZip({{"a/b/c.txt", "c"}}));
    Job job(170, work.Path("a.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.lpszFilespec = const_cast<char *>("*.*");
    r.recurseFlag = 1;
    r.noDirectoryNamesFlag = 1;
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_EQ((std::vector<std::string>{"c.txt"}), ScratchDir::TreeOf(work.NativePath("out")));
}

TEST_F(ExtractTest, ExtractionChecksItsDestination) {
    struct Case {
        const char *destination;
        const char *detail;
    };
    const Case cases[] = {{nullptr, "Destination path not provided"},
                          {"C", "Destination path not complete"},
                          {"relative\\dir", "Destination path must include drive letter"}};
    for (const Case &c : cases) {
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, "a.zip");
        r.lpszDestination = const_cast<char *>(c.destination);
        r.quietFlag = 0;
        HostRecorder host;
        host.Attach(r);
        EXPECT_EQ(47, UnzipCommand(&r));
        auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
        ASSERT_EQ(1u, reports.size());
        EXPECT_NE(std::string::npos, reports[0].text.find(c.detail)) << reports[0].text;
    }
}

TEST_F(ExtractTest, IndexBeyondTheLastItem) {
    ScratchDir work("index");
    work.Write("a.zip", BuildZip({{"f.txt", "x"}}));
    EXPECT_EQ(25, ExtractIndex(work.Path("a.zip"), work.Path("out"), 1));
    EXPECT_EQ(47, ExtractIndex(work.Path("a.zip"), work.Path("out"), -1)) << "no item list";
}

TEST_F(ExtractTest, NothingSelectedGives11) {
    ScratchDir work("none-selected");
    work.Write("a.zip", BuildZip({{"f.txt", "x"}}));
    Job job(170, work.Path("a.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.lpszFilespec = const_cast<char *>("*.doc");
    EXPECT_EQ(11, UnzipCommand(&r));
}

TEST_F(ExtractTest, TextModeWritesCarriageReturns) {
    ScratchDir work("text-mode");
    work.Write("a.zip", BuildZip({{"t.txt", "a\nb\n"}}));
    Job job(170, work.Path("a.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.index = 0;
    r.crlfFlag = 1;
    EXPECT_EQ(0, UnzipCommand(&r)) << "the CRC is of the stored bytes";
    EXPECT_EQ("a\r\nb\r\n", work.Read("out/t.txt"));
}

TEST_F(ExtractTest, UserLogRecordsEachItem) {
    ScratchDir work("user-log");
    work.Write("a.zip", BuildZip({{"f.txt", "x"}, {"g.txt", "y"}}));
    std::string log = work.Path("user.log");
    Job job(170, work.Path("a.zip"), work.Path("out"));
    UNZIPCMDSTRUCT &r = job.record;
    const std::string &dest = job.destination;
    r.lpszFilespec = const_cast<char *>("*.*");
    r.wUnzipSubOptions = UZ_OPT_USER_LOG;
    HostRecorder host;
    host.rewrite = {{143, log}};
    host.Attach(r);
    EXPECT_EQ(0, UnzipCommand(&r));
    std::string text = work.Read("user.log");
    EXPECT_NE(std::string::npos, text.find(dest + "\\f.txt [Extracted]\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find(dest + "\\g.txt [Extracted]\r\n")) << text;
}

// Damaged copies of real archives: a result code, never a crash or a hang,
// and no file whose bytes were not proven sound.
TEST_F(ExtractTest, TruncatedAndBitFlippedArchives) {
    std::map<std::string, std::set<std::string>> hashes;
    std::map<std::string, std::string> passwords;
    for (const ExpectedEntry &e : LoadExpected()) {
        hashes[e.archive].insert(e.sha256);
        passwords[e.archive] = e.password;
    }
    const char *archives[] = {"m8-deflate-infozip-9.zip", "m9-deflate64-7z.zip", "zipcrypto-own-dd.zip",
                              "zip64-own-all-fields.zip", "dd-own-deflate-nosig.zip", "m0-stored-own.zip"};
    ScratchDir work("damaged");
    uint32_t seed = 12345;
    for (const char *name : archives) {
        std::string original = ReadNativeFile(SharedFixture(std::string("archives/") + name));
        ASSERT_FALSE(original.empty());
        const char *password = passwords[name].empty() ? nullptr : passwords[name].c_str();
        std::vector<std::string> variants;
        for (size_t cut : {original.size() / 4, original.size() / 2, original.size() - 1, original.size() - 23})
            variants.push_back(original.substr(0, cut));
        for (int k = 0; k < 24; ++k) {
            std::string v = original;
            seed = seed * 1103515245u + 12345u;
            size_t at = (seed >> 8) % v.size();
            v[at] = static_cast<char>(v[at] ^ (1 << ((seed >> 4) % 8)));
            variants.push_back(v);
        }
        for (size_t i = 0; i < variants.size(); ++i) {
            work.Write("d.zip", variants[i]);
            ScratchDir dest("damaged-out");
            int32_t r = ExtractAll(work.Path("d.zip"), dest.Path(), password);
            (void)r;
            for (const std::string &h : HashesBelow(dest)) {
                EXPECT_TRUE(hashes[name].count(h)) << name << " variant " << i << " left a file with wrong bytes";
            }
        }
    }
}

}  // namespace

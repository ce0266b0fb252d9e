// Run2: the setup manager from a ZIP archive, or an installed one of the asked version.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "flow_support.h"
#include "launch.h"
#include "probes.h"
#include "run2_flow.h"
#include "unzip.h"

namespace {

using namespace flowtest;
using qmr::Extraction;

const wchar_t kPage[] = L"https://beta.quillmar.com/download/im.aspx";

// Whether this machine's ANSI code page spells the path unchanged in 259 bytes.
bool FitsEngineAnsiPathInThisCodePage(const std::wstring& path) {
    BOOL lossy = FALSE;
    char converted[260];
    return WideCharToMultiByte(GetACP(), WC_NO_BEST_FIT_CHARS, path.c_str(), -1, converted, sizeof(converted),
                               nullptr, &lossy) != 0 &&
           !lossy;
}

class ArchiveFlow : public testing::Test {
protected:
    void SetUp() override {
        cross_ = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS));
        SetCursor(cross_);
        ASSERT_TRUE(server_.running());
    }
    void TearDown() override {
        for (const std::wstring& file : NewTempDownloads()) DeleteFileW(TempPath(file).c_str());
    }

    HRESULT Run2(const std::wstring& url, const std::wstring& arguments, const std::wstring& version,
                 const std::wstring& name, const qmr::ArchiveFlowSteps& steps = qmr::BuiltInArchiveFlowSteps()) {
        FakePage page(kPage);
        const HRESULT result = Run2Flow(page.context(), url, arguments, version, name, steps);
        EXPECT_EQ(GetCursor(), cross_) << "the cursor was not restored";
        EXPECT_TRUE(page.Balanced());
        return result;
    }
    // A download of one of the served archives into this test's download folder.
    HRESULT Download(const wchar_t* archive) {
        return Run2(server_.Url(archive), L"/page-args", NotInstalledVersion(), download_.name());
    }
    std::wstring NotInstalledVersion() const { return L"not-installed-" + TestTag(); }

    std::vector<std::wstring> NewTempDownloads() const {
        std::vector<std::wstring> added;
        for (const std::wstring& file : TempDownloads())
            if (std::find(tempBefore_.begin(), tempBefore_.end(), file) == tempBefore_.end()) added.push_back(file);
        return added;
    }
    static std::wstring TempPath(const std::wstring& name) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        return std::wstring(temp) + name;
    }
    void ExpectStartedFrom(const std::wstring& folder, const std::wstring& arguments) {
        StubStart start;
        ASSERT_TRUE(record_.WaitForStart(start));
        EXPECT_EQ(_wcsicmp(start.exe.c_str(), (folder + L"\\qmrIM.exe").c_str()), 0) << Narrow(start.exe);
        EXPECT_EQ(_wcsicmp(start.cwd.c_str(), folder.c_str()), 0) << Narrow(start.cwd);
        EXPECT_EQ(start.args, arguments);
    }

    MachineStateLock lock_;
    ScratchFolder scratch_;
    StubRecord record_{scratch_ / L"record.txt"};
    WebServer server_;
    DownloadFolder download_{L"flowtest " + TestTag()};
    const std::vector<std::wstring> tempBefore_ = TempDownloads();
    HCURSOR cross_ = nullptr;
};

// --- reuse of an installed setup manager --------------------------------------------------

TEST_F(ArchiveFlow, AnInstalledVersionIsStartedWithThePagesArguments) {
    const std::wstring version = L"7.1-" + TestTag();
    SetupEntry entry(TestTag(), version, StubFolder().c_str());
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"/open \"the page\"", version, download_.name()), S_OK);
    ExpectStartedFrom(StubFolder(), L"/open \"the page\"");
    EXPECT_TRUE(server_.Requests().empty()) << "nothing is downloaded";
    EXPECT_FALSE(FolderExists(download_.path()));
}

TEST_F(ArchiveFlow, AnInstalledVersionWithoutItsProgramFailsWithoutDownloading) {
    const std::wstring version = L"7.2-" + TestTag();
    SetupEntry entry(TestTag(), version, scratch_.path().c_str());
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"x", version, download_.name()), E_FAIL);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(NewTempDownloads().empty());
}

// --- download, unpack, start ------------------------------------------------------------------

// One row: a served archive and the folder of the unpacked tree the program starts from.
struct LayoutCase {
    const char* label;
    const wchar_t* archive;
    const wchar_t* programFolder;
};
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.label; }

class UnpackedLayout : public ArchiveFlow, public testing::WithParamInterface<LayoutCase> {};

TEST_P(UnpackedLayout, IsDownloadedUnpackedAndStartedWithoutArguments) {
    REQUIRE_ENGINE_EXTRACTION();
    EXPECT_EQ(Download(GetParam().archive), S_OK);
    ExpectStartedFrom(download_.path() + GetParam().programFolder, L"");
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{"GET /" + Narrow(GetParam().archive) + " 200"});
    EXPECT_TRUE(NewTempDownloads().empty()) << "the temporary file was not removed";
}

const LayoutCase kLayouts[] = {
    {"program_folder", L"qmrim_layout.zip", L"\\qmrim"},
    {"temporary_folder", L"qmrim_temp_layout.zip", L"\\qmrim_temp"},
    {"program_folder_wins", L"both_layouts.zip", L"\\qmrim"},
    // The engine's result is that of the last item: one skipped earlier does not count.
    {"item_skipped_before_the_program", L"encrypted_first_item.zip", L"\\qmrim"},
};
INSTANTIATE_TEST_SUITE_P(Layouts, UnpackedLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

TEST_F(ArchiveFlow, AnArchiveWithoutTheProgramFailsAndKeepsWhatItUnpacked) {
    REQUIRE_ENGINE_EXTRACTION();
    EXPECT_EQ(Download(L"no_program_folder.zip"), E_FAIL);
    EXPECT_TRUE(FileExists(download_.path() + L"\\other\\qmrIM.exe"));
    EXPECT_TRUE(FileExists(download_.path() + L"\\readme.txt"));
    EXPECT_TRUE(NewTempDownloads().empty()) << "the temporary file was not removed";
    EXPECT_TRUE(record_.NeverStarted());
}

TEST_F(ArchiveFlow, ASkippedLastItemFailsTheWholeCall) {
    REQUIRE_ENGINE_EXTRACTION();
    EXPECT_EQ(Download(L"encrypted_last_item.zip"), E_FAIL);
    EXPECT_TRUE(FileExists(download_.path() + L"\\qmrim\\qmrIM.exe")) << "items before it stay";
    EXPECT_EQ(NewTempDownloads().size(), 1u) << "a failed extraction keeps the download";
    EXPECT_TRUE(record_.NeverStarted());
}

TEST_F(ArchiveFlow, ARepeatedDownloadOverwritesTheEarlierOne) {
    REQUIRE_ENGINE_EXTRACTION();
    EXPECT_EQ(Download(L"qmrim_layout.zip"), S_OK);
    StubStart first;
    ASSERT_TRUE(record_.WaitForStart(first));
    DeleteFileW((scratch_ / L"record.txt").c_str());
    EXPECT_EQ(Download(L"qmrim_layout.zip"), S_OK);
    ExpectStartedFrom(download_.path() + L"\\qmrim", L"");
}

// --- failures before or during the extraction -------------------------------------------------

TEST_F(ArchiveFlow, AnUnreachableServerFails) {
    EXPECT_EQ(Run2(L"http://127.0.0.1:1/qmrim_layout.zip", L"x", NotInstalledVersion(), download_.name()), E_FAIL);
    EXPECT_FALSE(FolderExists(download_.path()));
    EXPECT_EQ(NewTempDownloads().size(), 1u) << "the empty temporary file stays";
    EXPECT_TRUE(record_.NeverStarted());
}

TEST_F(ArchiveFlow, AMissingArchiveFails) {
    // The server answers 404 with an error page; that page is not an archive.
    EXPECT_EQ(Download(L"no_such_archive.zip"), E_FAIL);
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{"GET /no_such_archive.zip 404"});
    EXPECT_FALSE(FileExists(download_.path() + L"\\qmrim\\qmrIM.exe"));
    EXPECT_TRUE(record_.NeverStarted());
}

// One row: an application name whose destination the engine's ANSI paths cannot carry
// unchanged. Refused before the download, and nothing is created.
struct UnfitDestination {
    const char* label;
    std::wstring name;
};
std::ostream& operator<<(std::ostream& out, const UnfitDestination& c) { return out << c.label; }

class UnfitDestinationFlow : public ArchiveFlow, public testing::WithParamInterface<UnfitDestination> {};

TEST_P(UnfitDestinationFlow, IsRefusedBeforeTheDownload) {
    const std::wstring name = GetParam().name;
    if (FitsEngineAnsiPathInThisCodePage(DownloadFolderFor(name))) GTEST_SKIP() << "this code page can spell it";
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"x", NotInstalledVersion(), name), E_FAIL);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(NewTempDownloads().empty());
    EXPECT_FALSE(FolderExists(DownloadFolderFor(name)));
    EXPECT_TRUE(record_.NeverStarted());
}

const UnfitDestination kUnfitDestinations[] = {
    // With the documents folder in front, longer than the engine's 259 bytes.
    {"too_long", L"flowtest " + std::wstring(230, L'n')},
    // Converted, these would arrive at the engine as question marks.
    {"not_in_the_code_page", L"flowtest \u4E0B\u8F7D"},
};
INSTANTIATE_TEST_SUITE_P(Names, UnfitDestinationFlow, testing::ValuesIn(kUnfitDestinations),
                         [](const testing::TestParamInfo<UnfitDestination>& info) { return info.param.label; });

// --- application names that would leave the downloads folder -----------------------------------

struct NameCase {
    const char* label;
    std::wstring name;
};
std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.label; }

class RefusedApplicationName : public ArchiveFlow, public testing::WithParamInterface<NameCase> {};

TEST_P(RefusedApplicationName, IsRefusedBeforeAnythingIsDownloaded) {
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"x", NotInstalledVersion(), GetParam().name), E_FAIL);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(NewTempDownloads().empty());
    EXPECT_TRUE(record_.NeverStarted());
}

const NameCase kRefusedNames[] = {
    {"empty", L""},
    {"dot", L"."},
    {"dot_dot", L".."},
    {"three_dots", L"..."},
    {"space", L" "},
    {"trailing_dot", L"name."},
    {"trailing_space", L"name "},
    {"parent_path", L"..\\..\\Windows"},
    {"backslash", L"a\\b"},
    {"slash", L"a/b"},
    {"forward_parent", L"../x"},
    {"drive_relative", L"C:x"},
    {"drive_absolute", L"C:\\Temp"},
    {"unc", L"\\\\server\\share"},
    {"stream", L"name:stream"},
    {"wildcard", L"a*"},
    {"question", L"a?"},
    {"pipe", L"a|b"},
    {"angle", L"<a>"},
    {"quote", L"\"a\""},
    {"tab", L"a\tb"},
    // Device names, which the engine refuses as item names too.
    {"con", L"CON"},
    {"nul_lower_case", L"nul"},
    {"nul_with_extension", L"NUL.txt"},
    {"aux_space_before_extension", L"AUX .setup"},
    {"prn", L"Prn"},
    {"com1", L"COM1"},
    {"lpt9", L"lpt9"},
    {"com0", L"COM0"},
    {"lpt0_with_extension", L"LPT0.log"},
    {"com_superscript_one", L"COM\u00B9"},
    {"lpt_superscript_two", L"lpt\u00B2"},
    {"com_superscript_three_space_before_extension", L"com\u00B3 .txt"},
    {"conout", L"CONOUT$"},
};
INSTANTIATE_TEST_SUITE_P(Names, RefusedApplicationName, testing::ValuesIn(kRefusedNames),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(ApplicationName, OrdinaryNamesAreAccepted) {
    for (const wchar_t* name : {L"Quillmar IM", L"qmrim", L"Setup 2.1 (beta)", L".hidden", L"a.b.c", L"x", L"COM10",
                                L"COM\u00B4", L"LPT\u2074", L"CONSOLE", L"Nullsoft", L"LPT", L"con-tools", L"my.nul"})
        EXPECT_TRUE(qmr::IsAcceptableApplicationName(name)) << Narrow(name);
}

TEST_F(ArchiveFlow, TheNameIsNotCheckedWhenAnInstalledVersionIsReused) {
    const std::wstring version = L"7.4-" + TestTag();
    SetupEntry entry(TestTag(), version, StubFolder().c_str());
    // The name only ever forms the download's destination.
    for (const wchar_t* name : {L"", L"..\\..\\Windows", L"NUL"}) {
        EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"/reuse", version, name), S_OK) << Narrow(name);
        ExpectStartedFrom(StubFolder(), L"/reuse");
        DeleteFileW((scratch_ / L"record.txt").c_str());
    }
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ArchiveFlow, AnInstalledVersionInARelativeFolderIsNotStarted) {
    // Resolved against the current folder, "." would start whatever qmrIM.exe lies there.
    CurrentFolder current(StubFolder());
    const std::wstring version = L"7.5-" + TestTag();
    SetupEntry entry(TestTag(), version, L".");
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"x", version, download_.name()), E_FAIL);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(record_.NeverStarted());
}

TEST_F(ArchiveFlow, AnEmbeddedNullEndsTheName) {
    // "...\0\..\.." must not reach the file system past the null.
    const std::wstring name = download_.name() + std::wstring(L"\0\\..\\..", 7);
    const std::wstring version = L"7.3-" + TestTag();
    SetupEntry entry(TestTag(), version, StubFolder().c_str());
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"/args", version, name), S_OK);
    ExpectStartedFrom(StubFolder(), L"/args");
}

// --- pages that may not drive the control -------------------------------------------------------

struct RefusedPage {
    const char* label;
    std::wstring url;
    enum { kAddress, kNoSite, kQueryServiceFails, kLocationFails } kind;
};
std::ostream& operator<<(std::ostream& out, const RefusedPage& c) { return out << c.label; }

class RefusedPageFlow : public ArchiveFlow, public testing::WithParamInterface<RefusedPage> {
protected:
    HRESULT RunFromRefusedPage(const std::wstring& version) {
        FakePage page(GetParam().url);
        if (GetParam().kind == RefusedPage::kNoSite) page.RemoveSite();
        if (GetParam().kind == RefusedPage::kQueryServiceFails) page.browser().queryServiceFails = true;
        if (GetParam().kind == RefusedPage::kLocationFails) page.browser().locationUrlFails = true;
        const HRESULT result =
            Run2Flow(page.context(), server_.Url(L"qmrim_layout.zip"), L"x", version, download_.name());
        EXPECT_TRUE(page.Balanced());
        return result;
    }
};

TEST_P(RefusedPageFlow, NeitherDownloadsNorStarts) {
    EXPECT_EQ(RunFromRefusedPage(NotInstalledVersion()), E_FAIL);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(NewTempDownloads().empty());
    EXPECT_FALSE(FolderExists(download_.path()));
    // Not even a setup manager that is already there.
    const std::wstring version = L"8.0-" + TestTag();
    SetupEntry entry(TestTag(), version, StubFolder().c_str());
    EXPECT_EQ(RunFromRefusedPage(version), E_FAIL);
    EXPECT_TRUE(record_.NeverStarted());
}

const RefusedPage kRefusedPages[] = {
    {"ftp", L"ftp://www.quillmar.com/", RefusedPage::kAddress},
    {"file", L"file:///C:/www.quillmar.com/index.htm", RefusedPage::kAddress},
    {"about", L"about:blank", RefusedPage::kAddress},
    {"javascript", L"javascript:void(0)", RefusedPage::kAddress},
    {"ip_literal", L"http://127.0.0.1/", RefusedPage::kAddress},
    {"localhost", L"http://localhost/", RefusedPage::kAddress},
    {"added_label", L"https://download.www.quillmar.com/", RefusedPage::kAddress},
    {"allowed_as_prefix", L"https://www.quillmar.com.evil.example/", RefusedPage::kAddress},
    {"trailing_dot", L"https://www.quillmar.com./", RefusedPage::kAddress},
    {"allowed_at_evil", L"https://www.quillmar.com@evil.example/", RefusedPage::kAddress},
    {"escaped_null_at_evil", L"https://www.quillmar.com%00@evil.example/", RefusedPage::kAddress},
    {"evil_backslash_at_allowed", L"https://evil.example\\@www.quillmar.com/", RefusedPage::kAddress},
    {"empty_address", L"", RefusedPage::kAddress},
    {"no_site", L"https://www.quillmar.com/", RefusedPage::kNoSite},
    {"query_service_fails", L"https://www.quillmar.com/", RefusedPage::kQueryServiceFails},
    {"location_url_fails", L"https://www.quillmar.com/", RefusedPage::kLocationFails},
};
INSTANTIATE_TEST_SUITE_P(Pages, RefusedPageFlow, testing::ValuesIn(kRefusedPages),
                         [](const testing::TestParamInfo<RefusedPage>& info) { return info.param.label; });

// --- the flow's steps, watched --------------------------------------------------------------------

// The flow's real steps, each noting the cursor shown while it runs.
struct CursorWatch {
    static std::vector<HCURSOR> seen;
    static bool Download(const std::wstring& url, std::wstring& path) {
        seen.push_back(GetCursor());
        return qmr::DownloadToTempFile(url, path);
    }
    static int32_t UZ_STDCALL Command(UNZIPCMDSTRUCT* record) {
        seen.push_back(GetCursor());
        return UnzipCommand(record);
    }
    static bool Launch(const std::wstring& folder, const std::wstring& arguments) {
        seen.push_back(GetCursor());
        return qmr::LaunchSetupManager(folder, arguments);
    }
    static qmr::ArchiveFlowSteps Steps() {
        seen.clear();
        qmr::ArchiveFlowSteps steps = qmr::BuiltInArchiveFlowSteps();
        steps.download = Download;
        steps.engine.command = Command;
        steps.launch = Launch;
        return steps;
    }
};
std::vector<HCURSOR> CursorWatch::seen;

// One row: an exit path of the flow and how many of its steps run before it.
struct CursorCase {
    const char* label;
    const wchar_t* archive;  // served; null: an installed version is reused
    bool serverReachable;
    HRESULT result;
    size_t steps;
};

TEST_F(ArchiveFlow, TheWaitCursorShowsWhileTheWorkRuns) {
    REQUIRE_ENGINE_EXTRACTION();
    const CursorCase cases[] = {
        {"reuse", nullptr, true, S_OK, 1},                          // the start
        {"download fails", L"qmrim_layout.zip", false, E_FAIL, 1},  // the download
        {"extraction fails", L"no_such_archive.zip", true, E_FAIL, 2},
        {"no program", L"no_program_folder.zip", true, E_FAIL, 2},
        {"success", L"qmrim_layout.zip", true, S_OK, 3},
    };
    const HCURSOR wait = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
    const std::wstring installed = L"7.6-" + TestTag();
    SetupEntry entry(TestTag(), installed, StubFolder().c_str());
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring url =
            c.serverReachable ? server_.Url(c.archive ? c.archive : L"qmrim_layout.zip") : L"http://127.0.0.1:1/a.zip";
        const std::wstring version = c.archive ? NotInstalledVersion() : installed;
        // Run2 also checks that the previous cursor is back afterwards.
        EXPECT_EQ(Run2(url, L"x", version, download_.name(), CursorWatch::Steps()), c.result);
        EXPECT_EQ(CursorWatch::seen, std::vector<HCURSOR>(c.steps, wait));
    }
}

// The real engine, made to fault in the middle of an item: the command gets an item
// progress callback, which the engine calls after each write of item data, and the
// callback faults once part of the item is on disk.
struct MidItemFault {
    static int32_t UZ_STDCALL FaultWhilePartlyWritten(const char*, int32_t percent, int32_t) {
        if (percent > 0 && percent < 100) *static_cast<volatile int*>(nullptr) = 0;
        return 0;
    }
    static int32_t UZ_STDCALL Command(UNZIPCMDSTRUCT* record) {
        record->lpMinorStatus = FaultWhilePartlyWritten;
        return UnzipCommand(record);
    }
    static qmr::ArchiveFlowSteps Steps() {
        qmr::ArchiveFlowSteps steps = qmr::BuiltInArchiveFlowSteps();
        steps.engine.command = Command;
        return steps;
    }
};

TEST_F(ArchiveFlow, AFaultInTheMiddleOfAnItemLeavesNeitherTheItemNorTheDownloadBehind) {
    REQUIRE_ENGINE_EXTRACTION();
    EXPECT_EQ(Run2(server_.Url(L"qmrim_layout.zip"), L"x", NotInstalledVersion(), download_.name(),
                   MidItemFault::Steps()),
              E_FAIL);
    EXPECT_FALSE(FileExists(download_.path() + L"\\qmrim\\qmrIM.exe")) << "the partly written item stayed";
    EXPECT_TRUE(NewTempDownloads().empty()) << "the downloaded archive stayed";
    EXPECT_TRUE(record_.NeverStarted());
    // The thread goes on, and so does the engine: the next call unpacks and starts.
    EXPECT_EQ(Download(L"qmrim_layout.zip"), S_OK);
    ExpectStartedFrom(download_.path() + L"\\qmrim", L"");
}

// --- the engine call ------------------------------------------------------------------------------

// An engine that records how it is driven and fails the way a case asks it to.
struct FakeEngine {
    enum Failure { kNone, kInitFails, kResult, kFault, kThrow } failure = kNone;
    int32_t result = 0;
    std::vector<std::string> calls;
    void* module = nullptr;
    UNZIPCMDSTRUCT record{};
    std::string archive, destination, filespec;

    static FakeEngine* current;
    static int32_t UZ_STDCALL Init(void* module) {
        current->calls.push_back("init");
        current->module = module;
        return current->failure == kInitFails ? 0 : 1;
    }
    static int32_t UZ_STDCALL Term() { return current->calls.push_back("term"), 0; }
    static int32_t UZ_STDCALL Alloc() { return current->calls.push_back("alloc"), 0; }
    static int32_t UZ_STDCALL Free() { return current->calls.push_back("free"), 0; }
    static int32_t UZ_STDCALL Command(UNZIPCMDSTRUCT* record) {
        FakeEngine& self = *current;
        self.calls.push_back("command");
        self.record = *record;
        self.archive = record->lpszZIPFile ? record->lpszZIPFile : "";
        self.destination = record->lpszDestination ? record->lpszDestination : "";
        self.filespec = record->lpszFilespec ? record->lpszFilespec : "";
        if (self.failure == kFault) *static_cast<volatile int*>(nullptr) = 0;
        if (self.failure == kThrow) throw std::runtime_error("engine");
        return self.failure == kResult ? self.result : 0;
    }
    qmr::EngineEntryPoints entryPoints() {
        current = this;
        return {Init, Term, Alloc, Free, Command};
    }
};
FakeEngine* FakeEngine::current = nullptr;

std::string Ansi(const std::wstring& text) {
    char buffer[520] = {};
    WideCharToMultiByte(GetACP(), 0, text.c_str(), -1, buffer, sizeof(buffer), nullptr, nullptr);
    return buffer;
}

TEST(ExtractArchive, DrivesTheEngineWithOneQuietOverwritingExtractionOfEverything) {
    ScratchFolder scratch;
    FakeEngine engine;
    // A character outside ASCII that the usual ANSI code pages can spell.
    const std::wstring destination = scratch / L"d\u00E9p\u00F4t";
    const std::wstring archive = scratch / L"qmr1A2B.tmp";
    EXPECT_EQ(Extraction::kDone, qmr::ExtractArchive(archive, destination, engine.entryPoints()));
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"init", "alloc", "command", "free", "term"}));
    EXPECT_EQ(engine.module, static_cast<void*>(GetModuleHandleW(nullptr))) << "the host program's module";

    UNZIPCMDSTRUCT expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.structSize = 170;
    expected.function = 8;
    expected.overWriteFlag = 1;
    expected.quietFlag = 1;
    expected.recurseFlag = 1;
    expected.wUnzipSubOptions = 0x0002;
    UNZIPCMDSTRUCT seen = engine.record;
    seen.lpszZIPFile = seen.lpszFilespec = seen.lpszDestination = nullptr;  // compared as text below
    EXPECT_EQ(std::memcmp(&seen, &expected, sizeof(expected)), 0) << "a field other than the table's is set";
    EXPECT_EQ(engine.archive, Ansi(archive));
    EXPECT_EQ(engine.destination, Ansi(destination));
    EXPECT_EQ(engine.filespec, "*.*");
    EXPECT_TRUE(FolderExists(destination));
}

TEST(ExtractArchive, CreatesEveryMissingLevelOfTheDestination) {
    ScratchFolder scratch;
    FakeEngine engine;
    const std::wstring destination = scratch / L"one\\two\\three\\Quillmar Downloads\\app";
    EXPECT_EQ(Extraction::kDone, qmr::ExtractArchive(scratch / L"a.zip", destination, engine.entryPoints()));
    EXPECT_TRUE(FolderExists(destination));
}

TEST(ExtractArchive, AnyEngineResultButZeroFails) {
    ScratchFolder scratch;
    for (int32_t result : {1, int32_t{UZ_ERR_CRC}, int32_t{UZ_ERR_PASSWORD}, int32_t{UZ_ERR_USER_SKIP}, -1}) {
        FakeEngine engine;
        engine.failure = FakeEngine::kResult;
        engine.result = result;
        EXPECT_EQ(Extraction::kFailed, qmr::ExtractArchive(scratch / L"a.zip", scratch / L"out", engine.entryPoints())) << result;
        EXPECT_EQ(engine.calls, (std::vector<std::string>{"init", "alloc", "command", "free", "term"}));
    }
}

TEST(ExtractArchive, AnEngineThatCannotStartIsNotCalled) {
    ScratchFolder scratch;
    FakeEngine engine;
    engine.failure = FakeEngine::kInitFails;
    EXPECT_EQ(Extraction::kFailed, qmr::ExtractArchive(scratch / L"a.zip", scratch / L"out", engine.entryPoints()));
    EXPECT_EQ(engine.calls, std::vector<std::string>{"init"});
}

TEST(ExtractArchive, AFaultInsideTheEngineFailsTheCallAndReleasesItsState) {
    ScratchFolder scratch;
    for (auto failure : {FakeEngine::kFault, FakeEngine::kThrow}) {
        FakeEngine engine;
        engine.failure = failure;
        EXPECT_EQ(Extraction::kFaulted, qmr::ExtractArchive(scratch / L"a.zip", scratch / L"out", engine.entryPoints()));
        EXPECT_EQ(engine.calls, (std::vector<std::string>{"init", "alloc", "command", "free", "term"}));
        // The thread carries on and the next extraction starts cleanly.
        FakeEngine next;
        EXPECT_EQ(Extraction::kDone, qmr::ExtractArchive(scratch / L"a.zip", scratch / L"out", next.entryPoints()));
    }
}

TEST(ExtractArchive, APathTheEngineCannotTakeIsRefusedBeforeAnythingIsCreated) {
    ScratchFolder scratch;
    const std::wstring tooLong = scratch / (std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b'));
    const std::wstring unspellable = scratch / L"\u4E0B\u8F7D";
    for (const std::wstring& destination : {tooLong, unspellable}) {
        if (FitsEngineAnsiPathInThisCodePage(destination)) continue;
        FakeEngine engine;
        EXPECT_EQ(Extraction::kFailed, qmr::ExtractArchive(scratch / L"a.zip", destination, engine.entryPoints()));
        EXPECT_TRUE(engine.calls.empty());
        EXPECT_FALSE(FolderExists(destination));
        EXPECT_FALSE(FolderExists(scratch / std::wstring(120, L'a')));
    }
}

TEST(ExtractArchive, NothingReachesTheEngineWithoutADestination) {
    FakeEngine engine;
    EXPECT_EQ(Extraction::kFailed, qmr::ExtractArchive(L"C:\\a.zip", L"", engine.entryPoints()));
    EXPECT_TRUE(engine.calls.empty());
}

TEST(ExtractArchive, TheRealEngineRecoversAfterAFault) {
    REQUIRE_ENGINE_EXTRACTION();
    ScratchFolder scratch;
    FakeEngine faulty;
    faulty.failure = FakeEngine::kFault;
    EXPECT_EQ(Extraction::kFaulted, qmr::ExtractArchive(scratch / L"a.zip", scratch / L"out", faulty.entryPoints()));
    EXPECT_EQ(Extraction::kDone, qmr::ExtractArchive(ArchivesFolder() + L"\\qmrim_layout.zip", scratch / L"real"));
    EXPECT_TRUE(FileExists(scratch / L"real\\qmrim\\qmrIM.exe"));
}

}  // namespace

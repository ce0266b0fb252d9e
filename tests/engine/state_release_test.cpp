// The thread's state belongs to the command running on it: a host that calls
// the engine from inside that command (from a callback, or through the message
// pump) changes nothing of it; and a command that a fault or an exception ends
// without a return leaves nothing held once its state is released or the next
// command starts.
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "release_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace qmrtest;

namespace {

// ---- the state is left alone while its command runs --------------------------------

// What a host tries from inside a callback of the running command, and what it gets.
struct Intrusion {
    const char *name;
    int32_t (*call)(void *other);
    int32_t expected;
};

const Intrusion kIntrusions[] = {
    {"FreeThreadState", [](void *) { return FreeThreadState(); }, UZ_ERR_BUSY},
    {"FreeStateBlock", [](void *) { return FreeStateBlock(qmr::CurrentState()); }, UZ_ERR_BUSY},
    {"AttachThreadState", [](void *other) { return AttachThreadState(other); }, 0},
    {"PresetThreadState", [](void *) { return PresetThreadState(qmr::CurrentState()); }, 0},
    // Freeing the slot would take the state from under the command and leak it.
    {"EngineTerm", [](void *) { return EngineTerm(); }, 0},
};

// Where the host is when it tries.
enum class Place { TextLookup, ErrorReport, ItemProgress, DataProgress };

struct Scene {
    Place place;
    const Intrusion *intrusion = nullptr;
    void *otherBlock = nullptr;
    qmr::EngineState *stateBefore = nullptr;
    int32_t result = -1;
    qmr::EngineState *stateAfter = nullptr;
    bool done = false;

    void Intrude() {
        if (done) return;
        done = true;
        stateBefore = qmr::CurrentState();
        result = intrusion->call(otherBlock);
        stateAfter = qmr::CurrentState();
    }
};
Scene *g_scene = nullptr;

int32_t UZ_STDCALL SceneMessage(int32_t kind, int32_t, int32_t, int32_t, char *, char *, int32_t) {
    if ((kind == UZ_MSG_TEXT_LOOKUP && g_scene->place == Place::TextLookup) ||
        (kind == UZ_MSG_ERROR_REPORT && g_scene->place == Place::ErrorReport)) {
        g_scene->Intrude();
    }
    return 1;
}
int32_t UZ_STDCALL SceneMajor(const char *, int32_t, int32_t) {
    if (g_scene->place == Place::ItemProgress) g_scene->Intrude();
    return 0;
}
int32_t UZ_STDCALL SceneMinor(const char *, int32_t, int32_t) {
    if (g_scene->place == Place::DataProgress) g_scene->Intrude();
    return 0;
}

std::string PlaceName(Place place) {
    switch (place) {
        case Place::TextLookup: return "TextLookup";
        case Place::ErrorReport: return "ErrorReport";
        case Place::ItemProgress: return "ItemProgress";
        default: return "DataProgress";
    }
}

class StateLeftAloneTest : public ::testing::TestWithParam<Place> {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir{TestFolder("dir")};
};

TEST_P(StateLeftAloneTest, WhileItsCommandRuns) {
    dir.Write("big.zip", BigItemArchive());
    for (const Intrusion &intrusion : kIntrusions) {
        SCOPED_TRACE(intrusion.name);
        Scene scene;
        scene.place = GetParam();
        scene.intrusion = &intrusion;
        g_scene = &scene;
        ASSERT_EQ(1, NewThreadState(&scene.otherBlock));
        PresetThreadState(scene.otherBlock);

        ExtractionJob job(dir.Path("big.zip"), dir.Path("out"));
        bool extracting = scene.place == Place::ItemProgress || scene.place == Place::DataProgress;
        if (!extracting) job.record.function = 99;  // refused with a report
        job.record.quietFlag = 0;
        job.record.lpMessageDisplay = SceneMessage;
        job.record.lpMajorStatus = SceneMajor;
        job.record.lpMinorStatus = SceneMinor;
        int32_t result = UnzipCommand(&job.record);

        ASSERT_TRUE(scene.done);
        EXPECT_EQ(intrusion.expected, scene.result);
        EXPECT_NE(nullptr, scene.stateBefore);
        EXPECT_EQ(scene.stateBefore, scene.stateAfter) << "the running command's state stays the thread's";
        EXPECT_EQ(scene.stateBefore, qmr::CurrentState());
        EXPECT_EQ(extracting ? 0 : UZ_ERR_SYNTAX, result);
        if (extracting) EXPECT_EQ(kBigSize, dir.Read("out/big.bin").size());
        EXPECT_EQ(0, qmr::CurrentState()->cmd.commandBusy);
        EXPECT_EQ(1, FreeStateBlock(scene.otherBlock));
        g_scene = nullptr;
    }
    // Once the command is over the state can go.
    EXPECT_EQ(1, FreeThreadState());
    EXPECT_EQ(nullptr, qmr::CurrentState());
}

INSTANTIATE_TEST_SUITE_P(Callbacks, StateLeftAloneTest,
                         ::testing::Values(Place::TextLookup, Place::ErrorReport, Place::ItemProgress,
                                           Place::DataProgress),
                         [](const auto &info) { return PlaceName(info.param); });

// ---- a refused re-entrant call changes nothing of the running command -------------

// The host calls the engine again at one point of the outer command's error
// report, and keeps what it was handed there to compare afterwards.
struct Reentry {
    int32_t kind;      // of the callback the host re-enters from
    int32_t first;     // its first value: the text number for kind 13
    int32_t outerAnswer;
    bool reentered = false;
    int32_t nestedResult = -1;
    std::string heldBefore, heldAfter;   // the text buffer the host was handed
    std::string titleBefore, titleAfter;
    std::vector<HostCall> calls;
};
Reentry *g_reentry = nullptr;

int32_t UZ_STDCALL ReenteringHost(int32_t kind, int32_t buttons, int32_t first, int32_t second, char *text,
                                  char *title, int32_t) {
    Reentry &r = *g_reentry;
    r.calls.push_back({kind, buttons, first, second, text, title});
    bool outerReport = kind == UZ_MSG_ERROR_REPORT && first == UZ_ERR_SYNTAX;
    if (!r.reentered && kind == r.kind && first == r.first) {
        r.reentered = true;
        r.heldBefore = text;
        r.titleBefore = title;
        UNZIPCMDSTRUCT inner = MakeRecord(170, 1, "inner.zip");
        inner.quietFlag = 0;  // the refusal is reported, and shown
        r.nestedResult = UnzipCommand(&inner);
        r.heldAfter = text;
        r.titleAfter = title;
    }
    if (kind == UZ_MSG_TEXT_LOOKUP) return 0;
    return outerReport ? r.outerAnswer : 1;
}

struct ReentryCase {
    const char *name;
    int32_t kind, first, outerAnswer;
};

void PrintTo(const ReentryCase &c, std::ostream *out) { *out << c.name; }

const ReentryCase kReentries[] = {
    {"LookupOfTheDetail", UZ_MSG_TEXT_LOOKUP, 113, 1},
    {"LookupOfTheTitle", UZ_MSG_TEXT_LOOKUP, 66, 1},
    {"LookupOfTheCodeText", UZ_MSG_TEXT_LOOKUP, 62, 1},
    {"ReportShownToTheHost", UZ_MSG_ERROR_REPORT, UZ_ERR_SYNTAX, 1},
    {"ReportTheHostDeclines", UZ_MSG_ERROR_REPORT, UZ_ERR_SYNTAX, 0},
};

class ReentryTest : public ::testing::TestWithParam<ReentryCase> {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

TEST_P(ReentryTest, RefusalChangesNothingOfTheRunningCommand) {
    const ReentryCase &c = GetParam();
    Reentry r;
    r.kind = c.kind;
    r.first = c.first;
    r.outerAnswer = c.outerAnswer;
    g_reentry = &r;
    UNZIPCMDSTRUCT outer = MakeRecord(170, 1, nullptr);  // refused: no archive name
    outer.quietFlag = 0;
    outer.lpMessageDisplay = ReenteringHost;
    EXPECT_EQ(UZ_ERR_SYNTAX, UnzipCommand(&outer));
    g_reentry = nullptr;

    ASSERT_TRUE(r.reentered);
    EXPECT_EQ(UZ_ERR_BUSY, r.nestedResult);
    EXPECT_EQ(r.heldBefore, r.heldAfter) << "the text the host was handed";
    EXPECT_EQ(r.titleBefore, r.titleAfter);

    const std::string outerLine = "Zorvex UnZIP Error: Command syntax error (ZIP filename not provided)\n";
    const std::string refusalLine = "Zorvex UnZIP Error: Busy, can't re-enter now (Re-entry not permitted)\n";
    std::vector<std::string> reports;
    for (const HostCall &call : r.calls) {
        if (call.kind == UZ_MSG_ERROR_REPORT) reports.push_back(call.text);
    }
    // The refusal is reported in its own right, before the outer report is
    // shown, or while it is.
    EXPECT_EQ((std::vector<std::string>{c.kind == UZ_MSG_ERROR_REPORT ? outerLine : refusalLine,
                                        c.kind == UZ_MSG_ERROR_REPORT ? refusalLine : outerLine}),
              reports);
    if (c.outerAnswer == 0) {
        // The engine's own window shows what the host declined: the outer report.
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(outerLine, boxes.boxes[0].text);
        EXPECT_EQ("Zorvex UnZIP Error:", boxes.boxes[0].title);
    } else {
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_EQ(0, qmr::CurrentState()->cmd.commandBusy);
}

INSTANTIATE_TEST_SUITE_P(Points, ReentryTest, ::testing::ValuesIn(kReentries),
                         [](const auto &info) { return std::string(info.param.name); });

int g_reentries = 0;
int32_t UZ_STDCALL AlwaysReentering(int32_t kind, int32_t, int32_t, int32_t, char *, char *, int32_t) {
    ++g_reentries;
    UNZIPCMDSTRUCT inner = MakeRecord(170, 1, "inner.zip");
    inner.quietFlag = 0;
    EXPECT_EQ(UZ_ERR_BUSY, UnzipCommand(&inner));
    return kind == UZ_MSG_TEXT_LOOKUP ? 0 : 1;
}

// A host that calls again from every callback, those of the refusals'
// reports included, still sees the command end.
TEST(Reentry, AHostThatAlwaysCallsAgainStillEnds) {
    EngineSession session;
    OwnBoxCapture boxes;
    g_reentries = 0;
    UNZIPCMDSTRUCT outer = MakeRecord(170, 1, nullptr);
    outer.quietFlag = 0;
    outer.lpMessageDisplay = AlwaysReentering;
    EXPECT_EQ(UZ_ERR_SYNTAX, UnzipCommand(&outer));
    EXPECT_GT(g_reentries, 0);
    EXPECT_LT(g_reentries, 100);
}

// ---- a command ended by an exception ---------------------------------------------

struct HostException : std::runtime_error {
    HostException() : std::runtime_error("host") {}
};
int32_t UZ_STDCALL ThrowingProgress(const char *, int32_t, int32_t) { throw HostException(); }

class AbandonedCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("big.zip", BigItemArchive());
        archive = dir.Path("big.zip");
    }
    // Extracts the archive until the first data progress report, which throws.
    void AbandonMidItem() {
        ExtractionJob job(archive, dir.Path("out"));
        RedirectUserLog(job.record, userLog);
        job.record.lpMinorStatus = ThrowingProgress;
        EXPECT_THROW(UnzipCommand(&job.record), HostException);
        ASSERT_TRUE(dir.Exists("out/big.bin")) << "the item was being written";
        ASSERT_LT(dir.Read("out/big.bin").size(), kBigSize);
        ASSERT_TRUE(HeldOpen(dir, "big.zip"));
        ASSERT_TRUE(HeldOpen(dir, "user.log"));
    }
    bool Held() const { return HeldOpen(dir, "big.zip") || HeldOpen(dir, "user.log") || HeldOpen(dir, "out/big.bin"); }

    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir{TestFolder("dir")};
    std::string archive;
    std::string userLog = dir.Path("user.log");
};

TEST_F(AbandonedCommandTest, ReleasingTheStateClosesWhatTheCommandHeld) {
    AbandonMidItem();
    EXPECT_EQ(0, qmr::CurrentState()->cmd.commandBusy) << "no command runs on the thread any more";
    EXPECT_EQ(1, FreeThreadState());
    EXPECT_EQ(nullptr, qmr::CurrentState());
    EXPECT_FALSE(dir.Exists("out/big.bin")) << "no partial file stays";
    EXPECT_FALSE(Held());
    EXPECT_TRUE(qmr::OsDeleteFile(archive.c_str())) << "the archive can go";
}

TEST_F(AbandonedCommandTest, TheNextCommandStartsClean) {
    AbandonMidItem();
    ExtractionJob job(archive, dir.Path("out"));
    EXPECT_EQ(0, UnzipCommand(&job.record));
    EXPECT_EQ(kBigSize, dir.Read("out/big.bin").size());
    EXPECT_FALSE(Held());
}

#ifdef _WIN32
int32_t UZ_STDCALL TryDeleteAccess(const char *, int32_t, int32_t userData) {
    const char *path = reinterpret_cast<const char *>(static_cast<intptr_t>(userData));
    HANDLE h = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;  // cancels the command: the test sees it
    CloseHandle(h);
    return 0;
}

// The archive is the host's: it may delete or rename it while the engine reads it.
TEST(ArchiveSharing, TheArchiveMayBeDeletedWhileACommandReadsIt) {
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir(TestFolder("dir"));
    dir.Write("big.zip", BigItemArchive());
    ExtractionJob job(dir.Path("big.zip"), dir.Path("out"));
    job.record.wUnzipSubOptions |= UZ_OPT_PROGRESS_CANCELS;
    job.record.lpMinorStatus = TryDeleteAccess;
    job.record.lpMinorUserData = static_cast<int32_t>(reinterpret_cast<intptr_t>(job.archive.c_str()));
    EXPECT_EQ(0, UnzipCommand(&job.record));
    EXPECT_EQ(kBigSize, dir.Read("out/big.bin").size());
}
#endif

}  // namespace

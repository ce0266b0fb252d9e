// Item and data progress: the percentages, where the reports go (the progress
// window or the host's status callbacks), when a reply asks to stop, how the
// record's text is cut, and the item announcement.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "os_testing.h"

using namespace qmrtest;

namespace {

struct Sent {
    uint32_t kind;
    int32_t percent;
    std::string text;
};

// One stand-in for the progress window and the two status callbacks.
struct Sink {
    std::vector<Sent> window, major, minor;
    intptr_t reply = 0;
};
Sink *g_sink = nullptr;

intptr_t WindowSpy(void *, uint32_t kind, const void *record, uint32_t size) {
    EXPECT_EQ(356u, size);
    const qmr::ProgressRecord *r = static_cast<const qmr::ProgressRecord *>(record);
    EXPECT_NE(nullptr, memchr(r->text, 0, sizeof r->text)) << "the text ends inside the record";
    g_sink->window.push_back({kind, r->percent, r->text});
    return g_sink->reply;
}
int32_t UZ_STDCALL MajorSpy(const char *text, int32_t percent, int32_t) {
    g_sink->major.push_back({0, percent, text});
    return static_cast<int32_t>(g_sink->reply);
}
int32_t UZ_STDCALL MinorSpy(const char *text, int32_t percent, int32_t) {
    g_sink->minor.push_back({1, percent, text});
    return static_cast<int32_t>(g_sink->reply);
}

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, AllocThreadState());
        g_sink = &sink;
        qmr::OsSetProgressSendHookForTesting(WindowSpy);
        st()->cmd.recordVersion = 500;
    }
    void TearDown() override {
        qmr::OsSetProgressSendHookForTesting(nullptr);
        g_sink = nullptr;
    }
    qmr::EngineState *st() { return qmr::CurrentState(); }
    void UseWindow() {
        st()->ui.progressActive = 1;
        st()->ui.progressWindow = reinterpret_cast<void *>(0x1234);
    }
    void UseCallbacks() {
        st()->cmd.majorStatus = MajorSpy;
        st()->cmd.minorStatus = MinorSpy;
    }
    EngineSession session;
    Sink sink;
};

TEST_F(ProgressTest, ItemPercentages) {
    struct Case {
        int32_t count, number, percent;
    };
    const Case cases[] = {
        {0, 5, 0},              // nothing to count
        {300, 150, 50},         // plain ratio
        {3, 1, 33},             // integer division
        {100000, 99999, 99},    // largest count with the exact ratio
        {200000, 3, 0},         // above 100000: number / (count / 100)
        {200000, 150000, 75},
        {100001, 100001, 100},  // 100001 / 1000 would be 100 anyway
        {150000, 150000, 100},  // 150000 / 1500
        {10, 20, 100},          // at most 100
    };
    UseCallbacks();
    for (const Case &c : cases) {
        sink.major.clear();
        EXPECT_EQ(0, qmr::ReportItemProgress("Item", c.count, c.number));
        ASSERT_EQ(1u, sink.major.size());
        EXPECT_EQ(c.percent, sink.major[0].percent) << c.number << " of " << c.count;
    }
}

TEST_F(ProgressTest, DataPercentages) {
    struct Case {
        const char *name;
        uint64_t size, crs, done;
        bool memory;
        uint64_t memSize;
        int32_t percent;
    };
    const Case cases[] = {
        {"FirstReportShowsOne", 1000, 0, 0, false, 0, 1},
        {"Half", 1000, 0, 500, false, 0, 51},
        {"DoneEqualsTotal", 1000, 0, 1000, false, 0, 100},
        {"NothingToDeliver", 0, 0, 0, false, 0, 0},
        {"CarriageReturnsCountInTheTotal", 900, 100, 500, false, 0, 51},
        {"WithoutThemItWouldOverflow", 900, 0, 1000, false, 0, 100},
        {"BeyondFourGigabytes", 10ull << 32, 0, 5ull << 32, false, 0, 51},
        {"MemoryBlockSizeIsTheTotal", 1000, 0, 250, true, 500, 51},
    };
    UseCallbacks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink.minor.clear();
        st()->pipe.uncompressedSize = c.size;
        st()->pipe.crCount = static_cast<decltype(st()->pipe.crCount)>(c.crs);
        st()->cmd.memoryOutput = c.memory;
        st()->cmd.memBlockSize = c.memSize;
        qmr::ReportDataProgress(c.done);
        ASSERT_EQ(1u, sink.minor.size());
        EXPECT_EQ(c.percent, sink.minor[0].percent);
    }
}

// When a reply asks to stop, and what it stops: an item report through the
// status callback stops the loop at once (result 1); through the window it
// sets the cancel flag and the coming item ends cancelled; data reports stop
// only with option 0x0002; the oldest records are never stopped.
TEST_F(ProgressTest, StopRules) {
    struct Case {
        const char *name;
        bool window, data;
        int32_t version, cancelsBit;
        intptr_t reply;
        int32_t result, cancelFlag;
    };
    const Case cases[] = {
        {"ItemCallbackStops", false, false, 500, 0, 1, 1, 0},
        {"ItemCallbackZeroGoesOn", false, false, 500, 0, 0, 0, 0},
        {"ItemCallbackAnyNonZero", false, false, 300, 0, -7, 1, 0},
        {"ItemCallbackOldestIgnored", false, false, 100, 0, 1, 0, 0},
        {"ItemCallback110Stops", false, false, 200, 0, 1, 1, 0},
        {"ItemWindowSetsFlag", true, false, 500, 0, 1, 0, 1},
        {"ItemWindowOldestIgnored", true, false, 100, 0, 1, 0, 0},
        {"DataCallbackWithoutBitIgnored", false, true, 500, 0, 1, 0, 0},
        {"DataCallbackWithBitStops", false, true, 500, 1, 1, 0, 1},
        {"DataCallbackOldestIgnored", false, true, 100, 1, 1, 0, 0},
        {"DataWindowWithoutBitIgnored", true, true, 500, 0, 1, 0, 0},
        {"DataWindowWithBitStops", true, true, 300, 1, 1, 0, 1},
        {"DataWindowZeroGoesOn", true, true, 500, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink = Sink();
        sink.reply = c.reply;
        st()->pipe.cancelFlag = 0;
        st()->cmd.recordVersion = c.version;
        st()->cmd.options.progressCancels = c.cancelsBit;
        st()->pipe.uncompressedSize = 100;
        if (c.window) {
            UseWindow();
            st()->cmd.majorStatus = MajorSpy;  // the window wins over the callbacks
            st()->cmd.minorStatus = MinorSpy;
        } else {
            st()->ui.progressActive = 0;
            UseCallbacks();
        }
        int32_t result = 0;
        if (c.data) {
            qmr::ReportDataProgress(10);
        } else {
            result = qmr::ReportItemProgress("Item 1 of 2", 2, 1);
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.cancelFlag, st()->pipe.cancelFlag);
        EXPECT_EQ(c.window ? 1u : 0u, sink.window.size());
        EXPECT_EQ(c.window ? 0u : 1u, sink.major.size() + sink.minor.size());
        if (c.window) EXPECT_EQ(c.data ? 1u : 0u, sink.window[0].kind);
    }
}

TEST_F(ProgressTest, ItemReportAfterACancelStops) {
    UseCallbacks();
    st()->pipe.cancelFlag = 1;
    EXPECT_EQ(1, qmr::ReportItemProgress("Item 2 of 2", 2, 2)) << "a cancel already under way ends the loop";
    st()->cmd.recordVersion = 100;
    EXPECT_EQ(1, qmr::ReportItemProgress("Item 2 of 2", 2, 2)) << "also for the oldest records";
}

TEST_F(ProgressTest, NobodyListeningReportsNothing) {
    st()->pipe.uncompressedSize = 100;
    EXPECT_EQ(0, qmr::ReportItemProgress("Item 1 of 1", 1, 1));
    qmr::ReportDataProgress(50);
    qmr::AnnounceItem();
    EXPECT_TRUE(sink.window.empty());
    EXPECT_EQ(0, st()->ui.lastMinorPercent);
}

// The host's own data callbacks take the bytes: no data progress reaches the
// window or the callbacks, and the item is announced to the minor callback.
TEST_F(ProgressTest, CallbackDeliveryReportsNoData) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "callback output" : "streamed input");
        sink = Sink();
        sink.reply = 1;
        UseWindow();
        UseCallbacks();
        st()->cmd.options.progressCancels = 1;
        st()->cmd.callbackInput = which == 0;
        st()->cmd.callbackOutput = which == 1;
        st()->pipe.cancelFlag = 0;
        st()->pipe.uncompressedSize = 100;
        qmr::ReportDataProgress(50);
        EXPECT_TRUE(sink.window.empty());
        EXPECT_TRUE(sink.minor.empty());
        EXPECT_EQ(0, st()->pipe.cancelFlag);
        strcpy(st()->ui.statusText, "File to Memory: a.txt");
        qmr::AnnounceItem();
        EXPECT_TRUE(sink.window.empty());
        ASSERT_EQ(1u, sink.minor.size());
        EXPECT_EQ(0, sink.minor[0].percent);
        EXPECT_EQ(0, qmr::StartProgressProgram(1)) << "no progress program for callback delivery";
        EXPECT_EQ(1, st()->ui.progressActive) << "and nothing of the command's progress changes";
    }
}

TEST_F(ProgressTest, AnnouncementIsZeroPercentOfTheStatusText) {
    strcpy(st()->ui.statusText, "Extracting: C:\\out\\a.txt");
    UseWindow();
    UseCallbacks();
    sink.reply = 1;
    st()->cmd.options.progressCancels = 1;
    qmr::AnnounceItem();
    ASSERT_EQ(1u, sink.window.size());
    EXPECT_EQ(1u, sink.window[0].kind);
    EXPECT_EQ(0, sink.window[0].percent);
    EXPECT_EQ("Extracting: C:\\out\\a.txt", sink.window[0].text);
    EXPECT_EQ(0, st()->pipe.cancelFlag) << "the announcement's reply is not read";
    st()->ui.progressActive = 0;
    qmr::AnnounceItem();
    ASSERT_EQ(1u, sink.minor.size());
    EXPECT_EQ("Extracting: C:\\out\\a.txt", sink.minor[0].text);
}

// A status longer than the record keeps its start and the file's name.
TEST_F(ProgressTest, LongStatusTextIsCutInsideTheRecord) {
    UseWindow();
    std::string folder(1500, 'd');
    std::string status = "Extracting: C:\\" + folder + "\\name.txt";
    strcpy(st()->ui.statusText, status.c_str());
    st()->pipe.uncompressedSize = 10;
    qmr::ReportDataProgress(5);
    ASSERT_EQ(1u, sink.window.size());
    const std::string &shown = sink.window[0].text;
    EXPECT_EQ(351u, shown.size());
    EXPECT_EQ(0u, shown.find("Extracting: C:\\ddd"));
    EXPECT_NE(std::string::npos, shown.find("..."));
    EXPECT_EQ(shown.size() - 9, shown.rfind("\\name.txt"));

    std::string exact(351, 'x');
    strcpy(st()->ui.statusText, exact.c_str());
    qmr::ReportDataProgress(5);
    EXPECT_EQ(exact, sink.window[1].text) << "a text that fits is kept whole";
}

}  // namespace

// Message texts, the host's replacement hook, error reports and how
// DisplayMessage chooses between the host's answer and our own window.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"

namespace qmr {
int32_t MessageTableSize();
}

using namespace qmrtest;

namespace {

int32_t g_seenMajor;
std::vector<int32_t> g_seenMinor;
int32_t UZ_STDCALL MajorSpy(const char *, int32_t percent, int32_t) {
    g_seenMajor = percent;
    return 0;
}
int32_t UZ_STDCALL MinorSpy(const char *, int32_t percent, int32_t) {
    g_seenMinor.push_back(percent);
    return 1;
}

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, AllocThreadState()); }
    EngineSession session;
    OwnBoxCapture boxes;
    qmr::EngineState *st() { return qmr::CurrentState(); }
    // Makes the recorder the running command's host without running a command.
    void UseHost(HostRecorder &host) {
        UNZIPCMDSTRUCT r = MakeRecord(170, 1, "a.zip");
        host.Attach(r);
        st()->cmd.messageDisplay = r.lpMessageDisplay;
        st()->cmd.messageDisplayData = r.lpMessageDisplayData;
    }
};

TEST_F(MessagesTest, TableHoldsNumbers2To155Once) {
    EXPECT_EQ(154, qmr::MessageTableSize());
    std::set<std::string> seen;
    for (int32_t n = 2; n <= 155; ++n) {
        const char *t = qmr::LookupText(n, 0);
        ASSERT_NE(nullptr, t);
        EXPECT_STRNE("", t) << n;
    }
    EXPECT_STREQ("", qmr::LookupText(1, 0));
    EXPECT_STREQ("", qmr::LookupText(156, 0));
    EXPECT_STREQ("", qmr::LookupText(0, 0)) << "the terminator's text is empty";
}

TEST_F(MessagesTest, ReturnCodeTexts) {
    struct Case {
        int32_t code;
        const char *text;
    };
    const Case cases[] = {{0, "-"},
                          {1, "-"},
                          {2, "Unexpected end of zip file"},
                          {3, "Zip file structure invalid"},
                          {4, "Out of memory"},
                          {5, "Out of memory"},
                          {9, "File not found"},
                          {11, "No files to test, extract, etc."},
                          {12, "-"},
                          {25, "Index out of bounds"},
                          {26, "Multi-disk archive, not supported"},
                          {28, "Error creating output file"},
                          {29, "Error opening archive"},
                          {39, "Bad CRC"},
                          {40, "Application cancelled operation"},
                          {41, "File skipped, encrypted"},
                          {42, "File skipped, unknown compression method"},
                          {43, "-"},
                          {44, "Bad or missing decryption key"},
                          {45, "Busy, can't re-enter now"},
                          {46, "Can't extract a Volume ID item"},
                          {47, "Command syntax error"},
                          {48, "User cancelled this operation"},
                          {49, "User skipped this operation"},
                          {50, "Disk full"},
                          {51, "Zorvex UnZIP Error:"},
                          {141, ""}};
    for (const Case &c : cases) EXPECT_STREQ(c.text, qmr::LookupText(c.code + 15, 1)) << c.code;
}

TEST_F(MessagesTest, SlotsAreClampedAndIndependent) {
    char *s0 = qmr::LookupText(17, -5);
    char *s2 = qmr::LookupText(18, 9);
    EXPECT_EQ(st()->msg.slots[0], s0);
    EXPECT_EQ(st()->msg.slots[2], s2);
    EXPECT_STREQ("Unexpected end of zip file", s0);
    EXPECT_STREQ("Zip file structure invalid", s2);
    qmr::LookupText(999, 0);
    EXPECT_STREQ("", s0) << "a miss empties the slot";
}

TEST_F(MessagesTest, LookupWithoutThreadStateIsNull) {
    FreeThreadState();
    EXPECT_EQ(nullptr, qmr::LookupText(17, 0));
    qmr::ReportError(3, "x", 0);  // must do nothing
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MessagesTest, HostReplacesTextsThroughKind13) {
    HostRecorder host;
    UseHost(host);
    host.rewrite = {{54, "Checksum wrong"}};
    EXPECT_STREQ("Checksum wrong", qmr::LookupText(54, 1));
    auto lookups = host.Kind(UZ_MSG_TEXT_LOOKUP);
    ASSERT_EQ(1u, lookups.size());
    EXPECT_EQ(54, lookups[0].first);
    EXPECT_EQ(0, lookups[0].buttons);
    EXPECT_EQ("Bad CRC", lookups[0].text);
    EXPECT_EQ("", lookups[0].title) << "the scratch buffer starts empty";
    // Numbers the table lacks are not offered to the host.
    qmr::LookupText(500, 0);
    EXPECT_EQ(1u, host.Kind(UZ_MSG_TEXT_LOOKUP).size());
}

TEST_F(MessagesTest, ErrorReportLineWithAndWithoutDetail) {
    HostRecorder host;
    UseHost(host);
    qmr::ReportError(45, qmr::LookupText(116, 2), 0);
    qmr::ReportError(3, "", 0);
    qmr::ReportError(9, nullptr, 0);
    qmr::ReportError(26, "x", 0);
    auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ("Zorvex UnZIP Error: Busy, can't re-enter now (Re-entry not permitted)\n", reports[0].text);
    EXPECT_EQ("Zorvex UnZIP Error: Zip file structure invalid \n", reports[1].text);
    EXPECT_EQ("Zorvex UnZIP Error: File not found \n", reports[2].text);
    EXPECT_EQ("", reports[3].text) << "code 26 is shown with an empty text";
    EXPECT_EQ("Zorvex UnZIP Error:", reports[3].title);
    EXPECT_EQ(26, reports[3].first);
}

TEST_F(MessagesTest, QuietReportIsNotShown) {
    HostRecorder host;
    UseHost(host);
    qmr::ReportError(3, "", 1);
    EXPECT_TRUE(host.Kind(UZ_MSG_ERROR_REPORT).empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

// The acceptance table, row by row, against every button set 0..15.
TEST_F(MessagesTest, AnswerAcceptanceTable) {
    auto accepted = [](int32_t answer) -> std::set<int32_t> {
        switch (answer) {
            case 1: return {0, 1};
            case 2: return {1, 3, 5, 15};
            case 3: return {2, 15};
            case 4: return {2, 5};
            case 5: return {2, 15};
            case 6: case 7: return {3, 4, 15};
            case 100: return {15};
            case 101: return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
            default: return {};
        }
    };
    for (int32_t answer : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 50, 99, 100, 101, 102}) {
        std::set<int32_t> ok = accepted(answer);
        for (int32_t b = 0; b < 16; ++b) {
            // Icon and other flags above the low four bits do not matter.
            EXPECT_EQ(ok.count(b) == 1, qmr::IsAcceptedAnswer(answer, b | 0x30)) << answer << " for " << b;
        }
    }
}

TEST_F(MessagesTest, RefusedAnswerShowsOwnWindowWithTheHostsEdits) {
    HostRecorder host;
    UseHost(host);
    host.answer = 0;  // never an accepted answer
    boxes.answer = 2;
    EXPECT_EQ(2, qmr::DisplayMessage(UZ_MSG_OVERWRITE, 15, 0, 0, "C:\\x exists, do you want to overwrite it?"));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Zorvex UnZIP Warning", boxes.boxes[0].title);
    EXPECT_EQ("C:\\x exists, do you want to overwrite it?", boxes.boxes[0].text);

    host.answer = 101;
    EXPECT_EQ(101, qmr::DisplayMessage(UZ_MSG_ERROR_REPORT, 0, 3, 0, "t")) << "101 fits every question";
    host.answer = 100;
    boxes.answer = 6;
    EXPECT_EQ(6, qmr::DisplayMessage(UZ_MSG_OVERWRITE, 3, 0, 0, "t")) << "100 does not fit Yes/No/Cancel";
    EXPECT_EQ(2u, boxes.boxes.size());
}

TEST_F(MessagesTest, KindsFillTitleAndText) {
    struct Case {
        int32_t kind, first, second;
        const char *title, *text;
    };
    const Case cases[] = {
        {0, -1, 0, "Zorvex UnZIP Request:",
         "Please insert the first disk of the Multi-Volume set. \nPress OK when ready or Cancel to abort.\n"},
        {0, 3, -1, "Zorvex UnZIP Request:",
         "Please insert the last disk of the Multi-Volume set. \nPress OK when ready or Cancel to abort."},
        {0, 3, 5, "Zorvex UnZIP Request:", "Please insert Disk Volume 3.  \nPress OK when ready or Cancel to abort."},
        {1, 2, 4, "Zorvex UnZIP Request:",
         "Please insert Disk Volume 2 of 4. \nPress OK when ready or Cancel to abort."},
        {2, 0, 0, "Zorvex UnZIP Error:", "ZIP File open error!"},
        {3, 0, 0, "Zorvex UnZIP Error:", "ZIP File read error!"},
        {4, 0, 0, "Zorvex UnZIP Error:", "ZIP File write error!"},
        {5, 0, 0, "Zorvex UnZIP Error:",
         "Target Media is NON-Removable and can not be used for a Multi-Volume operation."},
        {6, 0, 0, "Zorvex UnZIP Error:", "The same disk volume can not be used as both the source and destination"},
        {7, 0, 0, "Zorvex UnZIP Error:", ""},
        {8, 0, 0, "Zorvex UnZIP Warning", "given"},
        {9, 0, 0, "Zorvex UnZIP Error:", "given"},
        {10, 0, 0, "Zorvex UnZIP Alert", "Invalid First Disk; Try again."},
        {11, 39, 0, "Zorvex UnZIP Error:", "given"},
        {11, 26, 0, "Zorvex UnZIP Error:", ""},
        {12, 0, 0, "Zorvex UnZIP Warning", "given"},
        {14, 0, 0, "Zorvex UnZIP Error:", ""},
    };
    HostRecorder host;
    UseHost(host);
    host.answer = 101;
    for (const Case &c : cases) {
        host.calls.clear();
        qmr::DisplayMessage(c.kind, 1, c.first, c.second, "given");
        auto shown = host.Kind(c.kind);
        ASSERT_EQ(1u, shown.size()) << c.kind;
        EXPECT_EQ(c.title, shown[0].title) << c.kind;
        EXPECT_EQ(c.text, shown[0].text) << c.kind;
    }
}

TEST_F(MessagesTest, ItemProgressPercentages) {
    struct Case {
        int32_t count, number, percent;
    };
    const Case cases[] = {{0, 5, 0}, {300, 150, 50}, {200000, 3, 0}, {200000, 150000, 75}, {10, 20, 100}};
    st()->cmd.majorStatus = MajorSpy;
    st()->cmd.recordVersion = 500;
    for (const Case &c : cases) {
        g_seenMajor = -1;
        EXPECT_EQ(0, qmr::ReportItemProgress("Item", c.count, c.number));
        EXPECT_EQ(c.percent, g_seenMajor) << c.number << " of " << c.count;
    }
}

TEST_F(MessagesTest, DataProgressStartsAtOneAndEndsAt100) {
    g_seenMinor.clear();
    st()->cmd.minorStatus = MinorSpy;
    st()->cmd.recordVersion = 500;
    st()->pipe.uncompressedSize = 1000;
    qmr::ReportDataProgress(0);
    qmr::ReportDataProgress(500);
    qmr::ReportDataProgress(1000);
    EXPECT_EQ((std::vector<int32_t>{1, 51, 100}), g_seenMinor);
    EXPECT_EQ(0, st()->pipe.cancelFlag) << "cancelling needs option 0x0002";
    st()->cmd.options.progressCancels = 1;
    qmr::ReportDataProgress(10);
    EXPECT_EQ(1, st()->pipe.cancelFlag);
}

}  // namespace

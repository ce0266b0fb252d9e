// The overwrite question when the host does not answer it: the engine's own
// dialog, each of its answers, the rename dialog behind "Rename", and what the
// engine then writes. The dialogs are stood in for here; the real windows are
// clicked in the Windows dialog tests.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"
#include "os.h"
#include "os_testing.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

struct SaveCall {
    std::string file, folder, title, original;
};
struct SavePlan {
    std::vector<SaveCall> calls;
    std::vector<std::string> names;  // full paths to choose, one per call; none: cancel
};
SavePlan *g_save = nullptr;

bool SaveStandIn(char *file, size_t capacity, const char *folder, const char *title, const char *original) {
    size_t n = g_save->calls.size();
    g_save->calls.push_back({file, folder, title, original});
    if (n >= g_save->names.size()) return false;
    EXPECT_LT(g_save->names[n].size(), capacity);
    strcpy(file, g_save->names[n].c_str());
    return true;
}

class OverwritePromptTest : public ::testing::Test {
protected:
    void SetUp() override { qmr::OsSetSaveDialogHookForTesting(SaveStandIn); }
    void TearDown() override {
        qmr::OsSetSaveDialogHookForTesting(nullptr);
        g_save = nullptr;
    }
    EngineSession session;
    OwnBoxCapture dialogs;
};

// Two items whose targets exist; the dialog gives the same answer each time
// it is shown.
TEST_F(OverwritePromptTest, EachAnswerOfTheDialog) {
    struct Case {
        const char *name;
        int32_t answer;
        bool renameChosen;
        int32_t result;
        size_t shown;
        const char *a, *b;  // contents afterwards
    };
    const Case cases[] = {
        {"YesOverwritesEach", 6, false, 0, 2, "new-a", "new-b"},
        {"NoSkipsEach", 7, false, 49, 2, "old", "old"},  // the last item's result
        {"CancelEndsTheCommand", 2, false, 48, 1, "old", "old"},
        {"YesToAllAsksOnce", 100, false, 0, 1, "new-a", "new-b"},
        {"IgnoreCountsAsYesToAll", 5, false, 0, 1, "new-a", "new-b"},
        {"DialogFailureWritesOver", -1, false, 0, 2, "new-a", "new-b"},
        {"OtherValueWritesOver", 0, false, 0, 2, "new-a", "new-b"},
        {"RenameWritesTheChosenName", 101, true, 0, 2, "old", "old"},
        {"RenameCancelledCreatesNothing", 101, false, 28, 1, "old", "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work("overwrite-answers");
        work.Write("a.zip", BuildZip({{"a.txt", "new-a"}, {"b.txt", "new-b"}}));
        work.Write("out/a.txt", "old");
        work.Write("out/b.txt", "old");
        std::string archive = work.Path("a.zip"), dest = work.Path("out");
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.quietFlag = 0;
        SavePlan save;
        if (c.renameChosen) save.names = {work.Path("out\\a-renamed.txt"), work.Path("out\\b-renamed.txt")};
        g_save = &save;
        dialogs.boxes.clear();
        dialogs.answer = c.answer;
        EXPECT_EQ(c.result, UnzipCommand(&r));
        // The question counts the prompt; error reports after it are message boxes.
        size_t prompts = 0;
        for (const HostCall &shown : dialogs.boxes) {
            if (shown.buttons != -1) continue;
            EXPECT_EQ("Zorvex UnZIP Warning", shown.title);
            EXPECT_EQ(dest + (prompts == 0 ? "\\a.txt" : "\\b.txt") + " exists, do you want to overwrite it?",
                      shown.text);
            ++prompts;
        }
        EXPECT_EQ(c.shown, prompts);
        EXPECT_EQ(c.a, work.Read("out/a.txt"));
        EXPECT_EQ(c.b, work.Read("out/b.txt"));
        if (c.answer == 101) {
            ASSERT_EQ(c.shown, save.calls.size());
            EXPECT_EQ("a.txt", save.calls[0].file) << "the dialog starts from the item's name";
            EXPECT_EQ(dest, save.calls[0].folder) << "in its folder, without a trailing backslash";
            EXPECT_EQ("Zorvex Rename Request", save.calls[0].title);
            EXPECT_EQ(dest + "\\a.txt", save.calls[0].original);
        }
        if (c.renameChosen) {
            EXPECT_EQ("new-a", work.Read("out/a-renamed.txt"));
            EXPECT_EQ("new-b", work.Read("out/b-renamed.txt"));
        }
        if (!c.renameChosen) {
            EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), ScratchDir::TreeOf(work.NativePath("out")));
        }
    }
}

// Which buttons the question offers the host, by record size; an answer the
// buttons do not allow brings up the engine's own dialog, with the text of a
// read-only target.
TEST_F(OverwritePromptTest, ButtonCodeByRecordSizeAndReadOnlyText) {
    struct Case {
        int32_t size, buttons;
    };
    const Case cases[] = {{100, 3}, {110, 3}, {142, 15}, {170, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        ScratchDir work("overwrite-buttons");
        work.Write("a.zip", BuildZip({{"a.txt", "new-a"}}));
        work.Write("out/a.txt", "old");
        std::string target = work.Path("out\\a.txt");
        ASSERT_TRUE(qmr::OsSetAttributes(target.c_str(), qmr::kOsAttrReadOnly | qmr::kOsAttrArchive));
        std::string archive = work.Path("a.zip"), dest = work.Path("out");
        UNZIPCMDSTRUCT r = MakeRecord(c.size, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.quietFlag = 0;
        HostRecorder host;
        host.answer = 100;  // yes to all: refused by Yes/No/Cancel
        host.Attach(r);
        dialogs.boxes.clear();
        dialogs.answer = 6;
        EXPECT_EQ(0, UnzipCommand(&r));
        auto asked = host.Kind(UZ_MSG_OVERWRITE);
        if (c.size == 100) {
            EXPECT_TRUE(asked.empty()) << "the oldest record has no message callback";
            ASSERT_EQ(1u, dialogs.boxes.size());
            EXPECT_EQ(target + " exists and is Read Only, do you want to overwrite it?", dialogs.boxes[0].text);
        } else {
            ASSERT_EQ(1u, asked.size());
            EXPECT_EQ(c.buttons, asked[0].buttons);
            EXPECT_EQ(1, asked[0].first) << "read-only marker";
            EXPECT_EQ(target + " exists and is Read Only, do you want to overwrite it?", asked[0].text);
            EXPECT_EQ(c.buttons == 3 ? 1u : 0u, dialogs.boxes.size()) << "the engine asks itself when 100 does not fit";
        }
        EXPECT_EQ("new-a", work.Read("out/a.txt")) << "yes clears the read-only attribute first";
    }
}

}  // namespace

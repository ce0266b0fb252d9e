// The command entry as a host sees it: lifetime, thread state, record sizes,
// conversion and copy-back, and every refusal before a function runs.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "engine_test_support.h"

using namespace qmrtest;

namespace {

class CommandTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

// A record whose every byte is distinct, so a misplaced copy shows.
UNZIPCMDSTRUCT Patterned(int32_t size) {
    UNZIPCMDSTRUCT r;
    uint8_t *raw = reinterpret_cast<uint8_t *>(&r);
    for (size_t i = 0; i < sizeof r; ++i) raw[i] = static_cast<uint8_t>(0x40 + i);
    r.structSize = size;
    r.zInfo = nullptr;
    return r;
}

TEST_F(CommandTest, LifetimeCallsAnswerAsDocumented) {
    EXPECT_EQ(1, EngineInit(nullptr)) << "a second start is harmless";
    EXPECT_EQ(1, EngineTerm()) << "and is matched by an end of its own";
    EXPECT_EQ(0, FreeThreadState()) << "no state on this thread yet";
    EXPECT_EQ(1, AllocThreadState());
    ASSERT_NE(nullptr, qmr::CurrentState());
    EXPECT_EQ(-1, qmr::CurrentState()->arc.currentDisk);
    EXPECT_STREQ("Extract Progress", qmr::CurrentState()->ui.progressTitle);
    EXPECT_EQ(1, FreeThreadState());
    EXPECT_EQ(nullptr, qmr::CurrentState()) << "the slot must not keep the released block";
    EXPECT_EQ(0, PresetThreadState(nullptr));
}

TEST_F(CommandTest, CommandAfterFreeThreadStateGetsAFreshState) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 99, "x.zip");
    EXPECT_EQ(UZ_ERR_SYNTAX, UnzipCommand(&r));
    EXPECT_EQ(1, FreeThreadState());
    // Under the sanitizer build a stale slot would be a use after free here.
    EXPECT_EQ(UZ_ERR_SYNTAX, UnzipCommand(&r));
    EXPECT_NE(nullptr, qmr::CurrentState());
}

TEST_F(CommandTest, NewAndAttachDoNotPreset) {
    void *block = nullptr;
    ASSERT_EQ(1, NewThreadState(&block));
    ASSERT_NE(nullptr, block);
    auto *st = static_cast<qmr::EngineState *>(block);
    EXPECT_EQ(0, st->arc.currentDisk);
    EXPECT_NE(0, AttachThreadState(block));
    EXPECT_EQ(st, qmr::CurrentState());
    EXPECT_EQ(1, PresetThreadState(block));
    EXPECT_EQ(-1, st->arc.currentDisk);
    EXPECT_EQ(1, FreeStateBlock(block));
    EXPECT_EQ(nullptr, qmr::CurrentState());
}

TEST_F(CommandTest, EachThreadHasItsOwnState) {
    ASSERT_EQ(1, AllocThreadState());
    qmr::EngineState *mine = qmr::CurrentState();
    qmr::EngineState *theirs = nullptr;
    std::thread t([&] {
        AllocThreadState();
        theirs = qmr::CurrentState();
        FreeThreadState();
    });
    t.join();
    EXPECT_NE(nullptr, theirs);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine, qmr::CurrentState());
}

TEST_F(CommandTest, AllocThreadStateKeepsTheBlockAlreadyInTheSlot) {
    ASSERT_EQ(1, AllocThreadState());
    qmr::EngineState *mine = qmr::CurrentState();
    EXPECT_EQ(0, AllocThreadState());
    EXPECT_EQ(mine, qmr::CurrentState());
}

// Hosts on several threads each start and end the engine around their own
// commands: only the end that matches the last start takes the slot away.
TEST(CommandLifetime, OnlyTheLastEndTakesTheEngineDown) {
    ASSERT_EQ(1, EngineInit(nullptr));
    ASSERT_EQ(1, EngineInit(nullptr));
    ASSERT_EQ(1, AllocThreadState());
    qmr::EngineState *mine = qmr::CurrentState();
    EXPECT_EQ(1, EngineTerm());
    EXPECT_EQ(mine, qmr::CurrentState()) << "one start is still unmatched";
    EXPECT_EQ(1, FreeThreadState());
    EXPECT_EQ(1, EngineTerm());
    EXPECT_EQ(0, EngineTerm()) << "every start is matched";
    EXPECT_EQ(0, AllocThreadState());
}

TEST(CommandLifetime, OtherThreadsStartAndEndAroundAStateInUse) {
    ASSERT_EQ(1, EngineInit(nullptr));
    ASSERT_EQ(1, AllocThreadState());
    qmr::EngineState *mine = qmr::CurrentState();
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t) {
        hosts.emplace_back([] {
            for (int i = 0; i < 300; ++i) {
                if (EngineInit(nullptr) != 1) return;
                UNZIPCMDSTRUCT r = MakeRecord(170, 99, "x.zip");
                UnzipCommand(&r);
                FreeThreadState();
                EngineTerm();
            }
        });
    }
    for (std::thread &host : hosts) host.join();
    EXPECT_EQ(mine, qmr::CurrentState());
    UNZIPCMDSTRUCT r = MakeRecord(170, 99, "x.zip");
    EXPECT_EQ(UZ_ERR_SYNTAX, UnzipCommand(&r)) << "this thread's state still works";
    EXPECT_EQ(1, FreeThreadState());
    EXPECT_EQ(1, EngineTerm());
    EXPECT_EQ(0, EngineTerm()) << "every start is matched";
}

TEST(CommandLifetime, NothingWorksBeforeInit) {
    EXPECT_EQ(0, AllocThreadState());
    EXPECT_EQ(0, FreeThreadState());
    void *block = nullptr;
    EXPECT_EQ(0, NewThreadState(&block));
    EXPECT_EQ(0, AttachThreadState(nullptr));
    EXPECT_EQ(0, EngineTerm());
    EXPECT_EQ(1, EngineInit(nullptr));
    EXPECT_EQ(1, EngineTerm());
}

// ---- conversion between record sizes ---------------------------------------

struct SizePair {
    int32_t from, to;
};

class ConvertTest : public CommandTest, public ::testing::WithParamInterface<SizePair> {};

TEST_P(ConvertTest, CopiesThePrefixAndFillsWhatTheSourceLacks) {
    ASSERT_EQ(1, AllocThreadState());
    SizePair p = GetParam();
    UNZIPCMDSTRUCT src = Patterned(p.from);
    UNZIPCMDSTRUCT dst;
    memset(&dst, 0xEE, sizeof dst);
    dst.structSize = p.to;
    ASSERT_EQ(0, ConvertCommandRecord(&dst, &src));
    EXPECT_EQ(p.to, dst.structSize);

    const uint8_t *s = reinterpret_cast<const uint8_t *>(&src);
    const uint8_t *d = reinterpret_cast<const uint8_t *>(&dst);
    int32_t common = p.from < p.to ? p.from : p.to;
    for (int32_t i = 4; i < common; ++i) ASSERT_EQ(s[i], d[i]) << "byte " << i;
    // Nothing beyond the destination's own size is touched.
    for (int32_t i = p.to; i < 170; ++i) ASSERT_EQ(0xEE, d[i]) << "byte " << i;
    if (p.to > p.from) {
        for (int32_t i = p.from; i < p.to; ++i) {
            bool title = i >= 0x7E && i < 0x82;
            if (!title) ASSERT_EQ(0, d[i]) << "byte " << i;
        }
        if (p.from < 142 && p.to >= 142) EXPECT_STREQ("Extract Progress", dst.lpszExtProgTitle);
    }
}

INSTANTIATE_TEST_SUITE_P(AllSizes, ConvertTest,
                         ::testing::Values(SizePair{100, 100}, SizePair{100, 110}, SizePair{100, 142},
                                           SizePair{100, 170}, SizePair{110, 100}, SizePair{110, 110},
                                           SizePair{110, 142}, SizePair{110, 170}, SizePair{142, 100},
                                           SizePair{142, 110}, SizePair{142, 142}, SizePair{142, 170},
                                           SizePair{170, 100}, SizePair{170, 110}, SizePair{170, 142},
                                           SizePair{170, 170}),
                         [](const auto &info) {
                             return std::to_string(info.param.from) + "_to_" + std::to_string(info.param.to);
                         });

TEST_F(CommandTest, ConvertRefusesUnknownSizesAndCopiesNothing) {
    ASSERT_EQ(1, AllocThreadState());
    for (int32_t bad : {0, 99, 101, 120, 171, -1}) {
        UNZIPCMDSTRUCT src = Patterned(bad);
        UNZIPCMDSTRUCT dst;
        memset(&dst, 0, sizeof dst);
        dst.structSize = 170;
        EXPECT_EQ(47, ConvertCommandRecord(&dst, &src)) << bad;
        EXPECT_EQ(0, dst.function);
        src.structSize = 170;
        dst.structSize = bad;
        EXPECT_EQ(47, ConvertCommandRecord(&dst, &src)) << bad;
    }
}

TEST_F(CommandTest, ConvertWithoutThreadStateGives4) {
    UNZIPCMDSTRUCT src = Patterned(170), dst = Patterned(170);
    EXPECT_EQ(4, ConvertCommandRecord(&dst, &src));
}

TEST_F(CommandTest, OlderItemRecordMapsIntoZipInfoAndBack) {
    ASSERT_EQ(1, AllocThreadState());
    ZIPINFO_OLD old;
    memset(&old, 0, sizeof old);
    old.itemIndex = 7;
    old.uncompressedSize = 1000;
    old.compressedSize = 500;
    old.method = 8;
    old.hasPath = 1;
    old.crc = 0xDEADBEEF;
    strcpy(old.dateTime, "12/31/99  23:59");
    strcpy(old.fileName, "dir/name.txt");
    old.attributes = 0x21;

    UNZIPCMDSTRUCT caller = MakeRecord(110, 2, "a.zip");
    caller.zInfo = &old;
    UNZIPCMDSTRUCT work;
    memset(&work, 0, sizeof work);
    work.structSize = 170;
    ASSERT_EQ(0, ConvertCommandRecord(&work, &caller));
    ZIPINFO *zi = static_cast<ZIPINFO *>(work.zInfo);
    ASSERT_NE(nullptr, zi);
    EXPECT_NE(static_cast<void *>(&old), work.zInfo) << "the engine works on its own ZIPINFO";
    EXPECT_EQ(7, +zi->itemIndex);
    EXPECT_EQ(1000u, +zi->uncompressedSize);
    EXPECT_EQ(500u, +zi->compressedSize);
    EXPECT_EQ(8, +zi->method);
    EXPECT_EQ(0, +zi->flags);
    EXPECT_EQ(1, +zi->hasPath);
    EXPECT_EQ(0xDEADBEEFu, +zi->crc);
    EXPECT_STREQ("12/31/99  23:59", zi->dateTime);
    EXPECT_STREQ("dir/name.txt", zi->fileName);
    EXPECT_EQ(0x21u, +zi->attributes);
    EXPECT_EQ(0u, +zi->seconds);
    EXPECT_EQ(0u, +zi->reserved);

    // The engine fills a long name; copy-back cuts it to 127 characters.
    std::string longName(200, 'n');
    strcpy(zi->fileName, longName.c_str());
    zi->crc = 0x12345678;
    work.returnCount = 42;
    memset(&old, 0xAA, sizeof old);
    ASSERT_EQ(0, ConvertCommandRecord(&caller, &work));
    EXPECT_EQ(110, caller.structSize);
    EXPECT_EQ(static_cast<void *>(&old), caller.zInfo) << "the caller gets its own pointer back";
    EXPECT_EQ(42, caller.returnCount);
    EXPECT_EQ(0x12345678u, +old.crc);
    EXPECT_EQ(std::string(127, 'n'), std::string(old.fileName));
    EXPECT_EQ(0, old.fileName[127]);
}

TEST_F(CommandTest, OldToOldOnlyRemembersThePointer) {
    ASSERT_EQ(1, AllocThreadState());
    ZIPINFO_OLD old;
    UNZIPCMDSTRUCT a = MakeRecord(100, 1, "a.zip"), b = MakeRecord(110, 1, "b.zip");
    a.zInfo = &old;
    ASSERT_EQ(0, ConvertCommandRecord(&b, &a));
    EXPECT_EQ(&old, b.zInfo);
    EXPECT_EQ(&old, qmr::CurrentState()->cmd.savedZipInfo);
}

// ---- refusals of the command entry -----------------------------------------

TEST_F(CommandTest, UnknownRecordSizeIsRefusedSilently) {
    UNZIPCMDSTRUCT r = MakeRecord(120, 1, "a.zip");
    r.quietFlag = 0;
    HostRecorder host;
    host.Attach(r);
    EXPECT_EQ(47, UnzipCommand(&r));
    EXPECT_TRUE(boxes.boxes.empty()) << "nothing on screen, even without quietFlag";
    EXPECT_TRUE(host.Kind(UZ_MSG_ERROR_REPORT).empty());
    EXPECT_EQ(0, qmr::CurrentState()->cmd.commandBusy);
}

struct Refusal {
    const char *name;
    void (*edit)(UNZIPCMDSTRUCT &);
    const char *detail;  // nullptr: the command must pass the entry checks
};

char g_password127[128];
char g_password128[129];

const Refusal kRefusals[] = {
    {"NoArchive", [](UNZIPCMDSTRUCT &r) { r.lpszZIPFile = nullptr; }, "ZIP filename not provided"},
    {"EmptyArchive", [](UNZIPCMDSTRUCT &r) { r.lpszZIPFile = const_cast<char *>(""); }, "ZIP filename not provided"},
    {"FreshenAndUpdate", [](UNZIPCMDSTRUCT &r) { r.freshenFlag = r.updateFlag = 1; },
     "Can't freshen and update at the same time"},
    {"FreshenNoDestination", [](UNZIPCMDSTRUCT &r) { r.freshenFlag = 1; },
     "Need destination path when updating or freshening"},
    {"UpdateOneCharacter", [](UNZIPCMDSTRUCT &r) { r.updateFlag = 1; r.lpszDestination = const_cast<char *>("C"); },
     "Destination path not complete"},
    {"FreshenQuotesOnly", [](UNZIPCMDSTRUCT &r) { r.freshenFlag = 1; r.lpszDestination = const_cast<char *>("\"C\""); },
     "Destination path not complete"},
    {"FreshenRelative",
     [](UNZIPCMDSTRUCT &r) { r.freshenFlag = 1; r.lpszDestination = const_cast<char *>("folder\\sub"); },
     "Destination path must include drive letter"},
    {"FreshenDriveOnly", [](UNZIPCMDSTRUCT &r) { r.freshenFlag = 1; r.lpszDestination = const_cast<char *>("C:"); },
     nullptr},
    {"FreshenNetwork",
     [](UNZIPCMDSTRUCT &r) { r.freshenFlag = 1; r.lpszDestination = const_cast<char *>("\\\\server\\share"); },
     nullptr},
    {"PasswordMissing", [](UNZIPCMDSTRUCT &r) { r.decryptFlag = 1; }, "Decryption key not provided, or too long"},
    {"Password128", [](UNZIPCMDSTRUCT &r) { r.decryptFlag = 1; r.lpszDecryptCode = g_password128; },
     "Decryption key not provided, or too long"},
    {"Password127", [](UNZIPCMDSTRUCT &r) { r.decryptFlag = 1; r.lpszDecryptCode = g_password127; }, nullptr},
    {"RawInputWithoutCallback", [](UNZIPCMDSTRUCT &r) { r.wUnzipSubOptions = UZ_OPT_RAW_INPUT_CALLBACK; },
     "Command syntax error"},
    {"UnknownFunction", [](UNZIPCMDSTRUCT &r) { r.function = 12; }, "Unknown function requested"},
    {"FunctionZero", [](UNZIPCMDSTRUCT &r) { r.function = 0; }, "Unknown function requested"},
    {"StreamWithoutArchiveName", [](UNZIPCMDSTRUCT &r) { r.function = 10; r.lpszZIPFile = nullptr; }, nullptr},
};

class RefusalTest : public CommandTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ReportsTheDetailAndGives47) {
    memset(g_password127, 'p', 127);
    memset(g_password128, 'p', 128);
    const Refusal &c = GetParam();
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "no-such-archive.zip");
    r.quietFlag = 0;
    HostRecorder host;
    host.Attach(r);
    c.edit(r);
    int32_t result = UnzipCommand(&r);
    auto reports = host.Kind(UZ_MSG_ERROR_REPORT);
    if (c.detail) {
        EXPECT_EQ(47, result);
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ("Zorvex UnZIP Error: Command syntax error (" + std::string(c.detail) + ")\n", reports[0].text);
        EXPECT_EQ(47, reports[0].first);
        EXPECT_EQ(0, reports[0].buttons);
    } else {
        // Past the entry checks: whatever the function says, not an entry refusal.
        for (auto &rep : reports) {
            EXPECT_EQ(std::string::npos, rep.text.find("not provided")) << rep.text;
            EXPECT_EQ(std::string::npos, rep.text.find("not complete")) << rep.text;
            EXPECT_EQ(std::string::npos, rep.text.find("drive letter")) << rep.text;
            EXPECT_EQ(std::string::npos, rep.text.find("too long")) << rep.text;
        }
    }
    EXPECT_EQ(0, qmr::CurrentState()->cmd.commandBusy);
    EXPECT_TRUE(boxes.boxes.empty()) << "the host answered, so no own window";
}

INSTANTIATE_TEST_SUITE_P(EntryChecks, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandTest, FreshenDestinationGetsATrailingBackslash) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "x.zip");
    r.freshenFlag = 1;
    r.lpszDestination = const_cast<char *>("\"C:\"");
    UnzipCommand(&r);
    EXPECT_STREQ("C:", qmr::CurrentState()->cmd.destination);
    EXPECT_STREQ("C:\\", qmr::CurrentState()->cmd.destinationPath);
}

TEST_F(CommandTest, QuietRefusalIsLoggedButNotShown) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, nullptr);
    HostRecorder host;
    host.Attach(r);
    EXPECT_EQ(47, UnzipCommand(&r));
    EXPECT_TRUE(host.Kind(UZ_MSG_ERROR_REPORT).empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CommandTest, RefusalWithoutHostFallsBackToOwnWindow) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, nullptr);
    r.quietFlag = 0;
    EXPECT_EQ(47, UnzipCommand(&r));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Zorvex UnZIP Error:", boxes.boxes[0].title);
    EXPECT_EQ("Zorvex UnZIP Error: Command syntax error (ZIP filename not provided)\n", boxes.boxes[0].text);
    EXPECT_EQ(0x52000, boxes.boxes[0].buttons);
}

TEST_F(CommandTest, CommandFromInsideACallbackGets45) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, nullptr);
    r.quietFlag = 0;
    HostRecorder host;
    host.Attach(r);
    host.during = [](HostRecorder &self, int32_t kind) {
        if (kind != UZ_MSG_TEXT_LOOKUP || self.nestedResult != -1) return;
        self.nestedResult = -2;  // the refusal's own lookups come back here
        UNZIPCMDSTRUCT inner = MakeRecord(170, 1, "inner.zip");
        self.nestedResult = UnzipCommand(&inner);
    };
    EXPECT_EQ(47, UnzipCommand(&r)) << "the running command is not disturbed";
    EXPECT_EQ(45, host.nestedResult);
    EXPECT_EQ(0, qmr::CurrentState()->cmd.commandBusy);
}

TEST_F(CommandTest, RecordVersionAndBufferSizesFollowTheRecord) {
    struct Case {
        int32_t size, function, version;
        uint32_t input, output;
    };
    const Case cases[] = {{100, 1, 100, 10240, 61440}, {110, 8, 200, 10240, 61440},
                          {142, 9, 300, 8192, 8192},   {170, 11, 500, 8192, 8192},
                          {170, 10, 500, 8192, 8192}};
    for (const Case &c : cases) {
        UNZIPCMDSTRUCT r = MakeRecord(c.size, c.function, nullptr);
        UnzipCommand(&r);
        EXPECT_EQ(c.version, qmr::CurrentState()->cmd.recordVersion) << c.size;
        EXPECT_EQ(c.input, qmr::CurrentState()->pipe.inputSize) << c.function;
        EXPECT_EQ(c.output, qmr::CurrentState()->pipe.outputSize) << c.function;
    }
}

TEST_F(CommandTest, OptionsAndModesAreTakenFreshEachCommand) {
    char block[16];
    UNZIPCMDSTRUCT r = MakeRecord(170, 9, "a.zip");
    r.wUnzipSubOptions = UZ_OPT_KEEP_PARTIAL | UZ_OPT_USER_LOG | UZ_OPT_NO_MESSAGE_PUMP;
    r.overWriteFlag = 1;
    r.lUnZipSubOptions2 = 2;
    r.lpMemBlock = block;
    r.lpszFilespec = const_cast<char *>("name.txt");
    r.lMemBlockSizeH = 1;
    r.lMemBlockSize = 2;
    UnzipCommand(&r);
    qmr::EngineState *st = qmr::CurrentState();
    EXPECT_EQ(1, st->cmd.options.keepPartial);
    EXPECT_EQ(1, st->cmd.options.userLog);
    EXPECT_EQ(1, st->cmd.options.noMessagePump);
    EXPECT_EQ(1, st->cmd.options.overwrite);
    EXPECT_EQ(1, st->cmd.options.longNames);
    EXPECT_EQ(0, st->cmd.options.deleteReadOnly);
    EXPECT_EQ(1, st->cmd.memoryOutput);
    EXPECT_EQ(0x100000002ull, st->cmd.memBlockSize);

    // A wildcard and no index: no memory mode.
    r.lpszFilespec = const_cast<char *>("*.txt");
    r.wUnzipSubOptions = 0;
    UnzipCommand(&r);
    EXPECT_EQ(0, st->cmd.memoryOutput);
    EXPECT_EQ(0, st->cmd.options.userLog);

    // Function 11 without a block delivers to the callback.
    r.function = 11;
    r.lpMemBlock = nullptr;
    r.index = 0;
    UnzipCommand(&r);
    EXPECT_EQ(1, st->cmd.callbackOutput);
    EXPECT_EQ(1, st->cmd.memoryOutput);
}

TEST_F(CommandTest, DataCallbackIsKeptWhenTheRecordHasNone) {
    UZ_CALLBACK_STRUCT cb = {0, reinterpret_cast<UZ_DATA_CALLBACK>(0x1234), 77};
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "a.zip");
    r.lpCallbackStruct = &cb;
    UnzipCommand(&r);
    r.lpCallbackStruct = nullptr;
    UnzipCommand(&r);
    EXPECT_EQ(reinterpret_cast<UZ_DATA_CALLBACK>(0x1234), qmr::CurrentState()->cmd.dataCallback);
    EXPECT_EQ(77, qmr::CurrentState()->cmd.dataCallbackData);
}

TEST_F(CommandTest, ProgressTitleComesFromTheRecord) {
    std::string longTitle(400, 't');
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "a.zip");
    r.lpszExtProgTitle = const_cast<char *>(longTitle.c_str());
    UnzipCommand(&r);
    EXPECT_EQ(std::string(299, 't'), qmr::CurrentState()->ui.progressTitle);
    char buffer[8];
    ASSERT_NE(nullptr, GetProgressTitle(buffer, 5));
    EXPECT_STREQ("tttt", buffer);
    r.lpszExtProgTitle = nullptr;
    UnzipCommand(&r);
    EXPECT_STREQ("Extract Progress", qmr::CurrentState()->ui.progressTitle);
}

TEST_F(CommandTest, ArchiveNameLosesItsQuotes) {
    UNZIPCMDSTRUCT r = MakeRecord(170, 1, "\"C:\\some where\\a.zip\"");
    UnzipCommand(&r);
    EXPECT_STREQ("C:\\some where\\a.zip", qmr::CurrentState()->cmd.archiveName);
    EXPECT_STREQ("C:\\some where\\a.zip", qmr::CurrentState()->arc.volumePath);
    EXPECT_STREQ("C:\\some where\\a.zip", qmr::CurrentState()->arc.partBaseName);
}

TEST_F(CommandTest, AttachProgressWindowOutsideAnExtractionChangesNothing) {
    ASSERT_EQ(1, AllocThreadState());
    EXPECT_EQ(0, AttachProgressWindow(reinterpret_cast<void *>(1), nullptr, 0, nullptr, 0));
    EXPECT_EQ(0, qmr::CurrentState()->ui.progressActive);
    EXPECT_EQ(1, SetProgressOption(5));
    EXPECT_EQ(5, GetProgressOption());
}

}  // namespace

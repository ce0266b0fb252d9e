// The pipeline around the decompressors: method dispatch, the result mapping,
// the CRC check and its exceptions, the input sources and the output sinks.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "datapath_support.h"
#include "engine.h"
#include "inflate.h"
#include "output.h"
#include "pipeline.h"

namespace {

using dptest::ItemSetup;
using dptest::Pipeline;
using dptest::RunResult;
using dptest::Sink;

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

ItemSetup Stored(const std::string &content, int64_t storedSize = -1) {
    ItemSetup item;
    item.method = 0;
    item.crc = qmrtest::Crc32(content);
    item.uncompressedSize = content.size();
    item.compressedSize = storedSize < 0 ? static_cast<int64_t>(content.size()) : storedSize;
    return item;
}

// A fixed-code deflate stream of literals only.
std::string FixedLiterals(const std::string &text) {
    dptest::BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (char c : text) dptest::FixedLiteral(w, static_cast<uint8_t>(c));
    dptest::FixedLiteral(w, 256);
    return w.Finish();
}

TEST(Methods, UnknownMethodsAreSkippedBeforeDecoding) {
    for (uint16_t method : {7, 10, 12, 19, 99}) {
        Pipeline p;
        p.InputBytes("anything at all");
        ItemSetup item = Stored("anything at all");
        item.method = method;
        p.Item(item);
        RunResult r = p.Run(Sink::File);
        EXPECT_EQ(42, r.result) << method;
        EXPECT_EQ("", r.output) << method;
    }
}

TEST(StoredItems, ContentCrcAndEmptyItem) {
    for (size_t size : {size_t(0), size_t(1), size_t(61440), size_t(61441), size_t(200000)}) {
        std::string content = Pattern(size);
        Pipeline p;
        p.InputBytes(content + "trailing archive bytes");
        p.Item(Stored(content));
        RunResult r = p.Run(Sink::File);
        EXPECT_EQ(0, r.result) << size;
        EXPECT_TRUE(content == r.output) << size;
    }
}

TEST(StoredItems, WrongCrcIsReportedAfterTheContentIsWritten) {
    std::string content = Pattern(1000);
    Pipeline p;
    p.InputBytes(content);
    ItemSetup item = Stored(content);
    item.crc ^= 1;
    p.Item(item);
    RunResult r = p.Run(Sink::File);
    EXPECT_EQ(39, r.result);
    EXPECT_EQ(1000u, r.output.size());
}

TEST(StoredItems, ArchiveEndingBeforeTheStoredSizeGivesBadCrc) {
    std::string content = Pattern(5000);
    Pipeline p;
    p.InputBytes(content.substr(0, 3000));
    p.Item(Stored(content));
    RunResult r = p.Run(Sink::File);
    EXPECT_EQ(39, r.result);
    EXPECT_EQ(3000u, r.output.size());
}

// Only the declared size is delivered; a whole flush beyond it is a structure
// error.
TEST(StoredItems, StoredSizeBeyondTheUncompressedSize) {
    std::string content = Pattern(70000);
    {
        Pipeline p;
        p.InputBytes(content + Pattern(30000));
        p.Item(Stored(content, 100000));
        RunResult r = p.Run(Sink::File);
        EXPECT_EQ(0, r.result) << "the extra bytes fall into the last, partial flush";
        EXPECT_TRUE(content == r.output);
    }
    {
        Pipeline p;
        p.InputBytes(content + Pattern(130000));
        p.Item(Stored(content, 200000));
        RunResult r = p.Run(Sink::File);
        EXPECT_EQ(3, r.result);
        EXPECT_TRUE(content == r.output);
        EXPECT_EQ(1, p.pipe().abortFlag);
    }
}

// The byte-at-a-time reader: the stored size bounds every fetch, and each
// fetch counts, also past the end.
TEST(InputLayer, ReadByteStopsAtTheStoredSize) {
    Pipeline p(4);
    p.InputBytes("abcdefgh");
    p.Item(Stored("abcdef"));
    qmr::ResetItemInput();
    std::string got;
    uint16_t v = 0;
    while (qmr::ReadByte(&v) == 8) got.push_back(static_cast<char>(v));
    EXPECT_EQ("abcdef", got);
    EXPECT_EQ(0, qmr::ReadByte(&v));
    EXPECT_EQ(-2, p.pipe().compressedLeft);
    EXPECT_EQ(0, p.pipe().inputExhausted) << "the stored size ended the data, not the file";
}

TEST(InputLayer, FillBitsAddsWholeBytesUpTo25Bits) {
    Pipeline p;
    p.InputBytes("\x01\x02\x03\x04\x05\x06");
    p.Item(Stored("\x01\x02\x03\x04\x05"));
    qmr::ResetItemInput();
    qmr::PipelineState &s = p.pipe();
    s.bitBuffer = 0;
    s.bitCount = 0;
    EXPECT_EQ(0, qmr::FillBits());
    EXPECT_EQ(32, s.bitCount);
    EXPECT_EQ(0x04030201u, s.bitBuffer);
    EXPECT_EQ(0, s.inputExhausted);
    EXPECT_EQ(0, qmr::FillBits());
    EXPECT_EQ(1, s.inputExhausted) << "nothing added";
    s.bitBuffer >>= 24;
    s.bitCount = 8;
    EXPECT_EQ(0, qmr::FillBits());
    EXPECT_EQ(16, s.bitCount) << "only one byte of the item was left";
    EXPECT_EQ(0, s.inputExhausted);
    EXPECT_EQ(0, qmr::FillBits());
    EXPECT_EQ(1, s.inputExhausted);
}

TEST(Passwords, ItemShorterThanTheEncryptionHeader) {
    Pipeline p;
    p.InputBytes("short");
    ItemSetup item = Stored("");
    item.compressedSize = 5;
    item.encrypted = true;
    item.password = "secret";
    p.Item(item);
    EXPECT_EQ(44, p.Run(Sink::File).result);
}

// ---- output sinks ------------------------------------------------------------------

TEST(FileSink, TextModeWritesCarriageReturnsAndCountsThem) {
    std::string content = "line one\nline two\n";
    Pipeline p;
    p.InputBytes(content);
    p.Item(Stored(content));
    p.st->cmd.work.crlfFlag = 1;
    p.pipe().crCount = 5;  // from earlier items of the command
    RunResult r = p.Run(Sink::File);
    EXPECT_EQ(0, r.result) << "the CRC covers the bytes before conversion";
    EXPECT_EQ("line one\r\nline two\r\n", r.output);
    EXPECT_EQ(7, p.pipe().crCount);
}

// Whatever the method, a refused write is "Disk full"; method 9 passes the
// flush result up at once, method 8 finishes the block first.
TEST(FileSink, WriteThatTakesNothingIsDiskFull) {
    std::string content = Pattern(100000);
    for (uint16_t method : {0, 8, 9}) {
        SCOPED_TRACE(method);
        std::string stream = method == 0 ? content : FixedLiterals(content);
        Pipeline p;
        p.InputBytes(stream);
        ItemSetup item = Stored(content, static_cast<int64_t>(stream.size()));
        item.method = method;
        p.Item(item);
        p.scratch.Write("readonly", "");
        p.st->cmd.work.testFlag = 0;
        qmr::ResetItemInput();
        p.pipe().outputHandle = qmr::OsOpenFile(p.scratch.Path("readonly").c_str(), qmr::OsOpen::ReadShared);
        ASSERT_NE(qmr::kInvalidFile, p.pipe().outputHandle);
        EXPECT_EQ(50, qmr::ExtractItemData());
        EXPECT_EQ(qmr::kOutputRefused, p.pipe().outputStatus);
        EXPECT_NE(qmr::kInvalidFile, p.pipe().outputHandle) << "a failed output is not finished";
        // Every later flush of the item drops its bytes.
        p.pipe().outputCount = 10;
        EXPECT_EQ(50, qmr::FlushOutput());
        EXPECT_EQ(0u, p.pipe().outputCount);
    }
}

// ---- flushes as the progress callbacks see them ---------------------------------------

struct ProgressLog {
    qmr::EngineState *st;
    std::vector<int64_t> fileSizes;
    std::vector<int32_t> percents;
    int32_t answer = 0;
};
ProgressLog *g_progress = nullptr;

int32_t UZ_STDCALL RecordProgress(const char *, int32_t percent, int32_t) {
    int64_t size = -1;
    qmr::OsFileSize(g_progress->st->pipe.outputHandle, &size);
    g_progress->fileSizes.push_back(size);
    g_progress->percents.push_back(percent);
    return g_progress->answer;
}

TEST(Progress, ReportedAfterEveryFlushOfTheWindowAndAtTheEnd) {
    const std::string path = qmrtest::SharedFixture("archives/m8-deflate-7z-mx9.zip");
    dptest::ZipEntry zeros;
    for (const auto &e : dptest::ListZip(qmrtest::ReadNativeFile(path)))
        if (e.name == "zeros1m.bin") zeros = e;
    ASSERT_EQ(1048576u, zeros.uncompressedSize);

    for (uint32_t outputSize : {qmr::kOutputSizeDefault, qmr::kOutputSizeMemory}) {
        Pipeline p(qmr::kInputSizeDefault, outputSize);
        ProgressLog log{p.st};
        g_progress = &log;
        p.st->cmd.minorStatus = RecordProgress;
        p.Input(path, zeros.dataOffset);
        ItemSetup item;
        item.method = 8;
        item.crc = zeros.crc;
        item.uncompressedSize = zeros.uncompressedSize;
        item.compressedSize = zeros.compressedSize;
        p.Item(item);
        RunResult r = p.Run(Sink::File);
        EXPECT_EQ(0, r.result);
        ASSERT_GE(log.fileSizes.size(), 2u);
        EXPECT_EQ(0, log.fileSizes[0]) << "the item is announced first";
        EXPECT_EQ(0, log.percents[0]);
        size_t flushes = (1048576 + outputSize - 1) / outputSize;
        ASSERT_EQ(flushes + 1, log.fileSizes.size()) << outputSize;
        for (size_t i = 1; i < flushes; ++i) EXPECT_EQ(int64_t(i) * outputSize, log.fileSizes[i]) << i;
        EXPECT_EQ(1048576, log.fileSizes.back());
        EXPECT_EQ(int32_t(uint64_t(outputSize) * 100 / 1048576 + 1), log.percents[1]);
        EXPECT_EQ(100, log.percents.back());
        g_progress = nullptr;
    }
}

TEST(Progress, EmptyFlushReportsNothing) {
    Pipeline p;
    ProgressLog log{p.st};
    g_progress = &log;
    p.st->cmd.minorStatus = RecordProgress;
    p.st->cmd.work.testFlag = 1;
    p.pipe().outputCount = 0;
    EXPECT_EQ(0, qmr::FlushOutput());
    EXPECT_TRUE(log.fileSizes.empty());
    g_progress = nullptr;
}

TEST(Progress, CancelFromTheProgressCallbackStopsTheItem) {
    std::string content = Pattern(300000);
    Pipeline p;
    ProgressLog log{p.st};
    log.answer = 1;
    g_progress = &log;
    p.st->cmd.minorStatus = RecordProgress;
    p.st->cmd.options.progressCancels = 1;
    for (uint16_t method : {0, 8}) {
        std::string stream = content;
        if (method == 8) {
            // stored deflate blocks: the deflate path with many window flushes
            dptest::BitWriter w;
            for (size_t at = 0; at < content.size(); at += 60000) {
                std::string part = content.substr(at, 60000);
                w.Bits(at + 60000 >= content.size() ? 1 : 0, 1);
                w.Bits(0, 2);
                w.AlignToByte();
                w.Bits(static_cast<uint32_t>(part.size()), 16);
                w.Bits(~static_cast<uint32_t>(part.size()) & 0xFFFF, 16);
                w.Bytes(part);
            }
            stream = w.Finish();
        }
        log.fileSizes.clear();
        p.InputBytes(stream);
        ItemSetup item = Stored(content, static_cast<int64_t>(stream.size()));
        item.method = method;
        p.Item(item);
        RunResult r = p.Run(Sink::File);
        EXPECT_EQ(48, r.result) << method;
        EXPECT_EQ(61440u, r.output.size()) << method << ": nothing is written after the cancelling flush";
    }
    g_progress = nullptr;
}

// ---- memory and callback sinks ---------------------------------------------------------

TEST(MemorySink, StartingOffsetAndBlockSize) {
    std::string content = Pattern(100);
    uint8_t block[8];
    memset(block, '#', sizeof block);
    Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
    p.InputBytes(content);
    p.Item(Stored(content));
    p.st->cmd.memoryOutput = 1;
    p.st->cmd.memBlock = block;
    p.st->cmd.memBlockSize = 3;
    p.st->cmd.startingOffset = 5;
    RunResult r = p.Run(Sink::Test);
    EXPECT_EQ(0, r.result) << "a completely filled block is success, without a CRC check";
    EXPECT_EQ(content.substr(5, 3), std::string(reinterpret_cast<char *>(block), 3));
    EXPECT_EQ('#', block[3]);
    EXPECT_EQ(qmr::kOutputRefused, p.pipe().outputStatus);
}

TEST(MemorySink, StartingOffsetAtTheEndOfTheItem) {
    std::string content = Pattern(100);
    uint8_t block[200];
    Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
    p.InputBytes(content);
    p.Item(Stored(content));
    p.st->cmd.memoryOutput = 1;
    p.st->cmd.memBlock = block;
    p.st->cmd.memBlockSize = sizeof block;
    p.st->cmd.startingOffset = 100;
    EXPECT_EQ(2, p.Run(Sink::Test).result);
}

TEST(MemorySink, WholeItemWithCrcCheck) {
    std::string content = Pattern(20000);
    std::string block(30000, '\0');
    Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
    p.InputBytes(FixedLiterals(content));
    ItemSetup item = Stored(content, static_cast<int64_t>(FixedLiterals(content).size()));
    item.method = 8;
    p.Item(item);
    p.st->cmd.memoryOutput = 1;
    p.st->cmd.memBlock = &block[0];
    p.st->cmd.memBlockSize = block.size();
    EXPECT_EQ(0, p.Run(Sink::Test).result);
    EXPECT_TRUE(content == block.substr(0, content.size()));
    EXPECT_EQ(20000, p.pipe().bytesStored);
}

struct CallbackLog {
    std::string input;          // what operation 0 hands out
    size_t inputAt = 0;
    size_t chunk = 1000;
    bool lastWithData = false;  // status 0 together with the last bytes
    std::string output;         // what operation 1 received
    std::vector<int32_t> presets;
    std::vector<int32_t> operations;
    int32_t rawAnswer = UZ_DATA_CONTINUE;
};
CallbackLog *g_data = nullptr;

void UZ_STDCALL DataCallback(int32_t op, uint8_t *buffer, int32_t *length, uint32_t, uint32_t, uint32_t, uint32_t,
                             int32_t, int32_t *status) {
    CallbackLog &log = *g_data;
    log.operations.push_back(op);
    if (op == 0) {
        size_t n = log.input.size() - log.inputAt;
        if (n > log.chunk) n = log.chunk;
        if (n > static_cast<size_t>(*length)) n = static_cast<size_t>(*length);
        memcpy(buffer, log.input.data() + log.inputAt, n);
        log.inputAt += n;
        *length = static_cast<int32_t>(n);
        if (log.inputAt == log.input.size() && (n == 0 || log.lastWithData)) *status = UZ_DATA_LAST;
    } else if (op == 1) {
        log.presets.push_back(*status);
        log.output.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(*length));
    } else {
        *status = log.rawAnswer;
    }
}

// Function code 10: the archive bytes come from the callback and the content
// goes back to it; no CRC check, and a method result 1 counts as success.
TEST(CallbackInput, StreamedItemComesBackThroughTheCallback) {
    std::string content = Pattern(50000);
    std::string stream = FixedLiterals(content);
    for (bool lastWithData : {false, true}) {
        SCOPED_TRACE(lastWithData);
        CallbackLog log;
        log.input = stream;
        log.lastWithData = lastWithData;
        g_data = &log;
        Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
        p.st->cmd.callbackInput = 1;
        p.st->cmd.dataCallback = DataCallback;
        ItemSetup item;
        item.method = 8;
        item.crc = 0x12345678;  // not checked
        item.uncompressedSize = 0x7FFFFFFF;
        item.compressedSize = 0x7FFFFFFF;
        p.Item(item);
        EXPECT_EQ(0, p.Run(Sink::Test).result);
        EXPECT_TRUE(content == log.output) << log.output.size() << " of " << content.size() << " bytes";
        EXPECT_EQ(static_cast<int64_t>(stream.size()), p.pipe().inputPosition);
        g_data = nullptr;
    }
}

TEST(CallbackInput, TruncatedStreamIsNotAnError) {
    std::string content = Pattern(5000);
    std::string stream = FixedLiterals(content);
    CallbackLog log;
    log.input = stream.substr(0, stream.size() / 2);
    g_data = &log;
    Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
    p.st->cmd.callbackInput = 1;
    p.st->cmd.dataCallback = DataCallback;
    ItemSetup item;
    item.method = 8;
    item.uncompressedSize = 0x7FFFFFFF;
    item.compressedSize = 0x7FFFFFFF;
    p.Item(item);
    EXPECT_EQ(0, p.Run(Sink::Test).result);
    EXPECT_LT(log.output.size(), content.size());
    EXPECT_EQ(log.output, content.substr(0, log.output.size()));
    g_data = nullptr;
}

// A data callback that cancels or fails while the archive is read.
TEST(CallbackInput, CancelAndErrorWhileReading) {
    struct Case {
        int32_t status;
        int32_t result;
    } cases[] = {{UZ_DATA_CANCEL, 48}, {UZ_DATA_ERROR, 0}};
    for (const Case &c : cases) {
        static int32_t s_status;
        s_status = c.status;
        struct Local {
            static void UZ_STDCALL Callback(int32_t op, uint8_t *, int32_t *length, uint32_t, uint32_t, uint32_t,
                                            uint32_t, int32_t, int32_t *status) {
                if (op == 0) {
                    *length = 0;
                    *status = s_status;
                }
            }
        };
        Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
        p.st->cmd.callbackInput = 1;
        p.st->cmd.dataCallback = Local::Callback;
        ItemSetup item;
        item.method = 8;
        item.uncompressedSize = 0x7FFFFFFF;
        item.compressedSize = 0x7FFFFFFF;
        p.Item(item);
        EXPECT_EQ(c.result, p.Run(Sink::Test).result) << c.status;
    }
}

// Option 0x1000: every refill is shown raw, still encrypted; an answer other
// than "continue" ends the item's input and cancels.
TEST(RawInputInspection, SeesRawBytesAndMayCancel) {
    std::string content = Pattern(30000);
    for (int32_t answer : {UZ_DATA_CONTINUE, UZ_DATA_CANCEL}) {
        CallbackLog log;
        log.rawAnswer = answer;
        g_data = &log;
        Pipeline p;
        p.st->cmd.dataCallback = DataCallback;
        p.st->cmd.options.rawInputCallback = 1;
        p.InputBytes(content);
        p.Item(Stored(content));
        RunResult r = p.Run(Sink::File);
        size_t raws = 0;
        for (int32_t op : log.operations) raws += op == 2;
        if (answer == UZ_DATA_CONTINUE) {
            EXPECT_EQ(0, r.result);
            EXPECT_EQ(3u, raws);
        } else {
            EXPECT_EQ(48, r.result);
            EXPECT_EQ(1u, raws);
            uint16_t v;
            EXPECT_EQ(0, qmr::ReadByte(&v)) << "the item's input stays ended";
        }
        g_data = nullptr;
    }
}

// Function code 11 without a block: the content goes to the callback, the last
// block before the limit offered with the status preset to 0.
TEST(CallbackSink, BlocksWithinAndAtTheLimit) {
    std::string content = Pattern(20000);
    for (uint64_t blockSize : {uint64_t(1) << 40, uint64_t(10000)}) {
        CallbackLog log;
        g_data = &log;
        Pipeline p(qmr::kInputSizeMemory, qmr::kOutputSizeMemory);
        p.st->cmd.memoryOutput = 1;
        p.st->cmd.callbackOutput = 1;
        p.st->cmd.dataCallback = DataCallback;
        p.st->cmd.memBlockSize = blockSize;
        p.InputBytes(content);
        p.Item(Stored(content));
        EXPECT_EQ(0, p.Run(Sink::Test).result) << blockSize;
        if (blockSize > content.size()) {
            EXPECT_TRUE(content == log.output);
            for (int32_t preset : log.presets) EXPECT_EQ(UZ_DATA_CONTINUE, preset);
        } else {
            EXPECT_TRUE(content.substr(0, 10000) == log.output);
            EXPECT_EQ(UZ_DATA_LAST, log.presets.back());
        }
        g_data = nullptr;
    }
}

}  // namespace

// One item into the host's memory block (function 9), to the data callback
// (function 11), and an archive streamed in through the data callback
// (function 10).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

struct FixtureEntry {
    std::string archive, name, sha256, password;
    int method;
    size_t size;
};

std::vector<FixtureEntry> LoadExpected() {
    std::vector<FixtureEntry> out;
    for (const std::vector<std::string> &f : ExpectedRows()) {
        out.push_back({f[0], f[1], f[5], f[6], atoi(f[2].c_str()), static_cast<size_t>(atoll(f[4].c_str()))});
    }
    return out;
}

bool Supported(int method) { return method == 0 || (method >= 1 && method <= 6) || method == 8 || method == 9; }

bool SingleVolume(const std::string &archive) {
    return archive.rfind("split-", 0) != 0 && archive.rfind("volumes-", 0) != 0 &&
           archive != "comment-with-fake-eocd.zip";
}

// Supported, non-folder fixture items grouped by archive, in directory order
// (the index is the position in the archive's list).
struct IndexedEntry {
    FixtureEntry e;
    int32_t index;
};
std::map<std::string, std::vector<IndexedEntry>> FixtureItems() {
    std::map<std::string, std::vector<FixtureEntry>> byArchive;
    for (const FixtureEntry &e : LoadExpected()) {
        if (SingleVolume(e.archive)) byArchive[e.archive].push_back(e);
    }
    std::map<std::string, std::vector<IndexedEntry>> out;
    for (auto &[archive, entries] : byArchive) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const FixtureEntry &e = entries[i];
            if (!Supported(e.method) || (!e.name.empty() && e.name.back() == '/')) continue;
            out[archive].push_back({e, static_cast<int32_t>(i)});
        }
    }
    return out;
}

uint32_t Get16(const std::string &s, size_t at) { return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8; }
uint32_t Get32(const std::string &s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }
uint64_t Get64(const std::string &s, size_t at) { return Get32(s, at) | uint64_t(Get32(s, at + 4)) << 32; }

// What function 10 expects of a stream: an item's central directory record
// (with its name, extra field and comment), then the item's stored data.
struct ItemStream {
    std::string bytes;
    size_t record;  // bytes of the directory record in front of the data
};
std::vector<ItemStream> ItemStreams(const std::string &zip) {
    size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    uint64_t cdSize = Get32(zip, end + 12), cdOffset = Get32(zip, end + 16);
    if (cdOffset == 0xFFFFFFFFu && end >= 20 && Get32(zip, end - 20) == 0x07064B50) {
        uint64_t z64 = Get64(zip, end - 12);
        cdSize = Get64(zip, z64 + 40);
        cdOffset = Get64(zip, z64 + 48);
        end = z64;
    }
    // Bytes in front of the archive (a self-extractor) move every offset.
    uint64_t shift = end - cdSize - cdOffset;
    std::vector<ItemStream> out;
    for (size_t at = cdOffset + shift; at + 46 <= zip.size() && Get32(zip, at) == 0x02014B50;) {
        size_t nameLength = Get16(zip, at + 28), extraLength = Get16(zip, at + 30), commentLength = Get16(zip, at + 32);
        uint64_t compressed = Get32(zip, at + 20), local = Get32(zip, at + 42);
        uint32_t uncompressed = Get32(zip, at + 24);
        for (size_t x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength;) {
            uint32_t tag = Get16(zip, x), size = Get16(zip, x + 2);
            if (tag == 1) {
                size_t v = x + 4;
                if (uncompressed == 0xFFFFFFFFu) v += 8;
                if (compressed == 0xFFFFFFFFu) compressed = Get64(zip, v), v += 8;
                if (local == 0xFFFFFFFFu) local = Get64(zip, v);
            }
            x += 4 + size;
        }
        size_t record = 46 + nameLength + extraLength + commentLength;
        size_t data = local + shift + 30 + Get16(zip, local + shift + 26) + Get16(zip, local + shift + 28);
        out.push_back({zip.substr(at, record) + zip.substr(data, compressed), record});
        at += record;
    }
    return out;
}

// ---- the host side of the data callback ------------------------------------

struct CallbackHost {
    std::string input;          // what operation 0 hands out
    size_t inputAt = 0;
    size_t piece = 4096;        // at most this many bytes per read
    int32_t endStatus = UZ_DATA_LAST;  // answered when the input has ended
    bool endWithLastByte = false;       // ... or already with its last byte
    std::string output;         // what operation 1 took
    std::vector<uint32_t> takes = {4096};  // bytes taken per call, in turn
    size_t takeTurn = 0;
    int32_t outputAnswer = -1;  // status answered to operation 1 (-1: keep it)
    std::vector<int32_t> presets;       // status words as operation 1 found them
    std::vector<int64_t> positions;     // output positions of operation 1
    std::string raw;            // what operation 2 showed
    int32_t rawAnswer = UZ_DATA_CONTINUE;
    int calls = 0;
};
CallbackHost *g_host = nullptr;

void UZ_STDCALL HostCallback(int32_t operation, uint8_t *buffer, int32_t *length, uint32_t inLow, uint32_t inHigh,
                             uint32_t outLow, uint32_t outHigh, int32_t, int32_t *status) {
    CallbackHost &h = *g_host;
    ++h.calls;
    if (operation == 0) {
        size_t n = std::min({static_cast<size_t>(*length), h.piece, h.input.size() - h.inputAt});
        memcpy(buffer, h.input.data() + h.inputAt, n);
        h.inputAt += n;
        *length = static_cast<int32_t>(n);
        if (n == 0 || (h.endWithLastByte && h.inputAt == h.input.size())) *status = h.endStatus;
    } else if (operation == 1) {
        h.presets.push_back(*status);
        h.positions.push_back(int64_t(outLow) | int64_t(outHigh) << 32);
        uint32_t take = h.takes[h.takeTurn++ % h.takes.size()];
        if (static_cast<uint32_t>(*length) > take) *length = static_cast<int32_t>(take);
        h.output.append(reinterpret_cast<char *>(buffer), *length);
        if (h.outputAnswer >= 0) *status = h.outputAnswer;
    } else {
        h.raw.append(reinterpret_cast<char *>(buffer), *length);
        *status = h.rawAnswer;
    }
    (void)inLow;
    (void)inHigh;
}

class MemoryOutputTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    CallbackHost host;
    UZ_CALLBACK_STRUCT callback{0, HostCallback, 0};
    void SetUp() override { g_host = &host; }
    void TearDown() override { g_host = nullptr; }

    // Function 9 (or 11 with a block) of the item at `index` into a block.
    static int32_t ToBlock(const std::string &archive, int32_t index, std::string &block, uint64_t offset = 0,
                           const std::string &password = "", int32_t crlf = 0, int32_t function = 9) {
        UNZIPCMDSTRUCT r = MakeRecord(170, function, archive.c_str());
        r.index = index;
        r.lpMemBlock = &block[0];
        r.lMemBlockSize = static_cast<uint32_t>(block.size());
        r.lMemBlockSizeH = static_cast<uint32_t>(uint64_t(block.size()) >> 32);
        r.lStartingOffset = static_cast<uint32_t>(offset);
        r.lStartingOffsetH = static_cast<uint32_t>(offset >> 32);
        r.crlfFlag = crlf;
        if (!password.empty()) {
            r.decryptFlag = 1;
            r.lpszDecryptCode = const_cast<char *>(password.c_str());
        }
        return UnzipCommand(&r);
    }

    // Function 11 without a block: the item to the data callback.
    int32_t ToCallback(const std::string &archive, int32_t index, uint64_t blockSize, uint64_t offset = 0,
                       const std::string &password = "", bool withCallback = true, const char *filespec = nullptr) {
        UNZIPCMDSTRUCT r = MakeRecord(170, 11, archive.c_str());
        r.index = index;
        r.lpszFilespec = const_cast<char *>(filespec);
        r.lpCallbackStruct = withCallback ? &callback : nullptr;
        r.lMemBlockSize = static_cast<uint32_t>(blockSize);
        r.lMemBlockSizeH = static_cast<uint32_t>(blockSize >> 32);
        r.lStartingOffset = static_cast<uint32_t>(offset);
        r.lStartingOffsetH = static_cast<uint32_t>(offset >> 32);
        if (!password.empty()) {
            r.decryptFlag = 1;
            r.lpszDecryptCode = const_cast<char *>(password.c_str());
        }
        return UnzipCommand(&r);
    }

    // Function 10 over host.input.
    int32_t Streamed(const std::string &password = "", uint16_t options = 0) {
        UNZIPCMDSTRUCT r = MakeRecord(170, 10, nullptr);
        r.lpCallbackStruct = &callback;
        r.wUnzipSubOptions = options;
        if (!password.empty()) {
            r.decryptFlag = 1;
            r.lpszDecryptCode = const_cast<char *>(password.c_str());
        }
        return UnzipCommand(&r);
    }
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

// A 100-byte stored item, and one whose stored CRC is wrong.
std::string HundredBytes() {
    static const std::string zip = BuildZip({{"hundred.bin", Pattern(100)}, {"badcrc.bin", Pattern(100), 0, 0x6000,
                                                                              0x5A21, 0x20, 20, true},
                                             {"lines.txt", "a\nb\n"}});
    return zip;
}

// ---- every fixture item ----------------------------------------------------

TEST_F(MemoryOutputTest, EveryFixtureItemIntoAWholeBlock) {
    int checked = 0;
    for (auto &[archive, items] : FixtureItems()) {
        std::string path = SharedFixture("archives/" + archive);
        for (const IndexedEntry &item : items) {
            std::string block(item.e.size, '\0');
            ASSERT_EQ(0, ToBlock(path, item.index, block, 0, item.e.password)) << archive << " " << item.e.name;
            EXPECT_EQ(item.e.sha256, Sha256Hex(block)) << archive << " " << item.e.name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST_F(MemoryOutputTest, EveryFixtureItemToACallbackTakingOddPieces) {
    int checked = 0;
    for (auto &[archive, items] : FixtureItems()) {
        std::string path = SharedFixture("archives/" + archive);
        for (const IndexedEntry &item : items) {
            host = CallbackHost();
            host.takes = {1, 999, 7, 8191, 3};
            ASSERT_EQ(0, ToCallback(path, item.index, uint64_t(1) << 40, 0, item.e.password))
                << archive << " " << item.e.name;
            EXPECT_EQ(item.e.sha256, Sha256Hex(host.output)) << archive << " " << item.e.name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST_F(MemoryOutputTest, EveryFixtureItemStreamedInPieces) {
    int checked = 0;
    for (auto &[archive, items] : FixtureItems()) {
        std::vector<ItemStream> streams = ItemStreams(ReadNativeFile(SharedFixture("archives/" + archive)));
        for (const IndexedEntry &item : items) {
            ASSERT_LT(static_cast<size_t>(item.index), streams.size()) << archive;
            for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
                const ItemStream &stream = streams[item.index];
                if (piece == 1 && stream.bytes.size() > 200000) continue;
                host = CallbackHost();
                host.input = stream.bytes;
                host.piece = piece;
                // The end may come with the last data byte, never with the
                // directory record's.
                host.endWithLastByte = piece == 7 && stream.bytes.size() > stream.record;
                host.takes = {5000, 13};
                ASSERT_EQ(0, Streamed(item.e.password)) << archive << " " << item.e.name << " piece " << piece;
                EXPECT_EQ(item.e.sha256, Sha256Hex(host.output))
                    << archive << " " << item.e.name << " piece " << piece;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

}  // namespace

namespace {

std::string HundredArchive(ScratchDir &dir) {
    dir.Write("hundred.zip", HundredBytes());
    return dir.Path("hundred.zip");
}

// Function 9 on a small archive: 0 the 100-byte item, 1 the same with a
// wrong CRC, 2 "a\nb\n".
struct BlockCase {
    const char *what;
    int32_t index;
    uint64_t blockSize, offset;
    int32_t crlf;
    std::string stored;  // the block's first bytes afterwards
    int32_t result;
};

TEST_F(MemoryOutputTest, BlockEdgeCases) {
    const std::string item = Pattern(100);
    const BlockCase cases[] = {
        {"whole item in a larger block", 0, 200, 0, 0, item, 0},
        {"whole item in a block of its size", 0, 100, 0, 0, item, 0},
        {"bytes 5 to 7 from offset 5 into 3 bytes", 0, 3, 5, 0, item.substr(5, 3), 0},
        {"offset equal to the size", 0, 200, 100, 0, "", 2},
        {"offset past the size", 0, 200, 150, 0, "", 2},
        {"last byte from offset 99", 0, 10, 99, 0, item.substr(99), 0},
        {"offset beyond 4 GiB from its high half", 0, 200, uint64_t(1) << 32, 0, "", 2},
        {"block size from its high half", 0, uint64_t(1) << 32, 0, 0, item, 0},
        {"prefix into a full block", 0, 50, 0, 0, item.substr(0, 50), 0},
        {"wrong CRC, whole item kept", 1, 200, 0, 0, item, 39},
        {"wrong CRC, only a prefix kept", 1, 99, 0, 0, item.substr(0, 99), 0},
        {"wrong CRC, from an offset", 1, 200, 1, 0, item.substr(1), 0},
        {"line ends converted, room to spare", 2, 10, 0, 1, "a\r\nb\r\n", 0},
        {"line ends converted into a block of the item's size", 2, 4, 0, 1, "a\r\nb", 0},
        {"line ends converted from an offset", 2, 10, 1, 1, "\r\nb\r\n", 0},
        // A negative offset skips nothing and lifts the limit above the block;
        // the block still ends the output, a carriage return ending it is the
        // last byte stored.
        {"line ends converted from a negative offset into a block ending on CR", 2, 5, uint64_t(-2), 1, "a\r\nb\r", 0},
    };
    ScratchDir dir("memory-block");
    std::string archive = HundredArchive(dir);
    for (const BlockCase &c : cases) {
        // A 4 GiB block is never written past the item; 300 bytes hold it.
        std::string block(300, '\xEE');
        UNZIPCMDSTRUCT r = MakeRecord(170, 9, archive.c_str());
        r.index = c.index;
        r.lpMemBlock = &block[0];
        r.lMemBlockSize = static_cast<uint32_t>(c.blockSize);
        r.lMemBlockSizeH = static_cast<uint32_t>(c.blockSize >> 32);
        r.lStartingOffset = static_cast<uint32_t>(c.offset);
        r.lStartingOffsetH = static_cast<uint32_t>(c.offset >> 32);
        r.crlfFlag = c.crlf;
        EXPECT_EQ(c.result, UnzipCommand(&r)) << c.what;
        EXPECT_EQ(c.stored, block.substr(0, c.stored.size())) << c.what;
        EXPECT_EQ('\xEE', block[c.stored.size()]) << c.what << ": nothing past what was kept";
    }
}

// Function 11 to the data callback: what it is offered, with which status.
struct CallbackCase {
    const char *what;
    uint64_t blockSize, offset;
    int32_t answer;                 // status the callback answers (-1 keeps it)
    std::vector<uint32_t> takes;
    std::string output;
    std::vector<int32_t> presets;
    int32_t result;
};

TEST_F(MemoryOutputTest, CallbackEdgeCases) {
    const std::string item = Pattern(100);
    const CallbackCase cases[] = {
        {"within the limit: status preset 3", 1000, 0, -1, {1000}, item, {3}, 0},
        {"cut at the limit: status preset 0", 3, 5, -1, {1000}, item.substr(5, 3), {0}, 0},
        {"pieces taken: the rest offered again", 1000, 0, -1, {30, 50, 1000}, item, {3, 3, 3}, 0},
        {"status 0 drops what was not taken", 1000, 0, UZ_DATA_LAST, {40}, item.substr(0, 40), {3}, 0},
        {"status 1 is an error", 1000, 0, UZ_DATA_ERROR, {1000}, item, {3}, 2},
        {"status 2 cancels", 1000, 0, UZ_DATA_CANCEL, {10}, item.substr(0, 10), {3}, 48},
        {"an unknown status cancels", 1000, 0, 9, {10}, item.substr(0, 10), {3}, 48},
        {"offset equal to the size", 1000, 100, -1, {1000}, "", {}, 2},
    };
    ScratchDir dir("memory-callback");
    std::string archive = HundredArchive(dir);
    for (const CallbackCase &c : cases) {
        host = CallbackHost();
        host.takes = c.takes;
        host.outputAnswer = c.answer;
        EXPECT_EQ(c.result, ToCallback(archive, 0, c.blockSize, c.offset)) << c.what;
        EXPECT_EQ(c.output, host.output) << c.what;
        EXPECT_EQ(c.presets, host.presets) << c.what;
    }
}

TEST_F(MemoryOutputTest, CallbackOutputPositionsAdvanceByWhatWasTaken) {
    ScratchDir dir("memory-positions");
    std::string archive = HundredArchive(dir);
    host.takes = {30, 50, 1000};
    ASSERT_EQ(0, ToCallback(archive, 0, 1000));
    EXPECT_EQ((std::vector<int64_t>{0, 30, 80}), host.positions);
}

// The modes a record asks for, and who refuses what.
TEST_F(MemoryOutputTest, RecordsWithoutAUsableTargetAreRefused) {
    ScratchDir dir("memory-refused");
    std::string archive = HundredArchive(dir);
    std::string block(200, '\0');
    struct Case {
        const char *what;
        int32_t function, index;
        const char *filespec;
        bool withBlock, withCallback;
        int32_t result;
    } cases[] = {
        {"9 without a block", 9, 0, nullptr, false, true, 47},
        {"9 with a wildcard and no index", 9, -1, "*.bin", true, true, 47},
        {"9 by a plain name", 9, -1, "hundred.bin", true, false, 0},
        {"11 by a plain name to the callback", 11, -1, "hundred.bin", false, true, 0},
        {"10 with a block for one item", 10, 0, nullptr, true, true, 47},
        {"10 without a data callback", 10, -1, nullptr, false, false, 47},
    };
    for (const Case &c : cases) {
        host = CallbackHost();
        host.input = "not a directory record, and more than 46 bytes long ....";
        UNZIPCMDSTRUCT r = MakeRecord(170, c.function, archive.c_str());
        r.index = c.index;
        r.lpszFilespec = const_cast<char *>(c.filespec);
        r.lpMemBlock = c.withBlock ? &block[0] : nullptr;
        r.lMemBlockSize = 200;
        r.lpCallbackStruct = c.withCallback ? &callback : nullptr;
        HostRecorder recorder;
        recorder.Attach(r);
        r.quietFlag = 0;
        EXPECT_EQ(c.result, UnzipCommand(&r)) << c.what;
        if (c.result == 47) {
            ASSERT_FALSE(recorder.calls.empty()) << c.what;
            EXPECT_NE(std::string::npos, recorder.calls.back().text.find("Inconsistent UNZIP_FILETOMEM parameters."))
                << c.what << ": " << recorder.calls.back().text;
        }
    }
}

// The data callback of one command serves the next when the record has none;
// a thread that never had one is refused, never called through null.
TEST_F(MemoryOutputTest, DataCallbackStaysForTheNextCommand) {
    ScratchDir dir("memory-lifetime");
    std::string archive = HundredArchive(dir);
    FreeThreadState();
    EXPECT_EQ(47, ToCallback(archive, 0, 1000, 0, "", false)) << "no data callback on the thread yet";
    ASSERT_EQ(0, ToCallback(archive, 0, 1000));
    host = CallbackHost();
    EXPECT_EQ(0, ToCallback(archive, 0, 1000, 0, "", false));
    EXPECT_EQ(Pattern(100), host.output);
}

}  // namespace

namespace {

// The 100-byte item as function 10 reads it.
std::string HundredStream() { return ItemStreams(HundredBytes())[0].bytes; }

struct StreamCase {
    const char *what;
    std::string input;
    size_t piece;
    bool endWithLastByte;
    int32_t endStatus;
    int32_t outputAnswer;
    std::string output;
    int32_t result;
};

TEST_F(MemoryOutputTest, StreamedEdgeCases) {
    const std::string stream = HundredStream();
    const std::string item = Pattern(100);
    const StreamCase cases[] = {
        {"whole stream", stream, 4096, false, UZ_DATA_LAST, -1, item, 0},
        {"end announced with the last data byte", stream, 4096, true, UZ_DATA_LAST, -1, item, 0},
        {"no directory record signature", "PK\x03\x04" + stream.substr(4), 4096, false, UZ_DATA_LAST, -1, "", 0},
        {"status 0 with the 46th byte", stream.substr(0, 46), 4096, true, UZ_DATA_LAST, -1, "", 2},
        {"stream ends inside the record", stream.substr(0, 20), 7, false, UZ_DATA_LAST, -1, "", 2},
        {"error while reading the record", stream.substr(0, 20), 7, false, UZ_DATA_ERROR, -1, "", 5},
        {"cancel while reading the record", stream.substr(0, 20), 7, false, UZ_DATA_CANCEL, -1, "", 48},
        {"unknown status while reading the record", stream.substr(0, 20), 7, false, 9, -1, "", 5},
        {"stream ends inside the name", stream.substr(0, 50), 7, false, UZ_DATA_LAST, -1, "", 2},
        {"output callback reports an error", stream, 4096, false, UZ_DATA_LAST, UZ_DATA_ERROR, item, 2},
        {"output callback cancels", stream, 4096, false, UZ_DATA_LAST, UZ_DATA_CANCEL, item, 48},
        {"output callback stops", stream, 4096, false, UZ_DATA_LAST, UZ_DATA_LAST, item, 0},
    };
    for (const StreamCase &c : cases) {
        host = CallbackHost();
        host.input = c.input;
        host.piece = c.piece;
        host.endWithLastByte = c.endWithLastByte;
        host.endStatus = c.endStatus;
        host.outputAnswer = c.outputAnswer;
        EXPECT_EQ(c.result, Streamed()) << c.what;
        EXPECT_EQ(c.output, host.output) << c.what;
    }
}

// Deflated data streamed in: the item ends with the stream's final block,
// whatever follows; a cut stream delivers what it decoded and is no failure.
TEST_F(MemoryOutputTest, StreamedDeflateEndsWithItsFinalBlock) {
    std::string zip = ReadNativeFile(SharedFixture("archives/m8-deflate-infozip-9.zip"));
    std::vector<ItemStream> streams = ItemStreams(zip);
    ASSERT_FALSE(streams.empty());
    auto expected = LoadExpected();
    auto row = std::find_if(expected.begin(), expected.end(),
                            [](const FixtureEntry &e) { return e.archive == "m8-deflate-infozip-9.zip"; });
    ASSERT_NE(expected.end(), row);
    host.input = streams[0].bytes + "trailing bytes that are not the item's";
    ASSERT_EQ(0, Streamed());
    EXPECT_EQ(row->sha256, Sha256Hex(host.output));

    host = CallbackHost();
    host.input = streams[0].bytes.substr(0, streams[0].record + (streams[0].bytes.size() - streams[0].record) / 2);
    EXPECT_EQ(0, Streamed());
    EXPECT_FALSE(host.output.empty());
    EXPECT_LT(host.output.size(), row->size);
}

// Option 0x1000: every refill's raw bytes are shown with operation 2; an
// answer that is not "continue" ends the item's input.
TEST_F(MemoryOutputTest, RawInputIsOfferedAfterEachRefill) {
    const std::string stream = HundredStream();
    host.input = stream;
    host.piece = 30;
    ASSERT_EQ(0, Streamed("", UZ_OPT_RAW_INPUT_CALLBACK));
    EXPECT_EQ(Pattern(100), host.output);
    EXPECT_EQ(stream.substr(ItemStreams(HundredBytes())[0].record), host.raw);

    for (int32_t answer : {UZ_DATA_LAST, UZ_DATA_ERROR, UZ_DATA_CANCEL}) {
        host = CallbackHost();
        host.input = stream;
        host.rawAnswer = answer;
        EXPECT_EQ(48, Streamed("", UZ_OPT_RAW_INPUT_CALLBACK)) << answer;
        EXPECT_EQ("", host.output) << answer;
    }
}

}  // namespace

namespace {

// A deflate decoder of its own, one bit at a time, that keeps only what the
// bits it was given decode to: a literal or copy is emitted only when every
// bit of it (extra bits and distance included) lies inside the data. This is
// what a stream cut short through the data callback must deliver: nothing
// made up from bits past the end, nothing real left out.
class ReferenceInflate {
public:
    explicit ReferenceInflate(const std::string &data) : data_(data) {}

    std::string Run() {
        for (bool final = false; !final;) {
            uint32_t header;
            if (!Bits(3, &header)) break;
            final = header & 1;
            uint32_t type = header >> 1;
            if (type == 0) {
                if (!Stored()) break;
            } else if (type == 1) {
                std::vector<uint8_t> lit(288, 8), dist(30, 5);
                for (int i = 144; i < 256; ++i) lit[i] = 9;
                for (int i = 256; i < 280; ++i) lit[i] = 7;
                if (!Codes(lit, dist)) break;
            } else if (type == 2) {
                if (!Dynamic()) break;
            } else {
                break;
            }
        }
        return out_;
    }

private:
    bool Bit(uint32_t *b) {
        if (pos_ >= data_.size() * 8) return false;
        *b = (uint8_t(data_[pos_ / 8]) >> (pos_ % 8)) & 1;
        ++pos_;
        return true;
    }
    bool Bits(uint32_t n, uint32_t *v) {
        *v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t b;
            if (!Bit(&b)) return false;
            *v |= b << i;
        }
        return true;
    }
    // A canonical code as counts per length and its symbols in code order.
    struct Code {
        uint32_t count[16] = {};
        std::vector<uint32_t> symbols;
        explicit Code(const std::vector<uint8_t> &lengths) {
            for (uint8_t l : lengths) ++count[l];
            for (uint32_t len = 1; len < 16; ++len) {
                for (size_t s = 0; s < lengths.size(); ++s) {
                    if (lengths[s] == len) symbols.push_back(static_cast<uint32_t>(s));
                }
            }
        }
    };
    // Canonical decoding, one bit at a time (RFC 1951 3.2.2).
    bool Symbol(const Code &c, uint32_t *symbol) {
        uint32_t code = 0, first = 0, index = 0;
        for (uint32_t len = 1; len < 16; ++len) {
            uint32_t b;
            if (!Bit(&b)) return false;
            code |= b;
            if (code - first < c.count[len]) {
                *symbol = c.symbols[index + code - first];
                return true;
            }
            index += c.count[len];
            first = (first + c.count[len]) << 1;
            code <<= 1;
        }
        return false;
    }
    bool Stored() {
        pos_ = (pos_ + 7) / 8 * 8;
        uint32_t len, nlen;
        if (!Bits(16, &len) || !Bits(16, &nlen) || (len ^ 0xFFFF) != nlen) return false;
        for (uint32_t i = 0; i < len; ++i) {
            uint32_t v;
            if (!Bits(8, &v)) return false;
            out_ += static_cast<char>(v);
        }
        return true;
    }
    bool Dynamic() {
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint32_t hlit, hdist, hclen;
        if (!Bits(5, &hlit) || !Bits(5, &hdist) || !Bits(4, &hclen)) return false;
        hlit += 257, hdist += 1, hclen += 4;
        std::vector<uint8_t> lengthsOfLengths(19, 0);
        for (uint32_t i = 0; i < hclen; ++i) {
            uint32_t v;
            if (!Bits(3, &v)) return false;
            lengthsOfLengths[order[i]] = static_cast<uint8_t>(v);
        }
        Code cl(lengthsOfLengths);
        std::vector<uint8_t> lengths;
        while (lengths.size() < hlit + hdist) {
            uint32_t s, r;
            if (!Symbol(cl, &s)) return false;
            if (s < 16) {
                lengths.push_back(static_cast<uint8_t>(s));
            } else if (s == 16) {
                if (lengths.empty() || !Bits(2, &r)) return false;
                lengths.insert(lengths.end(), 3 + r, lengths.back());
            } else {
                if (!Bits(s == 17 ? 3 : 7, &r)) return false;
                lengths.insert(lengths.end(), (s == 17 ? 3 : 11) + r, 0);
            }
        }
        return Codes(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit),
                     std::vector<uint8_t>(lengths.begin() + hlit, lengths.begin() + hlit + hdist));
    }
    bool Codes(const std::vector<uint8_t> &litLengths, const std::vector<uint8_t> &distLengths) {
        Code lit(litLengths), dist(distLengths);
        static const uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t dbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                           193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        for (;;) {
            uint32_t s;
            if (!Symbol(lit, &s)) return false;
            if (s < 256) {
                out_ += static_cast<char>(s);
            } else if (s == 256) {
                return true;
            } else {
                uint32_t le, ds, de;
                if (s > 285 || !Bits(lextra[s - 257], &le) || !Symbol(dist, &ds) || ds > 29 ||
                    !Bits(ds < 4 ? 0 : ds / 2 - 1, &de)) {
                    return false;
                }
                uint32_t length = lbase[s - 257] + le, distance = dbase[ds] + de;
                if (distance > out_.size()) return false;
                for (uint32_t i = 0; i < length; ++i) out_ += out_[out_.size() - distance];
            }
        }
    }

    const std::string &data_;
    size_t pos_ = 0;
    std::string out_;
};

// Deflated items cut at a few hundred places and streamed in, at once and a
// byte at a time: the engine delivers exactly what the reference decodes
// from the bytes it was given.
TEST_F(MemoryOutputTest, CutDeflateStreamsDeliverWhatTheirBitsHold) {
    int compared = 0;
    for (const char *archive : {"m8-deflate-infozip-9.zip", "m8-deflate-7z-mx9.zip", "m8-deflate-python-levels.zip"}) {
        std::vector<ItemStream> streams = ItemStreams(ReadNativeFile(SharedFixture(std::string("archives/") + archive)));
        for (const ItemStream &stream : streams) {
            std::string data = stream.bytes.substr(stream.record);
            if (Get16(stream.bytes, 10) != 8) continue;
            ASSERT_GT(ReferenceInflate(data).Run().size(), 0u) << archive;
            size_t step = std::max<size_t>(1, data.size() / 120);
            for (size_t cut = 0; cut <= data.size(); cut += (cut < 40 || data.size() - cut < 40) ? 1 : step) {
                std::string expected = ReferenceInflate(data.substr(0, cut)).Run();
                for (bool byteAtATime : {false, true}) {
                    host = CallbackHost();
                    host.input = stream.bytes.substr(0, stream.record + cut);
                    host.piece = byteAtATime ? 1 : host.input.size();
                    host.endWithLastByte = byteAtATime && cut > 0;
                    host.takes = {1 << 20};
                    int32_t r = Streamed();
                    EXPECT_TRUE(r == 0 || r == 2) << archive << " cut " << cut << " result " << r;
                    ASSERT_EQ(expected.size(), host.output.size())
                        << archive << " cut " << cut << " of " << data.size() << (byteAtATime ? " bytewise" : "");
                    ASSERT_TRUE(expected == host.output) << archive << " cut " << cut;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 400);
}

}  // namespace

namespace {

// A block that filled up ends its command's item; the next command's item,
// named by file specification, starts with nothing refused.
TEST_F(MemoryOutputTest, AFullBlockDoesNotCarryIntoTheNextCommand) {
    ScratchDir dir("memory-next");
    std::string archive = HundredArchive(dir);
    std::string small(10, '\0');
    ASSERT_EQ(0, ToBlock(archive, 0, small));
    std::string block(100, '\0');
    UNZIPCMDSTRUCT r = MakeRecord(170, 9, archive.c_str());
    r.lpszFilespec = const_cast<char *>("hundred.bin");
    r.lpMemBlock = &block[0];
    r.lMemBlockSize = 100;
    EXPECT_EQ(0, UnzipCommand(&r));
    EXPECT_EQ(Pattern(100), block);
}

}  // namespace

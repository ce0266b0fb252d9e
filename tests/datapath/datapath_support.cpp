/*
 * Gives the datapath tests their fixtures, hand-made deflate streams and a way to run one item
 * through the engine. ListZip and LoadExpected read a fixture archive and its expected.tsv.
 * BitWriter, CanonicalCodes, FixedLiteral and DynamicHeader build deflate bit streams by hand.
 * Pipeline holds the thread's engine state: call Input or InputBytes, then Item, then Run or
 * RunInflateOnly, as often as needed.
 */
#include "datapath_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <sstream>

#include "engine.h"
#include "inflate.h"
#include "pipeline.h"
#include "zip_builder.h"

namespace dptest {


// ---- ZIP reading -------------------------------------------------------------------

namespace {
uint32_t Le16(const std::string &s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}
uint32_t Le32(const std::string &s, size_t at) { return Le16(s, at) | Le16(s, at + 2) << 16; }
}  // namespace

std::vector<ZipEntry> ListZip(const std::string &bytes) {
    std::vector<ZipEntry> entries;
    if (bytes.size() < 22) return entries;
    size_t end = std::string::npos;
    // Scans backward for the end-of-central-directory signature, starting at the last offset where
    // a 22-byte record still fits, so a trailing comment cannot hide the record.
    for (size_t i = bytes.size() - 22 + 1; i-- > 0;) {
        if (Le32(bytes, i) == 0x06054b50) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) return entries;
    // The total entry count at offset 10 and the central directory offset at 16; the loop also
    // stops at the end of the data or at a bad signature.
    uint32_t count = Le16(bytes, end + 10);
    size_t at = Le32(bytes, end + 16);
    for (uint32_t n = 0; n < count && at + 46 <= bytes.size(); ++n) {
        if (Le32(bytes, at) != 0x02014b50) break;
        ZipEntry e;
        e.flags = uint16_t(Le16(bytes, at + 8));
        e.method = uint16_t(Le16(bytes, at + 10));
        e.dosTime = uint16_t(Le16(bytes, at + 12));
        e.dosDate = uint16_t(Le16(bytes, at + 14));
        e.crc = Le32(bytes, at + 16);
        e.compressedSize = Le32(bytes, at + 20);
        e.uncompressedSize = Le32(bytes, at + 24);
        uint32_t nameLen = Le16(bytes, at + 28), extraLen = Le16(bytes, at + 30), commentLen = Le16(bytes, at + 32);
        uint32_t local = Le32(bytes, at + 42);
        e.name = bytes.substr(at + 46, nameLen);
        // The data starts after the 30-byte local header plus the local name and extra lengths,
        // which can differ from the central ones.
        e.dataOffset = local + 30 + Le16(bytes, local + 26) + Le16(bytes, local + 28);
        // The local header's own time is what a descriptor item's password check uses.
        e.dosTime = uint16_t(Le16(bytes, local + 10));
        entries.push_back(e);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

std::map<std::pair<std::string, std::string>, Expected> LoadExpected() {
    std::map<std::pair<std::string, std::string>, Expected> table;
    std::istringstream in(qmrtest::ReadNativeFile(qmrtest::SharedFixture("archives/expected.tsv")));
    std::string line;
    // The first line is skipped as a header; short rows are padded to seven cells, so a missing
    // password cell reads as "".
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string cell;
        std::istringstream cells(line);
        while (std::getline(cells, cell, '\t')) f.push_back(cell);
        while (f.size() < 7) f.push_back("");
        table[{f[0], f[1]}] = Expected{f[5], f[6]};
    }
    return table;
}

// ---- bit writer ------------------------------------------------------------------------

void BitWriter::Bits(uint32_t value, uint32_t count) {
    // Each value bit goes into the accumulator at position count_, so bits fill a byte from its
    // low end; e.g. Bits(5,3) puts 1,0,1 into bits 0 to 2.
    for (uint32_t i = 0; i < count; ++i) {
        acc_ |= ((value >> i) & 1u) << count_;
        if (++count_ == 8) {
            out_.push_back(static_cast<char>(acc_));
            acc_ = 0;
            count_ = 0;
        }
    }
}

void BitWriter::Code(uint32_t code, uint32_t length) {
    // Sends the code's highest bit first, as deflate requires for Huffman codes; e.g. Code(6,3)
    // sends 1,1,0.
    for (uint32_t i = length; i-- > 0;) Bits((code >> i) & 1u, 1);
}

void BitWriter::AlignToByte() {
    // Zero bits up to the next byte boundary; after this count_ is 0, so Bytes writes whole bytes.
    if (count_ != 0) Bits(0, 8 - count_);
}

void BitWriter::Bytes(const std::string &bytes) {
    for (char c : bytes) Bits(uint8_t(c), 8);
}

std::string BitWriter::Finish() {
    AlignToByte();
    return out_;
}

std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths) {
    uint32_t count[17] = {}, next[17] = {};
    for (uint8_t l : lengths) ++count[l];
    // Clearing count[0] keeps unused symbols from shifting the codes of the others.
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        // next[b] = (next[b-1] + count[b-1]) << 1; for lengths {2,1,3,3} this gives next[1]=0,
        // next[2]=2, next[3]=6, so the codes are 10, 0, 110, 111.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

void FixedLiteral(BitWriter &w, uint32_t s) {
    // Ranges 0-143 (8 bits from 0x30), 144-255 (9 bits from 0x190), 256-279 (7 bits from 0) and
    // 280-287 (8 bits from 0xC0); e.g. end of block, 256, is seven zero bits.
    if (s < 144) w.Code(0x30 + s, 8);
    else if (s < 256) w.Code(0x190 + (s - 144), 9);
    else if (s < 280) w.Code(s - 256, 7);
    else w.Code(0xC0 + (s - 280), 8);
}

void FixedDistance(BitWriter &w, uint32_t code) { w.Code(code, 5); }

void Put(BitWriter &w, const std::vector<uint8_t> &lengths, const std::vector<uint32_t> &codes, uint32_t symbol) {
    // at() throws std::out_of_range for a symbol outside the lists.
    w.Code(codes.at(symbol), lengths.at(symbol));
}

DynamicCode DynamicHeader(BitWriter &w, bool final, std::vector<uint8_t> lit, std::vector<uint8_t> dist) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Bits(final ? 1 : 0, 1);
    // BTYPE 2 marks a dynamic block; HLIT takes lit.size() - 257, so lit needs at least 257
    // entries.
    w.Bits(2, 2);
    w.Bits(static_cast<uint32_t>(lit.size() - 257), 5);
    w.Bits(static_cast<uint32_t>(dist.size() - 1), 5);
    // HCLEN 15 declares all 19 code-length codes.
    w.Bits(19 - 4, 4);
    // 13 symbols of 4 bits and 6 of 5 bits: complete, and every length symbol has a code.
    std::vector<uint8_t> cl(19, 4);
    // 13/16 + 6/32 = 1, so these lengths form a complete code.
    for (int s : {16, 17, 18, 13, 14, 15}) cl[s] = 5;
    // The code-length lengths go out in the permuted order, 3 bits each.
    for (int i = 0; i < 19; ++i) w.Bits(cl[order[i]], 3);
    std::vector<uint32_t> clCodes = CanonicalCodes(cl);
    // Each length is sent as its own code-length symbol, with no runs, so a literal or distance
    // length can be 0 to 15.
    for (uint8_t l : lit) Put(w, cl, clCodes, l);
    for (uint8_t l : dist) Put(w, cl, clCodes, l);
    DynamicCode d;
    d.lit = lit;
    d.dist = dist;
    d.litCodes = CanonicalCodes(lit);
    d.distCodes = CanonicalCodes(dist);
    return d;
}

// ---- pipeline -----------------------------------------------------------------------------

namespace {
std::string CurrentTestName() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized names hold '/', which becomes '_', so "Fixtures/DamagedStream" gives
    // dp_Fixtures_DamagedStream; outside a test the name is dp_datapath.
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "datapath";
    for (char &c : name)
        if (c == '/') c = '_';
    return "dp_" + name;
}
}  // namespace

Pipeline::Pipeline(uint32_t inputSize, uint32_t outputSize) : scratch(CurrentTestName()) {
    EXPECT_EQ(1, AllocThreadState());
    st = qmr::CurrentState();
    qmr::PipelineState &p = st->pipe;
    p.inputSize = inputSize;
    p.outputSize = outputSize;
    p.inputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(inputSize + 4));
    p.outputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(outputSize + 1));
    // Both handles start invalid, so Input, Run and the destructor close only files this Pipeline
    // opened.
    p.outputHandle = qmr::kInvalidFile;
    st->arc.itemDataHandle = qmr::kInvalidFile;
    st->cmd.recordVersion = 500;
}

Pipeline::~Pipeline() {
    if (st->arc.itemDataHandle != qmr::kInvalidFile) qmr::OsCloseFile(st->arc.itemDataHandle);
    if (st->pipe.outputHandle != qmr::kInvalidFile) qmr::OsCloseFile(st->pipe.outputHandle);
    qmr::OsFree(st->pipe.inputBuffer);
    qmr::OsFree(st->pipe.outputBuffer);
    // Cleared so the thread's state keeps no pointers to freed buffers.
    st->pipe.inputBuffer = nullptr;
    st->pipe.outputBuffer = nullptr;
}

void Pipeline::Input(const std::string &enginePath, uint64_t offset) {
    // A second Input closes the earlier file first.
    if (st->arc.itemDataHandle != qmr::kInvalidFile) qmr::OsCloseFile(st->arc.itemDataHandle);
    st->arc.itemDataHandle = qmr::OsOpenFile(enginePath.c_str(), qmr::OsOpen::ReadShared);
    ASSERT_NE(qmr::kInvalidFile, st->arc.itemDataHandle) << enginePath;
    // On failure ASSERT returns from this method, leaving the pipeline without its input.
    ASSERT_TRUE(qmr::OsSeekFile(st->arc.itemDataHandle, static_cast<int64_t>(offset), qmr::OsSeekFrom::Begin, nullptr));
}

void Pipeline::InputBytes(const std::string &bytes) {
    // runs_ is shared with Run, so input and output scratch files get distinct names (in1, out2,
    // ...).
    std::string name = "in" + std::to_string(++runs_);
    scratch.Write(name, bytes);
    Input(scratch.Path(name), 0);
}

void Pipeline::Item(const ItemSetup &item) {
    st->arc.localHeader.method = item.method;
    st->arc.localHeader.flags = item.flags;
    st->arc.localHeader.dosTime = item.dosTime;
    st->arc.localHeader.crc = item.crc;
    st->arc.localHeader.uncompressedSize =
        item.uncompressedSize >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(item.uncompressedSize);
    st->arc.currentHeader.crc = item.centralCrc;
    st->arc.currentHeader.flags = item.encrypted ? 1 : 0;
    st->pipe.compressedLeft = item.compressedSize;
    st->pipe.uncompressedSize = item.uncompressedSize;
    st->pipe.decryptInput = item.encrypted ? 1 : 0;
    memset(st->cmd.password, 0, sizeof st->cmd.password);
    // The buffer is cleared and the copy stops one byte short, so the password is always
    // terminated and long ones are cut.
    strncpy(st->cmd.password, item.password.c_str(), sizeof st->cmd.password - 1);
}

RunResult Pipeline::Run(Sink sink) {
    RunResult r;
    // The flags are reset on every run, so one Pipeline can run several items.
    st->pipe.cancelFlag = 0;
    st->pipe.abortFlag = 0;
    st->pipe.outputStatus = 0;
    st->cmd.work.testFlag = sink == Sink::Test ? 1 : 0;
    std::string name = "out" + std::to_string(++runs_);
    if (sink == Sink::File) {
        st->pipe.outputHandle = qmr::OsOpenFile(scratch.Path(name).c_str(), qmr::OsOpen::CreateAlways);
        EXPECT_NE(qmr::kInvalidFile, st->pipe.outputHandle);
    }
    qmr::ResetItemInput();
    r.result = 0;
    // A nonzero password result skips extraction, so nothing reaches the decompressor.
    if (st->pipe.decryptInput) r.result = qmr::CheckPassword();
    if (r.result == 0) r.result = qmr::ExtractItemData();
    // The output file is closed before Read, and the handle reset so the next run or the
    // destructor does not close it again.
    if (st->pipe.outputHandle != qmr::kInvalidFile) {
        qmr::OsCloseFile(st->pipe.outputHandle);
        st->pipe.outputHandle = qmr::kInvalidFile;
    }
    if (sink == Sink::File) r.output = scratch.Read(name);
    return r;
}

int32_t Pipeline::RunInflateOnly(bool deflate64) {
    st->pipe.cancelFlag = 0;
    st->pipe.abortFlag = 0;
    st->pipe.outputStatus = 0;
    st->cmd.work.testFlag = 1;
    st->pipe.outputCount = 0;
    st->pipe.outputNext = st->pipe.outputBuffer;
    // The usual CRC-32 start value; in test mode no file is written, only bytesWritten and the CRC
    // are updated.
    st->pipe.runningCrc = 0xFFFFFFFFu;
    st->pipe.bytesWritten = 0;
    qmr::ResetItemInput();
    return qmr::InflateItem(st, deflate64);
}

ItemSetup ItemFromEntry(const ZipEntry &e, const std::string &password) {
    ItemSetup item;
    item.method = e.method;
    item.flags = e.flags;
    item.dosTime = e.dosTime;
    item.crc = e.crc;
    item.centralCrc = e.crc;
    item.uncompressedSize = e.uncompressedSize;
    item.compressedSize = e.compressedSize;
    // Bit 0 of the general purpose flags marks an encrypted item.
    item.encrypted = (e.flags & 1) != 0;
    item.password = password;
    return item;
}

RunResult InflateRaw(const std::string &stream, const std::string &expected, bool deflate64, uint32_t inputSize,
                     Sink sink) {
    Pipeline p(inputSize);
    p.InputBytes(stream);
    ItemSetup item;
    item.method = deflate64 ? 9 : 8;
    item.crc = qmrtest::Crc32(expected);
    item.uncompressedSize = expected.size();
    // The whole stream is the declared compressed size, and the CRC and size come from `expected`,
    // so a result of 0 means the stream decoded to exactly those bytes.
    item.compressedSize = static_cast<int64_t>(stream.size());
    p.Item(item);
    return p.Run(sink);
}

}  // namespace dptest

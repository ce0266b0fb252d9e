// Helpers for the data pipeline tests: a pipeline set up on the thread's
// engine state without the archive layer, a small ZIP reader for the fixtures,
// a deflate bit writer for hand-made streams, and SHA-256.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "engine_state.h"
#include "engine_test_support.h"
#include "zip_builder.h"

namespace dptest {

using qmrtest::Sha256Hex;

// ---- fixtures -----------------------------------------------------------------

struct ZipEntry {
    std::string name;
    uint16_t method = 0, flags = 0, dosTime = 0, dosDate = 0;
    uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
    uint64_t dataOffset = 0;   // first stored byte (after the local header)
};
// The central directory of a ZIP without zip64 records.
std::vector<ZipEntry> ListZip(const std::string &bytes);

struct Expected {
    std::string sha256, password;
};
// expected.tsv: (archive, entry) -> content hash and password.
std::map<std::pair<std::string, std::string>, Expected> LoadExpected();

// ---- deflate streams ------------------------------------------------------------

class BitWriter {
public:
    void Bits(uint32_t value, uint32_t count);   // LSB first
    void Code(uint32_t code, uint32_t length);   // a prefix code, MSB first
    void AlignToByte();
    void Bytes(const std::string &bytes);        // after AlignToByte
    std::string Finish();                        // pads the last byte with zeros
private:
    std::string out_;
    uint32_t acc_ = 0, count_ = 0;
};

// Canonical codes for a list of lengths (0 = unused).
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths);

// The fixed code of RFC 1951.
void FixedLiteral(BitWriter &w, uint32_t symbol);          // 0..287
void FixedDistance(BitWriter &w, uint32_t code);           // 0..31, five bits

// A dynamic block header that declares the given literal/length and distance
// lengths, written with a complete code-length code that holds all 19
// symbols (no repeat codes). `hlit`/`hdist` may exceed the lists (lengths 0).
struct DynamicCode {
    std::vector<uint8_t> lit, dist;
    std::vector<uint32_t> litCodes, distCodes;
};
DynamicCode DynamicHeader(BitWriter &w, bool final, std::vector<uint8_t> lit, std::vector<uint8_t> dist);
void Put(BitWriter &w, const std::vector<uint8_t> &lengths, const std::vector<uint32_t> &codes, uint32_t symbol);

// ---- the pipeline on the thread's state -----------------------------------------

enum class Sink { Test, File };

struct ItemSetup {
    uint16_t method = 8;
    uint16_t flags = 0;            // local general purpose flags
    uint16_t dosTime = 0;
    uint32_t crc = 0;              // expected CRC (local, or central for bit 3)
    uint32_t centralCrc = 0;       // the password check byte's source
    uint64_t uncompressedSize = 0;
    int64_t compressedSize = 0;
    bool encrypted = false;
    std::string password;
};

struct RunResult {
    int32_t result = -1;
    std::string output;            // the file's content (file sink only)
};

class Pipeline {
public:
    explicit Pipeline(uint32_t inputSize = qmr::kInputSizeDefault, uint32_t outputSize = qmr::kOutputSizeDefault);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    qmr::EngineState *st = nullptr;
    qmr::PipelineState &pipe() { return st->pipe; }

    // The item's stored bytes start at `offset` of the file at `enginePath`.
    void Input(const std::string &enginePath, uint64_t offset);
    // The item's stored bytes are `bytes` (written to a scratch file).
    void InputBytes(const std::string &bytes);
    void Item(const ItemSetup &item);
    RunResult Run(Sink sink);
    // Only the decompressor, in test mode: the method result of inflate.
    int32_t RunInflateOnly(bool deflate64);

    qmrtest::ScratchDir scratch;

private:
    qmrtest::EngineSession session_;
    int runs_ = 0;
};

// The item as a fixture's central directory describes it.
ItemSetup ItemFromEntry(const ZipEntry &e, const std::string &password = "");

// A raw deflate stream run as one item, with the CRC and size of `expected`.
RunResult InflateRaw(const std::string &stream, const std::string &expected, bool deflate64,
                     uint32_t inputSize = qmr::kInputSizeDefault, Sink sink = Sink::File);

}  // namespace dptest

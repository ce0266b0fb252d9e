// Test helpers for the legacy methods: the shared fixture items, function 8 on
// a whole archive, a one-item archive of any method, and writers of shrunk,
// reduced and imploded streams built from the format's description, so that a
// test shows exactly the codes it is about.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "datapath_support.h"

namespace legacytest {

extern const std::vector<std::string> kLegacyArchives;

struct FixtureItem {
    std::string archive, path, sha256, password;
    dptest::ZipEntry entry;
    std::string stored;  // the item's stored bytes
};
// Every item of the legacy archives, with the hash expected.tsv lists.
const std::vector<FixtureItem> &LegacyFixtureItems();

// Function 8 on every item of an archive, overwriting, quiet.
int32_t ExtractAll(const std::string &archive, const std::string &dest, const std::string &password, bool test);

// A one-item archive whose item holds `stored` as its data, declared with the
// given method, flags, CRC and uncompressed size.
std::string OneItemZip(const std::string &name, uint16_t method, uint16_t flags, uint32_t crc, uint32_t size,
                       const std::string &stored);

// ---- shrink (method 1) -----------------------------------------------------------

struct ShrinkOptions {
    // Partial clears (256, 2) forced after these many codes were written, on
    // top of the one the encoder writes whenever it finds the table full.
    std::vector<size_t> clearsAfter;
};
struct ShrinkStats {
    int maxCodeSize = 9;
    int clears = 0;
    int reusedCodesWritten = 0;  // codes written that a clear had freed before
    int kwkwk = 0;               // codes written the moment they were defined
};
// Greedy LZW: a code is written when the string cannot grow; the entry (that
// code, next byte) goes to the lowest free code. Before a code that needs more
// bits, 256, 1; when no code is free, 256, 2 frees every leaf.
std::string Shrink(const std::string &data, const ShrinkOptions &options = {}, ShrinkStats *stats = nullptr);

// Codes written as they are, each with the code size given.
std::string ShrinkCodes(const std::vector<std::pair<uint32_t, int>> &codes);

// ---- reduce (methods 2-5) -----------------------------------------------------------

// The values that the follower sets compress (the first stage's output: bytes,
// 144 escapes and the parts of matches) together with what they expand to.
struct ReduceWriter {
    explicit ReduceWriter(uint32_t factor);
    void Literal(uint8_t b);                         // 144 is written as 144, 0
    void Match(uint32_t length, uint32_t distance);  // length >= 3; zeros before the start
    // The follower sets, then every value coded against the set of the
    // previous value: its index when the set holds it, else a 1 bit and 8 bits.
    std::string Finish() const;
    uint32_t factor;
    std::vector<std::string> followers = std::vector<std::string>(256);
    std::vector<uint8_t> values;
    std::string plain;
};

// ---- implode (method 6) ---------------------------------------------------------------

struct ImplodeWriter {
    explicit ImplodeWriter(uint16_t flags);
    // Tree descriptions of these lengths (defaults: 8 bits for literals, 6 for
    // lengths and distances), written as runs of at most 16.
    std::vector<uint8_t> literalLengths, lengthLengths, distanceLengths;
    void Literal(uint8_t b);
    void Match(uint32_t length, uint32_t distance);  // length >= minimum match
    std::string Finish();
    // A description with explicit entries: (bit length, repeat) pairs.
    static std::string Description(const std::vector<std::pair<uint32_t, uint32_t>> &entries);
    uint16_t flags;
    std::string plain;  // what the codes written so far expand to

private:
    struct Symbol {
        bool literal;
        uint32_t a, b;
    };
    std::vector<Symbol> symbols_;
};

}  // namespace legacytest

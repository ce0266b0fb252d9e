// Inflate: methods 8 (deflate) and 9 (Deflate64, 64 KiB window, 16 extra bits
// for length code 285, distance codes 30 and 31). Decodes the item's stored
// bytes from the input layer into slideWindow and hands every full window, and
// the last part, to FlushWindow.
#pragma once
#include <stdint.h>

#include "engine_state.h"

namespace qmr {

// Method results.
enum : int32_t {
    kInflateOk = 0,
    kInflateBadData = 1,    // invalid or incomplete data, or the input ran out
    kInflateBadCode = 2,    // block type 3, or an over-subscribed code
    kInflateNoMemory = 3,
};

// Decodes one item. Method 9 may also answer a non-zero FlushWindow result.
int32_t InflateItem(EngineState *st, bool deflate64);

// ---- prefix code tables (also for explode) ------------------------------------
//
// A table is an array of 32-bit entries: bits 0-7 the number of bits the entry
// consumes, bits 8-15 the operation, bits 16-31 the value. Operations:
//   0..16        base entry: value is a base, followed by that many extra bits
//   kHuffLiteral value is a literal byte
//   kHuffEnd     end of block
//   kHuffInvalid no code has these bits
//   kHuffLink|k  value is the offset of a sub-table indexed by the next k bits;
//                the entry consumes the first-level bits
// Look up table[bits & mask(firstLevelBits)], follow at most one link.
enum : uint32_t {
    kHuffEnd = 0x20,
    kHuffLiteral = 0x40,
    kHuffInvalid = 0x30,
    kHuffLink = 0x80,
    kHuffInvalidBase = 99,  // in an extra-bit list: this value has no meaning
};

inline uint32_t HuffBits(uint32_t entry) { return entry & 0xFF; }
inline uint32_t HuffOp(uint32_t entry) { return (entry >> 8) & 0xFF; }
inline uint32_t HuffValue(uint32_t entry) { return entry >> 16; }

// Builds the canonical prefix code of n lengths (0 = unused, at most 16).
// Values below s stand for themselves (below 256 literals, from 256 end of
// block); value v from s on takes base[v - s] and extra[v - s] extra bits (99:
// invalid). *firstLevelBits is the wanted first-level width in, the width used
// out (raised to the shortest code, lowered to the longest; 0 and a single
// invalid entry when every length is 0). With exactWidth the first level has
// exactly the wanted width whatever the lengths (all invalid entries when
// every length is 0), so that a decoder can mask with a constant. Results: 0 complete (also a lone
// 1-bit code); 1 incomplete (the table is built when it fits); 2
// over-subscribed; 3 the table needs more than capacity entries.
int32_t BuildHuffmanTable(const uint8_t *lengths, uint32_t n, uint32_t s, const uint16_t *base,
                          const uint16_t *extra, uint32_t *table, uint32_t capacity, uint32_t *firstLevelBits,
                          bool exactWidth = false);

}  // namespace qmr

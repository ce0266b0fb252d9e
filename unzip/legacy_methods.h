// The three older methods: shrinking (1, LZW with partial clearing),
// reducing (2 to 5, follower sets with the 144 escape) and imploding (6,
// sliding dictionary with Shannon-Fano trees). Each decodes one whole item
// from the input layer; unshrink writes straight into outputBuffer, unreduce
// and explode into slideWindow and hand it to FlushWindow. Their large tables
// live in slideWindow; explode's decoding tables are their only allocation.
#pragma once
#include <stdint.h>

#include "engine_state.h"

namespace qmr {

enum : uint16_t {
    kMethodShrunk = 1,
    kMethodReducedFirst = 2,  // factor 1
    kMethodReducedLast = 5,   // factor 4
    kMethodImploded = 6,
};

// Explode's results.
enum : int32_t {
    kExplodeOk = 0,
    kExplodeBadCode = 1,        // invalid code, or an incomplete tree
    kExplodeOverSubscribed = 2,
    kExplodeNoMemory = 3,
    kExplodeBadTree = 4,        // a tree description with the wrong number of lengths
    kExplodeUnevenEnd = 5,      // decoded, but not ending exactly at the end of the stored data
};

// Method 1. Stops at the end of the data, on a cancel or a failed flush, when
// the output reached the declared size at a flush, when a string would not
// fit the 8,192-byte stack, and on an escape that would raise the code size
// past 13 bits (codes of 14 bits would index past the 8,192-entry tables).
// What was decoded is left in outputBuffer for the caller's final flush.
void UnshrinkItem(EngineState *st);

// Methods 2 to 5 (factor = method - 1). Produces at most the declared size.
void UnreduceItem(EngineState *st, uint32_t factor);

// Method 6; general purpose bit 1 selects the 8K dictionary, bit 2 the
// literal tree. Produces at most the declared size.
int32_t ExplodeItem(EngineState *st);

}  // namespace qmr

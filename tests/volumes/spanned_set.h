// Sets of volumes made on the spot: items laid out as one archive would be and
// cut into parts of a chosen size, headers kept whole on one volume and item
// data cut wherever a part is full, as the usual spanning tools do.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace voltest {

struct SpanItem {
    std::string name;
    std::string data;       // stored (method 0)
    std::string password;   // traditional encryption when not empty
};

struct SpanLayout {
    size_t partSize = 256;
    // Starts the central directory on a volume of its own.
    bool directoryOnNewVolume = false;
};

// The volumes, first to last; the last holds the end record.
std::vector<std::string> BuildSpannedSet(const std::vector<SpanItem> &items, const SpanLayout &layout);

// Split part names for the set whose last part is `base` + ".zip": base.z01,
// ..., base.z99, base.100, ..., base.zip.
std::vector<std::string> SplitPartNames(const std::string &base, size_t parts);

// Bytes that do not repeat for a long while, so that a part read in the wrong
// place never yields the right content.
std::string Noise(size_t n, uint32_t seed);

}  // namespace voltest

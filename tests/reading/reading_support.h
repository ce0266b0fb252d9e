// Helpers for the reading tests: running the information commands the way a
// host does and collecting what they hand out.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "unzip.h"

namespace readtest {

// One item as function 2, 4 or 7 describes it in a ZIPINFOEX.
struct Item {
    uint32_t index = 0;
    std::string name;
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    uint32_t crc = 0;
    uint32_t attributes = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t hasPath = 0;
    std::string dateTime;
    uint32_t seconds = 0;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
};
Item FromRecord(const ZIPINFOEX &e);

// What the options and flags of a listing command are.
struct Options {
    uint16_t sub = 0;          // wUnzipSubOptions
    bool recurse = false;
    bool noDirectoryItems = false;
    bool freshen = false;
    bool update = false;
    bool noDirectoryNames = false;
    std::string destination;
};

UNZIPCMDSTRUCT Record(int32_t function, const std::string &archive, const Options &o = {});

struct Count {
    int32_t result;
    int32_t count;
};
Count CountItems(const std::string &archive, const Options &o = {});

// Function 1, then function 2 with a ZIPINFOEX until it fails.
struct Walk {
    int32_t countResult = 0;
    int32_t count = 0;
    int32_t endResult = 0;     // what ended the walk (2 at the end)
    std::vector<Item> items;
};
Walk ListAll(const std::string &archive, const Options &o = {});

// Function 3, then function 4 with a ZIPINFOEX until it fails.
struct Selection {
    int32_t countResult = 0;
    int32_t count = 0;
    int32_t endResult = 0;
    std::vector<std::string> names;
};
Selection SelectAll(const std::string &archive, const char *spec, const Options &o = {});

// Function 7 into a ZIPINFOEX.
int32_t ItemAt(const std::string &archive, int32_t index, Item *out, const Options &o = {});

// Runs every reading command on one archive the way a host could: counts,
// walks (at most `walkLimit` items), comment length and text, items by number,
// selection by "*.*" with recursion. For robustness runs: results are not
// judged, only that every command returns.
void ExerciseReading(const std::string &archive, uint16_t options, int walkLimit);

// The error reports a command showed (it must run with quietFlag 0 and the
// recorder attached): code and line.
struct Report {
    int32_t code;
    std::string line;
};

}  // namespace readtest

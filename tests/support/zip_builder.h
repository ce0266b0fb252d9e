// Small archives made on the spot, so that a test shows exactly the shape it
// is about (a wrong CRC, a hostile name) without a binary fixture.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace qmrtest {

uint32_t Crc32(const std::string &data);

// Little-endian fields appended to a record being built by hand.
void Put16(std::string &s, uint32_t v);
void Put32(std::string &s, uint32_t v);
void Put64(std::string &s, uint64_t v);
std::string Sha256Hex(const std::string &data);

struct ZipEntry {
    std::string name;
    std::string data;            // stored as is (method 0)
    uint16_t flags = 0;
    uint16_t dosTime = 0x6000;   // 12:00:00
    uint16_t dosDate = 0x5A21;   // 2025-01-01
    uint32_t externalAttributes = 0x20;
    uint16_t versionMadeBy = 20; // host system 0 (DOS)
    bool badCrc = false;         // store a CRC that does not match the data
};

// A single-volume archive of stored entries.
std::string BuildZip(const std::vector<ZipEntry> &entries, const std::string &comment = "");

}  // namespace qmrtest

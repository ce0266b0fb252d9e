// CRC-32 of ZIP items (reflected polynomial 0xEDB88320).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace qmr {

// The byte-wise table: entry i is the register after shifting byte i through
// eight rounds. The traditional decryption updates its keys with it as well.
extern const uint32_t kCrcTable[256];

// Runs the register over n bytes and returns the new register. The caller
// presets it to 0xFFFFFFFF and complements the final value.
uint32_t Crc32Update(uint32_t crc, const uint8_t *data, size_t n);

// One byte through the register.
inline uint32_t Crc32Byte(uint32_t crc, uint8_t b) {
    return kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace qmr

#include "zipcrypto.h"

#include "crc32.h"

namespace qmr {
namespace {

inline void UpdateKeys(uint32_t &k0, uint32_t &k1, uint32_t &k2, uint8_t plain) {
    k0 = Crc32Byte(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Crc32Byte(k2, uint8_t(k1 >> 24));
}

}  // namespace

void CryptInitKeys(uint32_t keys[3], const char *password) {
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    for (const char *p = password; *p != '\0'; ++p) UpdateKeys(k0, k1, k2, uint8_t(*p));
    keys[0] = k0;
    keys[1] = k1;
    keys[2] = k2;
}

void CryptDecrypt(uint32_t keys[3], uint8_t *data, size_t n) {
    // Keys in locals: the loop is a serial dependency chain, keep it in registers.
    uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2];
    for (size_t i = 0; i < n; ++i) {
        uint32_t t = (k2 | 2) & 0xFFFF;
        uint8_t plain = uint8_t(data[i] ^ uint8_t((t * (t ^ 1)) >> 8));
        data[i] = plain;
        UpdateKeys(k0, k1, k2, plain);
    }
    keys[0] = k0;
    keys[1] = k1;
    keys[2] = k2;
}

}  // namespace qmr

// Traditional PKWARE decryption (the 12-byte encryption header scheme).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace qmr {

// Presets the three keys and runs every password byte up to the terminator through them.
void CryptInitKeys(uint32_t keys[3], const char *password);

// Decrypts n bytes in place, advancing the keys with each plain byte.
void CryptDecrypt(uint32_t keys[3], uint8_t *data, size_t n);

}  // namespace qmr

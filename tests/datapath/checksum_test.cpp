#include <gtest/gtest.h>

#include <string>

#include "crc32.h"
#include "zipcrypto.h"

namespace {

uint32_t BytewiseCrc(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = qmr::Crc32Byte(c, p[i]);
    return ~c;
}

TEST(Crc32, CheckValueOfTheZipPolynomial) {
    const char *text = "123456789";
    EXPECT_EQ(0xCBF43926u, ~qmr::Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(text), 9));
    EXPECT_EQ(0xEDB88320u, qmr::kCrcTable[128]);
}

// The eight-byte loop must agree with the byte loop whatever the length and
// the alignment of the start.
TEST(Crc32, SlicedLoopMatchesBytewiseAtEveryAlignmentAndLength) {
    uint8_t data[300];
    uint32_t x = 12345;
    for (uint8_t &b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t start = 0; start < 8; ++start) {
        for (size_t n = 0; n + start <= sizeof data; n += 7) {
            ASSERT_EQ(BytewiseCrc(data + start, n), ~qmr::Crc32Update(0xFFFFFFFFu, data + start, n))
                << "start " << start << " length " << n;
        }
    }
}

// Decrypting must advance the keys with the plain bytes: a header encrypted
// here with the same key schedule comes back as it was.
TEST(TraditionalDecryption, RoundTripsAgainstAnIndependentEncryptor) {
    auto update = [](uint32_t k[3], uint8_t plain) {
        k[0] = qmr::Crc32Byte(k[0], plain);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = qmr::Crc32Byte(k[2], static_cast<uint8_t>(k[1] >> 24));
    };
    uint32_t enc[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    for (char c : std::string("secret")) update(enc, static_cast<uint8_t>(c));
    std::string plain = "The quick brown fox jumps over the lazy dog";
    std::string cipher = plain;
    for (char &c : cipher) {
        uint32_t t = (enc[2] | 2) & 0xFFFF;
        uint8_t p = static_cast<uint8_t>(c);
        c = static_cast<char>(p ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
        update(enc, p);
    }
    uint32_t keys[3];
    qmr::CryptInitKeys(keys, "secret");
    qmr::CryptDecrypt(keys, reinterpret_cast<uint8_t *>(&cipher[0]), cipher.size());
    EXPECT_EQ(plain, cipher);
}

}  // namespace

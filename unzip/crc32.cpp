// Braided CRC: five independent registers each take every fifth 32-bit word,
// so five table-lookup chains run side by side instead of one. A register
// that takes word k of a block has to skip the other four words: its tables
// fold a word followed by 16 zero bytes. The last block is folded into one
// register word by word. Independent of the host's byte order.
#include "crc32.h"

namespace qmr {
namespace {

constexpr int kLanes = 5;
constexpr uint32_t kBlock = 4 * kLanes;

struct CrcTables {
    uint32_t byte[256];
    uint32_t braid[4][256];  // byte j of a word, then the rest of a block of zeros
};

constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.byte[i] = c;
    }
    for (int j = 0; j < 4; ++j) {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t c = v << (8 * j);
            for (uint32_t k = 0; k < kBlock; ++k) c = tables.byte[c & 0xFF] ^ (c >> 8);
            tables.braid[j][v] = c;
        }
    }
    return tables;
}

constexpr CrcTables kTables = MakeTables();

inline uint32_t Load32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t Skip(uint32_t x) {
    const auto &b = kTables.braid;
    return b[0][x & 0xFF] ^ b[1][(x >> 8) & 0xFF] ^ b[2][(x >> 16) & 0xFF] ^ b[3][x >> 24];
}

inline uint32_t Word(uint32_t crc) {
    for (int k = 0; k < 4; ++k) crc = kTables.byte[crc & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace

const uint32_t kCrcTable[256] = {
#define QMR_CRC_ROW(i) kTables.byte[i], kTables.byte[i + 1], kTables.byte[i + 2], kTables.byte[i + 3]
#define QMR_CRC_16(i) QMR_CRC_ROW(i), QMR_CRC_ROW(i + 4), QMR_CRC_ROW(i + 8), QMR_CRC_ROW(i + 12)
    QMR_CRC_16(0),   QMR_CRC_16(16),  QMR_CRC_16(32),  QMR_CRC_16(48),
    QMR_CRC_16(64),  QMR_CRC_16(80),  QMR_CRC_16(96),  QMR_CRC_16(112),
    QMR_CRC_16(128), QMR_CRC_16(144), QMR_CRC_16(160), QMR_CRC_16(176),
    QMR_CRC_16(192), QMR_CRC_16(208), QMR_CRC_16(224), QMR_CRC_16(240),
#undef QMR_CRC_16
#undef QMR_CRC_ROW
};

uint32_t Crc32Update(uint32_t crc, const uint8_t *p, size_t n) {
    const uint32_t *byte = kTables.byte;
    while (n != 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
        crc = byte[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --n;
    }
    if (n >= 2 * kBlock) {
        uint32_t c0 = crc, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        size_t blocks = n / kBlock - 1;
        n -= (blocks + 1) * kBlock;
        for (; blocks != 0; --blocks, p += kBlock) {
            c0 = Skip(c0 ^ Load32(p));
            c1 = Skip(c1 ^ Load32(p + 4));
            c2 = Skip(c2 ^ Load32(p + 8));
            c3 = Skip(c3 ^ Load32(p + 12));
            c4 = Skip(c4 ^ Load32(p + 16));
        }
        crc = Word(c0 ^ Load32(p));
        crc = Word(crc ^ c1 ^ Load32(p + 4));
        crc = Word(crc ^ c2 ^ Load32(p + 8));
        crc = Word(crc ^ c3 ^ Load32(p + 12));
        crc = Word(crc ^ c4 ^ Load32(p + 16));
        p += kBlock;
    }
    while (n-- != 0) crc = byte[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace qmr

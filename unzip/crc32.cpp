// Slice-by-16: sixteen tables let the loop fold sixteen input bytes per step
// with independent lookups instead of a dependent chain of sixteen.
#include "crc32.h"


namespace qmr {
namespace {

struct CrcTables {
    uint32_t t[16][256];
};

constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = tables.t[0][i];
        for (int s = 1; s < 16; ++s) {
            c = tables.t[0][c & 0xFF] ^ (c >> 8);
            tables.t[s][i] = c;
        }
    }
    return tables;
}

constexpr CrcTables kTables = MakeTables();

inline uint32_t Load32(const uint8_t *p) {
    // Little-endian regardless of the host: the tables assume byte 0 lowest.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

const uint32_t kCrcTable[256] = {
#define QMR_CRC_ROW(i) kTables.t[0][i], kTables.t[0][i + 1], kTables.t[0][i + 2], kTables.t[0][i + 3]
#define QMR_CRC_16(i) QMR_CRC_ROW(i), QMR_CRC_ROW(i + 4), QMR_CRC_ROW(i + 8), QMR_CRC_ROW(i + 12)
    QMR_CRC_16(0),   QMR_CRC_16(16),  QMR_CRC_16(32),  QMR_CRC_16(48),
    QMR_CRC_16(64),  QMR_CRC_16(80),  QMR_CRC_16(96),  QMR_CRC_16(112),
    QMR_CRC_16(128), QMR_CRC_16(144), QMR_CRC_16(160), QMR_CRC_16(176),
    QMR_CRC_16(192), QMR_CRC_16(208), QMR_CRC_16(224), QMR_CRC_16(240),
#undef QMR_CRC_16
#undef QMR_CRC_ROW
};

uint32_t Crc32Update(uint32_t crc, const uint8_t *p, size_t n) {
    const auto &t = kTables.t;
    while (n != 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --n;
    }
    while (n >= 16) {
        uint32_t a = crc ^ Load32(p);
        uint32_t b = Load32(p + 4);
        uint32_t c = Load32(p + 8);
        uint32_t d = Load32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n-- != 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace qmr

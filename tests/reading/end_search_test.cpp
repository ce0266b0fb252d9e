// The searches for the end record and the zip64 locator: which signature wins,
// how far back they look, and when the buffered search says "not the last
// volume". Each case is checked against a model that states the search order
// differently: every examined position gets the number of the first window
// that examines it, and the match with the smallest (window, position) wins.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "directory.h"
#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"

using namespace qmrtest;
using namespace readtest;

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kEnd[4] = {0x50, 0x4B, 0x05, 0x06};
const uint8_t kLocator[4] = {0x50, 0x4B, 0x06, 0x07};
const uint8_t kCentral[4] = {0x50, 0x4B, 0x01, 0x02};
const uint8_t kLocal[4] = {0x50, 0x4B, 0x03, 0x04};

void Put(Bytes &b, int64_t at, const uint8_t *sig) { memcpy(b.data() + at, sig, 4); }

bool At(const Bytes &b, int64_t p, const uint8_t *sig) {
    return p >= 0 && p + 4 <= static_cast<int64_t>(b.size()) && memcmp(b.data() + p, sig, 4) == 0;
}

bool IsStop(const Bytes &b, int64_t p) {
    if (p < 0 || p + 4 > static_cast<int64_t>(b.size())) return false;
    return b[p] == 0x50 && b[p + 1] == 0x4B && (b[p + 2] == 1 || b[p + 2] == 3) && (b[p + 3] == 2 || b[p + 3] == 4);
}

struct Geometry {
    int64_t step, firstOffset, firstCount, laterCount;
};

// The windows a search examines, as (start, count) from the end backwards.
// Direct mode: starts clamp at 0 and the walk ends after a window at 0 or
// when step * k passes the limit.
std::vector<std::pair<int64_t, int64_t>> DirectWindows(int64_t size, Geometry g, int64_t limit) {
    std::vector<std::pair<int64_t, int64_t>> w;
    if (size < 18) return w;
    for (int64_t k = 1; g.step * k <= limit; ++k) {
        int64_t start = size - (k == 1 ? g.firstOffset : g.step * k);
        if (start < 0) start = 0;
        w.push_back({start, k == 1 ? g.firstCount : g.laterCount});
        if (start == 0) break;
    }
    return w;
}

int64_t ModelDirect(const Bytes &file, const uint8_t *sig, Geometry g, int64_t limit) {
    int64_t size = static_cast<int64_t>(file.size());
    auto windows = DirectWindows(size, g, limit);
    int64_t best = -1;
    size_t bestWindow = windows.size();
    for (int64_t p = 0; p < size; ++p) {
        if (!At(file, p, sig)) continue;
        for (size_t k = 0; k < windows.size(); ++k) {
            if (p >= windows[k].first && p < windows[k].first + windows[k].second) {
                if (k < bestWindow || (k == bestWindow && p < best)) {
                    best = p;
                    bestWindow = k;
                }
                break;
            }
        }
    }
    return best;
}

// Buffered mode over the last `limit` bytes: the first event in search order
// decides; -1 once a window at buffer position 0 was passed, -2 when the
// windows run out before the buffer's start.
int64_t ModelBuffered(const Bytes &file, bool end, int64_t limit) {
    int64_t size = static_cast<int64_t>(file.size());
    int64_t length = size < limit ? size : limit;
    int64_t base = size - length;
    if (length < 18) return qmr::kEndNotLastVolume;
    int64_t step = end ? 18 : 16;
    for (int64_t k = 1;; ++k) {
        int64_t start = length - step * k;
        if (end && k == 1 && size == 22) start = 0;
        if (start < 0) return qmr::kEndNotLastVolume;
        int64_t count = k == 1 ? (end ? 15 : 13) : (end ? 18 : 16);
        for (int64_t p = start; p < start + count; ++p) {
            if (At(file, base + p, end ? kEnd : kLocator)) return base + p;
            if (end && IsStop(file, base + p)) return qmr::kEndNotLastVolume;
        }
        if (start == 0) return qmr::kEndNotFound;
    }
}

const Geometry kEndGeometry = {18, 18, 15, 18};
const Geometry kLocatorGeometry = {16, 16, 15, 18};

int64_t ScanDirectEnd(const Bytes &file) {
    int64_t size = static_cast<int64_t>(file.size());
    int64_t low = qmr::scan::DirectEndLowest(size);
    return qmr::scan::DirectEnd(file.data() + low, low, size);
}

int64_t ScanBufferedEnd(const Bytes &file) {
    int64_t size = static_cast<int64_t>(file.size());
    int64_t length = size < 65579 ? size : 65579;
    return qmr::scan::BufferedEnd(file.data() + (size - length), static_cast<uint32_t>(length), size);
}

int64_t ScanDirectLocator(const Bytes &file) {
    int64_t size = static_cast<int64_t>(file.size());
    int64_t low = qmr::scan::DirectLocatorLowest(size);
    return qmr::scan::DirectLocator(file.data() + low, low, size);
}

int64_t ScanBufferedLocator(const Bytes &file) {
    int64_t size = static_cast<int64_t>(file.size());
    int64_t length = size < 102400 ? size : 102400;
    return qmr::scan::BufferedLocator(file.data() + (size - length), static_cast<uint32_t>(length), size);
}

Bytes Filler(size_t n) { return Bytes(n, 'c'); }

// ---- the model agrees with the stated examples ---------------------------------

TEST(EndSearch, ModelMatchesTheStatedReach) {
    // The direct search examines every position from 4 bytes before the end
    // down to 65,574 bytes before it, and nothing further.
    Bytes f = Filler(70000);
    Put(f, 70000 - 65574, kEnd);
    EXPECT_EQ(70000 - 65574, ModelDirect(f, kEnd, kEndGeometry, 65579));
    Bytes g = Filler(70000);
    Put(g, 70000 - 65575, kEnd);
    EXPECT_EQ(-1, ModelDirect(g, kEnd, kEndGeometry, 65579));
}

// ---- direct mode ------------------------------------------------------------------

struct DirectCase {
    const char *what;
    size_t size;
    std::vector<int64_t> endsAt;  // negative: from the end of the file
    int64_t expected;             // negative below -1: from the end; -1 none
};

int64_t Resolve(int64_t at, size_t size) { return at < 0 ? static_cast<int64_t>(size) + at : at; }

TEST(EndSearch, DirectModeChoosesTheMatchTheSearchOrderGives) {
    const std::vector<DirectCase> cases = {
        {"a record at the very end", 100, {-22}, -22},
        {"signature ending on the last byte", 100, {-4}, -4},
        {"a window nearer the end wins", 2000, {-1500, -100}, -100},
        {"within one window the lower position wins", 2000, {-36 + 2, -36 + 10}, -34},
        {"window 1 starts 18 bytes before the end", 2000, {-19, -18}, -18},
        {"the farthest position examined", 70000, {-65574}, -65574},
        {"one byte farther is not examined", 70000, {-65575}, -1},
        {"a short file examines from offset 0", 30, {0}, 0},
        {"a file of exactly 18 bytes", 18, {0}, 0},
        {"a file shorter than 18 bytes has no end record", 17, {0}, -1},
        {"the clamped window at 0 is examined from 0", 30, {1}, 1},
        {"the first window still comes before the clamped one", 30, {1, 13}, 13},
    };
    for (const auto &c : cases) {
        Bytes f = Filler(c.size);
        for (int64_t at : c.endsAt) Put(f, Resolve(at, c.size), kEnd);
        int64_t expected = c.expected == -1 ? -1 : Resolve(c.expected, c.size);
        EXPECT_EQ(expected, ModelDirect(f, kEnd, kEndGeometry, 65579)) << c.what << " (model)";
        EXPECT_EQ(expected, ScanDirectEnd(f)) << c.what;
    }
}

// ---- buffered mode ------------------------------------------------------------

TEST(EndSearch, BufferedModeStopsAtHeadersAndRunsOutBeforeTheBuffer) {
    struct Case {
        const char *what;
        size_t size;
        std::vector<std::pair<int64_t, const uint8_t *>> put;
        int64_t expected;  // kEnd* or an offset from the end (negative below -4)
    };
    const std::vector<Case> cases = {
        {"plain record", 200, {{-22, kEnd}}, -22},
        {"a central header nearer the end: not the last volume", 200, {{-60, kEnd}, {-30, kCentral}},
         qmr::kEndNotLastVolume},
        {"a local header: not the last volume", 200, {{-30, kLocal}}, qmr::kEndNotLastVolume},
        {"the record nearer the end than a header wins", 200, {{-60, kCentral}, {-30, kEnd}}, -30},
        {"an end record only: 22 bytes", 22, {{0, kEnd}}, 0},
        {"20 bytes: the second window would start before the buffer", 20, {{0, kEnd}},
         qmr::kEndNotLastVolume},
        {"18 bytes: the first window starts at 0", 18, {}, qmr::kEndNotFound},
        {"17 bytes is too short to search", 17, {{0, kEnd}}, qmr::kEndNotLastVolume},
        {"36 bytes end on a window at 0", 36, {}, qmr::kEndNotFound},
        {"a long file without a record is not the last volume", 70000, {}, qmr::kEndNotLastVolume},
        {"the farthest position of the buffer", 70000, {{-65574, kEnd}}, -65574},
    };
    for (const auto &c : cases) {
        Bytes f = Filler(c.size);
        for (auto &p : c.put) Put(f, p.first < 0 ? static_cast<int64_t>(c.size) + p.first : p.first, p.second);
        int64_t expected = c.expected;
        if (expected < -4 || expected >= 0) expected = expected < 0 ? static_cast<int64_t>(c.size) + expected : expected;
        EXPECT_EQ(expected, ModelBuffered(f, true, 65579)) << c.what << " (model)";
        EXPECT_EQ(expected, ScanBufferedEnd(f)) << c.what;
    }
    // The crossed header signatures stop the search too.
    for (uint8_t third : {1, 3}) {
        for (uint8_t fourth : {2, 4}) {
            Bytes f = Filler(200);
            Put(f, 200 - 60, kEnd);
            uint8_t sig[4] = {0x50, 0x4B, third, fourth};
            Put(f, 200 - 30, sig);
            EXPECT_EQ(qmr::kEndNotLastVolume, ScanBufferedEnd(f)) << int(third) << int(fourth);
        }
    }
}

TEST(Zip64LocatorSearch, BothModesFollowTheirWindows) {
    for (int64_t fromEnd : {20, 16, 5, 4, 100, 102400 - 18, 102400, 102401}) {
        Bytes f = Filler(110000);
        Put(f, 110000 - fromEnd, kLocator);
        EXPECT_EQ(ModelDirect(f, kLocator, kLocatorGeometry, 102400), ScanDirectLocator(f)) << fromEnd;
        EXPECT_EQ(ModelBuffered(f, false, 102400), ScanBufferedLocator(f)) << fromEnd;
    }
    Bytes f = Filler(500);
    Put(f, 500 - 42, kLocator);
    EXPECT_EQ(500 - 42, ScanDirectLocator(f));
    EXPECT_EQ(500 - 42, ScanBufferedLocator(f));
}

// ---- random files against the model ---------------------------------------------

Bytes RandomFile(std::mt19937 &rng, size_t size) {
    Bytes f(size);
    for (auto &b : f) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x50 : rng());
    const uint8_t *sigs[] = {kEnd, kLocator, kCentral, kLocal};
    int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n && size >= 4; ++i) {
        // Mostly near the end, sometimes anywhere, sometimes around 4 KiB from it.
        size_t at;
        switch (rng() % 3) {
            case 0: at = size - 4 - rng() % (size < 200 ? size - 3 : 200); break;
            case 1: at = rng() % (size - 3); break;
            default: at = size > 4200 ? size - 4096 - 20 + rng() % 40 : rng() % (size - 3); break;
        }
        Put(f, static_cast<int64_t>(at), sigs[rng() % 4]);
    }
    return f;
}

TEST(EndSearch, RandomFilesAgreeWithTheModel) {
    std::mt19937 rng(20240611);
    const size_t sizes[] = {0, 3, 17, 18, 19, 21, 22, 23, 35, 36, 37, 100, 4095, 4096, 4097, 4113, 9000, 65578,
                            65579, 65580, 70000};
    for (size_t size : sizes) {
        for (int round = 0; round < 40; ++round) {
            Bytes f = RandomFile(rng, size);
            ASSERT_EQ(ModelDirect(f, kEnd, kEndGeometry, 65579), ScanDirectEnd(f)) << size << "/" << round;
            ASSERT_EQ(ModelBuffered(f, true, 65579), ScanBufferedEnd(f)) << size << "/" << round;
            ASSERT_EQ(ModelDirect(f, kLocator, kLocatorGeometry, 102400), ScanDirectLocator(f)) << size;
            ASSERT_EQ(ModelBuffered(f, false, 102400), ScanBufferedLocator(f)) << size;
        }
    }
}

// ---- the searches on real files, as the engine reads them ---------------------------

class EndSearchOnFiles : public ::testing::Test {
protected:
    EngineSession session;
    ScratchDir dir{ScratchName("end-search")};

    void SetUp() override { ASSERT_EQ(1, AllocThreadState()); }

    // Opens the file as the current archive; `removable` picks the buffered mode.
    int64_t Find(const Bytes &f, bool removable, bool allowDirectoryOnly = false) {
        dir.Write("a.zip", std::string(f.begin(), f.end()));
        qmr::EngineState *st = qmr::CurrentState();
        std::string path = dir.Path("a.zip");
        qmr::CopyText(st->arc.volumePath, path.c_str(), sizeof st->arc.volumePath);
        st->cmd.options.allRemovable = removable;
        st->arc.splitParts = 0;
        EXPECT_NE(-1, qmr::OpenArchiveFile());
        int64_t r = qmr::FindEndRecord(allowDirectoryOnly);
        qmr::CloseArchiveFile();
        return r;
    }
};

TEST_F(EndSearchOnFiles, LargeReadsGiveWhatTheByteWalkGives) {
    std::mt19937 rng(77);
    // Around the 4 KiB first read: a match whose window straddles it must not
    // hide a lower match of the same window.
    for (size_t size : {4096u + 40u, 5000u, 65600u, 80000u}) {
        for (int round = 0; round < 12; ++round) {
            Bytes f = RandomFile(rng, size);
            ASSERT_EQ(ModelDirect(f, kEnd, kEndGeometry, 65579), Find(f, false)) << size << "/" << round;
            ASSERT_EQ(ModelBuffered(f, true, 65579), Find(f, true)) << size << "/" << round;
        }
    }
    // The straddling case by construction: window k holds positions
    // [size - 18k, size - 18k + 17]; put one match on each side of the first read.
    const size_t size = 10000;
    int64_t k = 4096 / 18 + 1;
    int64_t start = static_cast<int64_t>(size) - 18 * k;
    ASSERT_LT(start, static_cast<int64_t>(size) - 4096);
    ASSERT_GT(start + 17, static_cast<int64_t>(size) - 4096);
    Bytes f = Filler(size);
    Put(f, start + 1, kEnd);
    Put(f, start + 14, kEnd);
    EXPECT_EQ(start + 1, Find(f, false));
}

TEST_F(EndSearchOnFiles, DirectoryOnlyVolumeIsToldApartInBufferedMode) {
    Bytes f = Filler(300);
    Put(f, 0, kCentral);
    Put(f, 250, kCentral);
    EXPECT_EQ(qmr::kEndDirectoryOnly, Find(f, true, true));
    EXPECT_EQ(qmr::kEndNotLastVolume, Find(f, true, false));
    EXPECT_EQ(qmr::kEndNotFound, Find(f, false, true)) << "the direct mode knows no volumes";
}

}  // namespace

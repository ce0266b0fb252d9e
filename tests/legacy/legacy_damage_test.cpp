// Damaged copies of every shrunk, reduced and imploded fixture item, each as
// the only item of an archive extracted by function 8 to a file: stored data
// cut by its compressed size, cut with the sizes kept (the data runs into the
// directory and the end of the file), and single bits flipped. Whatever the
// damage, the item ends with a clear result in bounded time, a failed item
// leaves no file, and a result of 0 comes only with the original content.
#include <gtest/gtest.h>

#include <chrono>

#include "datapath_support.h"
#include "legacy_streams.h"

namespace {

struct Damage {
    std::string name, stored;
    uint32_t declaredStored;  // compressed size in the headers
};

std::vector<Damage> DamagedCopies(const std::string &stored) {
    std::vector<Damage> out;
    const size_t n = stored.size();
    for (size_t cut = 0; cut < n; cut += 1 + n / 6) {
        out.push_back({"cut at " + std::to_string(cut), stored.substr(0, cut), static_cast<uint32_t>(cut)});
        out.push_back({"data ends at " + std::to_string(cut), stored.substr(0, cut), static_cast<uint32_t>(n)});
    }
    out.push_back({"last byte missing", stored.substr(0, n - 1), static_cast<uint32_t>(n - 1)});
    const size_t bits = n * 8;
    for (size_t bit = 0; bit < bits; bit += 1 + bits / 14) {
        std::string flipped = stored;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        out.push_back({"bit " + std::to_string(bit), flipped, static_cast<uint32_t>(n)});
    }
    return out;
}

std::string ArchiveWith(const legacytest::FixtureItem &item, const Damage &d) {
    std::string zip = legacytest::OneItemZip("item.bin", item.entry.method, item.entry.flags, item.entry.crc,
                                             item.entry.uncompressedSize, d.stored);
    if (d.declaredStored != d.stored.size()) {
        // The data runs short of the sizes the headers declare: the reader goes
        // on into the directory and the end of the file.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
        };
        const size_t central = 30 + 8 + d.stored.size();
        put32(18, d.declaredStored);
        put32(central + 20, d.declaredStored);
    }
    return zip;
}

TEST(LegacyDamage, EveryItemEndsCleanly) {
    qmrtest::EngineSession session;
    qmrtest::ScratchDir work("legacy-damage");
    int runs = 0;
    for (const legacytest::FixtureItem &item : legacytest::LegacyFixtureItems()) {
        if (item.entry.method < 1 || item.entry.method > 6) continue;
        const bool encrypted = item.entry.flags & 1;
        for (const Damage &d : DamagedCopies(item.stored)) {
            const std::string what = item.archive + " " + item.entry.name + ": " + d.name;
            work.Write("damaged.zip", ArchiveWith(item, d));
            qmrtest::ScratchDir dest("legacy-damage-out");
            auto start = std::chrono::steady_clock::now();
            int32_t r = legacytest::ExtractAll(work.Path("damaged.zip"), dest.Path(), item.password, false);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 5.0) << what;
            ++runs;
            if (r == 0) {
                std::vector<std::string> files = dest.FileContents();
                ASSERT_EQ(1u, files.size()) << what;
                EXPECT_EQ(item.sha256, dptest::Sha256Hex(files[0])) << what << ": success with other content";
                continue;
            }
            // A password check that fails (44) ends a quiet command with 49.
            EXPECT_TRUE(r == 2 || r == 3 || r == 39 || (encrypted && r == 49)) << what << ": result " << r;
            EXPECT_TRUE(dest.Tree().empty()) << what << ": a failed item left a file";
        }
    }
    EXPECT_GT(runs, 1000);
}

}  // namespace

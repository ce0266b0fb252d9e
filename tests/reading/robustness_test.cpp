// Every reading command on every archive the team has, and on truncated and
// bit-flipped copies of each, in both search modes. Nothing is judged but that
// each command returns: the sanitizer build turns an out-of-bounds read, a use
// after free or a leak into a failure, and a hang runs into the test timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "scratch_name.h"
#include "reading_support.h"

using namespace qmrtest;
using namespace readtest;
namespace fs = std::filesystem;

namespace {

struct Group {
    const char *name;
    std::string folder;  // as the test program spells paths
};

std::vector<std::string> FilesBelow(const std::string &folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) files.push_back(it->path().generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Cuts and flips that reach the end record, the directory and the entries.
std::vector<std::string> Variants(const std::string &bytes, uint32_t seed) {
    std::vector<std::string> out;
    const size_t n = bytes.size();
    for (size_t keep : {size_t{1}, size_t{17}, size_t{22}, size_t{23}, n / 2, n - 1, n - 22, n - 23, n - 100}) {
        if (keep > 0 && keep < n) out.push_back(bytes.substr(0, keep));
    }
    if (n > 100) out.push_back(bytes.substr(100));
    std::mt19937 rng(seed);
    for (int i = 0; i < 12 && n > 0; ++i) {
        std::string v = bytes;
        size_t window = std::min<size_t>(n, 300);
        size_t at = (i % 2 == 0) ? n - 1 - rng() % window : rng() % n;
        v[at] = static_cast<char>(v[at] ^ (1 << (rng() % 8)));
        if (i % 3 == 0) {
            // A length or count field set to its largest value.
            size_t at2 = n - 1 - rng() % window;
            v[at2] = '\xFF';
            if (at2 + 1 < n) v[at2 + 1] = '\xFF';
        }
        out.push_back(v);
    }
    return out;
}

// Under Wine every file operation goes through the wine server: there the
// damaged copies are sampled, the sanitizer build runs them all.
#ifdef _WIN32
const size_t kVariantStride = 4;
#else
const size_t kVariantStride = 1;
#endif

class Robustness : public ::testing::TestWithParam<Group> {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

TEST_P(Robustness, EveryCommandReturnsOnEveryArchiveAndItsDamagedCopies) {
    const Group &g = GetParam();
    std::vector<std::string> files = FilesBelow(g.folder);
    ASSERT_FALSE(files.empty()) << g.folder;
    ScratchDir dir(ScratchName("robustness"));
    uint32_t seed = 1;
    size_t runs = 0;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        // The originals as they are, in both modes.
        ExerciseReading(file, 0, 300);
        ExerciseReading(file, UZ_OPT_ALL_REMOVABLE, 300);
        std::vector<std::string> variants = Variants(ReadNativeFile(file), seed++);
        for (size_t i = 0; i < variants.size(); i += kVariantStride) {
            // Alternating names: a copy never inherits the previous one's cache.
            std::string name = (i % 2) ? "v1.zip" : "v0.zip";
            dir.Write(name, variants[i]);
            ExerciseReading(dir.Path(name), (i % 3 == 0) ? UZ_OPT_ALL_REMOVABLE : 0, 300);
            ++runs;
        }
        boxes.boxes.clear();
    }
    EXPECT_GT(runs, files.size());
}

INSTANTIATE_TEST_SUITE_P(
    FixtureSets, Robustness,
    ::testing::Values(Group{"shared", std::string(QMR_SHARED_FIXTURES_DIR) + "/archives"},
                      Group{"libarchive", std::string(QMR_SHARED_FIXTURES_DIR) + "/peers/libarchive"},
                      Group{"libzip", std::string(QMR_SHARED_FIXTURES_DIR) + "/peers/libzip"},
                      Group{"ziprs", std::string(QMR_SHARED_FIXTURES_DIR) + "/peers/zip-rs"},
                      Group{"reading", std::string(QMR_FIXTURES_DIR) + "/reading"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

// Every archive the team has and every archive of the peers' test suites,
// tested and extracted by function 8: all items by file specification, then
// each item by index. Nothing is judged of the results but that every command
// returns within bounds, writes nothing outside its destination and leaves the
// archives as they were; the sanitizer build turns a memory fault into a
// failure. The archives are read from a copy of their folder, so that a split
// set still finds its parts and an archive written over shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "engine_test_support.h"

using namespace qmrtest;
namespace fs = std::filesystem;

namespace {

struct Group {
    const char *name;
    std::string folder;  // as the test program spells paths
};

void PrintTo(const Group &g, std::ostream *os) { *os << g.name; }

// Every regular file below a folder, relative, sorted.
std::vector<std::string> FilesBelow(const std::string &folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every file below a folder, relative, in UTF-8 whatever its characters.
std::vector<std::string> WrittenBelow(const std::string &folder) {
    std::vector<std::string> files;
    for (auto &e : fs::recursive_directory_iterator(fs::u8path(folder))) {
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), fs::u8path(folder)).generic_u8string());
    }
    return files;
}

// How many items a by-index pass visits at most: enough for every archive of
// the sets but one that claims millions.
const int32_t kIndexLimit = 64;

// Function 8 on one archive: tested, extracted whole, then item by item.
// values: 0 the count command's result, 1 the items counted, 2 commands run.
void SweepArchive(const std::string &archive, const std::string &destination, int32_t *values) {
    HostRecorder host;  // accepts every question, as a host that never says no
    UNZIPCMDSTRUCT r = MakeRecord(170, UZ_FN_COUNT_ITEMS, archive.c_str());
    host.Attach(r);
    values[0] = UnzipCommand(&r);
    values[1] = r.returnCount;
    auto run = [&](int32_t test, const char *filespec, int32_t index, uint16_t options) {
        UNZIPCMDSTRUCT x = MakeRecord(170, UZ_FN_EXTRACT, archive.c_str());
        x.lpszDestination = const_cast<char *>(destination.c_str());
        x.lpszFilespec = const_cast<char *>(filespec);
        x.recurseFlag = 1;
        x.overWriteFlag = 1;
        x.testFlag = test;
        x.index = index;
        x.wUnzipSubOptions = options;
        host.calls.clear();
        host.Attach(x);
        UnzipCommand(&x);
        ++values[2];
    };
    run(1, "*.*", -1, 0);
    run(0, "*.*", -1, 0);
    // Partial files kept: a failed item's file must still stay inside.
    run(0, "*.*", -1, UZ_OPT_KEEP_PARTIAL);
    const int32_t items = std::min(values[1], kIndexLimit);
    for (int32_t i = 0; i < items; ++i) run(0, nullptr, i, 0);
    run(1, nullptr, values[1], 0);
}

class FixtureSweep : public ::testing::TestWithParam<Group> {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

TEST_P(FixtureSweep, EveryArchiveIsTestedAndExtractedWithinItsDestination) {
    const Group &g = GetParam();
    const std::vector<std::string> files = FilesBelow(g.folder);
    ASSERT_FALSE(files.empty()) << g.folder;
    ScratchDir work(std::string("fixture-sweep-") + g.name);
    std::map<std::string, std::string> originals;
    for (const std::string &f : files) {
        originals[f] = ReadNativeFile(g.folder + "/" + f);
        work.Write("set/" + f, originals[f]);
    }

    size_t archives = 0;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        // One level below a folder of its own: a name that climbed out of the
        // destination would show beside it.
        const std::string out = "out/" + std::to_string(archives++) + "/in";
        const std::string archive = work.Path("set/" + f);
        const std::string destination = work.Path(out);
        BoundedRun run = RunBounded([&](int32_t *v) { SweepArchive(archive, destination, v); }, 256, 60);
        ASSERT_TRUE(run.finished) << "the engine died, ran out of its address space or out of time";
        EXPECT_LT(run.seconds, 20.0);
        EXPECT_GE(run.values[2], 3);
    }

    // The archives are as they were, nothing lies beside them, and every
    // file written lies in its own destination.
    std::vector<std::string> expected;
    for (const std::string &f : files) expected.push_back("set/" + f);
    size_t written = 0;
    for (const std::string &entry : WrittenBelow(work.NativePath())) {
        if (entry.rfind("out/", 0) == 0) {
            const size_t slash = entry.find('/', 4);
            EXPECT_EQ(0u, entry.compare(slash, 4, "/in/")) << "written outside its destination: " << entry;
            ++written;
            continue;
        }
        EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), entry)) << "written outside: " << entry;
    }
    EXPECT_GT(written, 0u) << "nothing extracted at all";
    for (const std::string &f : files) EXPECT_TRUE(work.Read("set/" + f) == originals[f]) << "changed: " << f;
}

INSTANTIATE_TEST_SUITE_P(
    FixtureSets, FixtureSweep,
    ::testing::Values(Group{"shared", std::string(QMR_SHARED_FIXTURES_DIR) + "/archives"},
                      Group{"libarchive", std::string(QMR_SHARED_FIXTURES_DIR) + "/peers/libarchive"},
                      Group{"libzip", std::string(QMR_SHARED_FIXTURES_DIR) + "/peers/libzip"},
                      Group{"ziprs", std::string(QMR_SHARED_FIXTURES_DIR) + "/peers/zip-rs"}),
    [](const ::testing::TestParamInfo<Group> &i) { return std::string(i.param.name); });

}  // namespace

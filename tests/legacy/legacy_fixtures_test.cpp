// Every shrunk, reduced and imploded item of the shared fixtures: through the
// pipeline with the product's buffer sizes, those of the memory commands and a
// tiny input buffer, and whole archives through function 8, in test mode and
// to files.
#include <gtest/gtest.h>

#include <set>

#include "datapath_support.h"
#include "legacy_streams.h"

namespace {

struct Buffers {
    const char *name;
    uint32_t input, output;
};

const Buffers kBuffers[] = {
    {"Default", qmr::kInputSizeDefault, qmr::kOutputSizeDefault},
    {"MemoryCommands", qmr::kInputSizeMemory, qmr::kOutputSizeMemory},
    {"TinyBuffers", 3, 700},
};

class LegacyFixtureItems : public ::testing::TestWithParam<Buffers> {};

TEST_P(LegacyFixtureItems, EveryItemComesOutWithItsContent) {
    const Buffers b = GetParam();
    int items = 0;
    std::set<uint16_t> methods;
    for (const legacytest::FixtureItem &item : legacytest::LegacyFixtureItems()) {
        for (dptest::Sink sink : {dptest::Sink::File, dptest::Sink::Test}) {
            dptest::Pipeline p(b.input, b.output);
            p.Input(item.path, item.entry.dataOffset);
            p.Item(dptest::ItemFromEntry(item.entry, item.password));
            dptest::RunResult r = p.Run(sink);
            EXPECT_EQ(0, r.result) << item.archive << " " << item.entry.name;
            EXPECT_EQ(item.entry.uncompressedSize, p.pipe().bytesWritten) << item.archive << " " << item.entry.name;
            if (sink == dptest::Sink::File)
                EXPECT_EQ(item.sha256, dptest::Sha256Hex(r.output)) << item.archive << " " << item.entry.name;
        }
        methods.insert(item.entry.method);
        ++items;
    }
    EXPECT_EQ((std::set<uint16_t>{0, 1, 2, 3, 4, 5, 6, 8}), methods);
    EXPECT_GE(items, 50);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LegacyFixtureItems, ::testing::ValuesIn(kBuffers),
                         [](const ::testing::TestParamInfo<Buffers> &i) { return std::string(i.param.name); });

TEST(LegacyArchives, TestedAndExtractedByFunction8) {
    qmrtest::EngineSession session;
    for (const std::string &archive : legacytest::kLegacyArchives) {
        std::multiset<std::string> expected;
        std::string password;
        for (const legacytest::FixtureItem &item : legacytest::LegacyFixtureItems()) {
            if (item.archive != archive) continue;
            expected.insert(item.sha256);
            password = item.password;
        }
        ASSERT_FALSE(expected.empty()) << archive;
        const std::string path = qmrtest::SharedFixture("archives/" + archive);
        qmrtest::ScratchDir dest("legacy-archive");
        EXPECT_EQ(0, legacytest::ExtractAll(path, dest.Path(), password, true)) << "test " << archive;
        EXPECT_TRUE(dest.Tree().empty()) << "test mode writes nothing: " << archive;
        ASSERT_EQ(0, legacytest::ExtractAll(path, dest.Path(), password, false)) << archive;
        std::multiset<std::string> got;
        for (const std::string &content : dest.FileContents()) got.insert(dptest::Sha256Hex(content));
        EXPECT_EQ(expected, got) << archive;
    }
}

}  // namespace

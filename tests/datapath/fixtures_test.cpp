// Every stored, deflated, Deflate64 and encrypted item of the shared fixtures,
// through the pipeline with the product's buffer sizes, with those of the
// memory commands, and with an input buffer too small for the fast decoder.
#include <gtest/gtest.h>

#include "datapath_support.h"
#include "pipeline.h"

namespace {

using dptest::Sink;

struct Buffers {
    const char *name;
    uint32_t input, output;
};

const Buffers kBuffers[] = {
    {"Default", qmr::kInputSizeDefault, qmr::kOutputSizeDefault},
    {"MemoryCommands", qmr::kInputSizeMemory, qmr::kOutputSizeMemory},
    {"TinyInput", 7, 4096},
};

const char *const kArchives[] = {
    "m0-stored-own.zip",         "m8-deflate-7z-mx9.zip",     "m8-deflate-infozip-9.zip",
    "m8-deflate-python-levels.zip", "m9-deflate64-7z.zip",    "zipcrypto-7z.zip",
    "zipcrypto-infozip.zip",     "zipcrypto-own-dd.zip",      "zipcrypto-own-nodd.zip",
    "dd-own-deflate-nosig.zip",  "dd-own-deflate-sig.zip",    "dd-own-stored-sig.zip",
};

class FixtureItems : public ::testing::TestWithParam<Buffers> {};

TEST_P(FixtureItems, EveryItemComesOutWithItsContent) {
    const Buffers b = GetParam();
    auto expected = dptest::LoadExpected();
    ASSERT_FALSE(expected.empty());
    int items = 0;
    for (const char *archive : kArchives) {
        std::string path = qmrtest::SharedFixture(std::string("archives/") + archive);
        auto entries = dptest::ListZip(qmrtest::ReadNativeFile(path));
        ASSERT_FALSE(entries.empty()) << archive;
        for (const auto &e : entries) {
            auto it = expected.find({archive, e.name});
            ASSERT_NE(expected.end(), it) << archive << " " << e.name;
            dptest::Pipeline p(b.input, b.output);
            p.Input(path, e.dataOffset);
            p.Item(dptest::ItemFromEntry(e, it->second.password));
            dptest::RunResult r = p.Run(Sink::File);
            EXPECT_EQ(0, r.result) << archive << " " << e.name;
            EXPECT_EQ(it->second.sha256, dptest::Sha256Hex(r.output)) << archive << " " << e.name;
            EXPECT_EQ(e.uncompressedSize, p.pipe().bytesWritten) << archive << " " << e.name;
            ++items;
        }
    }
    EXPECT_GE(items, 40);
}

INSTANTIATE_TEST_SUITE_P(Buffers, FixtureItems, ::testing::ValuesIn(kBuffers),
                         [](const ::testing::TestParamInfo<Buffers> &i) { return std::string(i.param.name); });

// The check byte: bits 24-31 of the central CRC, or with a data descriptor the
// high byte of the local time. A wrong or missing password never reaches the
// decompressor.
TEST(EncryptedItems, WrongOrEmptyPasswordIsRefusedBeforeDecoding) {
    struct Case {
        const char *archive, *entry, *password;
    } cases[] = {
        {"zipcrypto-own-nodd.zip", "text30k.txt", "wrong"},
        {"zipcrypto-own-dd.zip", "text30k.txt", "wrong"},
        {"zipcrypto-own-nodd.zip", "random4k.bin", ""},
        {"zipcrypto-infozip.zip", "small.txt", ""},
    };
    for (const Case &c : cases) {
        std::string path = qmrtest::SharedFixture(std::string("archives/") + c.archive);
        for (const auto &e : dptest::ListZip(qmrtest::ReadNativeFile(path))) {
            if (e.name != c.entry) continue;
            dptest::Pipeline p;
            p.Input(path, e.dataOffset);
            dptest::ItemSetup item = dptest::ItemFromEntry(e, c.password);
            item.encrypted = true;
            p.Item(item);
            dptest::RunResult r = p.Run(Sink::File);
            EXPECT_EQ(44, r.result) << c.archive << " " << c.entry << " '" << c.password << "'";
            EXPECT_EQ("", r.output);
        }
    }
}

}  // namespace

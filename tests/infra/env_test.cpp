// The test programs see the ABI and the test data the project is built for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string read_prefix(const std::string& path, size_t n) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        out.resize(n);
        out.resize(std::fread(&out[0], 1, n, f));
        std::fclose(f);
    }
    return out;
}

TEST(InfraEnv, BuildsThirtyTwoBitCode) {
    // The product is a 32-bit DLL; the native engine build must share its pointer size.
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(std::uintptr_t), 4u);
}

TEST(InfraEnv, SharedArchivesAreReadable) {
    const std::string zip = std::string(QMR_SHARED_FIXTURES_DIR) + "/archives/m0-stored-own.zip";
    const std::string head = read_prefix(zip, 4);
    ASSERT_EQ(head.size(), 4u) << "cannot read " << zip;
    EXPECT_EQ(head, std::string("PK\x03\x04", 4));
}

TEST(InfraEnv, WorkingDirectoryIsTheTestBinaryFolder) {
    // Cases may create scratch files relative to the working directory: they must land
    // in the build tree, next to the program.
    const std::string name = "qmr-infra-cwd-probe.tmp";
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    const std::string via_dir = std::string(QMR_TEST_BINARY_DIR) + "/" + name;
    EXPECT_EQ(read_prefix(via_dir, 1), "x");
    std::remove(name.c_str());
}

}  // namespace

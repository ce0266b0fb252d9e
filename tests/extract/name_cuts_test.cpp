// Cuts made after a stored name was made safe: the classic rename structure's
// 259-character proposal and the engine's 2,047-character target path. Cutting
// "...\CONSOLE.txt" there leaves "...\CON", which Windows opens as the
// console; the final component is made safe again after the cut.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "zip_builder.h"

using namespace qmrtest;

namespace {

const char kContent[] = "console item";

// `n` characters of folder names and backslashes, without a backslash at
// either end; no folder name longer than 200 characters.
std::string Padding(size_t n) {
    std::string out;
    while (n > 200) {
        out += std::string(150, 'p') + "\\";
        n -= 151;
    }
    return out + std::string(n, 'q');
}

// A destination below the work folder that is exactly `length` characters
// long once the engine appends its backslash.
std::string DestinationOfLength(const ScratchDir &work, size_t length) {
    size_t base = work.Path().size() + 1;
    return work.Path() + "\\" + Padding(length - 1 - base);
}

// The destination relative to the work folder, as the test reads it.
std::string RelativeFolder(const ScratchDir &work, const std::string &dest) {
    std::string folder = dest.substr(work.Path().size() + 1);
    for (char &ch : folder) {
        if (ch == '\\') ch = '/';
    }
    return folder;
}

std::string g_proposal;

int32_t UZ_STDCALL KeepClassicProposal(UNZIPRENAMEINFO *info, int32_t) {
    g_proposal = info->targetPath;
    return 0;
}

int32_t UZ_STDCALL KeepExtendedProposal(UNZIPRENAMEINFOEX *info, int32_t) {
    g_proposal = info->targetPath;
    return 0;
}

class NameCutsTest : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;

    // Extracts the archive's only item into `dest`; the host keeps whatever
    // rename proposal it is offered.
    static int32_t ExtractInto(const ScratchDir &work, const std::string &dest, bool longNames) {
        work.Write("a.zip", BuildZip({{"CONSOLE.txt", kContent}}));
        std::string archive = work.Path("a.zip");
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(dest.c_str());
        r.index = 0;
        r.overWriteFlag = 1;
        r.lUnZipSubOptions2 = longNames ? UZ_OPT2_LONG_NAMES : 0;
        r.lpRenameProc = KeepClassicProposal;
        r.lpRenameProcEX = KeepExtendedProposal;
        g_proposal.clear();
        return UnzipCommand(&r);
    }
};

// The classic structure holds 259 characters: a host that keeps the proposal
// gets a path whose final component is safe, and the file is written there.
TEST_F(NameCutsTest, ClassicRenameProposal) {
    struct Case {
        const char *name;
        bool longNames;
        const char *written;  // the final component, in the proposal and on disk
    };
    const Case cases[] = {
        {"ClassicCutToCON", false, "_CO"},
        {"ExtendedHoldsTheWholeName", true, "CONSOLE.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        // The whole name is longer than MAX_PATH, which the ANSI functions refuse.
        if (c.longNames) continue;
#endif
        ScratchDir work("classic-cut");
        std::string dest = DestinationOfLength(work, 256);  // 256 + "CON" = 259
        ASSERT_EQ(0, ExtractInto(work, dest, c.longNames));
        EXPECT_EQ(dest + "\\" + c.written, g_proposal);
        std::string folder = RelativeFolder(work, dest);
        EXPECT_EQ((std::vector<std::string>{c.written}), ScratchDir::TreeOf(work.NativePath(folder)));
        EXPECT_EQ(kContent, work.Read(folder + "/" + c.written));
    }
}

// The target path holds 2,047 characters; Windows cannot create such a path
// through the ANSI functions, so this runs in the native build only.
TEST_F(NameCutsTest, TargetPathCut) {
#ifdef _WIN32
    GTEST_SKIP() << "paths beyond MAX_PATH are not created through the ANSI functions";
#endif
    ScratchDir work("path-cut");
    std::string dest = DestinationOfLength(work, 2044);  // 2044 + "CON" = 2047
    ASSERT_EQ(0, ExtractInto(work, dest, true));
    std::string folder = RelativeFolder(work, dest);
    EXPECT_EQ((std::vector<std::string>{"_CO"}), ScratchDir::TreeOf(work.NativePath(folder)));
    EXPECT_EQ(kContent, work.Read(folder + "/_CO"));
}

}  // namespace

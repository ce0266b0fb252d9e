// Split archives read through every part: the shared set made by a spanning
// tool, and sets made here whose items, encryption and directory cross the
// part boundaries, up to three-digit part names; and damaged sets, which end
// with a result and never ask without end.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "engine.h"
#include "engine_test_support.h"
#include "scratch_name.h"
#include "spanned_set.h"
#include "zip_builder.h"

using namespace qmrtest;
using voltest::SpanItem;
using voltest::SpanLayout;

namespace {

struct Listed {
    std::string name, sha256;
};

// The items expected.tsv lists for one archive, in its order.
std::vector<Listed> ExpectedItems(const std::string &archive) {
    std::vector<Listed> out;
    std::istringstream in(ReadNativeFile(SharedFixture("archives/expected.tsv")));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string cell;
        while (std::getline(ls, cell, '\t')) f.push_back(cell);
        if (f.size() >= 6 && f[0] == archive) out.push_back({f[1], f[5]});
    }
    return out;
}

class SplitSets : public ::testing::Test {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dest{readtest::ScratchName("split-dest")};

    // Function 8: every item, or the one at `index`, into the destination.
    int32_t Extract(const std::string &archive, int32_t index = -1, int32_t test = 0, HostRecorder *host = nullptr) {
        std::string destination = dest.Path();
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(destination.c_str());
        r.overWriteFlag = 1;
        r.testFlag = test;
        if (index < 0) {
            r.lpszFilespec = const_cast<char *>("*.*");
            r.recurseFlag = 1;
        } else {
            r.index = index;
        }
        if (host) host->Attach(r);
        return UnzipCommand(&r);
    }
    std::map<std::string, std::string> Written() const {
        std::map<std::string, std::string> out;
        for (const std::string &f : dest.Tree()) {
            if (!f.empty() && f.back() != '/') out[f] = Sha256Hex(dest.Read(f));
        }
        return out;
    }
};

TEST_F(SplitSets, EveryItemOfTheSharedSetFromItsLastPart) {
    const std::string archive = SharedFixture("archives/split-infozip.zip");
    const std::vector<Listed> items = ExpectedItems("split-infozip.zip");
    ASSERT_EQ(5u, items.size());
    ASSERT_EQ(0, Extract(archive));
    std::map<std::string, std::string> want;
    for (const Listed &l : items) want[l.name] = l.sha256;
    EXPECT_EQ(want, Written());

    // One by one: each item asks for the parts it needs, whatever was open before.
    for (size_t i = 0; i < items.size(); ++i) {
        ScratchDir one(readtest::ScratchName("split-one") + std::to_string(i));
        std::string destination = one.Path();
        UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
        r.lpszDestination = const_cast<char *>(destination.c_str());
        r.overWriteFlag = 1;
        r.index = static_cast<int32_t>(i);
        ASSERT_EQ(0, UnzipCommand(&r)) << items[i].name;
        EXPECT_EQ(items[i].sha256, Sha256Hex(one.Read(items[i].name))) << items[i].name;
    }
    EXPECT_EQ(0, Extract(archive, -1, 1)) << "test mode checks every CRC across the parts";
}

struct SetCase {
    const char *name;
    std::vector<SpanItem> items;
    SpanLayout layout;
    size_t minParts;
};

std::vector<SetCase> GeneratedSets() {
    using voltest::Noise;
    return {
        // The local header fills its part: the data starts on the next one.
        {"HeaderOnOnePartDataOnTheNext", {{"a.bin", Noise(170, 1), ""}, {"b.bin", Noise(300, 2), ""}}, {200, false}, 3},
        {"ItemOverSeveralParts", {{"big.bin", Noise(5000, 3), ""}, {"small.txt", "tail", ""}}, {512, false}, 10},
        {"EncryptedAcrossABoundary",
         {{"plain.txt", Noise(100, 4), ""}, {"secret.bin", Noise(3000, 5), "pw"}, {"after.bin", Noise(50, 6), "pw"}},
         {700, false},
         5},
        {"DirectoryStartsOnAnEarlierPart",
         {{"d1.bin", Noise(90, 7), ""}, {"d2.bin", Noise(90, 8), ""}, {"d3.bin", Noise(90, 9), ""},
          {"d4.bin", Noise(90, 10), ""}, {"d5.bin", Noise(90, 11), ""}},
         {128, true},
         8},
        // 30 + 5 bytes of local header, then 6 of the 12 encryption header
        // bytes: the rest of that header opens the next part.
        {"EncryptionHeaderSplitAcrossParts", {{"s.bin", Noise(40, 13), "pw"}}, {41, false}, 3},
        {"ThreeDigitPartNames", {{"long.bin", Noise(12000, 12), ""}, {"last.txt", "last", ""}}, {100, false}, 120},
    };
}

class GeneratedSplitSets : public SplitSets, public ::testing::WithParamInterface<SetCase> {};

TEST_P(GeneratedSplitSets, EveryItemComesOut) {
    const SetCase &c = GetParam();
    ScratchDir parts(readtest::ScratchName("split-parts"));
    std::vector<std::string> volumes = voltest::BuildSpannedSet(c.items, c.layout);
    ASSERT_GE(volumes.size(), c.minParts);
    std::vector<std::string> names = voltest::SplitPartNames("set", volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) parts.Write(names[i], volumes[i]);

    for (const SpanItem &it : c.items) {
        if (!it.password.empty()) {
            std::string destination = dest.Path(), archive = parts.Path("set.zip");
            UNZIPCMDSTRUCT r = MakeRecord(170, 8, archive.c_str());
            r.lpszDestination = const_cast<char *>(destination.c_str());
            r.lpszFilespec = const_cast<char *>("*.*");
            r.recurseFlag = 1;
            r.overWriteFlag = 1;
            r.decryptFlag = 1;
            r.lpszDecryptCode = const_cast<char *>(it.password.c_str());
            ASSERT_EQ(0, UnzipCommand(&r));
            break;
        }
    }
    if (dest.Tree().empty()) ASSERT_EQ(0, Extract(parts.Path("set.zip")));
    std::map<std::string, std::string> want;
    for (const SpanItem &it : c.items) want[it.name] = Sha256Hex(it.data);
    EXPECT_EQ(want, Written());
}

INSTANTIATE_TEST_SUITE_P(Sets, GeneratedSplitSets, ::testing::ValuesIn(GeneratedSets()),
                         [](const ::testing::TestParamInfo<SetCase> &i) { return std::string(i.param.name); });

// Damaged sets: a part missing, a part that is another file, a part that is
// the part before it again, and a host that names the same part for every
// request. The item whose data needs the part ends with an error, the others
// come out; nothing asks without end, and no part is read as if it were
// another.
void MakeFolder(const std::string &path) {
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0755);
#endif
}

struct Damage {
    const char *name;
    void (*apply)(const ScratchDir &parts);
    bool hostNamesFirstPart;  // the host answers every request with set.z01
};

const Damage kDamages[] = {
    {"MissingMiddlePart", [](const ScratchDir &p) { remove(p.NativePath("set.z03").c_str()); }, false},
    {"WrongFilePart", [](const ScratchDir &p) { p.Write("set.z03", voltest::Noise(256, 99)); }, false},
    {"PartRepeatsThePartBefore", [](const ScratchDir &p) { p.Write("set.z03", p.Read("set.z02")); }, false},
    {"HostNamesOnePartForever", [](const ScratchDir &) {}, true},
    {"ZeroLengthPart", [](const ScratchDir &p) { p.Write("set.z03", ""); }, false},
    {"PartIsAFolder",
     [](const ScratchDir &p) {
         remove(p.NativePath("set.z03").c_str());
         MakeFolder(p.NativePath("set.z03"));
     },
     false},
    {"ShortPart", [](const ScratchDir &p) { p.Write("set.z03", p.Read("set.z03").substr(0, 17)); }, false},
};

class DamagedSplitSets : public SplitSets, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSplitSets, EndWithAnErrorAndBoundedRequests) {
    const Damage &d = GetParam();
    ScratchDir parts(readtest::ScratchName("split-damaged"));
    // "long.bin" runs over parts 1 to 5, "short.txt" follows it, and the
    // directory has the last part to itself.
    const std::vector<SpanItem> items = {{"long.bin", voltest::Noise(1200, 41), ""}, {"short.txt", "short", ""}};
    std::vector<std::string> volumes = voltest::BuildSpannedSet(items, {256, true});
    ASSERT_GE(volumes.size(), 6u);
    std::vector<std::string> names = voltest::SplitPartNames("set", volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) parts.Write(names[i], volumes[i]);
    d.apply(parts);
    const std::string archive = parts.Path("set.zip"), firstPart = parts.Path("set.z01");

    BoundedRun run = RunBounded(
        [&](int32_t *v) {
            HostRecorder host;
            static std::string named;
            named = firstPart;
            host.answer = d.hostNamesFirstPart ? 6 : 7;
            host.during = [](HostRecorder &, int32_t kind) {
                if (kind == UZ_MSG_SPLIT_PART && !named.empty()) strcpy(qmr::CurrentState()->cmd.archiveName, named.c_str());
            };
            if (!d.hostNamesFirstPart) named.clear();
            v[0] = Extract(archive, -1, 0, &host);
            v[1] = static_cast<int32_t>(host.Kind(UZ_MSG_SPLIT_PART).size());
            // The loop stops at the first failed item; the item after it by
            // itself does not need the damaged part.
            v[2] = Extract(archive, 1, 0, &host);
        },
        256, 30);
    ASSERT_TRUE(run.finished) << d.name;
    EXPECT_LT(run.seconds, 10) << d.name;
    EXPECT_EQ(39, run.values[0]) << d.name << ": the data ended early, nobody cancelled";
    // A host that names a wrong part for the local header: the name differs,
    // and a split part is asked for once (29).
    EXPECT_EQ(d.hostNamesFirstPart ? 29 : 0, run.values[2]) << d.name;
    EXPECT_LE(run.values[1], 40) << d.name << ": requests";
#ifndef _WIN32
    // The child extracted; what it left is in the destination.
    std::map<std::string, std::string> written = Written();
    EXPECT_NE(Sha256Hex(items[0].data), written.count("long.bin") ? written["long.bin"] : "") << d.name;
    if (!d.hostNamesFirstPart) EXPECT_EQ(Sha256Hex("short"), written["short.txt"]) << d.name;
#endif
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedSplitSets, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Pieces cut from one archive at byte counts (name.zip.001, .002, ...) are not
// a split set: no piece has a split part's name, their records count no disks,
// and offsets run across the cuts. The engine reads each piece as the single
// archive it claims to be and refuses to extract from any of them with 3
// (damaged archive), without asking for a volume. The last piece holds a whole
// directory, so it can be listed; its items are in the other pieces.
TEST_F(SplitSets, RawPiecesAreRefused) {
    struct Case {
        const char *piece;
        int32_t count, items;
    } cases[] = {{"volumes-7z.zip.001", 3, 0}, {"volumes-7z.zip.002", 3, 0}, {"volumes-7z.zip.003", 0, 2}};
    for (const Case &c : cases) {
        HostRecorder host;
        const std::string archive = SharedFixture(std::string("archives/") + c.piece);
        UNZIPCMDSTRUCT count = MakeRecord(170, 1, archive.c_str());
        host.Attach(count);
        EXPECT_EQ(c.count, UnzipCommand(&count)) << c.piece;
        EXPECT_EQ(c.items, count.returnCount) << c.piece;
        EXPECT_EQ(3, Extract(archive, -1, 0, &host)) << c.piece;
        for (int32_t kind : {UZ_MSG_VOLUME_REQUEST, UZ_MSG_VOLUME_OF, UZ_MSG_SPLIT_PART}) {
            EXPECT_TRUE(host.Kind(kind).empty()) << c.piece << " asked for a volume (kind " << kind << ")";
        }
        EXPECT_TRUE(dest.Tree().empty()) << c.piece;
    }
}

}  // namespace

namespace {

// With split parts the engine's own search takes the place of each prompt;
// the host sees every request as message kind 15 with the part's number and
// the number of parts (the end record's disk number + 1), and may leave the
// search to the engine ("No").
TEST_F(SplitSets, EachRequestNamesItsPartAndTheNumberOfParts) {
    ScratchDir parts(readtest::ScratchName("split-requests"));
    const std::vector<SpanItem> items = {{"one.bin", voltest::Noise(300, 51), ""}, {"two.bin", "two", ""}};
    std::vector<std::string> volumes = voltest::BuildSpannedSet(items, {200, true});
    ASSERT_EQ(3u, volumes.size());
    std::vector<std::string> names = voltest::SplitPartNames("set", volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) parts.Write(names[i], volumes[i]);

    HostRecorder host;
    host.answer = 7;
    ASSERT_EQ(0, Extract(parts.Path("set.zip"), -1, 0, &host));
    std::vector<std::pair<int32_t, int32_t>> asked;
    for (const HostCall &c : host.Kind(UZ_MSG_SPLIT_PART)) {
        EXPECT_EQ(3, c.buttons);
        asked.push_back({c.first, c.second});
    }
    // The first item's local header on part 1, its data going on to part 2;
    // the second item is on the part then open.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}}), asked);
    std::map<std::string, std::string> want;
    for (const SpanItem &it : items) want[it.name] = Sha256Hex(it.data);
    EXPECT_EQ(want, Written());
}

}  // namespace

namespace {

// The last part's end records rewritten in their zip64 form with a chosen
// number for the disk that holds them: numbers past 65535, up to the largest
// a signed 32-bit count holds, and beyond it (negative once read). The set
// itself is unchanged, so each ends with a result, boundedly, and none does
// arithmetic that overflows.
std::string WithZip64LastDisk(const std::string &last, uint32_t thisDisk) {
    const size_t end = last.size() - 22;
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(last[at]) | static_cast<uint8_t>(last[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const uint32_t directoryDisk = u16(end + 6), onDisk = u16(end + 8), total = u16(end + 10);
    const uint32_t size = u32(end + 12), offset = u32(end + 16);
    std::string out = last.substr(0, end);
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    const uint64_t record = out.size();
    put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(thisDisk, 4), put(directoryDisk, 4);
    put(onDisk, 8), put(total, 8), put(size, 8), put(offset, 8);
    put(0x07064b50, 4), put(thisDisk, 4), put(record, 8), put(static_cast<uint64_t>(thisDisk) + 1, 4);
    put(0x06054b50, 4), put(0xFFFF, 2), put(0xFFFF, 2), put(0xFFFF, 2), put(0xFFFF, 2);
    put(0xFFFFFFFF, 4), put(0xFFFFFFFF, 4), put(0, 2);
    return out;
}

TEST_F(SplitSets, Zip64DiskNumbersOfAnySizeEndBoundedly) {
    const std::vector<SpanItem> items = {{"one.bin", voltest::Noise(300, 61), ""}, {"two.bin", "two", ""}};
    std::vector<std::string> volumes = voltest::BuildSpannedSet(items, {200, true});
    ASSERT_EQ(3u, volumes.size());
    for (uint32_t thisDisk : {2u, 70000u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        ScratchDir parts(readtest::ScratchName("split-zip64-disks"));
        std::vector<std::string> names = voltest::SplitPartNames("set", volumes.size());
        for (size_t i = 0; i + 1 < volumes.size(); ++i) parts.Write(names[i], volumes[i]);
        parts.Write("set.zip", WithZip64LastDisk(volumes.back(), thisDisk));
        const std::string archive = parts.Path("set.zip");
        BoundedRun run = RunBounded(
            [&](int32_t *v) {
                HostRecorder host;
                host.answer = 7;
                v[0] = Extract(archive, -1, 0, &host);
                v[1] = static_cast<int32_t>(host.Kind(UZ_MSG_SPLIT_PART).size());
                v[2] = 0;
                for (const HostCall &c : host.Kind(UZ_MSG_SPLIT_PART)) v[2] = c.second < v[2] ? c.second : v[2];
            },
            256, 30);
        ASSERT_TRUE(run.finished) << thisDisk;
        EXPECT_EQ(0, run.values[2]) << thisDisk << ": a request named a negative number of parts";
        EXPECT_LT(run.seconds, 10) << thisDisk;
        EXPECT_LE(run.values[1], 40) << thisDisk << ": requests";
    }
}

}  // namespace

namespace {

// Hostile answers to the request for a part: an empty path, a path of the
// longest length the text holds, the archive itself, and a new file each time
// (copies of the first part, each with bytes and never read before). And an
// item whose central header places it on a volume far past the last. Each
// ends with an error, after a bounded number of requests.
struct HostileAnswer {
    const char *name;
    int kind;  // 0 empty, 1 longest path, 2 the archive, 3 a new file each time, 4 item past the last
};

const HostileAnswer kHostileAnswers[] = {
    {"EmptyPath", 0}, {"LongestPath", 1}, {"TheArchiveItself", 2}, {"ANewFileEachTime", 3}, {"ItemPastTheLastVolume", 4},
};

class HostileSplitAnswers : public SplitSets, public ::testing::WithParamInterface<HostileAnswer> {};

std::string g_hostileCopy, g_hostileCopyNative, g_hostileFirst, g_hostileFirstNative;
int g_hostileKind = 0, g_hostileCopies = 0;

TEST_P(HostileSplitAnswers, EndWithAnErrorBoundedly) {
    const HostileAnswer &h = GetParam();
    ScratchDir parts(readtest::ScratchName("split-hostile"));
    const std::vector<SpanItem> items = {{"long.bin", voltest::Noise(1200, 71), ""}, {"short.txt", "short", ""}};
    std::vector<std::string> volumes = voltest::BuildSpannedSet(items, {256, true});
    ASSERT_GE(volumes.size(), 6u);
    if (h.kind == 4) {
        std::string &last = volumes.back();
        size_t at = last.find(std::string("PK\x01\x02", 4));
        at = last.find(std::string("PK\x01\x02", 4), at + 4);  // short.txt's header
        ASSERT_NE(std::string::npos, at);
        last[at + 34] = static_cast<char>(60000 & 0xFF);
        last[at + 35] = static_cast<char>(60000 >> 8);
    }
    std::vector<std::string> names = voltest::SplitPartNames("set", volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) parts.Write(names[i], volumes[i]);
    const std::string archive = parts.Path("set.zip");
    g_hostileCopy = parts.Path("copy");
    g_hostileCopyNative = parts.NativePath("copy");
    g_hostileFirst = parts.Path("set.z01");
    g_hostileFirstNative = parts.NativePath("set.z01");
    g_hostileKind = h.kind;
    g_hostileCopies = 0;

    BoundedRun run = RunBounded(
        [&](int32_t *v) {
            HostRecorder host;
            host.answer = h.kind == 4 ? 7 : 6;
            host.during = [](HostRecorder &, int32_t kind) {
                if (kind != UZ_MSG_SPLIT_PART) return;
                char *text = qmr::CurrentState()->cmd.archiveName;
                switch (g_hostileKind) {
                    case 0: text[0] = '\0'; break;
                    case 1:
                        memset(text, 'x', qmr::kPathCapacity - 1);
                        text[qmr::kPathCapacity - 1] = '\0';
                        break;
                    case 2: strcat(text, ""); break;  // the base name, that is the archive
                    case 3: {
                        // Part 1 is the real one, any later part a new copy of it.
                        static int calls = 0;
                        if (calls++ == 0) {
                            strcpy(text, g_hostileFirst.c_str());
                        } else {
                            const std::string number = std::to_string(++g_hostileCopies);
                            FILE *in = fopen(g_hostileFirstNative.c_str(), "rb");
                            FILE *out = fopen((g_hostileCopyNative + number).c_str(), "wb");
                            char buf[4096];
                            size_t n;
                            while (in && out && (n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
                            if (in) fclose(in);
                            if (out) fclose(out);
                            strcpy(text, (g_hostileCopy + number).c_str());
                        }
                        break;
                    }
                    default: break;
                }
            };
            v[0] = Extract(archive, -1, 0, &host);
            v[1] = static_cast<int32_t>(host.Kind(UZ_MSG_SPLIT_PART).size());
            v[2] = Extract(archive, 1, 0, &host);
            v[3] = static_cast<int32_t>(host.Kind(UZ_MSG_SPLIT_PART).size());
        },
        256, 30);
    ASSERT_TRUE(run.finished) << h.name;
    EXPECT_LT(run.seconds, 10) << h.name;
    EXPECT_NE(0, run.values[0]) << h.name;
    EXPECT_NE(0, run.values[2]) << h.name;
    EXPECT_LE(run.values[3], 40) << h.name << ": requests";
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileSplitAnswers, ::testing::ValuesIn(kHostileAnswers),
                         [](const ::testing::TestParamInfo<HostileAnswer> &i) { return std::string(i.param.name); });

}  // namespace

// End records that lie about the volumes of a set or about where the zip64
// end record is. Loading the directory must read each file once, never ask
// for a volume beyond the last one the end record names, and keep no more
// directory bytes than the files read hold; these run in a child process with
// a bounded address space, so a fault fails the test instead of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bounded_run.h"
#include "engine.h"
#include "engine_test_support.h"
#include "reading_support.h"
#include "scratch_name.h"
#include "zip_builder.h"

using namespace qmrtest;
using namespace readtest;

namespace {

// Central headers of `count` empty stored items and nothing else, as a volume
// that holds only directory does.
std::string CentralHeaders(int count, const std::string &prefix) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i) + ".txt";
        Put32(out, 0x02014b50);
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0x6000);
        Put16(out, 0x5A21);
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, 0);
        Put16(out, static_cast<uint32_t>(name.size()));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, 0x20);
        Put32(out, 0);
        out += name;
    }
    return out;
}

struct Zip64End {
    uint32_t thisDisk = 0;
    uint32_t directoryDisk = 0;
    uint64_t entriesHere = 0;
    uint64_t total = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
};

// A zip64 end record, its locator and an end record whose counts send the
// reader to them. `at` is where these bytes start in their file; the locator
// names that place unless `locatorTarget` says otherwise.
std::string EndRecords(const Zip64End &z, uint64_t at, uint16_t thisDisk, const uint64_t *locatorTarget = nullptr) {
    std::string out;
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, z.thisDisk);
    Put32(out, z.directoryDisk);
    Put64(out, z.entriesHere);
    Put64(out, z.total);
    Put64(out, z.directorySize);
    Put64(out, z.directoryOffset);
    Put32(out, 0x07064b50);
    Put32(out, z.thisDisk);
    Put64(out, locatorTarget ? *locatorTarget : at);
    Put32(out, z.thisDisk + 1);
    Put32(out, 0x06054b50);
    Put16(out, thisDisk);
    Put16(out, z.directoryDisk);
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put32(out, 0xFFFFFFFF);
    Put32(out, 0xFFFFFFFF);
    Put16(out, 0);
    return out;
}

// The last volume of a set whose directory starts on disk 0: its own central
// headers (`here`, possibly none) followed by end records that claim
// `total` entries and that this is disk 1.
std::string LastVolume(int here, uint64_t total) {
    std::string directory = CentralHeaders(here, "last-");
    Zip64End z;
    z.thisDisk = 1;
    z.directoryDisk = 0;
    z.entriesHere = static_cast<uint64_t>(here);
    z.total = total;
    z.directorySize = directory.size();
    z.directoryOffset = 0;
    return directory + EndRecords(z, directory.size(), 1);
}

struct SetFile {
    const char *name;
    std::string bytes;
};

struct HostileSet {
    const char *name;
    std::vector<SetFile> (*files)();
    const char *archive;       // the file the command names
    int32_t function;          // 7 (item 0, which loads the directory) or 5
    uint16_t options;
    int32_t result;
    int32_t entries;           // entries held once the command is done (-1: not judged)
    int32_t lastVolumeAsked;   // the highest volume number a request may name
    int32_t errorMessages;     // open and read error messages at most
};

const HostileSet kSets[] = {
    // One file claims to be disk 1 of 2 with the directory from disk 0 on and
    // 0xFFFFFFFF entries; every part's name falls back on it. A part is found
    // by its name, the same way every time: the set is damaged.
    {"OneFileStandsForEveryVolume",
     [] { return std::vector<SetFile>{{"self.zip", LastVolume(600, 0xFFFFFFFFu)}}; }, "self.zip",
     UZ_FN_ITEM_AT_INDEX, 0, UZ_ERR_STRUCTURE, -1, 2, 1},
    // Both parts exist and hold entries, but fewer than the end record counts:
    // after the last volume there is nothing more to ask for.
    {"PartsHoldFewerEntriesThanCounted",
     [] {
         return std::vector<SetFile>{{"set.z01", CentralHeaders(300, "first-")},
                                     {"set.zip", LastVolume(300, 0xFFFFFFFFu)}};
     },
     "set.zip", UZ_FN_ITEM_AT_INDEX, 0, UZ_ERR_STRUCTURE, -1, 2, 1},
    // The first part holds no directory at all.
    {"PartWithoutDirectory",
     [] {
         return std::vector<SetFile>{{"bad.z01", std::string(5000, '\x55')}, {"bad.zip", LastVolume(300, 600)}};
     },
     "bad.zip", UZ_FN_ITEM_AT_INDEX, 0, UZ_ERR_STRUCTURE, -1, 1, 1},
    // A disk of only central headers whose next disk is never inserted: the
    // same file comes back at every request, until the requests give up.
    {"DiskThatIsNeverSwapped",
     [] { return std::vector<SetFile>{{"disk.z01", CentralHeaders(600, "disk-")}}; }, "disk.z01",
     UZ_FN_COMMENT_LENGTH, UZ_OPT_ALL_REMOVABLE, UZ_ERR_USER_CANCEL, -1, 2, 8},
    // The honest set of the same shape loads both parts.
    {"DirectorySpanningBothParts",
     [] {
         return std::vector<SetFile>{{"ok.z01", CentralHeaders(300, "first-")}, {"ok.zip", LastVolume(300, 600)}};
     },
     "ok.zip", UZ_FN_ITEM_AT_INDEX, 0, UZ_OK, 600, 2, 0},
};

void PrintTo(const HostileSet &s, std::ostream *os) { *os << s.name; }

class HostileSets : public ::testing::TestWithParam<HostileSet> {
protected:
    EngineSession session;
    OwnBoxCapture boxes;
};

TEST_P(HostileSets, LoadingReadsEachFileOnceAndStopsAtTheLastVolume) {
    const HostileSet &c = GetParam();
    ScratchDir dir(ScratchName("hostile-sets"));
    uint64_t setBytes = 0;
    for (const SetFile &f : c.files()) {
        dir.Write(f.name, f.bytes);
        setBytes += f.bytes.size();
    }
    const std::string archive = dir.Path(c.archive);

    BoundedRun run = RunBounded([&](int32_t *v) {
        HostRecorder host;  // accepts every request; for split parts the engine finds the part
        Options o;
        o.sub = c.options;
        UNZIPCMDSTRUCT r = Record(c.function, archive, o);
        ZIPINFOEX info;
        if (c.function == UZ_FN_ITEM_AT_INDEX) {
            r.index = 0;
            r.pZipInfoEx = &info;
        }
        host.Attach(r);
        v[0] = UnzipCommand(&r);
        const qmr::ArchiveState &a = qmr::CurrentState()->arc;
        v[1] = static_cast<int32_t>(a.entryCount);
        for (const HostCall &call : host.calls) {
            if (call.kind == UZ_MSG_SPLIT_PART || call.kind == UZ_MSG_VOLUME_REQUEST ||
                call.kind == UZ_MSG_VOLUME_OF) {
                ++v[2];
                v[3] = std::max(v[3], call.first);
            }
            if (call.kind == UZ_MSG_OPEN_ERROR || call.kind == UZ_MSG_READ_ERROR) ++v[6];
        }
        v[4] = static_cast<int32_t>(a.directoryUsed);
        v[5] = static_cast<int32_t>(a.directoryCapacity);
    });
    ASSERT_TRUE(run.finished) << "the command died, ran out of its address space or out of time";
    EXPECT_EQ(c.result, run.values[0]);
    if (c.entries >= 0) EXPECT_EQ(c.entries, run.values[1]);
    EXPECT_LE(run.values[3], c.lastVolumeAsked) << "a volume beyond the last one was asked for";
    EXPECT_LE(run.values[2], 16) << "requests";
    EXPECT_LE(run.values[6], c.errorMessages) << "error messages";
    EXPECT_LE(static_cast<uint64_t>(run.values[4]), setBytes) << "directory bytes beyond what the files hold";
    EXPECT_LE(static_cast<uint64_t>(run.values[5]), std::max<uint64_t>(setBytes, 142848)) << "directory block";
    EXPECT_LT(run.seconds, 5.0);
    RecordProperty("seconds", std::to_string(run.seconds));
}

INSTANTIATE_TEST_SUITE_P(Sets, HostileSets, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<HostileSet> &i) { return std::string(i.param.name); });

// As the control extracts a downloaded archive: quiet, no host callback, on a
// fixed drive. A damaged set shows the user one box at most.
TEST(HostileSetsWithoutAHost, OneBoxAtMost) {
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir(ScratchName("hostile-sets-no-host"));
    dir.Write("self.zip", LastVolume(600, 0xFFFFFFFFu));
    dir.Write("bad.z01", std::string(5000, '\x55'));
    dir.Write("bad.zip", LastVolume(300, 600));
    for (const char *name : {"self.zip", "bad.zip"}) {
        SCOPED_TRACE(name);
        boxes.boxes.clear();
        const std::string archive = dir.Path(name), destination = dir.Path("out");
        UNZIPCMDSTRUCT r = MakeRecord(170, UZ_FN_EXTRACT, archive.c_str());
        r.lpszDestination = const_cast<char *>(destination.c_str());
        r.lpszFilespec = const_cast<char *>("*.*");
        r.recurseFlag = 1;
        r.overWriteFlag = 1;
        r.quietFlag = 1;
        EXPECT_EQ(UZ_ERR_STRUCTURE, UnzipCommand(&r));
        EXPECT_LE(boxes.boxes.size(), 1u);
    }
}

// The last disk of a set whose one item starts on the first disk, where the
// local header at the item's offset names another item: the disk in the drive
// is the wrong one, and a host that answers every request with OK keeps
// inserting it.
std::string ItemOnAnotherDisk() {
    // The local header of an empty item named "other", at offset 0.
    std::string out = BuildZip({{"other", ""}}).substr(0, 30 + 5);
    const std::string directory = CentralHeaders(1, "item-");  // on disk 0, at offset 0
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 1);
    Put16(out, 1);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

TEST(HostileSets, WrongDiskForAnItemIsNotAskedForWithoutEnd) {
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir(ScratchName("hostile-sets-wrong-disk"));
    dir.Write("disk.zip", ItemOnAnotherDisk());
    const std::string archive = dir.Path("disk.zip"), destination = dir.Path("out");
    BoundedRun run = RunBounded(
        [&](int32_t *v) {
            HostRecorder host;  // OK to every request
            UNZIPCMDSTRUCT r = MakeRecord(170, UZ_FN_EXTRACT, archive.c_str());
            r.lpszDestination = const_cast<char *>(destination.c_str());
            r.index = 0;
            r.overWriteFlag = 1;
            r.testFlag = 1;  // a set on removable disks is not extracted to its own drive
            r.wUnzipSubOptions = UZ_OPT_ALL_REMOVABLE;
            host.Attach(r);
            v[0] = UnzipCommand(&r);
            for (const HostCall &call : host.calls) {
                if (call.kind == UZ_MSG_VOLUME_REQUEST || call.kind == UZ_MSG_VOLUME_OF) ++v[1];
            }
        },
        256, 20);
    ASSERT_TRUE(run.finished) << "the extraction died, ran out of its address space or out of time";
    EXPECT_NE(0, run.values[0]);
    EXPECT_GE(run.values[1], 1);
    EXPECT_LE(run.values[1], 16) << "requests";
    EXPECT_FALSE(dir.Exists("out/item-0.txt"));
}

// A zip64 locator whose offset cannot be reached, or reaches nothing, is a
// locator all the same: the archive cannot be read.
TEST(Zip64Locator, OffsetThatReachesNoRecordIsAStructureError) {
    EngineSession session;
    OwnBoxCapture boxes;
    ScratchDir dir(ScratchName("zip64-locator"));
    const std::string items = BuildZip({{"a.txt", "zip64 locator\n"}});
    // The end record and directory of BuildZip without its end record.
    const std::string body = items.substr(0, items.size() - 22);
    const uint64_t directorySize = body.size() - (30 + 5 + 14);
    Zip64End z;
    z.entriesHere = 1;
    z.total = 1;
    z.directorySize = directorySize;
    z.directoryOffset = 30 + 5 + 14;
    const uint64_t fileSize = body.size() + 56 + 20 + 22;
    // Past the end, beyond any seek, the file's first byte (a local header),
    // the locator itself, the end record.
    const uint64_t targets[] = {fileSize + 100, 1ull << 63, ~0ull, 0, body.size() + 56, fileSize - 22};
    for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
        SCOPED_TRACE(targets[i]);
        const std::string name = "z" + std::to_string(i) + ".zip";
        dir.Write(name, body + EndRecords(z, body.size(), 0, &targets[i]));
        Count c = CountItems(dir.Path(name));
        EXPECT_EQ(UZ_ERR_STRUCTURE, c.result);
        EXPECT_EQ(0, c.count);
    }
    // The same archive with the locator where the record is reads fine.
    dir.Write("good.zip", body + EndRecords(z, body.size(), 0));
    Count good = CountItems(dir.Path("good.zip"));
    EXPECT_EQ(UZ_OK, good.result);
    EXPECT_EQ(1, good.count);
}

}  // namespace


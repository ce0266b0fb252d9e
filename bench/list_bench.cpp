// Lists an archive of many entries the way a host does (function 1, then
// function 2 until it ends) and times it against "7z l" on the same archive in
// the same run. Also reports the memory each needs.
//
// Usage: list_bench [entries, default 100000] [rounds, default 5]
// The archive is written into $TMPDIR (or /tmp) and removed afterwards.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine_state.h"
#include "engine.h"
#include "bench_child.h"
#include "unzip.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kNameFormat[] = "folder%03d/item%06d.txt";

void Le(std::string &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Stored entries with short contents under a few hundred folders; returns the
// size of the central directory.
size_t WriteArchive(const std::string &path, int entries) {
    std::string body, directory;
    body.reserve(static_cast<size_t>(entries) * 80);
    directory.reserve(static_cast<size_t>(entries) * 80);
    char name[64];
    for (int i = 0; i < entries; ++i) {
        int n = snprintf(name, sizeof name, kNameFormat, i % 500, i);
        uint32_t offset = static_cast<uint32_t>(body.size());
        const char data[] = "x";
        uint32_t crc = 0x8CDC1683u;  // CRC-32 of "x"
        Le(body, 0x04034B50, 4);
        Le(body, 20, 2);
        Le(body, 0, 2);
        Le(body, 0, 2);
        Le(body, 0x6000, 2);
        Le(body, 0x5A21, 2);
        Le(body, crc, 4);
        Le(body, 1, 4);
        Le(body, 1, 4);
        Le(body, n, 2);
        Le(body, 0, 2);
        body.append(name, n);
        body.append(data, 1);

        Le(directory, 0x02014B50, 4);
        Le(directory, 20, 2);
        Le(directory, 20, 2);
        Le(directory, 0, 2);
        Le(directory, 0, 2);
        Le(directory, 0x6000, 2);
        Le(directory, 0x5A21, 2);
        Le(directory, crc, 4);
        Le(directory, 1, 4);
        Le(directory, 1, 4);
        Le(directory, n, 2);
        Le(directory, 0, 2);
        Le(directory, 0, 2);
        Le(directory, 0, 2);
        Le(directory, 0, 2);
        Le(directory, 0x20, 4);
        Le(directory, offset, 4);
        directory.append(name, n);
    }
    std::string end;
    Le(end, 0x06054B50, 4);
    Le(end, 0, 2);
    Le(end, 0, 2);
    Le(end, entries > 0xFFFF ? 0xFFFF : entries, 2);
    Le(end, entries > 0xFFFF ? 0xFFFF : entries, 2);
    Le(end, directory.size(), 4);
    Le(end, body.size(), 4);
    Le(end, 0, 2);
    if (entries > 0xFFFF) {
        // More entries than 16 bits count: zip64 end record and locator.
        std::string z;
        uint64_t at = body.size() + directory.size();
        Le(z, 0x06064B50, 4);
        Le(z, 44, 8);
        Le(z, 45, 2);
        Le(z, 45, 2);
        Le(z, 0, 4);
        Le(z, 0, 4);
        Le(z, entries, 8);
        Le(z, entries, 8);
        Le(z, directory.size(), 8);
        Le(z, body.size(), 8);
        Le(z, 0x07064B50, 4);
        Le(z, 0, 4);
        Le(z, at, 8);
        Le(z, 1, 4);
        end = z + end;
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(body.data(), 1, body.size(), f);
    fwrite(directory.data(), 1, directory.size(), f);
    fwrite(end.data(), 1, end.size(), f);
    fclose(f);
    return directory.size();
}

struct OurRun {
    double seconds;
    int items;
    uint64_t checksum;
};

OurRun ListWithEngine(const std::string &path) {
    OurRun run = {0, 0, 0};
    auto start = Clock::now();
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = 170;
    r.function = UZ_FN_COUNT_ITEMS;
    r.lpszZIPFile = const_cast<char *>(path.c_str());
    r.quietFlag = 1;
    r.index = -1;
    if (UnzipCommand(&r) != UZ_OK) return run;
    ZIPINFOEX e;
    for (;;) {
        r.function = UZ_FN_NEXT_ITEM;
        r.pZipInfoEx = &e;
        if (UnzipCommand(&r) != UZ_OK) break;
        ++run.items;
        run.checksum += e.uncompressedSizeLow + static_cast<uint8_t>(e.fileName[15]);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

ChildRun RunSevenZip(const std::string &path) {
    return InChild([&] {
        if (!freopen("/dev/null", "w", stdout)) return 126;
        execlp("7z", "7z", "l", path.c_str(), static_cast<char *>(nullptr));
        return 127;
    });
}

}  // namespace

int main(int argc, char **argv) {
    int entries = argc > 1 ? atoi(argv[1]) : 100000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/qmr-list-bench-" + std::to_string(getpid()) + ".zip";
    // Written by a child, so that this process stays small for the ones it forks.
    size_t directoryBytes = 0;
    for (int i = 0; i < entries; ++i) {
        char name[64];
        directoryBytes += 46 + static_cast<size_t>(snprintf(name, sizeof name, kNameFormat, i % 500, i));
    }
    if (InChild([&] { return WriteArchive(path, entries) == directoryBytes ? 0 : 1; }).status != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    ChildRun idle = InChild([] { return 0; });
    std::vector<double> ours, theirs;
    ChildRun mine = {0, 0, 0, 0}, child = {0, 0, 0, 0};
    size_t held = 0;
    for (int i = 0; i < rounds; ++i) {
        // Alternating, so that neither side always finds the file cache warmer.
        mine = InChild([&] {
            EngineInit(nullptr);
            AllocThreadState();
            OurRun run = ListWithEngine(path);
            qmr::EngineState *st = qmr::CurrentState();
            size_t cache = st->arc.directoryCapacity + st->arc.offsetCapacity * sizeof(uint32_t);
            FreeThreadState();
            EngineTerm();
            if (run.items != entries) return 1;
            // The cache's size, in KiB, is the one thing the parent cannot see.
            FILE *f = fopen((path + ".held").c_str(), "w");
            if (f) {
                fprintf(f, "%zu\n", cache);
                fclose(f);
            }
            return 0;
        });
        ours.push_back(mine.seconds);
        child = RunSevenZip(path);
        theirs.push_back(child.seconds);
    }
    if (FILE *f = fopen((path + ".held").c_str(), "r")) {
        if (fscanf(f, "%zu", &held) != 1) held = 0;
        fclose(f);
    }

    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    double oursBest = ours.front(), theirsBest = theirs.front();
    double oursMedian = ours[ours.size() / 2], theirsMedian = theirs[theirs.size() / 2];
    printf("archive: %d entries, central directory %zu bytes\n", entries, directoryBytes);
    printf("engine:  exit %d, best %.3f s, median %.3f s, peak %ld KiB\n", mine.status, oursBest, oursMedian,
           mine.peakKiB);
    printf("7z l:    exit %d, best %.3f s, median %.3f s, peak %ld KiB\n", child.status, theirsBest, theirsMedian,
           child.peakKiB);
    printf("ratio engine / 7z l: best %.2f, median %.2f\n", oursBest / theirsBest, oursMedian / theirsMedian);
    printf("memory:  directory cache %zu bytes = %.2f x the central directory; peak above an idle child %ld KiB\n",
           held, static_cast<double>(held) / static_cast<double>(directoryBytes), mine.peakKiB - idle.peakKiB);

    remove(path.c_str());
    remove((path + ".held").c_str());
    return mine.status == 0 && child.status == 0 ? 0 : 1;
}

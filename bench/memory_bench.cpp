// Decodes one large deflated item into a memory block (function 9) and tests
// the same item (function 8 with testFlag), each in a child process of its own,
// alternating, in the same run. Memory output should cost test mode plus the
// copy into the block.
//
// Usage: memory_bench [rounds, default 5]
// The archive (one item of about 128 MB of generated text, "zip -6") is made in
// $TMPDIR (or /tmp) and kept there for the next run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_child.h"
#include "unzip.h"

namespace {

constexpr size_t kItemSize = size_t(128) << 20;

// Words in a skewed mix, so that deflate finds both literals and matches.
bool MakeArchive(const std::string &zip) {
    std::string item = zip + ".txt";
    static const char *words[] = {"the", "engine", "reads", "an", "archive", "item", "into", "memory", "block",
                                  "and", "checks", "its", "CRC", "while", "streaming", "bytes", "of", "data",
                                  "quickly", "with", "tables", "window", "copy", "length", "distance", "code"};
    FILE *f = fopen(item.c_str(), "wb");
    if (!f) return false;
    uint32_t x = 12345;
    size_t written = 0;
    while (written < kItemSize) {
        x = x * 1103515245u + 12345u;
        uint32_t r = x >> 16;
        const char *w = words[(r % 26) * (r % 7 + 1) % 26];
        written += fprintf(f, "%s%s", w, (r & 15) == 0 ? ".\n" : (r & 3) == 0 ? ", " : " ");
        if ((r & 255) == 7) written += fprintf(f, "%u ", x % 100000);
    }
    fclose(f);
    std::string command = "zip -q -6 -j '" + zip + "' '" + item + "'";
    int r = system(command.c_str());
    unlink(item.c_str());
    return r == 0;
}

UNZIPCMDSTRUCT Record(int32_t function, const std::string &path) {
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = 170;
    r.function = function;
    r.lpszZIPFile = const_cast<char *>(path.c_str());
    r.quietFlag = 1;
    r.index = 0;
    return r;
}

int Run(const std::string &path, bool toMemory, uint32_t size) {
    if (!EngineInit(nullptr) || !AllocThreadState()) return 100;
    std::vector<char> block(toMemory ? size : 1);
    UNZIPCMDSTRUCT r = Record(toMemory ? UZ_FN_FILE_TO_MEMORY : UZ_FN_EXTRACT, path);
    if (toMemory) {
        r.lpMemBlock = block.data();
        r.lMemBlockSize = size;
    } else {
        r.testFlag = 1;
    }
    int result = UnzipCommand(&r);
    FreeThreadState();
    EngineTerm();
    return result;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/qmr-memory-bench.zip";
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0) {
        printf("making %s ...\n", path.c_str());
        if (!MakeArchive(path) || stat(path.c_str(), &sb) != 0) {
            fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
    }
    if (!EngineInit(nullptr) || !AllocThreadState()) return 1;
    UNZIPCMDSTRUCT info = Record(UZ_FN_ITEM_AT_INDEX, path);
    ZIPINFO zi;
    memset(&zi, 0, sizeof zi);
    info.zInfo = &zi;
    if (UnzipCommand(&info) != 0) return 1;
    uint32_t size = zi.uncompressedSize;
    FreeThreadState();
    EngineTerm();
    printf("archive %s, %.1f MB, item %.1f MB\n", path.c_str(), sb.st_size / 1e6, size / 1e6);

    std::vector<double> memWall, testWall, memCpu, testCpu;
    long memPeak = 0, testPeak = 0;
    for (int i = 0; i < rounds; ++i) {
        ChildRun t = InChild([&] { return Run(path, false, size); });
        ChildRun m = InChild([&] { return Run(path, true, size); });
        if (t.status != 0 || m.status != 0) {
            fprintf(stderr, "round %d: test %d, memory %d\n", i, t.status, m.status);
            return 1;
        }
        testWall.push_back(t.seconds);
        memWall.push_back(m.seconds);
        testCpu.push_back(t.cpuSeconds);
        memCpu.push_back(m.cpuSeconds);
        testPeak = std::max(testPeak, t.peakKiB);
        memPeak = std::max(memPeak, m.peakKiB);
    }
    printf("%-10s %10s %10s %12s %12s\n", "", "best s", "median s", "median cpu s", "peak KiB");
    printf("%-10s %10.3f %10.3f %12.3f %12ld\n", "memory", *std::min_element(memWall.begin(), memWall.end()),
           Median(memWall), Median(memCpu), memPeak);
    printf("%-10s %10.3f %10.3f %12.3f %12ld\n", "test", *std::min_element(testWall.begin(), testWall.end()),
           Median(testWall), Median(testCpu), testPeak);
    printf("ratio memory/test: wall median %.2f, cpu median %.2f\n", Median(memWall) / Median(testWall),
           Median(memCpu) / Median(testCpu));
    return 0;
}

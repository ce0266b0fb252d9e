// Tests every item of a large archive the way our host's test command does
// (function 8 with testFlag, every item) and times it against "7z t" on the
// same archive in the same run, each in a child process of its own so that
// peak memory is measured per side.
//
// Usage: test_bench [archive] [rounds, default 5]
// Without an archive, one of about 200 MB is made from 650 MB of files under /usr with
// "zip -6" into $TMPDIR (or /tmp) and kept there for the next run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_child.h"
#include "unzip.h"

namespace {

using Clock = std::chrono::steady_clock;

int TestWithEngine(const std::string &path) {
    if (!EngineInit(nullptr) || !AllocThreadState()) return 100;
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = 170;
    r.function = UZ_FN_EXTRACT;
    r.lpszZIPFile = const_cast<char *>(path.c_str());
    r.lpszFilespec = const_cast<char *>("*.*");
    r.recurseFlag = 1;
    r.testFlag = 1;
    r.quietFlag = 1;
    r.index = -1;
    int result = UnzipCommand(&r);
    FreeThreadState();
    EngineTerm();
    return result;
}

int TestWithSevenZip(const std::string &path) {
    if (!freopen("/dev/null", "w", stdout)) return 126;
    execlp("7z", "7z", "t", "-bd", path.c_str(), static_cast<char *>(nullptr));
    return 127;
}

// A corpus of real files: text, headers, binaries and libraries.
bool MakeCorpus(const std::string &path) {
    std::string list = path + ".list";
    std::string command =
        "find /usr/share/doc /usr/include /usr/lib/gcc /usr/bin /usr/lib/x86_64-linux-gnu -xdev -type f -size -8M "
        "2>/dev/null | LC_ALL=C sort | "
        "awk 'BEGIN{t=0} {cmd=\"stat -c %s \\\"\" $0 \"\\\"\"; cmd | getline s; close(cmd); "
        "if (t + s > 650000000) exit; t += s; print}' > '" + list + "'";
    if (system(command.c_str()) != 0) return false;
    std::string zipCommand = "zip -q -6 -@ '" + path + "' < '" + list + "' > /dev/null 2>&1";
    int r = system(zipCommand.c_str());
    unlink(list.c_str());
    // zip warns (exit 18) about files it could not read; the archive is still whole.
    return (r == 0 || WEXITSTATUS(r) == 18) && access(path.c_str(), R_OK) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const char *tmp = getenv("TMPDIR");
    std::string path = argc > 1 ? argv[1] : std::string(tmp ? tmp : "/tmp") + "/qmr-test-bench-corpus.zip";
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0) {
        printf("making the corpus archive %s ...\n", path.c_str());
        if (!MakeCorpus(path) || stat(path.c_str(), &sb) != 0) {
            fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
    }
    printf("archive %s, %.1f MB\n", path.c_str(), sb.st_size / 1e6);

    std::vector<double> ours, theirs, ourCpu, theirCpu;
    long ourPeak = 0, theirPeak = 0;
    for (int i = 0; i < rounds; ++i) {
        ChildRun a = InChild([&] { return TestWithEngine(path); });
        ChildRun b = InChild([&] { return TestWithSevenZip(path); });
        if (a.status != 0 || b.status != 0) {
            fprintf(stderr, "round %d: ours %d, 7z %d\n", i, a.status, b.status);
            return 1;
        }
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        ourCpu.push_back(a.cpuSeconds);
        theirCpu.push_back(b.cpuSeconds);
        ourPeak = std::max(ourPeak, a.peakKiB);
        theirPeak = std::max(theirPeak, b.peakKiB);
    }
    double ob = *std::min_element(ours.begin(), ours.end()), tb = *std::min_element(theirs.begin(), theirs.end());
    printf("%-8s %10s %10s %12s %12s\n", "", "best s", "median s", "median cpu s", "peak KiB");
    printf("%-8s %10.3f %10.3f %12.3f %12ld\n", "ours", ob, Median(ours), Median(ourCpu), ourPeak);
    printf("%-8s %10.3f %10.3f %12.3f %12ld\n", "7z t", tb, Median(theirs), Median(theirCpu), theirPeak);
    printf("ratio ours/7z: wall best %.2f, wall median %.2f, cpu median %.2f\n", ob / tb,
           Median(ours) / Median(theirs), Median(ourCpu) / Median(theirCpu));
    return 0;
}

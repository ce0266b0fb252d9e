// Tests archives of shrunk and of imploded items the way our host's test
// command does (function 8 with testFlag, every item) and times it against
// "7z t" on the same archive in the same run, each side in a child process of
// its own. No tool on the machine writes these methods, so each archive is
// made of the shared fixtures' items, each repeated under new names until the
// archive holds a few megabytes of content.
//
// Usage: legacy_bench [rounds, default 7] [folder for the archives, default $TMPDIR or /tmp]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_child.h"
#include "unzip.h"

namespace {

uint32_t Le(const std::string &s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

void Put(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One item as stored: the central record's fields and the stored bytes.
struct Item {
    uint16_t method, flags, time, date;
    uint32_t crc, size;
    std::string stored;
};

// The items of `archive` whose method is in `methods`.
std::vector<Item> ItemsOf(const std::string &archive, const std::vector<uint16_t> &methods) {
    std::vector<Item> items;
    std::string z = ReadFile(archive);
    size_t end = z.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) return items;
    uint32_t count = Le(z, end + 10, 2);
    size_t at = Le(z, end + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        Item it;
        it.flags = static_cast<uint16_t>(Le(z, at + 8, 2));
        it.method = static_cast<uint16_t>(Le(z, at + 10, 2));
        it.time = static_cast<uint16_t>(Le(z, at + 12, 2));
        it.date = static_cast<uint16_t>(Le(z, at + 14, 2));
        it.crc = Le(z, at + 16, 4);
        uint32_t stored = Le(z, at + 20, 4);
        it.size = Le(z, at + 24, 4);
        uint32_t local = Le(z, at + 42, 4);
        size_t data = local + 30 + Le(z, local + 26, 2) + Le(z, local + 28, 2);
        it.stored = z.substr(data, stored);
        if (std::find(methods.begin(), methods.end(), it.method) != methods.end() && !(it.flags & 1))
            items.push_back(it);
        at += 46 + Le(z, at + 28, 2) + Le(z, at + 30, 2) + Le(z, at + 32, 2);
    }
    return items;
}

// The items, round after round under new names, until `content` bytes.
bool WriteArchive(const std::string &path, const std::vector<Item> &items, uint64_t content, uint64_t *total) {
    std::string zip, directory;
    uint32_t entries = 0;
    *total = 0;
    while (*total < content) {
        for (const Item &it : items) {
            std::string name = "item" + std::to_string(entries) + ".bin";
            uint32_t offset = static_cast<uint32_t>(zip.size());
            auto common = [&](std::string &out) {
                Put(out, 20, 2);
                Put(out, it.flags, 2);
                Put(out, it.method, 2);
                Put(out, it.time, 2);
                Put(out, it.date, 2);
                Put(out, it.crc, 4);
                Put(out, static_cast<uint32_t>(it.stored.size()), 4);
                Put(out, it.size, 4);
                Put(out, static_cast<uint32_t>(name.size()), 2);
                Put(out, 0, 2);
            };
            Put(zip, 0x04034b50, 4);
            common(zip);
            zip += name + it.stored;
            Put(directory, 0x02014b50, 4);
            Put(directory, 20, 2);
            common(directory);
            Put(directory, 0, 4);  // comment length, disk
            Put(directory, 0, 2);
            Put(directory, 0x20, 4);
            Put(directory, offset, 4);
            directory += name;
            ++entries;
            *total += it.size;
        }
    }
    uint32_t at = static_cast<uint32_t>(zip.size());
    zip += directory;
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);
    Put(zip, entries, 2);
    Put(zip, entries, 2);
    Put(zip, static_cast<uint32_t>(directory.size()), 4);
    Put(zip, at, 4);
    Put(zip, 0, 2);
    std::ofstream out(path, std::ios::binary);
    out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    return static_cast<bool>(out);
}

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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 7;
    const char *tmp = getenv("TMPDIR");
    std::string folder = argc > 2 ? argv[2] : std::string(tmp ? tmp : "/tmp");
    const std::string archives = std::string(QMR_SHARED_FIXTURES_DIR) + "/archives/";

    struct Set {
        const char *name;
        std::vector<const char *> sources;
        uint16_t method;
    } sets[] = {
        {"shrunk", {"m1-shrink.zip"}, 1},
        {"imploded", {"m6-implode-4k-lit.zip", "m6-implode-4k-nolit.zip", "m6-implode-8k-lit.zip", "m6-implode-8k-nolit.zip"}, 6},
    };
    printf("%-9s %8s %8s %10s %10s %10s %10s %8s %8s\n", "", "MB in", "MB out", "ours s", "7z s", "ours MB/s",
           "7z MB/s", "wall", "cpu");
    for (const Set &set : sets) {
        std::vector<Item> items;
        for (const char *source : set.sources) {
            std::vector<Item> more = ItemsOf(archives + source, {set.method});
            items.insert(items.end(), more.begin(), more.end());
        }
        if (items.empty()) {
            fprintf(stderr, "no %s items in %s\n", set.name, archives.c_str());
            return 1;
        }
        std::string path = folder + "/qmr-legacy-bench-" + set.name + ".zip";
        uint64_t content = 0;
        if (!WriteArchive(path, items, 24u << 20, &content)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::vector<double> ours, theirs, ourCpu, theirCpu;
        for (int i = 0; i < rounds; ++i) {
            ChildRun a = InChild([&] { return TestWithEngine(path); });
            ChildRun b = InChild([&] { return TestWithSevenZip(path); });
            if (a.status != 0 || b.status != 0) {
                fprintf(stderr, "%s round %d: ours %d, 7z %d\n", set.name, i, a.status, b.status);
                return 1;
            }
            ours.push_back(a.seconds);
            theirs.push_back(b.seconds);
            ourCpu.push_back(a.cpuSeconds);
            theirCpu.push_back(b.cpuSeconds);
        }
        FILE *f = fopen(path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        double in = ftell(f) / 1e6, out = content / 1e6;
        fclose(f);
        double o = Median(ours), t = Median(theirs);
        printf("%-9s %8.2f %8.2f %10.3f %10.3f %10.1f %10.1f %8.2f %8.2f\n", set.name, in, out, o, t, out / o, out / t,
               o / t, Median(ourCpu) / Median(theirCpu));
    }
    printf("wall, cpu: median ratio ours/7z (below 1: ours is faster)\n");
    return 0;
}

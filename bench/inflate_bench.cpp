// Inflate throughput of the engine against zlib and libdeflate, on the same
// raw deflate streams in the same run. Every decoder is measured as the engine
// uses inflate: decompress and run the CRC-32 over the output. The engine reads
// its input through the OS layer from a file, in the product's buffer sizes,
// and delivers through the output layer in test mode.
//
// Usage: inflate_bench [seconds per measurement, default 1.5] [data set name filter]
// Prints uncompressed MB/s (10^6 bytes per second of the thread's CPU time),
// best of five rounds.
#include <dirent.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crc32.h"
#include "engine_state.h"
#include "pipeline.h"
#include "unzip.h"

namespace {

// Thread CPU time: the machine is shared, and waiting for a core is not the
// decoder's cost.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// ---- data sets ------------------------------------------------------------------

void CollectFiles(const std::string &dir, bool recurse, const char *suffix, std::vector<std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string path = dir + "/" + n;
        struct stat s;
        if (lstat(path.c_str(), &s) != 0) continue;
        if (S_ISDIR(s.st_mode)) {
            if (recurse) CollectFiles(path, recurse, suffix, out);
        } else if (S_ISREG(s.st_mode)) {
            size_t len = strlen(suffix);
            if (len == 0 || (n.size() > len && n.compare(n.size() - len, len, suffix) == 0)) out->push_back(path);
        }
    }
}

std::string Concatenate(const std::vector<std::string> &files, size_t limit) {
    std::string data;
    for (const std::string &f : files) {
        if (data.size() >= limit) break;
        FILE *fp = fopen(f.c_str(), "rb");
        if (!fp) continue;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0 && data.size() < limit) data.append(buf, n);
        fclose(fp);
    }
    if (data.size() > limit) data.resize(limit);
    return data;
}

struct DataSet {
    std::string name;
    std::string data;
};

std::vector<DataSet> MakeDataSets() {
    const size_t limit = 16u << 20;
    std::vector<DataSet> sets;
    std::vector<std::string> files;
    CollectFiles("/usr/include", true, ".h", &files);
    sets.push_back({"C headers (text)", Concatenate(files, limit)});
    files.clear();
    CollectFiles("/usr/bin", false, "", &files);
    sets.push_back({"/usr/bin (executables)", Concatenate(files, limit)});
    std::string runs;
    uint32_t x = 1;
    while (runs.size() < limit) {
        x = x * 1103515245u + 12345u;
        runs.append(1 + (x >> 16) % 300, static_cast<char>('a' + (x >> 8) % 4));
    }
    sets.push_back({"long runs (synthetic)", runs});
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](const DataSet &s) { return s.data.size() < (1u << 20); }),
               sets.end());
    return sets;
}

std::string ZlibCompress(const std::string &in, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string LibdeflateCompress(const std::string &in, int level) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, in.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), &out[0], out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// ---- the decoders ---------------------------------------------------------------

uint32_t ZlibInflate(const std::string &in, std::string &out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (r != Z_STREAM_END) return 0;
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(out.data()), static_cast<uInt>(z.total_out)));
}

uint32_t LibdeflateInflate(libdeflate_decompressor *d, const std::string &in, std::string &out) {
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, in.data(), in.size(), &out[0], out.size(), &got) != LIBDEFLATE_SUCCESS)
        return 0;
    return libdeflate_crc32(0, out.data(), got);
}

// The engine: one item of method 8 in test mode, read from `path`.
class Engine {
public:
    Engine() {
        EngineInit(nullptr);
        AllocThreadState();
        st_ = qmr::CurrentState();
        qmr::PipelineState &p = st_->pipe;
        p.inputSize = qmr::kInputSizeDefault;
        p.outputSize = qmr::kOutputSizeDefault;
        p.inputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(p.inputSize + 4));
        p.outputBuffer = static_cast<uint8_t *>(qmr::OsAllocZeroed(p.outputSize + 1));
        p.outputHandle = qmr::kInvalidFile;
        st_->cmd.work.testFlag = 1;
        st_->cmd.recordVersion = 500;
    }
    ~Engine() {
        qmr::OsFree(st_->pipe.inputBuffer);
        qmr::OsFree(st_->pipe.outputBuffer);
        st_->pipe.inputBuffer = st_->pipe.outputBuffer = nullptr;
        if (st_->arc.itemDataHandle != qmr::kInvalidFile) qmr::OsCloseFile(st_->arc.itemDataHandle);
        FreeThreadState();
        EngineTerm();
    }
    bool Open(const std::string &path) {
        st_->arc.itemDataHandle = qmr::OsOpenFile(path.c_str(), qmr::OsOpen::ReadShared);
        return st_->arc.itemDataHandle != qmr::kInvalidFile;
    }
    void Close() {
        qmr::OsCloseFile(st_->arc.itemDataHandle);
        st_->arc.itemDataHandle = qmr::kInvalidFile;
    }
    // Result 0 when the CRC of the output matched `crc`.
    int32_t Run(int64_t compressed, uint64_t size, uint32_t crc) {
        qmr::OsSeekFile(st_->arc.itemDataHandle, 0, qmr::OsSeekFrom::Begin, nullptr);
        st_->arc.localHeader.method = 8;
        st_->arc.localHeader.crc = crc;
        st_->arc.localHeader.uncompressedSize = static_cast<uint32_t>(size);
        st_->pipe.compressedLeft = compressed;
        st_->pipe.uncompressedSize = size;
        st_->pipe.decryptInput = 0;
        st_->pipe.cancelFlag = st_->pipe.abortFlag = st_->pipe.outputStatus = 0;
        qmr::ResetItemInput();
        return qmr::ExtractItemData();
    }

private:
    qmr::EngineState *st_;
};

double BestSeconds(double budget, const std::function<void()> &f) {
    f();  // warm caches and tables
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        int n = 0;
        double start = CpuSeconds();
        double elapsed = 0;
        do {
            f();
            ++n;
            elapsed = CpuSeconds() - start;
        } while (elapsed < budget / 5);
        best = std::min(best, elapsed / n);
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    double budget = argc > 1 ? atof(argv[1]) : 1.5;
    if (budget <= 0) budget = 1.5;
    char tmpl[] = "/tmp/qmr-inflate-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return 1;
    close(fd);
    const std::string streamPath = tmpl;

    Engine engine;
    libdeflate_decompressor *ld = libdeflate_alloc_decompressor();
    printf("%-24s %-14s %9s %9s | %9s %9s %9s | %6s %6s\n", "data", "stream", "size", "ratio", "ours", "zlib",
           "libdeflate", "/zlib", "/ldef");
    printf("%-24s %-14s %9s %9s | %9s %9s %9s |\n", "", "", "MiB", "", "MB/s", "MB/s", "MB/s");

    struct Producer {
        const char *name;
        std::function<std::string(const std::string &)> make;
    };
    const Producer producers[] = {
        {"zlib -1", [](const std::string &s) { return ZlibCompress(s, 1); }},
        {"zlib -6", [](const std::string &s) { return ZlibCompress(s, 6); }},
        {"zlib -9", [](const std::string &s) { return ZlibCompress(s, 9); }},
        {"libdeflate -12", [](const std::string &s) { return LibdeflateCompress(s, 12); }},
    };

    double sumOurs = 0, sumZlib = 0, sumLd = 0;
    int rows = 0;
    const char *filter = argc > 2 ? argv[2] : "";
    for (const DataSet &set : MakeDataSets()) {
        if (set.name.find(filter) == std::string::npos) continue;
        const uint32_t crc =
            ~qmr::Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(set.data.data()), set.data.size());
        for (const Producer &pr : producers) {
            std::string stream = pr.make(set.data);
            FILE *fp = fopen(streamPath.c_str(), "wb");
            fwrite(stream.data(), 1, stream.size(), fp);
            fclose(fp);
            std::string out(set.data.size(), '\0');

            // Every decoder must agree before anything is timed.
            if (ZlibInflate(stream, out) != crc || LibdeflateInflate(ld, stream, out) != crc) {
                fprintf(stderr, "%s %s: a reference decoder disagrees\n", set.name.c_str(), pr.name);
                return 1;
            }
            if (!engine.Open(streamPath)) return 1;
            if (engine.Run(static_cast<int64_t>(stream.size()), set.data.size(), crc) != 0) {
                fprintf(stderr, "%s %s: the engine failed\n", set.name.c_str(), pr.name);
                return 1;
            }

            double ours = BestSeconds(budget, [&] { engine.Run(static_cast<int64_t>(stream.size()), set.data.size(), crc); });
            engine.Close();
            double zl = BestSeconds(budget, [&] { ZlibInflate(stream, out); });
            double ldt = BestSeconds(budget, [&] { LibdeflateInflate(ld, stream, out); });
            double mb = set.data.size() / 1e6;
            printf("%-24s %-14s %9.1f %8.2f%% | %9.0f %9.0f %9.0f | %6.2f %6.2f\n", set.name.c_str(), pr.name,
                   set.data.size() / 1048576.0, 100.0 * stream.size() / set.data.size(), mb / ours, mb / zl, mb / ldt,
                   zl / ours, ldt / ours);
            sumOurs += mb / ours;
            sumZlib += mb / zl;
            sumLd += mb / ldt;
            ++rows;
        }
    }
    if (rows > 0) {
        printf("%-24s %-14s %9s %9s | %9.0f %9.0f %9.0f | %6.2f %6.2f\n", "mean", "", "", "", sumOurs / rows,
               sumZlib / rows, sumLd / rows, sumOurs / sumZlib, sumOurs / sumLd);
    }

    // The CRC alone, for scale: every decoder above pays it once per byte.
    std::string block(16u << 20, 'x');
    double ourCrc = BestSeconds(budget, [&] {
        qmr::Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(block.data()), block.size());
    });
    double zlibCrc = BestSeconds(budget, [&] {
        crc32(0, reinterpret_cast<const Bytef *>(block.data()), static_cast<uInt>(block.size()));
    });
    printf("CRC-32 alone: ours %.0f MB/s, zlib %.0f MB/s\n", block.size() / 1e6 / ourCrc, block.size() / 1e6 / zlibCrc);

    libdeflate_free_decompressor(ld);
    unlink(streamPath.c_str());
    return 0;
}

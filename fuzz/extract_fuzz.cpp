// The whole extraction command (function 8) on an arbitrary file taken as an
// archive: reading, item extraction, pipeline, inflate and output.
//
// Each input is written as the archive "T:\in<n>.zip" in a private folder that
// stands for drive T (QMR_DRIVE_T); every other drive letter and UNC path maps
// below the same folder (QMR_DRIVE_ROOT). Every item is first tested, then
// extracted to "T:\a\b\out", overwriting, quietly, with a fixed password so the
// decrypting paths run. Afterwards nothing but the archive and the destination
// may exist in the private folder: anything else is a write outside the
// destination and stops the run. The destination sits two levels down so that
// names climbing out of it land where the walk sees them.
//
// The archive gets a new name for every input: the engine keeps the directory
// of the archive it read last while name, size and time agree, and an input
// must not see the directory of the one before it. The thread state is freed
// and made again every few inputs so that both a cold and a warm state run.
//
// Seeds: the team's archives (fixtures/archives, fixtures/peers) as they are,
// plus small archives with hostile names.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os_testing.h"
#include "unzip.h"

namespace {

std::string g_root;      // the private folder (drive T and every other drive below it)
std::string g_drive;     // g_root + "/T"
std::string g_dest;      // native path of the destination
unsigned g_runs = 0;

const char kDestination[] = "T:\\a\\b\\out";
const char kPassword[] = "fixture";

int32_t NoScreen(const char *, const char *, uint32_t) { return 2; }

void RemoveTree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // Extracted folders may carry a read-only attribute.
        chmod(path.c_str(), 0700);
        if (DIR *d = opendir(path.c_str())) {
            while (struct dirent *e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                RemoveTree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void Fail(const std::string &what) {
    fprintf(stderr, "extract_fuzz: written outside the destination: %s\n", what.c_str());
    abort();
}

// Everything below the private folder must be the archive, the destination
// or a folder on the way to it.
void CheckTree(const std::string &native, const std::string &relative, const std::string &archiveName) {
    DIR *d = opendir(native.c_str());
    if (!d) return;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        const std::string rel = relative.empty() ? e->d_name : relative + "/" + e->d_name;
        const std::string path = native + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        const bool dir = S_ISDIR(st.st_mode);
        if (rel == "T/a/b/out" && dir) continue;  // the destination: anything goes inside
        if (dir && (rel == "T" || rel == "T/a" || rel == "T/a/b")) {
            CheckTree(path, rel, archiveName);
            continue;
        }
        if (!dir && rel == "T/" + archiveName) continue;
        closedir(d);
        Fail(rel);
    }
    closedir(d);
}

void Setup() {
    EngineInit(nullptr);
    AllocThreadState();
    qmr::OsSetMessageBoxHookForTesting(NoScreen);
    char name[] = "/tmp/qmr-extract-fuzz-XXXXXX";
    if (!mkdtemp(name)) abort();
    g_root = name;
    g_drive = g_root + "/T";
    g_dest = g_drive + "/a/b/out";
    mkdir(g_drive.c_str(), 0700);
    setenv("QMR_DRIVE_T", g_drive.c_str(), 1);
    setenv("QMR_DRIVE_ROOT", g_root.c_str(), 1);
    atexit([] { RemoveTree(g_root); });
}

int32_t RunExtract(const std::string &archive, int32_t test) {
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = UZ_CMD_SIZE_170;
    r.function = UZ_FN_EXTRACT;
    r.lpszZIPFile = const_cast<char *>(archive.c_str());
    r.lpszFilespec = const_cast<char *>("*.*");
    r.lpszDestination = const_cast<char *>(kDestination);
    r.index = -1;
    r.overWriteFlag = 1;
    r.quietFlag = 1;
    r.recurseFlag = 1;
    r.testFlag = test;
    r.decryptFlag = 1;
    r.lpszDecryptCode = const_cast<char *>(kPassword);
    return UnzipCommand(&r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_root.empty()) Setup();
    const unsigned run = g_runs++;
    if (run % 16 == 15) {
        FreeThreadState();
        AllocThreadState();
    }
    const std::string archiveName = "in" + std::to_string(run) + ".zip";
    const std::string native = g_drive + "/" + archiveName;
    FILE *f = fopen(native.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    const std::string archive = "T:\\" + archiveName;

    mkdir((g_drive + "/a").c_str(), 0700);
    mkdir((g_drive + "/a/b").c_str(), 0700);
    mkdir(g_dest.c_str(), 0700);
    RunExtract(archive, 1);
    CheckTree(g_root, "", archiveName);
    RemoveTree(g_dest);
    mkdir(g_dest.c_str(), 0700);
    RunExtract(archive, 0);
    CheckTree(g_root, "", archiveName);
    RemoveTree(g_dest);
    unlink(native.c_str());
    return 0;
}

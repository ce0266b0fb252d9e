// Every reading command on an arbitrary file taken as an archive.
//
// Input: one control byte, then the file. Control bits: 0 every drive counts
// as removable (the buffered searches and the volume requests), 1 names are
// not converted, 2 short names only, 3 long names shortened. Requests for
// other volumes are refused; the commands' results are not judged, only that
// they return without touching memory they do not own.
//
// Seeds: the team's archives (fixtures/archives, fixtures/peers) with a 0x00
// byte in front, e.g.  for f in ...; do (printf '\0'; cat "$f") > corpus/$(basename "$f"); done
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "os_testing.h"
#include "reading_support.h"
#include "unzip.h"

namespace {

std::string g_path;

int32_t NoScreen(const char *, const char *, uint32_t) { return 2; }

void Setup() {
    EngineInit(nullptr);
    AllocThreadState();
    qmr::OsSetMessageBoxHookForTesting(NoScreen);
    char name[] = "/tmp/qmr-read-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    g_path = name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_path.empty()) Setup();
    if (size < 1) return 0;
    const uint8_t control = data[0];
    FILE *f = fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    uint16_t options = 0;
    if (control & 1) options |= UZ_OPT_ALL_REMOVABLE;
    if (control & 2) options |= UZ_OPT_NO_OEM_CONVERSION;
    if (control & 4) options |= UZ_OPT_SHORT_NAMES_ONLY;
    if (control & 8) options |= UZ_OPT_SHORTEN_NAMES;
    readtest::ExerciseReading(g_path, options, 64);
    return 0;
}

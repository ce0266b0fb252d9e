// A command-line host of the unzip engine: lists, tests and extracts archives
// the way any host drives the engine, through the command record.
//
//   qmrunzip_host list    <archive>
//   qmrunzip_host test    <archive> [-p password] [filespec]
//   qmrunzip_host extract <archive> <folder> [-o] [-q] [--ask] [-p password] [--progress] [filespec]
//   qmrunzip_host cat     <archive> <name> [-p password]
//   qmrunzip_host stream  [-p password]  < items
//
//   -o  overwrite existing files without asking
//   -q  quiet: never ask, skip existing files and wrongly encrypted items
//   --ask  for a split archive (given by its .zip part), ask on the console
//          for the path of each part that is not where it is usually named
//   --progress  show the progress window zvprog32 (with a Cancel button)
//
// Without -o or -q an existing file is asked about on the console. Progress is
// one console line (item n of N, percentage, current name) when standard
// output is a terminal, and nothing in a pipe.
//
// The exit code is the engine's result (0 success).
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "unzip.h"

namespace {

int Usage() {
    fprintf(stderr,
            "usage: qmrunzip_host list <archive>\n"
            "       qmrunzip_host test <archive> [-p password] [filespec]\n"
            "       qmrunzip_host extract <archive> <folder> [-o] [-q] [--ask] [-p password] [--progress] [filespec]\n"
            "       qmrunzip_host cat <archive> <name> [-p password]\n"
            "           writes one item's content to standard output\n"
            "       qmrunzip_host stream [-p password] < items\n"
            "           reads items from standard input and writes their contents to standard\n"
            "           output. Each item is its central directory record (46 bytes, then its\n"
            "           name, extra field and comment) directly followed by its compressed\n"
            "           data, whose size the record gives; items follow one another. A ZIP\n"
            "           file itself is not such a stream: its local headers are not read.\n");
    return 2;
}

bool g_askForParts = false;

bool FileExists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// Whether part n (0 = the last) of the split set whose last part is `base`
// lies under one of the names the engine tries for it: base.zip.z01 or
// base.z01 up to part 99, base.zip.100 or base.100 from part 100; the last
// part (0, or the number of parts) is the base name itself.
bool PartWhereUsual(const std::string &base, int32_t n, int32_t parts) {
    std::string lower = base;
    for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t zip = lower.find(".zip");
    std::string prefix = base.substr(0, zip == std::string::npos ? base.size() : zip);
    if (n == 0 || n == parts) return FileExists(base) || FileExists(prefix + ".zip");
    char digits[16];
    snprintf(digits, sizeof digits, n <= 99 ? "z%02d" : "%03d", n);
    return FileExists(prefix + ".zip." + digits) || FileExists(prefix + "." + digits);
}

// A split part the engine is about to look for (message kind 15): with --ask
// and the part missing, the user names it ("Yes", its path in `text`) or
// cancels; otherwise the engine looks for it itself ("No").
int32_t AskForPart(int32_t n, int32_t parts, char *text) {
    if (!g_askForParts || PartWhereUsual(text, n, parts)) return 7;
    if (n == 0) {
        fprintf(stderr, "The last part of %s is missing.\n", text);
    } else if (parts > 0) {
        fprintf(stderr, "Part %d of %d of %s is missing.\n", n, parts, text);
    } else {
        fprintf(stderr, "Part %d of %s is missing.\n", n, text);
    }
    fprintf(stderr, "Its path (an empty line cancels)? ");
    char line[1024];
    if (!fgets(line, sizeof line, stdin)) return 2;
    line[strcspn(line, "\r\n")] = '\0';
    if (!line[0]) return 2;
    strcpy(text, line);  // the engine's text holds a path of this length
    return 6;
}

// ---- console progress ----------------------------------------------------------
// One line, rewritten in place: "Item 2 of 7   45%  Extracting: C:\out\name".

struct ConsoleProgress {
    char item[64] = "";
    bool shown = false;
} g_progress;

void DrawProgressLine(int32_t percent, const char *status) {
    char line[80];
    int used = snprintf(line, sizeof line, "%-14s %3d%%  ", g_progress.item, percent);
    // A long name keeps its end, which names the file.
    const char *name = status ? status : "";
    size_t room = sizeof line - 1 - static_cast<size_t>(used);
    if (strlen(name) > room) {
        name += strlen(name) - (room - 3);
        used += snprintf(line + used, sizeof line - used, "...");
    }
    snprintf(line + used, sizeof line - used, "%s", name);
    printf("\r%-79s", line);
    fflush(stdout);
    g_progress.shown = true;
}

int32_t UZ_STDCALL ShowItem(const char *text, int32_t, int32_t) {
    snprintf(g_progress.item, sizeof g_progress.item, "%s", text ? text : "");
    return 0;
}

int32_t UZ_STDCALL ShowItemData(const char *text, int32_t percent, int32_t) {
    DrawProgressLine(percent, text);
    return 0;
}

// --progress hands progress to the progress window; otherwise a terminal gets
// the console line and a pipe nothing.
void AttachProgress(UNZIPCMDSTRUCT &r, bool window) {
    if (window) {
        r.wUnzipSubOptions |= UZ_OPT_PROGRESS_PROGRAM | UZ_OPT_PROGRESS_PROGRAM_C | UZ_OPT_PROGRESS_CANCELS;
        r.lpszExtProgTitle = const_cast<char *>("qmrunzip_host: extracting");
    } else if (_isatty(_fileno(stdout))) {
        r.lpMajorStatus = ShowItem;
        r.lpMinorStatus = ShowItemData;
    }
}

void EndProgressLine() {
    if (g_progress.shown) printf("\n");
    g_progress.shown = false;
}

// Prompts come to the console; answers are read from standard input, and a
// closed input answers "no". "Rename" opens the engine's save-as dialog, from
// this program's templates (engine_dialogs.rc).
int32_t UZ_STDCALL ShowMessage(int32_t kind, int32_t buttons, int32_t first, int32_t second, char *text, char *title,
                               int32_t userData) {
    if (kind == UZ_MSG_TEXT_LOOKUP) return 0;
    if (kind == UZ_MSG_SPLIT_PART) return AskForPart(first, second, text);
    EndProgressLine();
    fprintf(stderr, "%s %s\n", title, text);
    if (kind == UZ_MSG_ERROR_REPORT || (buttons & 0x0F) == 0) return 1;
    if (kind == UZ_MSG_OVERWRITE) {
        fprintf(stderr, "[y]es, [n]o, [a]ll, [r]ename, [c]ancel? ");
        char line[16];
        if (!fgets(line, sizeof line, stdin)) return 7;
        switch (line[0]) {
            case 'y': case 'Y': return 6;
            case 'a': case 'A': return (buttons & 0x0F) == 15 ? 100 : 6;
            case 'c': case 'C': return 2;
            case 'r': case 'R': return 101;  // the engine's save-as dialog
            default: return 7;
        }
    }
    fprintf(stderr, "[o]k or [c]ancel? ");
    char line[16];
    if (!fgets(line, sizeof line, stdin)) return 2;
    return (line[0] == 'o' || line[0] == 'O') ? 1 : 2;
}

UNZIPCMDSTRUCT NewRecord(int32_t function, const char *archive) {
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = sizeof r;
    r.function = function;
    r.lpszZIPFile = const_cast<char *>(archive);
    r.index = -1;
    r.lpMessageDisplay = ShowMessage;
    return r;
}

int List(const char *archive) {
    UNZIPCMDSTRUCT r = NewRecord(UZ_FN_COUNT_ITEMS, archive);
    int32_t result = UnzipCommand(&r);
    if (result != 0) return result;
    int32_t count = r.returnCount;
    printf("%12s  %6s  %8s  %-20s  %s\n", "size", "method", "crc", "date", "name");
    uint64_t total = 0;
    static ZIPINFOEX info;
    for (int32_t i = 0; i < count; ++i) {
        UNZIPCMDSTRUCT n = NewRecord(UZ_FN_NEXT_ITEM, archive);
        n.pZipInfoEx = &info;
        result = UnzipCommand(&n);
        if (result != 0) return result;
        uint64_t size = static_cast<uint64_t>(info.uncompressedSizeHigh) << 32 | info.uncompressedSizeLow;
        total += size;
        printf("%12llu  %6u  %08x  %-20s  %s%s\n", static_cast<unsigned long long>(size), info.method, info.crc,
               info.dateTime, info.fileName, (info.attributes & 0x8000) ? " (encrypted)" : "");
    }
    printf("%12llu  %d item(s)\n", static_cast<unsigned long long>(total), count);
    return 0;
}

int Extract(int argc, char **argv, bool test) {
    const char *archive = argv[2];
    const char *folder = nullptr;
    int next = 3;
    if (!test) {
        if (argc < 4) return Usage();
        folder = argv[3];
        next = 4;
    }
    UNZIPCMDSTRUCT r = NewRecord(UZ_FN_EXTRACT, archive);
    r.lpszFilespec = const_cast<char *>("*.*");
    r.recurseFlag = 1;
    r.testFlag = test ? 1 : 0;
    r.lpszDestination = const_cast<char *>(folder);
    bool progressWindow = false;
    for (int i = next; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0) {
            r.overWriteFlag = 1;
        } else if (strcmp(argv[i], "-q") == 0) {
            r.quietFlag = 1;
        } else if (strcmp(argv[i], "--ask") == 0) {
            g_askForParts = true;
        } else if (strcmp(argv[i], "--progress") == 0) {
            progressWindow = true;
        } else if (strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            r.decryptFlag = 1;
            r.lpszDecryptCode = argv[++i];
        } else {
            r.lpszFilespec = argv[i];
        }
    }
    AttachProgress(r, progressWindow);
    int32_t result = UnzipCommand(&r);
    EndProgressLine();
    printf("%s: result %d\n", test ? "test" : "extract", result);
    return result;
}

void BinaryStdio() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void TakePassword(UNZIPCMDSTRUCT &r, int argc, char **argv, int from) {
    for (int i = from; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-p") == 0) {
            r.decryptFlag = 1;
            r.lpszDecryptCode = argv[i + 1];
        }
    }
}

// Content offered by the engine goes to standard output; a write that fails
// (a closed pipe) stops the item as an error.
void TakeOutput(uint8_t *buffer, int32_t *length, int32_t *status) {
    if (fwrite(buffer, 1, static_cast<size_t>(*length), stdout) != static_cast<size_t>(*length)) *status = UZ_DATA_ERROR;
}

void UZ_STDCALL CatData(int32_t operation, uint8_t *buffer, int32_t *length, uint32_t, uint32_t, uint32_t, uint32_t,
                        int32_t, int32_t *status) {
    if (operation == 1) TakeOutput(buffer, length, status);
}

int Cat(int argc, char **argv) {
    if (argc < 4) return Usage();
    UNZIPCMDSTRUCT r = NewRecord(UZ_FN_MEMORY_OR_CALLBACK, argv[2]);
    UZ_CALLBACK_STRUCT callback = {0, CatData, 0};
    r.lpszFilespec = argv[3];
    r.lpCallbackStruct = &callback;
    // No block: the whole item, however large, goes to the callback.
    r.lMemBlockSize = 0xFFFFFFFFu;
    r.lMemBlockSizeH = 0x7FFFFFFFu;
    TakePassword(r, argc, argv, 4);
    BinaryStdio();
    int32_t result = UnzipCommand(&r);
    fflush(stdout);
    if (result != 0) fprintf(stderr, "cat: result %d\n", result);
    return result;
}

// One item of the input stream: its record is read first, and the record's
// sizes say where the item's data ends.
struct StreamItem {
    uint8_t record[46];
    uint32_t recordRead = 0;
    uint64_t left = 0;      // bytes of the item still to hand over after the record
    bool sized = false;
    bool inputEnded = false;
};
StreamItem g_item;

uint32_t Get16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t Get32(const uint8_t *p) { return Get16(p) | Get16(p + 2) << 16; }

void UZ_STDCALL StreamData(int32_t operation, uint8_t *buffer, int32_t *length, uint32_t, uint32_t, uint32_t,
                           uint32_t, int32_t, int32_t *status) {
    if (operation == 1) {
        TakeOutput(buffer, length, status);
        return;
    }
    if (operation != 0) return;
    StreamItem &item = g_item;
    size_t want = static_cast<size_t>(*length);
    if (item.sized && want > item.left) want = static_cast<size_t>(item.left);
    if (!item.sized && want > sizeof item.record - item.recordRead) want = sizeof item.record - item.recordRead;
    size_t got = want ? fread(buffer, 1, want, stdin) : 0;
    *length = static_cast<int32_t>(got);
    if (got < want) item.inputEnded = true;
    if (!item.sized) {
        memcpy(item.record + item.recordRead, buffer, got);
        item.recordRead += static_cast<uint32_t>(got);
        if (item.recordRead == sizeof item.record) {
            const uint8_t *h = item.record;
            item.left = uint64_t(Get16(h + 28)) + Get16(h + 30) + Get16(h + 32) + Get32(h + 20);
            item.sized = true;
        }
    } else {
        item.left -= got;
    }
    if (item.inputEnded || (item.sized && item.left == 0 && got == 0)) *status = UZ_DATA_LAST;
}

int Stream(int argc, char **argv) {
    BinaryStdio();
    int result = 0;
    for (int items = 0;; ++items) {
        int c = getc(stdin);
        if (c == EOF) break;
        ungetc(c, stdin);
        g_item = StreamItem();
        UNZIPCMDSTRUCT r = NewRecord(UZ_FN_STREAM, nullptr);
        UZ_CALLBACK_STRUCT callback = {0, StreamData, 0};
        r.lpCallbackStruct = &callback;
        TakePassword(r, argc, argv, 2);
        int32_t itemResult = UnzipCommand(&r);
        // The engine may stop before the item's data ends (a stored item's
        // last bytes, say): the rest is skipped to reach the next record.
        while (g_item.sized && g_item.left > 0 && !g_item.inputEnded) {
            char skip[4096];
            size_t n = g_item.left < sizeof skip ? static_cast<size_t>(g_item.left) : sizeof skip;
            size_t got = fread(skip, 1, n, stdin);
            g_item.left -= got;
            if (got < n) break;
        }
        fprintf(stderr, "item %d: result %d\n", items + 1, itemResult);
        if (itemResult != 0) result = itemResult;
        if (!g_item.sized || itemResult != 0) break;
    }
    fflush(stdout);
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || (argc < 3 && strcmp(argv[1], "stream") != 0)) return Usage();
    if (!EngineInit(nullptr) || !AllocThreadState()) {
        fprintf(stderr, "the engine could not start\n");
        return 4;
    }
    int result;
    std::string command = argv[1];
    if (command == "list") {
        result = List(argv[2]);
    } else if (command == "test") {
        result = Extract(argc, argv, true);
    } else if (command == "extract") {
        result = Extract(argc, argv, false);
    } else if (command == "cat") {
        result = Cat(argc, argv);
    } else if (command == "stream") {
        result = Stream(argc, argv);
    } else {
        result = Usage();
    }
    FreeThreadState();
    EngineTerm();
    return result;
}

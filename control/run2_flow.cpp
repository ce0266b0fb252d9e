#include "run2_flow.h"

#include <cstring>
#include <cwchar>

#include "fault_guard.h"
#include "handles.h"
#include "origin.h"
#include "probes.h"
#include "setup_ids.h"
#include "text.h"
#include "variant_args.h"

namespace qmr {
namespace {

constexpr int kAnsiPathCapacity = 260;  // bytes, terminator included

class WaitCursor {
public:
    WaitCursor() noexcept : previous_(SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// The directory search the flow uses to test for a file: it does not tell files from
// folders, and a path the search cannot take counts as absent.
bool PathExists(const std::wstring& path) {
    if (path.size() >= MAX_PATH) return false;
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW(path.c_str(), &found));
    return search.valid();
}

// A file another process holds open stays behind; nothing after it depends on it.
void DeleteIfPresent(const std::wstring& path) {
    if (PathExists(path)) DeleteFileW(path.c_str());
}

void CreateFolderChain(const std::wstring& destination) {
    size_t created = 0;
    for (size_t slash = destination.find(L'\\'); slash != std::wstring::npos;
         slash = destination.find(L'\\', slash + 1)) {
        created = slash + 1;
        CreateDirectoryW(destination.substr(0, created).c_str(), nullptr);  // existing levels fail harmlessly
    }
    if (created < destination.size()) CreateDirectoryW(destination.c_str(), nullptr);
}

// The engine only takes ANSI paths of 259 bytes. A path that would arrive cut short or
// with substituted characters would send the files somewhere else, so it is refused.
bool ToAnsiPath(const std::wstring& path, char (&ansi)[kAnsiPathCapacity]) {
    ansi[0] = '\0';
    if (path.empty()) return false;
    const UINT codePage = GetACP();
    const bool unicodeCodePage = codePage == CP_UTF8 || codePage == CP_UTF7;
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : unicodeCodePage ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(codePage, flags, path.c_str(), static_cast<int>(path.size()) + 1, ansi,
                                            kAnsiPathCapacity, nullptr, unicodeCodePage ? nullptr : &usedDefault);
    if (written == 0 || usedDefault) {
        ansi[0] = '\0';
        return false;
    }
    return true;
}

struct EngineRun {
    const EngineEntryPoints* engine;
    UNZIPCMDSTRUCT* record;
    bool engineUp;
    bool stateUp;
    bool commandReturned;
    int32_t result;
};

void RunEngine(void* context) {
    EngineRun& run = *static_cast<EngineRun*>(context);
    // The engine's dialogs and strings come from the host program, not from this DLL.
    if (run.engine->init(GetModuleHandleW(nullptr)) == 0) return;
    run.engineUp = true;
    run.stateUp = true;  // the command sets a state up by itself if this does not
    run.engine->allocState();
    run.result = run.engine->command(run.record);
    run.commandReturned = true;
    run.stateUp = false;
    run.engine->freeState();
    run.engineUp = false;
    run.engine->term();
}

void FreeEngineState(void* context) { static_cast<EngineRun*>(context)->engine->freeState(); }
void EndEngine(void* context) { static_cast<EngineRun*>(context)->engine->term(); }

// Windows reserves these device names in every folder, with any extension ("NUL.txt"
// is NUL, and so is "NUL .txt"); the engine refuses them as item names too.
bool IsReservedDeviceName(const std::wstring& name) {
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (EqualsIgnoringAsciiCase(base, device)) return true;
    if (base.size() != 4) return false;
    // Any decimal digit, and the superscripts one, two and three, which Windows
    // counts as digits here too.
    const wchar_t digit = base[3];
    const bool number = (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    if (!number) return false;
    const std::wstring family = base.substr(0, 3);
    return EqualsIgnoringAsciiCase(family, L"COM") || EqualsIgnoringAsciiCase(family, L"LPT");
}

// Program folder of an unpacked archive, in order of preference; empty when neither holds the program.
std::wstring FindUnpackedProgramFolder(const std::wstring& destination) {
    for (const wchar_t* candidate : kProgramFolders) {
        const std::wstring programFolder = destination + candidate;
        if (PathExists(programFolder + kProgramFileName)) return programFolder;
    }
    return std::wstring();
}

}  // namespace

bool FitsEngineAnsiPath(const std::wstring& path) {
    char ansi[kAnsiPathCapacity];
    return ToAnsiPath(path, ansi);
}

const EngineEntryPoints& BuiltInEngine() {
    static const EngineEntryPoints engine = {EngineInit, EngineTerm, AllocThreadState, FreeThreadState,
                                             UnzipCommand};
    return engine;
}

Extraction ExtractArchive(const std::wstring& archive, const std::wstring& destination,
                          const EngineEntryPoints& engine) {
    // An empty destination would let the engine write into the current folder.
    if (archive.empty() || destination.empty()) return Extraction::kFailed;
    char archiveAnsi[kAnsiPathCapacity];
    char destinationAnsi[kAnsiPathCapacity];
    if (!ToAnsiPath(archive, archiveAnsi) || !ToAnsiPath(destination, destinationAnsi)) return Extraction::kFailed;
    CreateFolderChain(destination);
    char filespec[] = "*.*";

    UNZIPCMDSTRUCT record;
    std::memset(&record, 0, sizeof(record));
    record.structSize = UZ_CMD_SIZE_170;
    record.function = UZ_FN_EXTRACT;
    record.lpszZIPFile = archiveAnsi;
    record.lpszFilespec = filespec;
    record.lpszDestination = destinationAnsi;
    record.overWriteFlag = 1;
    record.quietFlag = 1;
    record.recurseFlag = 1;
    record.wUnzipSubOptions = UZ_OPT_PROGRESS_CANCELS;

    EngineRun run = {&engine, &record, false, false, false, -1};
    if (!CallGuarded(RunEngine, &run)) {
        // A fault mid-command leaves the thread's state block and our start of the
        // engine behind; releasing the state also closes the files it holds open.
        if (run.stateUp) CallGuarded(FreeEngineState, &run);
        if (run.engineUp) CallGuarded(EndEngine, &run);
        return Extraction::kFaulted;
    }
    return run.commandReturned && run.result == 0 ? Extraction::kDone : Extraction::kFailed;
}

bool IsAcceptableApplicationName(const std::wstring& name) {
    if (name.empty()) return false;
    for (wchar_t c : name) {
        if (IsControlCharacter(c)) return false;
        if (std::wcschr(L"\\/:*?\"<>|", c)) return false;
    }
    // Windows drops trailing dots and spaces, so "..", ". ." or "x." would not name
    // the folder they seem to.
    const wchar_t last = name.back();
    if (last == L'.' || last == L' ') return false;
    return !IsReservedDeviceName(name);
}

const ArchiveFlowSteps& BuiltInArchiveFlowSteps() {
    static const ArchiveFlowSteps steps = {DownloadToTempFile, BuiltInEngine(), LaunchSetupManager};
    return steps;
}

HRESULT RunArchiveFlow(const PageContext& page, const VARIANT* applicationpath, const VARIANT* applicationarguments,
                       const VARIANT* applicationversion, const VARIANT* applicationname,
                       const ArchiveFlowSteps& steps) {
    try {
        if (!IsPageAllowed(page)) return E_FAIL;
        std::wstring url, arguments, version, name;
        if (!ReadScriptArgument(applicationpath, url) || !ReadScriptArgument(applicationarguments, arguments) ||
            !ReadScriptArgument(applicationversion, version) || !ReadScriptArgument(applicationname, name))
            return E_FAIL;
        if (!IsUserAdministrator()) return E_FAIL;

        WaitCursor cursor;
        std::wstring folder;
        if (!FindInstalledSetupManager(version, folder)) {
            arguments.clear();  // a freshly unpacked setup manager never gets the page's arguments
            // The name only matters for what is downloaded; it is settled, and the
            // destination with it, before the download, so that a destination the
            // engine could not be given costs no download.
            if (!IsAcceptableApplicationName(name)) return E_FAIL;
            std::wstring destination;
            if (!GetDownloadFolder(name, destination) || !FitsEngineAnsiPath(destination)) return E_FAIL;
            std::wstring archive;
            if (!steps.download(url, archive)) return E_FAIL;
            switch (ExtractArchive(archive, destination, steps.engine)) {
                case Extraction::kDone: break;
                case Extraction::kFailed: return E_FAIL;  // the download stays, as after any failed extraction
                case Extraction::kFaulted:
                    // Whatever made the engine fault is not kept around.
                    DeleteIfPresent(archive);
                    return E_FAIL;
            }
            DeleteIfPresent(archive);
            folder = FindUnpackedProgramFolder(destination);
            if (folder.empty()) return E_FAIL;
        }
        return steps.launch(folder, arguments) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT RunArchiveFlow(const PageContext& page, const VARIANT* applicationpath, const VARIANT* applicationarguments,
                       const VARIANT* applicationversion, const VARIANT* applicationname) {
    return RunArchiveFlow(page, applicationpath, applicationarguments, applicationversion, applicationname,
                          BuiltInArchiveFlowSteps());
}

}  // namespace qmr

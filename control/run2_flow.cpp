#include "run2_flow.h"

#include <windows.h>

#include <cstring>

#include "handles.h"
#include "launch.h"
#include "origin.h"
#include "probes.h"
#include "run_flow.h"
#include "setup_ids.h"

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

}  // namespace

bool FitsEngineAnsiPath(const std::wstring& path) {
    char ansi[kAnsiPathCapacity];
    return ToAnsiPath(path, ansi);
}

namespace {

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

#if defined(__i386__)
// The head of the thread's exception handler chain lives at fs:[0] on this processor.
EXCEPTION_REGISTRATION_RECORD* HandlerChain() {
    EXCEPTION_REGISTRATION_RECORD* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void SetHandlerChain(EXCEPTION_REGISTRATION_RECORD* head) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD registration;  // first: the handler is given its address
    void* resume[5];                             // __builtin_setjmp buffer
};

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    GuardFrame* guard = static_cast<GuardFrame*>(frame);
    // Let every handler registered below this frame see the unwind and leave the chain,
    // then resume in CallGuarded as if the call had returned.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(guard->resume, 1);
}
#endif

__attribute__((noinline)) bool CallCatchingExceptions(void (*call)(void*), void* context) {
    try {
        call(context);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

const EngineEntryPoints& BuiltInEngine() {
    static const EngineEntryPoints engine = {EngineInit, EngineTerm, AllocThreadState, FreeThreadState,
                                             UnzipCommand};
    return engine;
}

__attribute__((noinline)) bool CallGuarded(void (*call)(void*), void* context) {
#if defined(__i386__)
    // No compiler-supported structured exception handling here: register a frame by
    // hand, the way the platform's own code does on this processor.
    GuardFrame guard;
    guard.registration.Next = HandlerChain();
    guard.registration.Handler = GuardHandler;
    SetHandlerChain(&guard.registration);
    volatile bool completed = false;
    if (__builtin_setjmp(guard.resume) == 0) completed = CallCatchingExceptions(call, context);
    SetHandlerChain(guard.registration.Next);
    return completed;
#else
    return CallCatchingExceptions(call, context);
#endif
}

bool ExtractArchive(const std::wstring& archive, const std::wstring& destination, const EngineEntryPoints& engine) {
    // An empty destination would let the engine write into the current folder.
    if (archive.empty() || destination.empty()) return false;
    char archiveAnsi[kAnsiPathCapacity];
    char destinationAnsi[kAnsiPathCapacity];
    if (!ToAnsiPath(archive, archiveAnsi) || !ToAnsiPath(destination, destinationAnsi)) return false;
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
    const bool completed = CallGuarded(RunEngine, &run);
    if (!completed) {
        // A fault mid-command leaves the thread's state block and the engine set up;
        // release both so the next extraction starts from nothing.
        if (run.stateUp) CallGuarded(FreeEngineState, &run);
        if (run.engineUp) CallGuarded(EndEngine, &run);
        return false;
    }
    return run.commandReturned && run.result == 0;
}

bool IsAcceptableApplicationName(const std::wstring& name) {
    if (name.empty()) return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (std::wcschr(L"\\/:*?\"<>|", c)) return false;
    }
    // Windows drops trailing dots and spaces, so "..", ". ." or "x." would not name
    // the folder they seem to.
    const wchar_t last = name.back();
    return last != L'.' && last != L' ';
}

}  // namespace qmr

HRESULT RunArchiveFlow(const PageContext& page, const std::wstring& applicationpath,
                       const std::wstring& applicationarguments, const std::wstring& applicationversion,
                       const std::wstring& applicationname) {
    try {
        if (!qmr::IsPageAllowed(page)) return E_FAIL;
        const std::wstring url = qmr::ScriptText(applicationpath);
        std::wstring arguments = qmr::ScriptText(applicationarguments);
        const std::wstring version = qmr::ScriptText(applicationversion);
        const std::wstring name = qmr::ScriptText(applicationname);
        std::wstring folder;
        if (!qmr::IsUserAdministrator()) return E_FAIL;
        if (!qmr::IsAcceptableApplicationName(name)) return E_FAIL;

        qmr::WaitCursor cursor;
        if (!qmr::FindInstalledSetupManager(version, folder)) {
            arguments.clear();  // a freshly unpacked setup manager never gets the page's arguments
            // The destination is settled before the download, so that one the engine
            // could not be given costs no download.
            std::wstring destination;
            if (!qmr::GetDownloadFolder(name, destination) || !qmr::FitsEngineAnsiPath(destination)) return E_FAIL;
            std::wstring archive;
            if (!qmr::DownloadToTempFile(url, archive)) return E_FAIL;
            if (!qmr::ExtractArchive(archive, destination)) return E_FAIL;
            // A file another process holds open stays behind; the launch does not depend on it.
            if (qmr::PathExists(archive)) DeleteFileW(archive.c_str());
            folder.clear();
            for (const wchar_t* candidate : qmr::kProgramFolders) {
                const std::wstring programFolder = destination + candidate;
                if (qmr::PathExists(programFolder + qmr::kProgramFileName)) {
                    folder = programFolder;
                    break;
                }
            }
            if (folder.empty()) return E_FAIL;
        }
        return qmr::LaunchSetupManager(folder, arguments) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

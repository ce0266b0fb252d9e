// Pieces of the archive download flow that stand on their own.
#pragma once

#include <stdint.h>
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "launch.h"
#include "unzip.h"

namespace qmr {

// The unzip engine's entry points as the flow calls them; tests substitute their own.
struct EngineEntryPoints {
    int32_t(UZ_STDCALL* init)(void* module);
    int32_t(UZ_STDCALL* term)(void);
    int32_t(UZ_STDCALL* allocState)(void);
    int32_t(UZ_STDCALL* freeState)(void);
    int32_t(UZ_STDCALL* command)(UNZIPCMDSTRUCT* record);
};
const EngineEntryPoints& BuiltInEngine();

enum class Extraction {
    kDone,     // the engine answered 0
    kFailed,   // refused beforehand, or any other engine result
    kFaulted,  // the engine faulted; its thread state has been released
};

// Unpacks every item of the archive into the destination, creating the folder chain
// first. Paths the engine's ANSI buffers cannot carry unchanged are refused.
Extraction ExtractArchive(const std::wstring& archive, const std::wstring& destination,
                          const EngineEntryPoints& engine = BuiltInEngine());

// The path reaches the engine unchanged: it has an ANSI spelling (no character replaced)
// of at most 259 bytes.
bool FitsEngineAnsiPath(const std::wstring& path);

// The application name becomes one folder below the downloads folder; anything that
// could name another place (separators, drive colons, dot-only names) or a device
// (CON, NUL, COM1, ...) is refused.
bool IsAcceptableApplicationName(const std::wstring& name);

// What the archive flow does to the machine, as it calls it; tests substitute their own.
struct ArchiveFlowSteps {
    bool (*download)(const std::wstring& url, std::wstring& path);
    EngineEntryPoints engine;
    bool (*launch)(const std::wstring& folder, const std::wstring& arguments);
};
const ArchiveFlowSteps& BuiltInArchiveFlowSteps();

// RunArchiveFlow of launch.h, with the steps given.
HRESULT RunArchiveFlow(const PageContext& page, const VARIANT* applicationpath, const VARIANT* applicationarguments,
                       const VARIANT* applicationversion, const VARIANT* applicationname,
                       const ArchiveFlowSteps& steps);

}  // namespace qmr

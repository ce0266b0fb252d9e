// Pieces of the archive download flow that stand on their own.
#pragma once

#include <stdint.h>

#include <string>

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

// Unpacks every item of the archive into the destination, creating the folder chain
// first. False for any engine result but 0, for a fault inside the engine (whose
// thread state is then released), and for paths the engine's ANSI buffers cannot
// carry unchanged.
bool ExtractArchive(const std::wstring& archive, const std::wstring& destination,
                    const EngineEntryPoints& engine = BuiltInEngine());

// The path reaches the engine unchanged: it has an ANSI spelling (no character replaced)
// of at most 259 bytes.
bool FitsEngineAnsiPath(const std::wstring& path);

// The application name becomes one folder below the downloads folder; anything that
// could name another place (separators, drive colons, dot-only names) is refused.
bool IsAcceptableApplicationName(const std::wstring& name);

// Runs call(context). A processor exception or a C++ exception inside it ends the
// call and the result is false; the caller's thread carries on.
bool CallGuarded(void (*call)(void*), void* context);

}  // namespace qmr

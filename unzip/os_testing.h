// Hooks through which tests observe or steer the OS layer. Never used by the
// engine itself.
#pragma once
#include <stdint.h>

namespace qmr {

// Switches the ANSI code page the text walks assume. Natively any of 1252 and
// 932; on Windows the code page belongs to the process, so this returns false
// unless the process already runs in it.
bool OsSetCodePageForTesting(int codePage);

// Replaces the engine's own message box: the hook gets what would be shown
// and returns the answer. Null restores the real box.
using OsMessageBoxHook = int32_t (*)(const char *text, const char *title, uint32_t flags);
void OsSetMessageBoxHookForTesting(OsMessageBoxHook hook);

}  // namespace qmr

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

// Steers OsWriteFile, as a full or failing medium would: the hook gets the
// length of each write and answers how many of its bytes reach the file (at
// most that length; the call still succeeds), or -1 for a call that fails
// without writing. Null restores plain writes.
using OsWriteHook = int32_t (*)(uint32_t length);
void OsSetWriteHookForTesting(OsWriteHook hook);

}  // namespace qmr

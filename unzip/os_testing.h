// Hooks through which tests observe or steer the OS layer. Never used by the
// engine itself.
#pragma once
#include <stddef.h>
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

// Replace the engine's own dialogs. The prompt hook gets what the overwrite
// dialog would show and returns its result; the save-as hook gets the
// dialog's file buffer (in and out), folder, title and the path shown in the
// template, and answers whether a name was chosen. Null restores the dialogs.
using OsPromptDialogHook = int32_t (*)(const char *text, const char *title);
void OsSetPromptDialogHookForTesting(OsPromptDialogHook hook);
using OsSaveDialogHook = bool (*)(char *file, size_t capacity, const char *folder, const char *title,
                                  const char *originalPath);
void OsSetSaveDialogHookForTesting(OsSaveDialogHook hook);

// Replaces the progress window: the hook gets each record sent to it and
// returns the window's reply. Null restores real sends.
using OsProgressSendHook = intptr_t (*)(void *window, uint32_t kind, const void *record, uint32_t size);
void OsSetProgressSendHookForTesting(OsProgressSendHook hook);

// Steers OsWriteFile, as a full or failing medium would: the hook gets the
// length of each write and answers how many of its bytes reach the file (at
// most that length; the call still succeeds), or -1 for a call that fails
// without writing. Null restores plain writes.
using OsWriteHook = int32_t (*)(uint32_t length);
void OsSetWriteHookForTesting(OsWriteHook hook);

}  // namespace qmr

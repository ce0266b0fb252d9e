// The module named at start-up and the test stand-ins of the OS layer's
// windows, the same on every platform.
#include "os.h"
#include "os_ui_hooks.h"

namespace qmr {

OsUiHooks g_uiHooks = {};

namespace {
void *g_module = nullptr;
}

void *OsModuleHandle() { return g_module; }
void OsSetModuleHandle(void *module) { g_module = module; }

void OsSetMessageBoxHookForTesting(OsMessageBoxHook hook) { g_uiHooks.messageBox = hook; }
void OsSetPromptDialogHookForTesting(OsPromptDialogHook hook) { g_uiHooks.promptDialog = hook; }
void OsSetSaveDialogHookForTesting(OsSaveDialogHook hook) { g_uiHooks.saveDialog = hook; }
void OsSetProgressSendHookForTesting(OsProgressSendHook hook) { g_uiHooks.progressSend = hook; }

}  // namespace qmr

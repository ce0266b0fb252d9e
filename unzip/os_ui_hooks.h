// What tests put in place of the OS layer's windows; shared by both platforms'
// user-interface files (os_ui_*.cpp).
#pragma once
#include "os_testing.h"

namespace qmr {

struct OsUiHooks {
    OsMessageBoxHook messageBox;
    OsPromptDialogHook promptDialog;
    OsSaveDialogHook saveDialog;
    OsProgressSendHook progressSend;
};
extern OsUiHooks g_uiHooks;

}  // namespace qmr

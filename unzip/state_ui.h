// Prompts and progress display: owned by the prompts and progress code.
#pragma once
#include <stdint.h>

namespace qmr {

#pragma pack(push, 1)
struct ProgressRecord {
    int32_t percent;
    char text[352];
};
#pragma pack(pop)
static_assert(sizeof(ProgressRecord) == 356, "progress record travels by WM_COPYDATA");

struct UiState {
    char progressTitle[300];
    int32_t progressActive;
    void *progressWindow;
    int32_t progressRequested;
    int32_t progressOption;
    char statusText[2049];
    int32_t lastMajorPercent;
    int32_t lastMinorPercent;
    ProgressRecord progressRecord;
    char titleBuffer[2049];
    char textBuffer[2049];
    void *dialogBrush;
};

}  // namespace qmr

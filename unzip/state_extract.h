// Item extraction.
#pragma once
#include <stdint.h>

namespace qmr {

struct ExtractState {
    int32_t batchActive;
    char outputPath[2048];
};

}  // namespace qmr

// Listing iteration that survives between commands.
#pragma once
#include <stdint.h>

namespace qmr {

struct ListingState {
    int32_t itemsReturned;
};

}  // namespace qmr

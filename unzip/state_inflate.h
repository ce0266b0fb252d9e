// Inflate (methods 8 and 9): cached fixed tables live here between items.
#pragma once
#include <stdint.h>

namespace qmr {

struct InflateState {
    void *fixedTables;         // released at teardown
};

}  // namespace qmr

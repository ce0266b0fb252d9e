// Runs a piece of code so that a fault inside it ends only that piece.
#pragma once

namespace qmr {

// Runs call(context). A processor exception (an access violation, a division by
// zero) or a C++ exception inside it ends the call and the result is false; the
// caller's thread carries on.
bool CallGuarded(void (*call)(void*), void* context);

}  // namespace qmr

// Unwinding through a command, natively: a host that catches an exception
// thrown by one of its own callbacks ends the command without a return. This
// file is built with exceptions on, unlike the rest of the engine, so that the
// command learns that it ended on the way through.
#include "os.h"

namespace qmr {

int32_t OsRunUnwindAware(int32_t (*body)(void *), void *context, void (*onUnwind)(void *)) {
    try {
        return body(context);
    } catch (...) {
        onUnwind(context);
        throw;
    }
}

}  // namespace qmr

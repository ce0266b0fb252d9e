// Unwinding through a command on Windows. A host can end a command without a
// return in two ways: it catches a fault inside the command (an access
// violation in one of its callbacks) with structured exception handling, which
// unwinds through the thread's chain of exception registrations; or one of its
// callbacks throws a language exception, which this toolchain unwinds by its
// own tables, past that chain. A frame registered in the chain sees the first,
// a catch clause the second. This file is built with exceptions on, unlike the
// rest of the engine.
#include <windows.h>

#include "os.h"

namespace qmr {

namespace {

#if defined(__i386__)
struct UnwindFrame {
    EXCEPTION_REGISTRATION_RECORD registration;  // first: the handler is given its address
    void (*onUnwind)(void *);
    void *context;
};

// The head of the thread's exception registration chain lives at fs:[0].
EXCEPTION_REGISTRATION_RECORD *HandlerChain() {
    EXCEPTION_REGISTRATION_RECORD *head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetHandlerChain(EXCEPTION_REGISTRATION_RECORD *head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

EXCEPTION_DISPOSITION NTAPI UnwindHandler(EXCEPTION_RECORD *record, void *frame, CONTEXT *, void *) {
    // Only the unwind pass matters: whoever handles the fault decides, and the
    // command learns that it is over when the stack is unwound through it.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        UnwindFrame *f = static_cast<UnwindFrame *>(frame);
        f->onUnwind(f->context);
    }
    return ExceptionContinueSearch;
}
#endif

}  // namespace

__attribute__((noinline)) int32_t OsRunUnwindAware(int32_t (*body)(void *), void *context,
                                                   void (*onUnwind)(void *)) {
#if defined(__i386__)
    UnwindFrame frame;
    frame.registration.Next = HandlerChain();
    frame.registration.Handler = UnwindHandler;
    frame.onUnwind = onUnwind;
    frame.context = context;
    SetHandlerChain(&frame.registration);
    int32_t result;
    try {
        result = body(context);
    } catch (...) {
        // The registration must leave the chain before this frame does.
        SetHandlerChain(frame.registration.Next);
        onUnwind(context);
        throw;
    }
    SetHandlerChain(frame.registration.Next);
    return result;
#else
    try {
        return body(context);
    } catch (...) {
        onUnwind(context);
        throw;
    }
#endif
}

}  // namespace qmr

#include "fault_guard.h"

#include <windows.h>

namespace qmr {
namespace {

#if defined(__i386__)
// This compiler has no __try/__except, and a C++ catch never sees a processor
// exception. On 32-bit x86, Windows finds a thread's structured exception handlers
// through a chain of records on the stack whose head lives at fs:[0]; the platform's
// own code registers its handlers by pushing a record there, and so does this one.
EXCEPTION_REGISTRATION_RECORD* HandlerChain() {
    EXCEPTION_REGISTRATION_RECORD* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void SetHandlerChain(EXCEPTION_REGISTRATION_RECORD* head) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD registration;  // first: the handler is given its address
    void* resume[5];                             // __builtin_setjmp buffer
};

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    GuardFrame* guard = static_cast<GuardFrame*>(frame);
    // Let every handler registered below this frame see the unwind and leave the chain,
    // then resume in CallGuarded as if the call had returned.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(guard->resume, 1);
}
#endif

__attribute__((noinline)) bool CallCatchingExceptions(void (*call)(void*), void* context) {
    try {
        call(context);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

__attribute__((noinline)) bool CallGuarded(void (*call)(void*), void* context) {
#if defined(__i386__)
    GuardFrame guard;
    guard.registration.Next = HandlerChain();
    guard.registration.Handler = GuardHandler;
    SetHandlerChain(&guard.registration);
    volatile bool completed = false;
    if (__builtin_setjmp(guard.resume) == 0) completed = CallCatchingExceptions(call, context);
    SetHandlerChain(guard.registration.Next);
    return completed;
#else
    return CallCatchingExceptions(call, context);
#endif
}

}  // namespace qmr

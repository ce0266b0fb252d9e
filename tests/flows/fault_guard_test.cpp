// The guard that keeps a fault inside the engine from ending the browser's thread.
#include "fault_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

void Fault(void*) { *static_cast<volatile int*>(nullptr) = 1; }
void DivideByZero(void* zero) {
    volatile int dividend = 100;  // a constant dividend would let the compiler avoid the division
    *static_cast<volatile int*>(zero) = dividend / *static_cast<volatile int*>(zero);
}
void Throw(void*) { throw std::logic_error("x"); }
void Count(void* counter) { ++*static_cast<int*>(counter); }
void FaultAfterInnerGuard(void* inner) {
    *static_cast<bool*>(inner) = qmr::CallGuarded(Fault, nullptr);
    Fault(nullptr);
}

TEST(CallGuarded, ProcessorAndLanguageExceptionsEndOnlyTheCall) {
    int zero = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(qmr::CallGuarded(Fault, nullptr));
        EXPECT_FALSE(qmr::CallGuarded(DivideByZero, &zero));
        EXPECT_FALSE(qmr::CallGuarded(Throw, nullptr));
    }
    int counter = 0;
    EXPECT_TRUE(qmr::CallGuarded(Count, &counter));
    EXPECT_EQ(counter, 1);
    // The thread's own exception handling still works afterwards.
    EXPECT_THROW(throw std::runtime_error("after"), std::runtime_error);
}

TEST(CallGuarded, GuardsNest) {
    bool inner = true;
    EXPECT_FALSE(qmr::CallGuarded(FaultAfterInnerGuard, &inner));
    EXPECT_FALSE(inner);
}

}  // namespace

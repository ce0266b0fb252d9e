// AddressSanitizer, LeakSanitizer and UBSan must really fire in the -m32 sanitizer build; a preset
// that silently loses them would let memory errors through every other test.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

// volatile keeps the optimiser from proving the faults away.
int read_past_heap_block(volatile int index) {
    int* volatile block = static_cast<int*>(std::malloc(4 * sizeof(int)));
    int value = block[index];
    std::free(block);
    return value;
}

int add_overflowing(volatile int a, volatile int b) { return a + b; }

void leak_and_exit() {
    void* volatile block = std::malloc(77);
    block = nullptr;
    std::exit(0);
}

TEST(InfraSanitizerDeathTest, AddressSanitizerReportsHeapOverflow) {
    EXPECT_DEATH(read_past_heap_block(4), "heap-buffer-overflow");
}

TEST(InfraSanitizerDeathTest, UndefinedBehaviourSanitizerStopsOnSignedOverflow) {
    EXPECT_DEATH(add_overflowing(INT_MAX, 1), "signed integer overflow");
}

TEST(InfraSanitizerDeathTest, LeakSanitizerReportsLostBlockAtExit) {
    const auto failed = [](int status) { return !testing::ExitedWithCode(0)(status); };
    EXPECT_EXIT(leak_and_exit(), failed, "detected memory leaks");
}

}  // namespace

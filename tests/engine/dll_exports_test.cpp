// Other hosts load qmrunzip.dll by name and find its entry points by their
// plain, undecorated names.
#include <gtest/gtest.h>
#include <windows.h>

#include "unzip.h"

namespace {

TEST(EngineDll, ExportsEveryEntryPointByPlainName) {
    HMODULE dll = LoadLibraryA("qmrunzip.dll");
    ASSERT_NE(nullptr, dll);
    for (const char *name : {"EngineInit", "EngineTerm", "AllocThreadState", "NewThreadState", "AttachThreadState",
                             "FreeThreadState", "FreeStateBlock", "PresetThreadState", "UnzipCommand",
                             "ConvertCommandRecord"}) {
        EXPECT_NE(nullptr, GetProcAddress(dll, name)) << name;
    }
    FreeLibrary(dll);
}

TEST(EngineDll, RefusesAnUnknownRecordSizeThroughTheDll) {
    HMODULE dll = LoadLibraryA("qmrunzip.dll");
    ASSERT_NE(nullptr, dll);
    auto init = reinterpret_cast<int32_t(__stdcall *)(void *)>(GetProcAddress(dll, "EngineInit"));
    auto command = reinterpret_cast<int32_t(__stdcall *)(UNZIPCMDSTRUCT *)>(GetProcAddress(dll, "UnzipCommand"));
    auto freeState = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "FreeThreadState"));
    auto term = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "EngineTerm"));
    ASSERT_TRUE(init && command && freeState && term);
    ASSERT_EQ(1, init(dll));
    UNZIPCMDSTRUCT r = {};
    r.structSize = 120;
    r.function = 1;
    // The callee pops its argument: a mismatch would corrupt the stack here.
    EXPECT_EQ(47, command(&r));
    EXPECT_EQ(1, freeState());
    EXPECT_EQ(1, term());
    FreeLibrary(dll);
}

}  // namespace

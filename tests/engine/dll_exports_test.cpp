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
                             "ConvertCommandRecord", "UnzipFixedStringCommand", "AttachProgressWindow",
                             "SetProgressTitle", "ResetProgressTitle", "GetProgressTitle", "GetProgressOption",
                             "SetProgressOption"}) {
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

// The host adapters through the DLL: each answers 0 without thread state, and
// the callee pops its arguments.
TEST(EngineDll, HostAdaptersByPlainName) {
    HMODULE dll = LoadLibraryA("qmrunzip.dll");
    ASSERT_NE(nullptr, dll);
    auto init = reinterpret_cast<int32_t(__stdcall *)(void *)>(GetProcAddress(dll, "EngineInit"));
    auto term = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "EngineTerm"));
    auto alloc = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "AllocThreadState"));
    auto freeState = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "FreeThreadState"));
    auto attach = reinterpret_cast<int32_t(__stdcall *)(void *, void *, int32_t, void *, int32_t)>(
        GetProcAddress(dll, "AttachProgressWindow"));
    auto setTitle = reinterpret_cast<int32_t(__stdcall *)(const char *)>(GetProcAddress(dll, "SetProgressTitle"));
    auto resetTitle = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "ResetProgressTitle"));
    auto getTitle = reinterpret_cast<char *(__stdcall *)(char *, int32_t)>(GetProcAddress(dll, "GetProgressTitle"));
    auto getOption = reinterpret_cast<int32_t(__stdcall *)()>(GetProcAddress(dll, "GetProgressOption"));
    auto setOption = reinterpret_cast<int32_t(__stdcall *)(int32_t)>(GetProcAddress(dll, "SetProgressOption"));
    auto fixed = reinterpret_cast<int32_t(__stdcall *)(void *, char *, void *, void *)>(
        GetProcAddress(dll, "UnzipFixedStringCommand"));
    ASSERT_TRUE(init && term && alloc && freeState && attach && setTitle && resetTitle && getTitle && getOption &&
                setOption && fixed);
    ASSERT_EQ(1, init(dll));
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(0, setTitle("t"));
    EXPECT_EQ(0, resetTitle());
    EXPECT_EQ(nullptr, getTitle(buffer, 4));
    EXPECT_EQ(0, getOption());
    EXPECT_EQ(0, setOption(3));
    EXPECT_EQ(0, attach(nullptr, nullptr, 0, nullptr, 0));

    ASSERT_NE(0, alloc());
    EXPECT_EQ(0, attach(reinterpret_cast<void *>(1), nullptr, 0, nullptr, 0)) << "no extraction asked for progress";
    EXPECT_NE(0, setTitle("Unpacking now"));
    EXPECT_EQ(buffer, getTitle(buffer, 4));
    EXPECT_STREQ("Unp", buffer);
    EXPECT_NE(0, resetTitle());
    EXPECT_EQ(buffer, getTitle(buffer, 7));
    EXPECT_STREQ("Extrac", buffer);
    EXPECT_NE(0, setOption(3));
    EXPECT_EQ(3, getOption());
    UNZIPCMDSTRUCT r = {};
    r.structSize = 120;
    char strings[8] = "";
    EXPECT_EQ(47, fixed(&r, strings, buffer, buffer)) << "a record of another size";
    EXPECT_EQ(47, fixed(&r, nullptr, buffer, buffer));
    EXPECT_EQ(1, freeState());
    EXPECT_EQ(1, term());
    FreeLibrary(dll);
}

}  // namespace

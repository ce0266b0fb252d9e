// What the DLL carries besides code: registration script, type library,
// project-name string, version information and manifests.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        module = ::LoadLibraryExW(QMR_CONTROL_DLL, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module);
    }
    void TearDown() override { ::FreeLibrary(module); }

    std::string Bytes(const wchar_t* type, WORD id) const {
        HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
        if (!found) return std::string();
        HGLOBAL loaded = ::LoadResource(module, found);
        const char* data = static_cast<const char*>(::LockResource(loaded));
        return data ? std::string(data, ::SizeofResource(module, found)) : std::string();
    }

    HMODULE module = nullptr;
};

TEST_F(Resources, ScriptTypeLibraryAndProjectName) {
    const std::string script = Bytes(L"REGISTRY", 101);
    EXPECT_NE(std::string::npos, script.find("'%MODULE%'")) << "the module path is put in at registration";
    EXPECT_NE(std::string::npos, script.find("Quillmar Installation Manager Contol"));
    EXPECT_EQ("MSFT", Bytes(L"TYPELIB", 1).substr(0, 4)) << "a type library in the usual binary format";

    wchar_t name[64] = {};
    ASSERT_GT(::LoadStringW(module, 100, name, 64), 0);
    EXPECT_STREQ(L"qmrimdownload", name);
}

TEST_F(Resources, VersionInformation) {
    const std::string block = Bytes(MAKEINTRESOURCEW(16), 1);  // RT_VERSION
    ASSERT_FALSE(block.empty());
    std::vector<char> copy(block.begin(), block.end());
    const struct {
        const wchar_t* field;
        const wchar_t* expected;
    } fields[] = {
        {L"FileDescription", L"qmrimdownload Module"},
        {L"ProductName", L"qmrimdownload Module"},
        {L"InternalName", L"qmrimdownload"},
        {L"OriginalFilename", L"qmrimdownload.DLL"},
    };
    for (const auto& f : fields) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + f.field;
        ASSERT_TRUE(::VerQueryValueW(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) << path;
        EXPECT_STREQ(f.expected, value);
    }
}

TEST_F(Resources, SameManifestTwice) {
    const std::string first = Bytes(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
    const std::string second = Bytes(MAKEINTRESOURCEW(24), 2);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    const char* required[] = {
        "<assemblyIdentity version=\"1.0.0.0\" processorArchitecture=\"X86\" name=\"qmrimdownload\" type=\"win32\"/>",
        "<description>This file will allow Quillmar to take advantage of xp themes.</description>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"X86\" "
        "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
        "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
    };
    for (const char* text : required) EXPECT_NE(std::string::npos, first.find(text)) << text;
}

}  // namespace

// The whole way from a page: qmrhost.exe creates the registered control, gives it a
// site reporting a page address, and calls Run or Run2 through IDispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_support.h"

namespace {

using namespace flowtest;

// Quoted so that CommandLineToArgvW gives the argument back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

const DWORD kHostExitUnknown = 0xFFFFFFFF;

std::wstring CompiledHostPath() { return Widen(QMR_HOST_EXE); }
std::wstring CompiledControlPath() { return Widen(QMR_CONTROL_DLL); }

// Exit code of qmrhost: 0 the method returned S_OK, 1 another status, 2 usage, 3 the host failed.
DWORD RunHost(const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = QuoteArgument(CompiledHostPath());
    commandLine += L" --register " + QuoteArgument(CompiledControlPath());
    for (const std::wstring& argument : arguments) commandLine += L" " + QuoteArgument(argument);
    HANDLE process = nullptr;
    if (!StartProgram(commandLine, &process) || !process) return kHostExitUnknown;
    DWORD exitCode = kHostExitUnknown;
    if (WaitForSingleObject(process, 90000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    return exitCode;
}

class HostPage : public testing::Test {
protected:
    MachineStateLock lock_;
    ScratchFolder scratch_;
    StubRecord record_{scratch_ / L"record.txt"};
    DownloadFolder download_{L"flowtest " + TestTag()};
};

// Windows Installer under Wine fails installations (1627) while the Unix web server
// started from this process runs: the cases that install have no server.
class HostPageWithServer : public HostPage {
protected:
    WebServer server_;
};

TEST_F(HostPageWithServer, Run2StartsAnInstalledVersionWithThePagesArguments) {
    const std::wstring version = L"9.1-" + TestTag();
    SetupEntry entry(TestTag(), version, StubFolder().c_str());
    EXPECT_EQ(RunHost({L"https://www.quillmar.com/download/", L"Run2", server_.Url(L"qmrim_layout.zip"),
                       L"/page \"two words\"", version, download_.name()}),
              0u);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(start.args, L"/page \"two words\"");
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HostPageWithServer, Run2DownloadsUnpacksAndStarts) {
    REQUIRE_ENGINE_EXTRACTION();
    EXPECT_EQ(RunHost({L"http://QMRTEST:8080/im/get.aspx?x=1", L"Run2", server_.Url(L"qmrim_layout.zip"),
                       L"/never-passed", L"not-installed-" + TestTag(), download_.name()}),
              0u);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(_wcsicmp(start.cwd.c_str(), (download_.path() + L"\\qmrim").c_str()), 0) << Narrow(start.cwd);
    EXPECT_EQ(start.args, L"");
}

TEST_F(HostPage, RunStartsTheInstalledSetupManager) {
    NoRelatedProducts clean;
    ASSERT_EQ(InstallQuietly(PackagePath(L"qmrim.msi")), 0u);
    EXPECT_EQ(RunHost({L"https://beta.quillmar.com/", L"Run", L"", L"--from-host"}), 0u);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(start.args, L"--from-host");
}

struct HostRefusal {
    const char* label;
    std::vector<std::wstring> options;  // before the page address
    std::wstring page;
};
std::ostream& operator<<(std::ostream& out, const HostRefusal& c) { return out << c.label; }

class HostRefusedPage : public HostPageWithServer, public testing::WithParamInterface<HostRefusal> {};

TEST_P(HostRefusedPage, Run2NeitherDownloadsNorStarts) {
    const std::wstring version = L"9.2-" + TestTag();
    SetupEntry entry(TestTag(), version, StubFolder().c_str());
    std::vector<std::wstring> arguments = GetParam().options;
    for (const std::wstring& a :
         {GetParam().page, std::wstring(L"Run2"), server_.Url(L"qmrim_layout.zip"), std::wstring(L"x"), version,
          download_.name()})
        arguments.push_back(a);
    EXPECT_EQ(RunHost(arguments), 1u) << "the method must answer E_FAIL";
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(record_.NeverStarted());
}

const HostRefusal kHostRefusals[] = {
    {"foreign_host", {}, L"https://evil.example/"},
    {"file_scheme", {}, L"file:///C:/www.quillmar.com/page.htm"},
    {"escaped_null_at_evil", {}, L"https://www.quillmar.com%00@evil.example/"},
    {"no_site", {L"--no-site"}, L"https://www.quillmar.com/"},
    {"query_service_fails", {L"--queryservice-fails"}, L"https://www.quillmar.com/"},
    {"location_url_fails", {L"--locationurl-fails"}, L"https://www.quillmar.com/"},
    {"empty_address", {L"--empty-url"}, L"https://www.quillmar.com/"},
    // The host counts every reference: a failed call's output must be neither used nor released.
    {"site_query_fails_writing_output", {L"--site-query-fails", L"--failures-write-output"},
     L"https://www.quillmar.com/"},
    {"query_service_fails_writing_output", {L"--queryservice-fails", L"--failures-write-output"},
     L"https://www.quillmar.com/"},
    {"location_url_fails_writing_output", {L"--locationurl-fails", L"--failures-write-output"},
     L"https://www.quillmar.com/"},
};
INSTANTIATE_TEST_SUITE_P(Pages, HostRefusedPage, testing::ValuesIn(kHostRefusals),
                         [](const testing::TestParamInfo<HostRefusal>& info) { return info.param.label; });

}  // namespace

// Run: the setup manager from a Windows Installer package.
#include <gtest/gtest.h>

#include <vector>

#include "flow_support.h"
#include "launch.h"
#include "run_flow.h"

namespace {

using namespace flowtest;

const wchar_t kPage[] = L"https://www.quillmar.com/download/im.aspx";

// --- the installation, with Windows Installer substituted -----------------------------------

// Answers the installation with a chosen status and records what it is asked.
struct FakeInstaller {
    UINT status = ERROR_SUCCESS;
    bool fallbackStarts = true;
    std::vector<INSTALLUILEVEL> levels;
    std::vector<HWND*> windows;
    std::vector<std::wstring> installs;   // "<package>|<command line>"
    std::vector<std::wstring> fallbacks;  // command lines

    static FakeInstaller* current;
    static INSTALLUILEVEL WINAPI SetInternalUI(INSTALLUILEVEL level, HWND* window) {
        current->levels.push_back(level);
        current->windows.push_back(window);
        return INSTALLUILEVEL_BASIC;
    }
    static UINT WINAPI Install(LPCWSTR package, LPCWSTR commandLine) {
        current->installs.push_back(std::wstring(package) + L"|" + commandLine);
        return current->status;
    }
    static bool RunToEnd(const std::wstring& commandLine) {
        current->fallbacks.push_back(commandLine);
        return current->fallbackStarts;
    }
    qmr::InstallerEntryPoints entryPoints() {
        current = this;
        return {SetInternalUI, Install, RunToEnd};
    }
};
FakeInstaller* FakeInstaller::current = nullptr;

const wchar_t kPackage[] = L"C:\\setup\\qmrim.msi";

// One row: the status of the progress-only installation and whether "msiexec /qb" follows.
struct InstallerStatusCase {
    UINT status;
    bool fallback;
};

TEST(PackageInstallation, OnlyPlainSuccessSparesTheFallback) {
    const InstallerStatusCase cases[] = {
        {ERROR_SUCCESS, false},
        {ERROR_SUCCESS_REBOOT_REQUIRED, true},  // 3010: installed, but a restart is asked for
        {ERROR_INSTALL_USEREXIT, true},         // 1602: cancelled by the user
        {ERROR_INSTALL_FAILURE, true},          // 1603
    };
    for (const InstallerStatusCase& c : cases) {
        FakeInstaller installer;
        installer.status = c.status;
        EXPECT_TRUE(qmr::InstallSetupManagerPackage(kPackage, installer.entryPoints())) << c.status;
        EXPECT_EQ(installer.installs, std::vector<std::wstring>{std::wstring(kPackage) + L"|ACTION=INSTALL"});
        const std::vector<std::wstring> fallback = {L"msiexec.exe /i \"" + std::wstring(kPackage) + L"\" /qb"};
        EXPECT_EQ(installer.fallbacks, c.fallback ? fallback : std::vector<std::wstring>()) << c.status;
    }
}

TEST(PackageInstallation, ProgressOnlyWithNoBaseLevelAndNoOwnerWindow) {
    FakeInstaller installer;
    qmr::InstallSetupManagerPackage(kPackage, installer.entryPoints());
    // Exactly 64: neither a base level (2 to 5) nor another flag added to it.
    EXPECT_EQ(installer.levels, std::vector<INSTALLUILEVEL>{INSTALLUILEVEL(64)});
    EXPECT_EQ(installer.windows, std::vector<HWND*>{nullptr});
}

TEST(PackageInstallation, AFallbackThatCannotStartFails) {
    FakeInstaller installer;
    installer.status = ERROR_INSTALL_FAILURE;
    installer.fallbackStarts = false;
    EXPECT_FALSE(qmr::InstallSetupManagerPackage(kPackage, installer.entryPoints()));
    EXPECT_EQ(installer.fallbacks.size(), 1u);
}

// --- the whole flow against Windows Installer ------------------------------------------------

// Every case starts and ends with no product of the setup manager's upgrade code.
class InstallerFlow : public testing::Test {
protected:
    std::wstring InstallLocationFolder(const wchar_t* name) { return L"C:\\Program Files\\" + std::wstring(name); }

    MachineStateLock lock_;
    NoRelatedProducts clean_;
    ScratchFolder scratch_;
    StubRecord record_{scratch_ / L"record.txt"};
    // A refused installation reports itself in a message box, and the flow waits for the
    // user to close it.
    DialogDismisser user_;
};

TEST_F(InstallerFlow, AnInstalledSetupManagerStartsWithoutThePackageBeingOpened) {
    ASSERT_EQ(InstallQuietly(PackagePath(L"qmrim.msi")), 0u);
    FakePage page(kPage);
    // Were this package ever opened, a second related product would appear.
    EXPECT_EQ(RunFlow(page.context(), PackagePath(L"qmrim_relocated.msi"), L"/from page"), S_OK);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(start.args, L"/from page");
    EXPECT_EQ(_wcsicmp(start.cwd.c_str(), InstallLocationFolder(L"Quillmar IM").c_str()), 0) << Narrow(start.cwd);
    EXPECT_EQ(RelatedProducts().size(), 1u);
}

TEST_F(InstallerFlow, WithoutAProductThePackageIsInstalledWithTheProgressOnlyInterfaceThenStarted) {
    FakePage page(kPage);
    // This package installs only at the user-interface level that progress-only with no
    // base level gives: only the first attempt can have put it on the machine.
    EXPECT_EQ(RunFlow(page.context(), PackagePath(L"qmrim_progress_only.msi"), L"--first-run"), S_OK);
    EXPECT_EQ(RelatedProducts().size(), 1u);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(start.args, L"--first-run");
    EXPECT_EQ(_wcsicmp(start.cwd.c_str(), InstallLocationFolder(L"Quillmar IM progress").c_str()), 0)
        << Narrow(start.cwd);
}

TEST_F(InstallerFlow, AFailedInstallationFallsBackToMsiexec) {
    FakePage page(kPage);
    // This package installs only through the basic interface of "msiexec /i ... /qb".
    EXPECT_EQ(RunFlow(page.context(), PackagePath(L"qmrim_basic_ui_only.msi"), L"after fallback"), S_OK);
    EXPECT_EQ(RelatedProducts().size(), 1u);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(start.args, L"after fallback");
}

TEST_F(InstallerFlow, WhenTheFallbackFailsTooNothingStarts) {
    FakePage page(kPage);
    EXPECT_EQ(RunFlow(page.context(), PackagePath(L"qmrim_never_installs.msi"), L"x"), E_FAIL);
    EXPECT_TRUE(RelatedProducts().empty());
    EXPECT_TRUE(record_.NeverStarted());
}

TEST_F(InstallerFlow, AnUnrecordedInstallLocationFails) {
    FakePage page(kPage);
    EXPECT_EQ(RunFlow(page.context(), PackagePath(L"qmrim_no_location.msi"), L"x"), E_FAIL);
    EXPECT_EQ(RelatedProducts().size(), 1u) << "the package stays installed";
    EXPECT_TRUE(record_.NeverStarted());
}

TEST_F(InstallerFlow, AMissingPackageFailsAfterBothAttempts) {
    FakePage page(kPage);
    EXPECT_EQ(RunFlow(page.context(), scratch_ / L"absent.msi", L"x"), E_FAIL);
    EXPECT_TRUE(RelatedProducts().empty());
}

TEST_F(InstallerFlow, APackagePathWithAQuoteNeverReachesTheCommandLine) {
    FakePage page(kPage);
    // Unquoted, the rest would reach msiexec as options of its own.
    const std::wstring path = PackagePath(L"qmrim.msi") + L"\" /l*v \"" + (scratch_ / L"log.txt");
    EXPECT_EQ(RunFlow(page.context(), path, L"x"), E_FAIL);
    EXPECT_TRUE(RelatedProducts().empty());
    EXPECT_FALSE(FileExists(scratch_ / L"log.txt"));
}

// One row: the arguments a page hands to Run, and the command line the program gets.
struct ArgumentsCase {
    const char* label;
    std::wstring given, received;
};
std::ostream& operator<<(std::ostream& out, const ArgumentsCase& c) { return out << c.label; }

class ProgramArguments : public InstallerFlow, public testing::WithParamInterface<ArgumentsCase> {};

TEST_P(ProgramArguments, ReachTheInstalledProgram) {
    ASSERT_EQ(InstallQuietly(PackagePath(L"qmrim.msi")), 0u);
    FakePage page(kPage);
    EXPECT_EQ(RunFlow(page.context(), L"", GetParam().given), S_OK);
    StubStart start;
    ASSERT_TRUE(record_.WaitForStart(start));
    EXPECT_EQ(start.args, GetParam().received);
}

const ArgumentsCase kArguments[] = {
    {"none", L"", L""},
    {"quoted_words", L"/open \"two words\" -x", L"/open \"two words\" -x"},
    // Longer than the 255 characters the original buffers held: carried whole.
    {"longer_than_255", L"/data " + std::wstring(1000, L'a'), L"/data " + std::wstring(1000, L'a')},
    {"embedded_null_ends_them", std::wstring(L"/a\0/hidden", 10), L"/a"},
};
INSTANTIATE_TEST_SUITE_P(Arguments, ProgramArguments, testing::ValuesIn(kArguments),
                         [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.label; });

// The page check comes first: a refused page probes and changes nothing.
TEST_F(InstallerFlow, AForeignPageInstallsAndStartsNothing) {
    FakePage page(L"https://evil.example/");
    EXPECT_EQ(RunFlow(page.context(), PackagePath(L"qmrim.msi"), L"x"), E_FAIL);
    EXPECT_TRUE(RelatedProducts().empty());
    EXPECT_TRUE(record_.NeverStarted());
    EXPECT_TRUE(page.Balanced());
}

TEST_F(InstallerFlow, AForeignPageDoesNotStartAnInstalledSetupManager) {
    ASSERT_EQ(InstallQuietly(PackagePath(L"qmrim.msi")), 0u);
    FakePage page(L"http://127.0.0.1/");
    EXPECT_EQ(RunFlow(page.context(), L"", L"x"), E_FAIL);
    EXPECT_TRUE(record_.NeverStarted());
}

}  // namespace

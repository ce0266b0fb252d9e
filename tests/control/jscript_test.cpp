// The control as script sees it, through the Windows Script Host, and the
// registration it relies on in the shared prefix.
#include <windows.h>

#include <gtest/gtest.h>
#include <oleauto.h>

#include <string>

#include "handles.h"
#include "qmrimdownload.h"
#include "registration.h"

namespace {

class RegisteredControl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        ASSERT_EQ(S_OK, qmrhost::EnsureControlRegistered(QMR_CONTROL_DLL));
    }
    void TearDown() override { ::CoUninitialize(); }
};

TEST_F(RegisteredControl, ProgIdsLeadToTheClass) {
    for (const wchar_t* progId : {L"Qmrimdownload.qmrimdownloadiface", L"Qmrimdownload.qmrimdownloadiface.1"}) {
        CLSID clsid = CLSID_NULL;
        EXPECT_EQ(S_OK, ::CLSIDFromProgID(progId, &clsid));
        EXPECT_TRUE(::IsEqualCLSID(CLSID_qmrimdownloadiface, clsid));
    }
    qmr::CoTaskMem<wchar_t> progId;
    ASSERT_EQ(S_OK, ::ProgIDFromCLSID(CLSID_qmrimdownloadiface, progId.receive()));
    EXPECT_STREQ(L"Qmrimdownload.qmrimdownloadiface.1", progId.get());

    qmr::ComPtr<IDispatch> control;
    EXPECT_EQ(S_OK, ::CoCreateInstance(CLSID_qmrimdownloadiface, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                       control.receive_void()));
}

TEST_F(RegisteredControl, JScriptCreatesTheControlAndIsRefusedWithoutASite) {
    wchar_t system[MAX_PATH];
    ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));
    std::wstring command = L"\"" + std::wstring(system) + L"\\cscript.exe\" //nologo \"" QMR_CONTROL_CLIENT_JS L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        << ::GetLastError();
    qmr::KernelHandle processHandle(process.hProcess), threadHandle(process.hThread);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(processHandle.get(), 60000));
    DWORD exitCode = 99;
    ASSERT_TRUE(::GetExitCodeProcess(processHandle.get(), &exitCode));
    EXPECT_EQ(0u, exitCode) << "control_client.js: 1 = unexpected exception, 10+n = check n failed (see its output)";
}

}  // namespace

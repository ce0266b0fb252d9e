// The control object itself driving the real flows: what a call reads before the page
// is known, and calls of several tabs at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control_object.h"
#include "flow_support.h"

namespace {

using namespace flowtest;

const wchar_t kAllowedPage[] = L"https://www.quillmar.com/download/";

// A control on a page, as a browser tab holds it: created, given a site that reports
// the page's address, and let go of with its site cleared. On the calling thread,
// which has COM set up.
class ControlOnPage {
public:
    explicit ControlOnPage(const std::wstring& page) : behaviour_{page}, browser_(behaviour_), site_(behaviour_, browser_) {
        EXPECT_EQ(S_OK, qmr::CreateControlObject(nullptr, IID_Iqmrimdownloadiface, control_.receive_void()));
        if (control_.query(IID_IObjectWithSite, withSite_) == S_OK) withSite_->SetSite(&site_);
    }
    ~ControlOnPage() {
        if (withSite_) withSite_->SetSite(nullptr);
        withSite_.reset();
        control_.reset();
    }

    HRESULT Run(VARIANT* installerpath, VARIANT* applicationarguments) {
        return control_ ? control_->Run(installerpath, applicationarguments) : E_UNEXPECTED;
    }
    HRESULT Run2(VARIANT* path, VARIANT* arguments, VARIANT* version, VARIANT* name) {
        return control_ ? control_->Run2(path, arguments, version, name) : E_UNEXPECTED;
    }
    HRESULT Run2(const std::wstring& path, const std::wstring& arguments, const std::wstring& version,
                 const std::wstring& name) {
        qmr::Variant a = qmr::Variant::FromString(path), b = qmr::Variant::FromString(arguments),
                     c = qmr::Variant::FromString(version), d = qmr::Variant::FromString(name);
        return Run2(a.get(), b.get(), c.get(), d.get());
    }
    // The control holds its own reference on its site and nothing else of the page.
    bool Balanced() const { return site_.references() == 1 && browser_.references() == 0; }

private:
    qmrhost::BrowserBehaviour behaviour_;
    qmrhost::FakeBrowser browser_;
    qmrhost::FakeSite site_;
    qmr::ComPtr<Iqmrimdownloadiface> control_;
    qmr::ComPtr<IObjectWithSite> withSite_;
};

class ComOnThisThread {
public:
    ComOnThisThread() { initialised_ = SUCCEEDED(CoInitialize(nullptr)); }
    ~ComOnThisThread() {
        if (initialised_) CoUninitialize();
    }

private:
    bool initialised_ = false;
};

// --- nothing of a refused page's arguments is read ------------------------------------------------

// Script strings kept in a page of memory that raises an alarm when anything reads it
// (a guard page): the alarm is counted and the read then goes ahead.
class AlarmedArguments {
public:
    explicit AlarmedArguments(const std::vector<std::wstring>& texts) {
        page_ = static_cast<VARIANT*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        for (size_t i = 0; i < texts.size(); ++i) {
            strings_.push_back(qmr::MakeBstr(texts[i]));
            VariantInit(&page_[i]);
            page_[i].vt = VT_BSTR;
            page_[i].bstrVal = strings_.back().get();
        }
        current_ = this;
        handler_ = AddVectoredExceptionHandler(1, OnAlarm);
        Arm();
    }
    ~AlarmedArguments() {
        RemoveVectoredExceptionHandler(handler_);
        current_ = nullptr;
        VirtualFree(page_, 0, MEM_RELEASE);
    }
    VARIANT* operator[](size_t i) { return &page_[i]; }
    int reads() const { return reads_; }
    void Arm() {
        DWORD previous = 0;
        VirtualProtect(page_, 4096, PAGE_READWRITE | PAGE_GUARD, &previous);
    }

private:
    static LONG CALLBACK OnAlarm(EXCEPTION_POINTERS* exception) {
        const EXCEPTION_RECORD* record = exception->ExceptionRecord;
        if (!current_ || record->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || record->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        const auto address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
        const auto page = reinterpret_cast<uintptr_t>(current_->page_);
        if (address < page || address >= page + 4096) return EXCEPTION_CONTINUE_SEARCH;
        ++current_->reads_;
        return EXCEPTION_CONTINUE_EXECUTION;  // the guard is gone now; the read goes ahead
    }

    static AlarmedArguments* current_;
    VARIANT* page_ = nullptr;
    std::vector<qmr::Bstr> strings_;
    void* handler_ = nullptr;
    int reads_ = 0;
};
AlarmedArguments* AlarmedArguments::current_ = nullptr;

TEST(RefusedPage, ItsArgumentsAreNeverRead) {
    ComOnThisThread com;
    // The name is refused after the arguments are read, so the allowed page changes nothing.
    AlarmedArguments args({L"http://127.0.0.1:1/a.zip", L"/x", L"not-installed-" + TestTag(), L"a\\b"});
    {
        ControlOnPage foreign(L"https://evil.example/");
        EXPECT_EQ(E_FAIL, foreign.Run2(args[0], args[1], args[2], args[3]));
        EXPECT_EQ(E_FAIL, foreign.Run(args[0], args[1]));
        EXPECT_TRUE(foreign.Balanced());
    }
    EXPECT_EQ(0, args.reads()) << "a refused page's arguments were read";

    // The alarm works: an allowed page's arguments are read.
    ControlOnPage allowed(kAllowedPage);
    EXPECT_EQ(E_FAIL, allowed.Run2(args[0], args[1], args[2], args[3]));
    EXPECT_GT(args.reads(), 0);
}

// --- what a failing site leaves in its outputs -----------------------------------------------------

TEST(FailingSite, ItsOutputIsNeitherUsedNorReleasedThroughTheControl) {
    ComOnThisThread com;
    bool qmrhost::BrowserBehaviour::*const failures[] = {&qmrhost::BrowserBehaviour::siteQueryFails,
                                                         &qmrhost::BrowserBehaviour::queryServiceFails,
                                                         &qmrhost::BrowserBehaviour::locationUrlFails};
    for (auto failure : failures) {
        qmrhost::BrowserBehaviour behaviour{kAllowedPage};
        behaviour.*failure = true;
        behaviour.failuresWriteOutput = true;
        qmrhost::FakeBrowser browser(behaviour);
        qmrhost::FakeSite site(behaviour, browser);
        qmr::ComPtr<Iqmrimdownloadiface> control;
        ASSERT_EQ(S_OK, qmr::CreateControlObject(nullptr, IID_Iqmrimdownloadiface, control.receive_void()));
        qmr::ComPtr<IObjectWithSite> withSite;
        ASSERT_EQ(S_OK, control.query(IID_IObjectWithSite, withSite));
        ASSERT_EQ(S_OK, withSite->SetSite(&site));
        qmr::Variant a = qmr::Variant::FromString(L"a");
        EXPECT_EQ(E_FAIL, control->Run2(a.get(), a.get(), a.get(), a.get()));
        EXPECT_EQ(1u, site.references()) << "only the control's own reference on its site";
        ASSERT_EQ(S_OK, withSite->SetSite(nullptr));
        EXPECT_EQ(0u, site.references());
        EXPECT_EQ(0u, browser.references());
    }
}

// --- two tabs at once -------------------------------------------------------------------------------

// One tab's page calling Run2 on its own control, on its own thread.
struct TabCall {
    std::wstring url, version, name;
    HRESULT result = E_UNEXPECTED;
    volatile LONG done = 0;
};

DWORD WINAPI RunInTab(void* context) {
    TabCall& call = *static_cast<TabCall*>(context);
    {
        ComOnThisThread com;
        ControlOnPage control(kAllowedPage);
        call.result = control.Run2(call.url, L"", call.version, call.name);
    }
    InterlockedExchange(&call.done, 1);
    return 0;
}

qmr::KernelHandle StartTab(TabCall& call) {
    return qmr::KernelHandle(CreateThread(nullptr, 0, RunInTab, &call, 0, nullptr));
}

// A browser runs the pages of several tabs in one process, each on its own thread. A
// small archive is unpacked from start to end while a large one is in the middle of
// its first item; both calls go through the same engine.
TEST(TwoTabs, UnpackAtTheSameTimeWithoutBreakingEachOther) {
    REQUIRE_ENGINE_EXTRACTION();
    MachineStateLock lock;
    WebServer server;
    ASSERT_TRUE(server.running());
    ScratchFolder scratch;
    StubRecord record(scratch / L"record.txt");
    const std::vector<std::wstring> tempBefore = TempDownloads();
    const int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::wstring tag = TestTag() + L"-" + std::to_wstring(round);
        DownloadFolder largeFolder(L"flowtest large " + tag), smallFolder(L"flowtest small " + tag);
        TabCall large{server.Url(L"large_payload.zip"), L"not-installed-" + tag, largeFolder.name()};
        TabCall small{server.Url(L"qmrim_layout.zip"), L"not-installed-" + tag, smallFolder.name()};

        // Each tab's thread is waited for before the round ends: they use its calls.
        qmr::KernelHandle largeTab = StartTab(large);
        ASSERT_TRUE(largeTab);
        const std::wstring largeItem = largeFolder.path() + L"\\payload\\large.bin";
        while (!large.done && !FileExists(largeItem)) Sleep(1);
        const bool largeWasRunning = !large.done;

        qmr::KernelHandle smallTab = StartTab(small);
        if (smallTab) WaitForSingleObject(smallTab.get(), INFINITE);
        const bool overlapped = largeWasRunning && !large.done;
        WaitForSingleObject(largeTab.get(), INFINITE);

        EXPECT_EQ(S_OK, small.result);
        EXPECT_EQ(S_OK, large.result);
        EXPECT_TRUE(overlapped) << "the large extraction was not running all along the small call; the round proved nothing";
        EXPECT_TRUE(FileExists(largeFolder.path() + L"\\qmrim\\qmrIM.exe"));
    }
    for (const std::wstring& file : TempDownloads())
        if (std::find(tempBefore.begin(), tempBefore.end(), file) == tempBefore.end()) {
            ADD_FAILURE() << "a temporary download stayed: " << Narrow(file);
        }
}

}  // namespace

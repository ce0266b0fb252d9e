// The DLL's entry points and class factory, called the way COM calls them.
#include <windows.h>

#include <gtest/gtest.h>
#include <ocidl.h>
#include <objsafe.h>

#include "com_fakes.h"
#include "dll_under_test.h"
#include "handles.h"
#include "qmrimdownload.h"
#include "registration.h"

namespace {

using qmr::ComPtr;
using qmrtest::ControlDll;

void* const kSentinel = reinterpret_cast<void*>(0x1234);

class Module : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        ASSERT_TRUE(dll.Load());
        ASSERT_EQ(S_OK, dll.canUnloadNow()) << "nothing alive at the start";
        ASSERT_EQ(S_OK, dll.getClassObject(CLSID_qmrimdownloadiface, IID_IClassFactory, factory.receive_void()));
    }
    void TearDown() override {
        factory.reset();
        ::CoUninitialize();
    }

    ControlDll dll;
    ComPtr<IClassFactory> factory;
};

TEST_F(Module, ExportsByOrdinalInOrder) {
    const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
    for (int ordinal = 1; ordinal <= 4; ++ordinal) {
        FARPROC byOrdinal = ::GetProcAddress(dll.module(), MAKEINTRESOURCEA(ordinal));
        EXPECT_NE(nullptr, byOrdinal) << ordinal;
        EXPECT_EQ(::GetProcAddress(dll.module(), names[ordinal - 1]), byOrdinal) << names[ordinal - 1];
    }
    EXPECT_EQ(nullptr, ::GetProcAddress(dll.module(), MAKEINTRESOURCEA(5)));
}

TEST_F(Module, OneClassFactoryPerProcess) {
    ComPtr<IClassFactory> again;
    ASSERT_EQ(S_OK, dll.getClassObject(CLSID_qmrimdownloadiface, IID_IClassFactory, again.receive_void()));
    EXPECT_EQ(factory.get(), again.get());
    ComPtr<IUnknown> asUnknown;
    ASSERT_EQ(S_OK, dll.getClassObject(CLSID_qmrimdownloadiface, IID_IUnknown, asUnknown.receive_void()));
    EXPECT_EQ(static_cast<IUnknown*>(factory.get()), asUnknown.get());

    void* out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, dll.getClassObject(CLSID_qmrimdownloadiface, IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(Module, OtherClassesAreNotAvailable) {
    const CLSID* others[] = {&IID_Iqmrimdownloadiface, &LIBID_QMRIMDOWNLOADLib, &CLSID_NULL};
    for (const CLSID* clsid : others) {
        void* out = kSentinel;
        EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, dll.getClassObject(*clsid, IID_IClassFactory, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(E_POINTER, dll.getClassObject(CLSID_qmrimdownloadiface, IID_IClassFactory, nullptr));
}

TEST_F(Module, FactoryCreatesStandAloneControls) {
    ComPtr<IDispatch> control;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, control.receive_void()));
    EXPECT_EQ(2u, control->AddRef()) << "one reference after the factory's QueryInterface";
    EXPECT_EQ(1u, control->Release());
    ComPtr<IObjectSafety> safety;
    EXPECT_EQ(S_OK, control.query(IID_IObjectSafety, safety));

    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IDispatch, nullptr));
    void* out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IPersistStreamInit, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(Module, FactoryAggregatesOnlyThroughIUnknown) {
    qmrtest::OuterUnknown outer;
    const IID* refused[] = {&IID_IDispatch, &IID_Iqmrimdownloadiface, &IID_IObjectSafety, &IID_IObjectWithSite};
    for (const IID* iid : refused) {
        void* out = kSentinel;
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, *iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(S_OK, dll.canUnloadNow()) << "refused aggregations leave nothing behind";

    ComPtr<IUnknown> inner;
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.receive_void()));
    outer.inner = inner.get();
    EXPECT_NE(static_cast<IUnknown*>(&outer), inner.get());
    ComPtr<IUnknown> viaOuter;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IObjectWithSite, viaOuter.receive_void()));
    ComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, viaOuter->QueryInterface(IID_IUnknown, identity.receive_void()));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.get());
    EXPECT_EQ(S_FALSE, dll.canUnloadNow()) << "an aggregated control keeps the DLL loaded";
    identity.reset();
    viaOuter.reset();
    outer.inner = nullptr;
    inner.reset();
    EXPECT_EQ(1u, outer.refs) << "every reference the aggregate took on the outer object came back";
    EXPECT_EQ(S_OK, dll.canUnloadNow());
}

TEST_F(Module, UnloadWaitsForControlsAndLocks) {
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, first.receive_void()));
    EXPECT_EQ(S_FALSE, dll.canUnloadNow());
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, second.receive_void()));
    first.reset();
    EXPECT_EQ(S_FALSE, dll.canUnloadNow()) << "one control is still alive";
    second.reset();
    EXPECT_EQ(S_OK, dll.canUnloadNow());

    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, dll.canUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, dll.canUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, dll.canUnloadNow());

    // Holding the factory itself does not pin the DLL; LockServer is the way to do that.
    EXPECT_TRUE(factory);
    EXPECT_EQ(S_OK, dll.canUnloadNow());
}

// One row: a scripted method, called directly or through Invoke, while the page lets
// go of the control in the middle of the call. The site is asked for its services
// inside every call (the origin check); there the page drops its last reference, as
// a browser does when the page navigates away while a call blocks.
struct LongCallCase {
    const char* label;
    DISPID method;
    bool throughInvoke;
};

TEST_F(Module, AControlAndItsDllOutliveTheCallersOfARunningCall) {
    ASSERT_EQ(S_OK, qmrhost::EnsureControlRegistered(QMR_CONTROL_DLL));  // Invoke answers from the type library
    const LongCallCase cases[] = {
        {"Run", 1, false},
        {"Run2", 2, false},
        {"Invoke Run", 1, true},
        {"Invoke Run2", 2, true},
    };
    for (const LongCallCase& c : cases) {
        SCOPED_TRACE(c.label);
        ComPtr<Iqmrimdownloadiface> control;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_Iqmrimdownloadiface, control.receive_void()));
        qmrtest::CountingSite site;
        ComPtr<IObjectWithSite> withSite;
        ASSERT_EQ(S_OK, control.query(IID_IObjectWithSite, withSite));
        ASSERT_EQ(S_OK, withSite->SetSite(&site));
        withSite.reset();
        Iqmrimdownloadiface* const raw = control.detach();  // the page's last reference
        HRESULT unloadDuringTheCall = E_UNEXPECTED;
        site.whileAskedForServices = [&] {
            if (unloadDuringTheCall != E_UNEXPECTED) return;
            raw->Release();
            unloadDuringTheCall = dll.canUnloadNow();
        };
        qmr::Variant a = qmr::Variant::FromString(L"a");
        VARIANT args[4] = {*a.get(), *a.get(), *a.get(), *a.get()};
        DISPPARAMS params = {args, nullptr, c.method == 1 ? 2u : 4u, 0};
        if (c.throughInvoke) {
            EXPECT_EQ(DISP_E_EXCEPTION, raw->Invoke(c.method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                                    nullptr, nullptr, nullptr));
        } else {
            EXPECT_EQ(E_FAIL, c.method == 1 ? raw->Run(&args[1], &args[0])
                                            : raw->Run2(&args[3], &args[2], &args[1], &args[0]));
        }
        EXPECT_EQ(S_FALSE, unloadDuringTheCall) << "the DLL could have been unloaded under the running call";
        EXPECT_EQ(S_OK, dll.canUnloadNow()) << "the control went once its call was over";
        EXPECT_EQ(0u, site.refs);
    }
}

struct WorkerContext {
    IClassFactory* factory;
    HANDLE created;
    HANDLE release;
};

DWORD WINAPI HoldControlUntilReleased(void* context) {
    WorkerContext& work = *static_cast<WorkerContext*>(context);
    // A multithreaded apartment: the factory is called directly, without marshalling.
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IUnknown* control = nullptr;
    work.factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control));
    ::SetEvent(work.created);
    ::WaitForSingleObject(work.release, INFINITE);
    if (control) control->Release();
    ::CoUninitialize();
    return 0;
}

TEST_F(Module, ControlsOfOtherThreadsCount) {
    qmr::KernelHandle created(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    qmr::KernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    WorkerContext work = {factory.get(), created.get(), release.get()};
    qmr::KernelHandle thread(::CreateThread(nullptr, 0, HoldControlUntilReleased, &work, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(created.get(), INFINITE));
    EXPECT_EQ(S_FALSE, dll.canUnloadNow()) << "asked from another thread than the control's";
    ::SetEvent(release.get());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), INFINITE));
    EXPECT_EQ(S_OK, dll.canUnloadNow());
}

}  // namespace

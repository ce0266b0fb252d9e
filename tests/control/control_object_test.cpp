// The control object on its own: identity, safety, site, dispatch and the
// hand-over of script arguments to the launch flows (replaced by a recorder).
#include "control_object.h"

#include <gtest/gtest.h>
#include <ocidl.h>
#include <docobj.h>

#include <string>
#include <vector>

#include "com_fakes.h"
#include "com_module.h"
#include "fake_flows.h"
#include "handles.h"
#include "qmrimdownload.h"
#include "registration.h"

namespace {

using qmr::ComPtr;
using qmrtest::Flows;

void* const kSentinel = reinterpret_cast<void*>(0x1234);

class ControlObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        Flows() = qmrtest::FlowRecorder();
        ASSERT_EQ(0, qmr::ModuleLockCount());
        ASSERT_EQ(S_OK, qmr::CreateControlObject(nullptr, IID_Iqmrimdownloadiface, control.receive_void()));
        ASSERT_EQ(S_OK, control.query(IID_IObjectSafety, safety));
        ASSERT_EQ(S_OK, control.query(IID_IObjectWithSite, withSite));
    }
    void TearDown() override {
        ReleaseControl();
        EXPECT_EQ(0, qmr::ModuleLockCount()) << "every control must be gone";
        ::CoUninitialize();
    }
    // Lets go of every reference the test holds on the control.
    void ReleaseControl() {
        safety.reset();
        withSite.reset();
        control.reset();
    }

    ComPtr<Iqmrimdownloadiface> control;
    ComPtr<IObjectSafety> safety;
    ComPtr<IObjectWithSite> withSite;
};

// Dispatch answers from the registered type library.
class ScriptedControl : public ControlObject {
protected:
    void SetUp() override {
        ControlObject::SetUp();
        ASSERT_EQ(S_OK, qmrhost::EnsureControlRegistered(QMR_CONTROL_DLL));
    }

    HRESULT InvokeWith(DISPID id, std::vector<qmr::Variant>& lastFirst, WORD flags = DISPATCH_METHOD,
                       EXCEPINFO* exception = nullptr, VARIANT* result = nullptr) {
        std::vector<VARIANT> raw;
        for (qmr::Variant& v : lastFirst) raw.push_back(*v.get());
        DISPPARAMS params = {raw.empty() ? nullptr : raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
        return control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception, nullptr);
    }

    static std::vector<qmr::Variant> Strings(std::initializer_list<const wchar_t*> lastFirst) {
        std::vector<qmr::Variant> args;
        for (const wchar_t* s : lastFirst) args.push_back(qmr::Variant::FromString(s));
        return args;
    }
};

TEST_F(ControlObject, InterfaceTableAndIdentity) {
    IUnknown* unknown = nullptr;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    EXPECT_EQ(static_cast<IUnknown*>(control.get()), unknown) << "IUnknown is the dual interface";
    EXPECT_EQ(static_cast<IDispatch*>(control.get()), dispatch);
    unknown->Release();
    dispatch->Release();

    // Every interface leads back to the same identity.
    IUnknown* fromSafety = nullptr;
    ASSERT_EQ(S_OK, safety->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSafety)));
    EXPECT_EQ(static_cast<IUnknown*>(control.get()), fromSafety);
    fromSafety->Release();

    const IID* refused[] = {&IID_IPersistStreamInit, &IID_IPersistPropertyBag, &IID_IConnectionPointContainer,
                            &IID_IProvideClassInfo,  &IID_IOleObject,         &IID_IPersist,
                            &IID_IClassFactory,      &IID_IOleCommandTarget,  &IID_NULL};
    for (const IID* iid : refused) {
        void* out = kSentinel;
        EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(*iid, &out));
        EXPECT_EQ(nullptr, out) << "the out-pointer is cleared on refusal";
    }
    EXPECT_EQ(E_POINTER, control->QueryInterface(IID_IDispatch, nullptr));
}

TEST_F(ControlObject, OneReferenceAfterCreationAndOneModuleLockPerObject) {
    safety.reset();
    withSite.reset();
    EXPECT_EQ(2u, control->AddRef());
    EXPECT_EQ(1u, control->Release());
    EXPECT_EQ(1, qmr::ModuleLockCount());

    ComPtr<IUnknown> second;
    ASSERT_EQ(S_OK, qmr::CreateControlObject(nullptr, IID_IUnknown, second.receive_void()));
    EXPECT_EQ(2, qmr::ModuleLockCount());
    second.reset();
    EXPECT_EQ(1, qmr::ModuleLockCount());

    void* out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, qmr::CreateControlObject(nullptr, IID_IPersistStreamInit, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, qmr::ModuleLockCount()) << "a control nobody could hold is freed at once";
}

TEST_F(ControlObject, AggregatedControlDelegatesToItsOuterObject) {
    qmrtest::OuterUnknown outer;
    ComPtr<IUnknown> inner;
    ASSERT_EQ(S_OK, qmr::CreateControlObject(&outer, IID_IUnknown, inner.receive_void()));
    outer.inner = inner.get();
    EXPECT_NE(static_cast<IUnknown*>(&outer), inner.get());
    EXPECT_EQ(1u, outer.refs) << "creating the inner object does not touch the outer count";

    IObjectSafety* innerSafety = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&innerSafety)));
    EXPECT_EQ(2u, outer.refs) << "interfaces of the inner object count on the outer one";

    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, innerSafety->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity) << "the aggregate has the outer object's identity";
    identity->Release();
    innerSafety->Release();
    EXPECT_EQ(1u, outer.refs);

    IUnknown* innerAgain = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerAgain)));
    EXPECT_EQ(inner.get(), innerAgain) << "the non-delegating unknown answers IUnknown with itself";
    innerAgain->Release();

    EXPECT_EQ(2, qmr::ModuleLockCount());
    outer.inner = nullptr;
    inner.reset();
    EXPECT_EQ(1, qmr::ModuleLockCount());
}

TEST_F(ControlObject, SafeForScriptingThroughIDispatchOnly) {
    DWORD supported = 99, enabled = 99;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(1u, supported);
    EXPECT_EQ(0u, enabled) << "a fresh object has no option enabled";

    EXPECT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1));
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(1u, supported);
    EXPECT_EQ(1u, enabled);
}

TEST_F(ControlObject, SafetyBitsAreOnlyEverAdded) {
    // Safe for initialisation is refused, but the bit stays recorded.
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(IID_IDispatch, 2, 2));
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0)) << "a mask without options adds nothing";
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(0u, enabled) << "only bit 1 is ever reported";
    EXPECT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1));
    EXPECT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 2, 0)) << "bit 1 is never taken back";
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(1u, enabled);
}

TEST_F(ControlObject, SafetyOnOtherImplementedInterfacesIsRefusedButRecorded) {
    const IID* others[] = {&IID_IUnknown, &IID_Iqmrimdownloadiface, &IID_IObjectSafety, &IID_IObjectWithSite};
    for (const IID* iid : others) {
        DWORD supported = 99, enabled = 99;
        EXPECT_EQ(E_FAIL, safety->GetInterfaceSafetyOptions(*iid, &supported, &enabled));
        EXPECT_EQ(0u, supported);
        EXPECT_EQ(0u, enabled);
        EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(*iid, 1, 1));
    }
    // The bit set through another interface counts for IDispatch.
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(1u, enabled);
}

TEST_F(ControlObject, SafetyForUnknownInterfacesAndBadArguments) {
    EXPECT_EQ(E_NOINTERFACE, safety->SetInterfaceSafetyOptions(IID_IPersistStreamInit, 2, 2))
        << "never marked safe for initialisation";
    DWORD supported = 77, enabled = 77;
    EXPECT_EQ(E_NOINTERFACE, safety->GetInterfaceSafetyOptions(IID_IPersistStreamInit, &supported, &enabled));
    EXPECT_EQ(77u, supported) << "outputs untouched";
    EXPECT_EQ(77u, enabled);

    const IID* any[] = {&IID_IDispatch, &IID_IUnknown, &IID_IPersistStreamInit, &IID_NULL};
    for (const IID* iid : any) EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(*iid, 0, 0));

    EXPECT_EQ(E_FAIL, safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled));
    EXPECT_EQ(E_FAIL, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr));
    EXPECT_EQ(E_FAIL, safety->GetInterfaceSafetyOptions(IID_IPersistStreamInit, nullptr, nullptr));
}

TEST_F(ControlObject, SiteIsHeldWithAReferenceOfItsOwn) {
    qmrtest::CountingSite first, second;
    ASSERT_EQ(S_OK, withSite->SetSite(&first));
    EXPECT_EQ(1u, first.refs);
    ASSERT_EQ(S_OK, withSite->SetSite(&first));
    EXPECT_EQ(1u, first.refs) << "handing the same site again keeps one reference";
    ASSERT_EQ(S_OK, withSite->SetSite(&second));
    EXPECT_EQ(0u, first.refs) << "the previous site is released";
    EXPECT_EQ(1u, second.refs);
    ASSERT_EQ(S_OK, withSite->SetSite(nullptr));
    EXPECT_EQ(0u, second.refs);

    ASSERT_EQ(S_OK, withSite->SetSite(&first));
    ReleaseControl();
    EXPECT_EQ(0u, first.refs) << "a control destroyed while holding its site releases it";
}

TEST_F(ControlObject, ASiteLettingGoOfTheControlWhileBeingReleasedIsReleasedOnce) {
    qmrtest::CountingSite site;
    IObjectWithSite* const raw = withSite.get();
    // A site may clear itself from the control when its last reference goes.
    site.whenLetGo = [&] { raw->SetSite(nullptr); };
    ASSERT_EQ(S_OK, withSite->SetSite(&site));
    ReleaseControl();
    EXPECT_EQ(0u, site.refs) << "the destructor released the site twice";
}

TEST_F(ControlObject, GetSiteHandsOnNothingFromAFailingSite) {
    qmrtest::CountingSite site;
    site.failuresWriteOutput = true;
    ASSERT_EQ(S_OK, withSite->SetSite(&site));
    void* out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, withSite->GetSite(IID_IOleClientSite, &out));
    EXPECT_EQ(nullptr, out) << "the output of the site's failed call was handed on";
    ASSERT_EQ(S_OK, withSite->SetSite(nullptr));
    EXPECT_EQ(0u, site.refs);
}

TEST_F(ControlObject, GetSiteAsksTheSiteOrFailsWithoutOne) {
    void* out = kSentinel;
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_IServiceProvider, &out)) << "no site yet";
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, withSite->GetSite(IID_IServiceProvider, nullptr));

    qmrtest::CountingSite site;
    ASSERT_EQ(S_OK, withSite->SetSite(&site));
    out = nullptr;
    EXPECT_EQ(S_OK, withSite->GetSite(IID_IServiceProvider, &out));
    EXPECT_EQ(static_cast<IServiceProvider*>(&site), out);
    EXPECT_EQ(2u, site.refs);
    static_cast<IUnknown*>(out)->Release();

    out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, withSite->GetSite(IID_IOleClientSite, &out)) << "the site's own answer";
    EXPECT_EQ(nullptr, out);

    ASSERT_EQ(S_OK, withSite->SetSite(nullptr));
    out = kSentinel;
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_IServiceProvider, &out)) << "site cleared";
    EXPECT_EQ(nullptr, out);
}

TEST_F(ControlObject, ScriptedMethodsCalledDirectlyHandTheirTextToTheFlows) {
    qmr::Variant path = qmr::Variant::FromString(L"C:\\setup\\qmrim.msi");
    qmr::Variant arguments = qmr::Variant::FromString(L"/silent");
    EXPECT_EQ(S_OK, control->Run(path.get(), arguments.get()));
    EXPECT_EQ(1, Flows().installerCalls);
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\setup\\qmrim.msi", L"/silent"}), Flows().arguments);
    EXPECT_EQ(withSite.get(), Flows().owner) << "the flows reach the page through the control's own site interface";
}

TEST_F(ControlObject, ScriptedMethodsAnswerOnlySOkOrEFail) {
    qmr::Variant a = qmr::Variant::FromString(L"a");
    const struct {
        const char* what;
        qmrtest::FlowRecorder::Behaviour behaviour;
        HRESULT flowAnswer;
        HRESULT expected;
    } cases[] = {
        {"success", qmrtest::FlowRecorder::Behaviour::Answer, S_OK, S_OK},
        {"refusal", qmrtest::FlowRecorder::Behaviour::Answer, E_FAIL, E_FAIL},
        {"other failure", qmrtest::FlowRecorder::Behaviour::Answer, E_ACCESSDENIED, E_FAIL},
        {"other success code", qmrtest::FlowRecorder::Behaviour::Answer, S_FALSE, E_FAIL},
        {"exception", qmrtest::FlowRecorder::Behaviour::Throw, S_OK, E_FAIL},
    };
    for (const auto& c : cases) {
        Flows().behaviour = c.behaviour;
        Flows().answer = c.flowAnswer;
        EXPECT_EQ(c.expected, control->Run(a.get(), a.get())) << c.what;
        EXPECT_EQ(c.expected, control->Run2(a.get(), a.get(), a.get(), a.get())) << c.what;
    }

    // A refused argument fails the method; the flows read the arguments only after
    // the origin check, so the refusal comes from their reading.
    Flows() = qmrtest::FlowRecorder();
    qmr::Variant object;
    object.get()->vt = VT_UNKNOWN;
    object.get()->punkVal = nullptr;
    EXPECT_EQ(E_FAIL, control->Run2(a.get(), a.get(), object.get(), a.get()));
    EXPECT_TRUE(Flows().argumentsRefused);
    EXPECT_EQ(E_FAIL, control->Run(nullptr, a.get()));
    EXPECT_TRUE(Flows().argumentsRefused);
    EXPECT_TRUE(Flows().arguments.empty());
}

TEST_F(ScriptedControl, TypeInformationComesFromTheRegisteredLibrary) {
    UINT count = 0;
    EXPECT_EQ(S_OK, control->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(E_POINTER, control->GetTypeInfoCount(nullptr));

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, control->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.receive()));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
    EXPECT_TRUE(::IsEqualGUID(IID_Iqmrimdownloadiface, attributes->guid));
    info->ReleaseTypeAttr(attributes);

    void* out = kSentinel;
    EXPECT_EQ(DISP_E_BADINDEX, control->GetTypeInfo(1, LOCALE_USER_DEFAULT, reinterpret_cast<ITypeInfo**>(&out)));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, control->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr));
}

// The control's own references on the type information; the test's are not counted.
ULONG ReferencesOn(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST_F(ScriptedControl, TypeInformationGoesWithTheLastObject) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, control->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.receive()));
    const ULONG whileAlive = ReferencesOn(info.get());
    ReleaseControl();
    EXPECT_EQ(0, qmr::ModuleLockCount());
    // Released here, on the caller's thread, rather than from DllMain at unload.
    EXPECT_EQ(whileAlive - 1, ReferencesOn(info.get())) << "the cached reference outlived the last object";

    // A new object loads it again.
    ASSERT_EQ(S_OK, qmr::CreateControlObject(nullptr, IID_Iqmrimdownloadiface, control.receive_void()));
    ComPtr<ITypeInfo> again;
    ASSERT_EQ(S_OK, control->GetTypeInfo(0, LOCALE_USER_DEFAULT, again.receive()));
    EXPECT_EQ(whileAlive + 1, ReferencesOn(info.get()));
}

TEST_F(ScriptedControl, NamesOfMethodsAndParameters) {
    const struct {
        std::vector<const wchar_t*> names;
        std::vector<DISPID> ids;
    } cases[] = {
        {{L"Run"}, {1}},
        {{L"Run2"}, {2}},
        {{L"rUN2"}, {2}},
        {{L"Run", L"installerpath", L"applicationarguments"}, {1, 0, 1}},
        {{L"Run2", L"applicationname", L"applicationpath"}, {2, 3, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> copies(c.names.begin(), c.names.end());
        std::vector<LPOLESTR> names;
        for (std::wstring& s : copies) names.push_back(&s[0]);
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(S_OK, control->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                               LOCALE_USER_DEFAULT, ids.data()))
            << "case " << (&c - cases);
        EXPECT_EQ(c.ids, ids);
    }

    std::wstring unknown = L"Run3";
    LPOLESTR names[] = {&unknown[0]};
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              control->GetIDsOfNames(IID_IDispatch, names, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(E_POINTER, control->GetIDsOfNames(IID_NULL, nullptr, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(E_POINTER, control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, nullptr));
}

TEST_F(ScriptedControl, InvokeDeliversTheArgumentsInParameterOrder) {
    std::vector<qmr::Variant> run2 = Strings({L"name", L"1.2.3", L"/arg", L"http://host/app.zip"});
    qmr::Variant result;
    result.get()->vt = VT_I4;
    EXPECT_EQ(S_OK, InvokeWith(2, run2, DISPATCH_METHOD, nullptr, result.get()));
    EXPECT_EQ(1, Flows().archiveCalls);
    EXPECT_EQ((std::vector<std::wstring>{L"http://host/app.zip", L"/arg", L"1.2.3", L"name"}), Flows().arguments);
    EXPECT_EQ(VT_EMPTY, result.type()) << "the methods return nothing to script";

    std::vector<qmr::Variant> run = Strings({L"/quiet", L"\\\\server\\share\\qmrim.msi"});
    EXPECT_EQ(S_OK, InvokeWith(1, run, DISPATCH_METHOD | DISPATCH_PROPERTYGET));
    EXPECT_EQ(1, Flows().installerCalls);
    EXPECT_EQ((std::vector<std::wstring>{L"\\\\server\\share\\qmrim.msi", L"/quiet"}), Flows().arguments);
    EXPECT_EQ(withSite.get(), Flows().owner);
}

TEST_F(ScriptedControl, InvokeReadsArgumentsByTheirType) {
    BSTR byRef = ::SysAllocString(L"by reference");
    qmr::Variant inner = qmr::Variant::FromString(L"inside");
    std::vector<qmr::Variant> args(4);  // last first: name, version, arguments, path
    args[0].get()->vt = VT_EMPTY;
    args[1].get()->vt = VT_I4;
    args[1].get()->lVal = 5;
    args[2].get()->vt = VT_BYREF | VT_BSTR;
    args[2].get()->pbstrVal = &byRef;
    args[3].get()->vt = VT_BYREF | VT_VARIANT;
    args[3].get()->pvarVal = inner.get();
    EXPECT_EQ(S_OK, InvokeWith(2, args));
    EXPECT_EQ((std::vector<std::wstring>{L"inside", L"by reference", L"5", L""}), Flows().arguments);
    // References belong to the caller: the Variant wrappers must not free them.
    for (qmr::Variant& a : args) a.get()->vt = VT_EMPTY;
    ::SysFreeString(byRef);
}

TEST_F(ScriptedControl, FailingMethodsSurfaceAsExceptionsWithTheirStatus) {
    Flows().answer = E_FAIL;
    std::vector<qmr::Variant> run2 = Strings({L"d", L"c", L"b", L"a"});
    EXCEPINFO exception = {};
    exception.wCode = 7;
    EXPECT_EQ(DISP_E_EXCEPTION, InvokeWith(2, run2, DISPATCH_METHOD, &exception));
    EXPECT_EQ(E_FAIL, exception.scode);
    EXPECT_EQ(0, exception.wCode);
    EXPECT_EQ(DISP_E_EXCEPTION, InvokeWith(2, run2)) << "no EXCEPINFO is fine too";

    Flows().behaviour = qmrtest::FlowRecorder::Behaviour::Throw;
    EXPECT_EQ(DISP_E_EXCEPTION, InvokeWith(2, run2, DISPATCH_METHOD, &exception));
    EXPECT_EQ(E_FAIL, exception.scode);
}

TEST_F(ScriptedControl, InvokeRejectsCallsThatDoNotFitAMethod) {
    const struct {
        const char* what;
        DISPID id;
        size_t argumentCount;
        WORD flags;
        HRESULT expected;
    } cases[] = {
        {"Run with one argument", 1, 1, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"Run with three arguments", 1, 3, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"Run2 with two arguments", 2, 2, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"Run2 with none", 2, 0, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"Run2 with five", 2, 5, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
        {"unknown dispid", 3, 0, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {"default member", DISPID_VALUE, 0, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {"negative dispid", -5, 2, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
        {"property get of a method", 1, 2, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND},
        {"property put of a method", 2, 4, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND},
    };
    for (const auto& c : cases) {
        std::vector<qmr::Variant> args;
        for (size_t i = 0; i < c.argumentCount; ++i) args.push_back(qmr::Variant::FromString(L"x"));
        EXPECT_EQ(c.expected, InvokeWith(c.id, args, c.flags)) << c.what;
    }

    qmr::Variant x = qmr::Variant::FromString(L"x");
    VARIANT raw[2] = {*x.get(), *x.get()};
    DISPID named[2] = {0, 1};
    DISPPARAMS withNames = {raw, named, 2, 2};
    EXPECT_EQ(DISP_E_NONAMEDARGS, control->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &withNames, nullptr, nullptr, nullptr));
    DISPPARAMS plain = {raw, nullptr, 2, 0};
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              control->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &plain, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, control->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
    DISPPARAMS noArray = {nullptr, nullptr, 2, 0};
    EXPECT_EQ(E_INVALIDARG, control->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &noArray, nullptr, nullptr, nullptr));

    EXPECT_EQ(0, Flows().installerCalls + Flows().archiveCalls) << "no rejected call reaches a flow";
}

// Points HKEY_CLASSES_ROOT of this process at an empty private key for the scope.
class EmptyClassesRoot {
public:
    EmptyClassesRoot() {
        name_ = L"Software\\QmrTest\\EmptyClasses-" + std::to_wstring(::GetCurrentProcessId());
        ::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.receive(),
                          nullptr);
        ok_ = key_ && ::RegOverridePredefKey(HKEY_CLASSES_ROOT, key_.get()) == ERROR_SUCCESS;
    }
    ~EmptyClassesRoot() {
        ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        key_.reset();
        ::RegDeleteKeyW(HKEY_CURRENT_USER, name_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::wstring name_;
    qmr::RegKey key_;
    bool ok_ = false;
};

TEST_F(ScriptedControl, ScriptReachesTheMethodsOnlyWhileTheLibraryIsRegistered) {
    qmr::ReleaseControlTypeInfo();
    {
        EmptyClassesRoot unregistered;
        ASSERT_TRUE(unregistered.ok());
        std::wstring run2 = L"Run2";
        LPOLESTR names[] = {&run2[0]};
        DISPID id = 0;
        EXPECT_TRUE(FAILED(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)));
        std::vector<qmr::Variant> args = Strings({L"d", L"c", L"b", L"a"});
        EXPECT_TRUE(FAILED(InvokeWith(2, args)));
        EXPECT_EQ(0, Flows().archiveCalls);
    }
    // A failed load is not remembered.
    std::vector<qmr::Variant> args = Strings({L"d", L"c", L"b", L"a"});
    EXPECT_EQ(S_OK, InvokeWith(2, args));
    EXPECT_EQ(1, Flows().archiveCalls);
}

}  // namespace

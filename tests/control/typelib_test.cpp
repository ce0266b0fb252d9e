// The type library compiled into the DLL, read straight from its resources.
#include <windows.h>

#include <gtest/gtest.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "handles.h"
#include "qmrimdownload.h"

namespace {

using qmr::ComPtr;

struct Documentation {
    std::wstring name;
    std::wstring help;
};

Documentation Document(ITypeInfo* info, MEMBERID member) {
    qmr::Bstr name, help;
    info->GetDocumentation(member, name.receive(), help.receive(), nullptr, nullptr);
    return {qmr::BstrToWstring(name.get()), qmr::BstrToWstring(help.get())};
}

class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ::LoadTypeLibEx(QMR_CONTROL_DLL, REGKIND_NONE, library.receive()));
    }
    ComPtr<ITypeLib> library;
};

TEST_F(TypeLibrary, LibraryIdentity) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
    EXPECT_TRUE(::IsEqualGUID(LIBID_QMRIMDOWNLOADLib, attributes->guid));
    EXPECT_EQ(1, attributes->wMajorVerNum);
    EXPECT_EQ(0, attributes->wMinorVerNum);
    library->ReleaseTLibAttr(attributes);

    qmr::Bstr name, help;
    ASSERT_EQ(S_OK, library->GetDocumentation(-1, name.receive(), help.receive(), nullptr, nullptr));
    EXPECT_EQ(L"QMRIMDOWNLOADLib", qmr::BstrToWstring(name.get()));
    EXPECT_EQ(L"qmrimdownload 1.0 Type Library", qmr::BstrToWstring(help.get()));
    EXPECT_EQ(2u, library->GetTypeInfoCount()) << "one interface and one class, nothing else";
}

TEST_F(TypeLibrary, CreatableClassWithTheDualInterfaceAsDefault) {
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(CLSID_qmrimdownloadiface, coclass.receive()));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_COCLASS, attributes->typekind);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(1, attributes->cImplTypes);
    coclass->ReleaseTypeAttr(attributes);

    const Documentation doc = Document(coclass.get(), MEMBERID_NIL);
    EXPECT_EQ(L"qmrimdownloadiface", doc.name);
    EXPECT_EQ(L"qmrimdownloadiface Class", doc.help);

    INT flags = 0;
    ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(0, &flags));
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE reference = 0;
    ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(0, &reference));
    ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(reference, implemented.receive()));
    EXPECT_EQ(L"Iqmrimdownloadiface", Document(implemented.get(), MEMBERID_NIL).name);
}

TEST_F(TypeLibrary, DualInterfaceWithExactlyTwoMethods) {
    ComPtr<ITypeInfo> dispatchView;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID_Iqmrimdownloadiface, dispatchView.receive()));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, dispatchView->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_DISPATCH, attributes->typekind);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(0, attributes->cVars) << "no properties";
    dispatchView->ReleaseTypeAttr(attributes);
    const Documentation doc = Document(dispatchView.get(), MEMBERID_NIL);
    EXPECT_EQ(L"Iqmrimdownloadiface", doc.name);
    EXPECT_EQ(L"Iqmrimdownloadiface Interface", doc.help);

    // The vtable view of the dual interface: only the interface's own methods.
    HREFTYPE reference = 0;
    ASSERT_EQ(S_OK, dispatchView->GetRefTypeOfImplType(-1, &reference));
    ComPtr<ITypeInfo> vtableView;
    ASSERT_EQ(S_OK, dispatchView->GetRefTypeInfo(reference, vtableView.receive()));
    ASSERT_EQ(S_OK, vtableView->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    const WORD functionCount = attributes->cFuncs;
    vtableView->ReleaseTypeAttr(attributes);
    ASSERT_EQ(2, functionCount);

    // Derived from IDispatch.
    ASSERT_EQ(S_OK, vtableView->GetRefTypeOfImplType(0, &reference));
    ComPtr<ITypeInfo> base;
    ASSERT_EQ(S_OK, vtableView->GetRefTypeInfo(reference, base.receive()));
    EXPECT_EQ(L"IDispatch", Document(base.get(), MEMBERID_NIL).name);

    const struct {
        MEMBERID id;
        const wchar_t* name;
        const wchar_t* help;
        std::vector<std::wstring> parameters;
    } expected[] = {
        {1, L"Run", L"method Run", {L"installerpath", L"applicationarguments"}},
        {2, L"Run2", L"method Run2", {L"applicationpath", L"applicationarguments", L"applicationversion", L"applicationname"}},
    };
    for (UINT index = 0; index < functionCount; ++index) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, vtableView->GetFuncDesc(index, &function));
        const auto& want = expected[index];
        EXPECT_EQ(want.id, function->memid);
        EXPECT_EQ(INVOKE_FUNC, function->invkind);
        EXPECT_EQ(VT_HRESULT, function->elemdescFunc.tdesc.vt);
        ASSERT_EQ(static_cast<SHORT>(want.parameters.size()), function->cParams);
        for (SHORT p = 0; p < function->cParams; ++p) {
            const ELEMDESC& parameter = function->lprgelemdescParam[p];
            EXPECT_EQ(VT_PTR, parameter.tdesc.vt);
            EXPECT_EQ(VT_VARIANT, parameter.tdesc.lptdesc->vt);
            EXPECT_EQ(0, parameter.paramdesc.wParamFlags) << "no direction attributes";
        }
        BSTR names[8] = {};
        UINT nameCount = 0;
        ASSERT_EQ(S_OK, vtableView->GetNames(function->memid, names, 8, &nameCount));
        std::vector<std::wstring> parameterNames;
        for (UINT n = 1; n < nameCount; ++n) parameterNames.push_back(qmr::BstrToWstring(names[n]));
        EXPECT_EQ(want.name, qmr::BstrToWstring(names[0]));
        EXPECT_EQ(want.parameters, parameterNames);
        for (UINT n = 0; n < nameCount; ++n) ::SysFreeString(names[n]);
        EXPECT_EQ(want.help, Document(vtableView.get(), function->memid).help);
        vtableView->ReleaseFuncDesc(function);
    }
}

}  // namespace

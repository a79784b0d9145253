// The server through the real COM runtime, registered with regsvr32, its
// address book the stand-in seeded with three contacts.
#include "ServerTesting.h"
#include "StandInBook.h"
#include "common/ThreadErrorInfo.h"
#include <gtest/gtest.h>
#include <oleauto.h>
#include <ocidl.h>

namespace {

constexpr uint32_t PR_DISPLAY_NAME = 0x3001001E;
constexpr uint32_t PR_GIVEN_NAME = 0x3A06001E;
constexpr uint32_t PR_SURNAME = 0x3A11001E;

const char* const g_apszSeeded[] = {"Ann Archer", "Bob Baker", "Cyd Cole"};

// The pointer value a refused or failed call must overwrite with null.
void* const g_pSentinel = reinterpret_cast<void*>(0x5A5A5A5A);

class CApartment
{
public:
    explicit CApartment(DWORD dwModel) : m_hr(CoInitializeEx(nullptr, dwModel)) {}
    ~CApartment()
    {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    HRESULT m_hr;
};

// Owns the strings of one record.
class CRecord
{
public:
    CRecord() = default;
    CRecord(const CRecord&) = delete;
    CRecord& operator=(const CRecord&) = delete;
    ~CRecord() { Clear(); }

    static BSTR DOZA_ZOZuzContact::*const s_apTexts[27];

    void Clear()
    {
        for (auto pText : s_apTexts) SysFreeString(std::exchange(m_rec.*pText, nullptr));
    }
    std::wstring Text(int i) const
    {
        BSTR b = m_rec.*s_apTexts[i];
        return b ? std::wstring(b, SysStringLen(b)) : L"<null>";
    }
    DOZA_ZOZuzContact* operator&() { return &m_rec; }
    DOZA_ZOZuzContact m_rec = {};
};

BSTR DOZA_ZOZuzContact::*const CRecord::s_apTexts[27] = {
    &DOZA_ZOZuzContact::FirstName,
    &DOZA_ZOZuzContact::LastName,
    &DOZA_ZOZuzContact::DisplayName,
    &DOZA_ZOZuzContact::Title,
    &DOZA_ZOZuzContact::HomeAddressCity,
    &DOZA_ZOZuzContact::CompanyName,
    &DOZA_ZOZuzContact::HomeAddressCountry,
    &DOZA_ZOZuzContact::Email1Address,
    &DOZA_ZOZuzContact::Email2Address,
    &DOZA_ZOZuzContact::Email3Address,
    &DOZA_ZOZuzContact::EntryID,
    &DOZA_ZOZuzContact::HomeFaxNumber,
    &DOZA_ZOZuzContact::HomeAddressStreet,
    &DOZA_ZOZuzContact::JobTitle,
    &DOZA_ZOZuzContact::MiddleName,
    &DOZA_ZOZuzContact::MobileTelephoneNumber,
    &DOZA_ZOZuzContact::HomeTelephoneNumber,
    &DOZA_ZOZuzContact::HomeAddressPostalCode,
    &DOZA_ZOZuzContact::HomeAddressState,
    &DOZA_ZOZuzContact::BusinessAddressStreet,
    &DOZA_ZOZuzContact::BusinessAddressCity,
    &DOZA_ZOZuzContact::BusinessAddressCountry,
    &DOZA_ZOZuzContact::PersonalHomePage,
    &DOZA_ZOZuzContact::BusinessFaxNumber,
    &DOZA_ZOZuzContact::BusinessTelephoneNumber,
    &DOZA_ZOZuzContact::BusinessAddressPostalCode,
    &DOZA_ZOZuzContact::BusinessAddressState};

using PfnCanUnloadNow = HRESULT WINAPI();
using PfnGetClassObject = HRESULT WINAPI(REFCLSID, REFIID, void**);

// The export of the server DLL that this process has loaded, through COM or not.
template <class F>
F* LoadedExport(const char* pszName)
{
    HMODULE hModule = GetModuleHandleA("DOZA_ZOZuz.dll");
    return hModule ? reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName)))
                   : nullptr;
}

HRESULT CanUnloadNow()
{
    auto pfn = LoadedExport<PfnCanUnloadNow>("DllCanUnloadNow");
    return pfn ? pfn() : E_UNEXPECTED;
}

class ComServer : public testing::Test
{
protected:
    void SetUp() override
    {
        wabstub::CContainerData& pab = m_book.AddContainer(wabstub::g_szPabName, true);
        for (const char* pszName : g_apszSeeded) {
            std::string strName = pszName;
            m_book.AddMailUser(pab, {{PR_DISPLAY_NAME, strName},
                                     {PR_GIVEN_NAME, strName.substr(0, 3)},
                                     {PR_SURNAME, strName.substr(4)}});
        }
        m_book.Write(m_strStorePath);
        wabstub::UseStandIn(m_strStorePath);
        m_control.Reset();
        m_nBaseObjects = m_control.LiveObjects();

        RemoveRegistration();
        ASSERT_EQ(0u, RunRegsvr32(false));
    }

    void TearDown() override
    {
        RunRegsvr32(true);
        DeleteFileA(m_strStorePath.c_str());
    }

    LONG OpenedStores() const { return LONG(m_control.CallsTo("WABOpen").size()); }

    std::string m_strStorePath = wabstub::NewStorePath();
    wabstub::CStandInBook m_book;
    wabstub::CStandInControl m_control;
    LONG m_nBaseObjects = 0;
};

TEST_F(ComServer, LockCountFollowsFactoryReferencesAndObjects)
{
    CApartment apartment(COINIT_APARTMENTTHREADED);
    com_ptr<IClassFactory> pFactory;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_DOZA_ZOZuz, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_IClassFactory, pFactory.put_as<void>()));
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(2u, pFactory->AddRef());
        EXPECT_EQ(1u, pFactory->Release());
    }

    com_ptr<IVORN_ZOZuz> pObject;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IVORN_ZOZuz, pObject.put_as<void>()));
    EXPECT_EQ(1, OpenedStores());
    pFactory.reset();
    EXPECT_EQ(S_FALSE, CanUnloadNow());  // the object holds its unit
    EXPECT_EQ(2u, pObject->AddRef());
    EXPECT_EQ(1u, pObject->Release());
    LONG nCount = 0;
    EXPECT_EQ(S_OK, pObject->Count(&nCount));
    EXPECT_EQ(3, nCount);

    pObject.reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
    EXPECT_EQ(m_nBaseObjects, m_control.LiveObjects());  // the store was closed
}

TEST_F(ComServer, CoCreateInstanceGivesAnObjectWithTheInterfaceTable)
{
    CApartment apartment(COINIT_APARTMENTTHREADED);
    IVORN_ZOZuz* pObject = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVORN_ZOZuz, reinterpret_cast<void**>(&pObject)));
    IProvideClassInfo* pClassInfo = nullptr;
    ISupportErrorInfo* pSupport = nullptr;
    IUnknown* pUnknown = nullptr;
    IVORN_ZOZuz* pAgain = nullptr;
    ASSERT_EQ(S_OK, pObject->QueryInterface(IID_IProvideClassInfo,
                                            reinterpret_cast<void**>(&pClassInfo)));
    ASSERT_EQ(S_OK,
              pObject->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&pSupport)));
    ASSERT_EQ(S_OK, pObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)));
    ASSERT_EQ(S_OK, pObject->QueryInterface(IID_IVORN_ZOZuz, reinterpret_cast<void**>(&pAgain)));
    EXPECT_EQ(static_cast<IUnknown*>(pObject), pUnknown);  // the first table is the identity
    EXPECT_EQ(pObject, pAgain);
    EXPECT_NE(static_cast<void*>(pClassInfo), static_cast<void*>(pObject));
    EXPECT_NE(static_cast<void*>(pSupport), static_cast<void*>(pObject));
    EXPECT_NE(static_cast<void*>(pSupport), static_cast<void*>(pClassInfo));

    // Reached through any table: the same identity and the same table answers.
    IUnknown* apTables[] = {pObject, pClassInfo, pSupport};
    for (IUnknown* pTable : apTables) {
        IUnknown* p = nullptr;
        EXPECT_EQ(S_OK, pTable->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&p)));
        EXPECT_EQ(pUnknown, p);
        p->Release();
        EXPECT_EQ(S_OK,
                  pTable->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&p)));
        EXPECT_EQ(static_cast<IUnknown*>(pSupport), p);
        p->Release();
        EXPECT_EQ(E_POINTER, pTable->QueryInterface(IID_IUnknown, nullptr));
    }

    // One count for all tables: 5 references are held now.
    EXPECT_EQ(6u, pObject->AddRef());
    EXPECT_EQ(7u, pClassInfo->AddRef());
    EXPECT_EQ(8u, pSupport->AddRef());
    EXPECT_EQ(7u, pObject->Release());
    EXPECT_EQ(6u, pClassInfo->Release());
    EXPECT_EQ(5u, pSupport->Release());

    const IID aRefused[] = {IID_IDispatch, IID_IClassFactory, IID_IProvideClassInfo2, IID_IPersist,
                            IID_IConnectionPointContainer};
    for (const IID& iid : aRefused) {
        void* p = g_pSentinel;
        EXPECT_EQ(E_NOINTERFACE, pSupport->QueryInterface(iid, &p));
        EXPECT_EQ(nullptr, p);
        // Every interface reports its failures as error information.
        EXPECT_EQ(S_OK, pSupport->InterfaceSupportsErrorInfo(iid));
    }
    EXPECT_EQ(S_OK, pSupport->InterfaceSupportsErrorInfo(IID_IVORN_ZOZuz));

    EXPECT_EQ(4u, pAgain->Release());
    EXPECT_EQ(3u, pUnknown->Release());
    EXPECT_EQ(2u, pSupport->Release());
    EXPECT_EQ(1u, pClassInfo->Release());
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    EXPECT_EQ(0u, pObject->Release());
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(ComServer, CreateInstanceRefusals)
{
    CApartment apartment(COINIT_APARTMENTTHREADED);
    com_ptr<IClassFactory> pFactory;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_DOZA_ZOZuz, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_IClassFactory, pFactory.put_as<void>()));
    IUnknown* pOuter = reinterpret_cast<IUnknown*>(g_pSentinel);  // never called

    void* p = g_pSentinel;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, pFactory->CreateInstance(pOuter, IID_IUnknown, &p));
    EXPECT_EQ(g_pSentinel, p);  // left untouched
    EXPECT_EQ(E_POINTER, pFactory->CreateInstance(nullptr, IID_IVORN_ZOZuz, nullptr));
    EXPECT_EQ(0, OpenedStores());  // nothing was built

    // A refused interface: the object is built, opens its store, and goes again.
    p = g_pSentinel;
    EXPECT_EQ(E_NOINTERFACE, pFactory->CreateInstance(nullptr, IID_IDispatch, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(1, OpenedStores());
    EXPECT_EQ(m_nBaseObjects, m_control.LiveObjects());
    pFactory.reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(ComServer, ClassInfoComesFromTheRegisteredLibrary)
{
    CApartment apartment(COINIT_APARTMENTTHREADED);
    com_ptr<IProvideClassInfo> pClassInfo;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IProvideClassInfo, pClassInfo.put_as<void>()));
    EXPECT_EQ(E_POINTER, pClassInfo->GetClassInfo(nullptr));

    com_ptr<ITypeInfo> pInfo;
    ASSERT_EQ(S_OK, pClassInfo->GetClassInfo(pInfo.put()));
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(S_OK, pInfo->GetTypeAttr(&pAttr));
    EXPECT_EQ(TKIND_COCLASS, pAttr->typekind);
    EXPECT_TRUE(IsEqualGUID(CLSID_DOZA_ZOZuz, pAttr->guid));
    pInfo->ReleaseTypeAttr(pAttr);
    pInfo.reset();

    ASSERT_EQ(0u, RunRegsvr32(true));
    ITypeInfo* pMissing = reinterpret_cast<ITypeInfo*>(g_pSentinel);
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, pClassInfo->GetClassInfo(&pMissing));
    EXPECT_EQ(nullptr, pMissing);
}

TEST_F(ComServer, FailingCallPublishesErrorInformation)
{
    CApartment apartment(COINIT_APARTMENTTHREADED);
    com_ptr<IVORN_ZOZuz> pObject;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVORN_ZOZuz, pObject.put_as<void>()));
    ClearThreadErrorInfo();
    CRecord record;
    record.m_rec.BirthdayDay = 77;
    EXPECT_EQ(E_FAIL, pObject->GetItem(0, &record));
    EXPECT_EQ(77, record.m_rec.BirthdayDay);
    EXPECT_EQ(nullptr, record.m_rec.FirstName);

    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"DOZA_ZOZuz :: Subscript out of range", info->description);
    EXPECT_EQ(L"DOZA_ZOZuz.GetItem", info->source);
    EXPECT_TRUE(IsEqualGUID(IID_IVORN_ZOZuz, info->guid));
    EXPECT_FALSE(info->bHasHelpFile);
}

// Exports called directly on the DLL, as COM calls them.
TEST(DllExports, ClassObjectAndUnloadQuery)
{
    ServerDll dll;
    auto pfnGetClassObject = dll.Export<PfnGetClassObject>("DllGetClassObject");
    auto pfnCanUnloadNow = dll.Export<PfnCanUnloadNow>("DllCanUnloadNow");
    ASSERT_TRUE(pfnGetClassObject && pfnCanUnloadNow);
    EXPECT_EQ(S_OK, pfnCanUnloadNow());

    void* p = g_pSentinel;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, pfnGetClassObject(IID_IVORN_ZOZuz, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    p = g_pSentinel;
    EXPECT_EQ(E_NOINTERFACE, pfnGetClassObject(CLSID_DOZA_ZOZuz, IID_IDispatch, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(E_POINTER, pfnGetClassObject(CLSID_DOZA_ZOZuz, IID_IClassFactory, nullptr));
    EXPECT_EQ(S_OK, pfnCanUnloadNow());

    IClassFactory* pFactory = nullptr;
    IUnknown* pUnknown = nullptr;
    ASSERT_EQ(S_OK, pfnGetClassObject(CLSID_DOZA_ZOZuz, IID_IClassFactory,
                                      reinterpret_cast<void**>(&pFactory)));
    ASSERT_EQ(S_OK, pfnGetClassObject(CLSID_DOZA_ZOZuz, IID_IUnknown,
                                      reinterpret_cast<void**>(&pUnknown)));
    EXPECT_EQ(static_cast<IUnknown*>(pFactory), pUnknown);
    EXPECT_EQ(S_FALSE, pfnCanUnloadNow());
    EXPECT_EQ(1u, pUnknown->Release());
    EXPECT_EQ(S_FALSE, pfnCanUnloadNow());
    EXPECT_EQ(1u, pFactory->Release());
    EXPECT_EQ(S_OK, pfnCanUnloadNow());
}

TEST(DllExports, LockServerMovesTheCountEvenBelowZero)
{
    ServerDll dll;
    auto pfnCanUnloadNow = dll.Export<PfnCanUnloadNow>("DllCanUnloadNow");
    ASSERT_TRUE(pfnCanUnloadNow);
    {
        com_ptr<IClassFactory> pFactory = dll.Factory();  // 1
        ASSERT_TRUE(pFactory);
        EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));   // 2
        EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));   // 3
        EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));  // 2
    }
    EXPECT_EQ(S_FALSE, pfnCanUnloadNow());  // 1: one lock still held
    {
        com_ptr<IClassFactory> pFactory = dll.Factory();  // 2
        EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));     // 1
    }
    EXPECT_EQ(S_OK, pfnCanUnloadNow());  // 0

    // An unbalanced unlock takes the count below zero.
    {
        com_ptr<IClassFactory> pFactory = dll.Factory();  // 1
        EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));     // 0
        EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));     // -1
        EXPECT_EQ(S_FALSE, pfnCanUnloadNow());
        EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));  // 0
        EXPECT_EQ(S_OK, pfnCanUnloadNow());
        EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));  // 1, balanced by the release below
    }
    EXPECT_EQ(S_OK, pfnCanUnloadNow());
}

// A client in the multithreaded apartment gets a proxy built from the
// registered type library; records cross it by the library's description.
TEST_F(ComServer, MultithreadedClientWorksThroughTheTypeLibraryProxy)
{
    CApartment apartment(COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, apartment.m_hr);
    com_ptr<IVORN_ZOZuz> pObject;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVORN_ZOZuz, pObject.put_as<void>()));
    com_ptr<IClientSecurity> pSecurity;  // only a proxy answers this
    EXPECT_EQ(S_OK, pObject->QueryInterface(IID_IClientSecurity, pSecurity.put_as<void>()));

    LONG nCount = 0;
    ASSERT_EQ(S_OK, pObject->Count(&nCount));
    EXPECT_EQ(3, nCount);
    CRecord loaded;
    for (LONG i = 1; i <= 3; ++i) {
        loaded.Clear();
        ASSERT_EQ(S_OK, pObject->GetItem(i, &loaded));
        std::string strName = g_apszSeeded[i - 1];
        EXPECT_EQ(std::wstring(strName.begin(), strName.end()), loaded.Text(2));
    }

    // Every field distinct, so a shifted offset shows.
    CRecord written;
    for (int i = 0; i < 27; ++i)
        written.m_rec.*CRecord::s_apTexts[i] =
            SysAllocString((L"text " + std::to_wstring(i)).c_str());
    written.m_rec.CreationTime = 1600000000;
    written.m_rec.LastModificationTime = 1700000000;
    written.m_rec.BirthdayDay = 17;
    written.m_rec.BirthdayMonth = 5;
    auto expectWritten = [&](CRecord& read) {
        for (int i = 0; i < 27; ++i) EXPECT_EQ(written.Text(i), read.Text(i)) << i;
        EXPECT_EQ(1600000000.0, read.m_rec.CreationTime);
        EXPECT_EQ(1700000000.0, read.m_rec.LastModificationTime);
        EXPECT_EQ(17, read.m_rec.BirthdayDay);
        EXPECT_EQ(5, read.m_rec.BirthdayMonth);
    };

    ASSERT_EQ(S_OK, pObject->SetItem(2, &written));
    CRecord read;
    ASSERT_EQ(S_OK, pObject->GetItem(2, &read));
    expectWritten(read);

    SysFreeString(std::exchange(written.m_rec.EntryID, SysAllocString(L"")));
    ASSERT_EQ(S_OK, pObject->AddItem(&written));
    ASSERT_EQ(S_OK, pObject->Count(&nCount));
    EXPECT_EQ(4, nCount);
    read.Clear();
    ASSERT_EQ(S_OK, pObject->GetItem(4, &read));
    expectWritten(read);

    // The failure crosses the proxy; Wine 8 does not carry the error
    // information across apartments, so it is not checked here.
    EXPECT_EQ(E_FAIL, pObject->GetItem(5, &read));
}

}  // namespace

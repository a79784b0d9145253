// The server through the real COM runtime, registered with regsvr32, its
// address book the stand-in seeded with three contacts.
#include "ServerTesting.h"
#include "StandInBook.h"
#include "common/ThreadErrorInfo.h"
#include "interface/RecordOwner.h"
#include <gtest/gtest.h>
#include <oleauto.h>
#include <wabtags.h>
#include <ocidl.h>
#include <cwctype>
#include <vector>

namespace {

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

// A record's text at field i, "<null>" for a null string.
std::wstring TextAt(const CContactRecord& record, int i)
{
    BSTR b = record.get().*g_RecordTextFields[i];
    return b ? std::wstring(b, SysStringLen(b)) : L"<null>";
}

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
    CContactRecord record;
    record.get().BirthdayDay = 77;
    EXPECT_EQ(E_FAIL, pObject->GetItem(0, &record.get()));
    EXPECT_EQ(77, record.get().BirthdayDay);
    EXPECT_EQ(nullptr, record.get().FirstName);

    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"DOZA_ZOZuz :: Subscript out of range", info->description);
    EXPECT_EQ(L"DOZA_ZOZuz.GetItem", info->source);
    EXPECT_TRUE(IsEqualGUID(IID_IVORN_ZOZuz, info->guid));
    EXPECT_FALSE(info->bHasHelpFile);
}

// The second interface is another table of the same object.
TEST_F(ComServer, SecondInterfaceSharesTheObjectsIdentityAndCount)
{
    CApartment apartment(COINIT_APARTMENTTHREADED);
    com_ptr<IVORN_ZOZuz> pFirst;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVORN_ZOZuz, pFirst.put_as<void>()));
    com_ptr<IVORN_ZOZuz2> pSecond;
    ASSERT_EQ(S_OK, pFirst->QueryInterface(IID_IVORN_ZOZuz2, pSecond.put_as<void>()));
    EXPECT_NE(static_cast<void*>(pSecond.get()), static_cast<void*>(pFirst.get()));
    com_ptr<IVORN_ZOZuz> pBack;
    ASSERT_EQ(S_OK, pSecond->QueryInterface(IID_IVORN_ZOZuz, pBack.put_as<void>()));
    EXPECT_EQ(pFirst.get(), pBack.get());
    com_ptr<IUnknown> pIdentity;
    ASSERT_EQ(S_OK, pSecond->QueryInterface(IID_IUnknown, pIdentity.put_as<void>()));
    EXPECT_EQ(static_cast<IUnknown*>(pFirst.get()), pIdentity.get());
    com_ptr<IVORN_ZOZuz2> pSecondAgain;
    ASSERT_EQ(S_OK, pFirst->QueryInterface(IID_IVORN_ZOZuz2, pSecondAgain.put_as<void>()));
    EXPECT_EQ(pSecond.get(), pSecondAgain.get());
    com_ptr<ISupportErrorInfo> pSupport;
    ASSERT_EQ(S_OK, pSecond->QueryInterface(IID_ISupportErrorInfo, pSupport.put_as<void>()));
    EXPECT_EQ(S_OK, pSupport->InterfaceSupportsErrorInfo(IID_IVORN_ZOZuz2));

    // Six references, one count.
    EXPECT_EQ(7u, pSecond->AddRef());
    EXPECT_EQ(6u, pFirst->Release());
    pFirst.detach();  // its reference went with that Release
    pBack.reset();
    pIdentity.reset();
    pSecondAgain.reset();
    pSupport.reset();
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    EXPECT_EQ(1u, pSecond->Release());  // the AddRef above
    pSecond.reset();
    EXPECT_EQ(S_OK, CanUnloadNow());

    // A client may ask for it at creation.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVORN_ZOZuz2, pSecond.put_as<void>()));
    EXPECT_EQ(S_OK, pSecond->QueryInterface(IID_IVORN_ZOZuz, pFirst.put_as<void>()));
}

// The created entries, checked to be a one-dimensional BSTR array from 0.
std::vector<std::wstring> CreatedEntries(IVORN_ZOZuz2* p)
{
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(S_OK, p->CreatedEntries(&psa));
    std::vector<std::wstring> v;
    if (!psa) {
        ADD_FAILURE() << "no array";
        return v;
    }
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(S_OK, SafeArrayGetVartype(psa, &vt));
    EXPECT_EQ(VT_BSTR, vt);
    EXPECT_EQ(1u, SafeArrayGetDim(psa));
    LONG nLower = -1, nUpper = -2;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(psa, 1, &nLower));
    EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &nUpper));
    EXPECT_EQ(0, nLower);
    for (LONG i = nLower; i <= nUpper; ++i) {
        BSTR bstr = nullptr;
        EXPECT_EQ(S_OK, SafeArrayGetElement(psa, &i, &bstr));
        v.push_back(bstr ? std::wstring(bstr, SysStringLen(bstr)) : L"<null>");
        SysFreeString(bstr);
    }
    SafeArrayDestroy(psa);
    return v;
}

class SecondInterface : public ComServer
{
protected:
    void SetUp() override
    {
        ComServer::SetUp();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IVORN_ZOZuz, m_pObject.put_as<void>()));
        ASSERT_EQ(S_OK, m_pObject->QueryInterface(IID_IVORN_ZOZuz2, m_pSecond.put_as<void>()));
    }
    void TearDown() override
    {
        m_pSecond.reset();
        m_pObject.reset();
        ComServer::TearDown();
    }

    std::wstring EntryIDAt(LONG nIndex)
    {
        CContactRecord record;
        EXPECT_EQ(S_OK, m_pObject->GetItem(nIndex, record.put()));
        return TextAt(record, 10);
    }
    std::wstring NameAt(LONG nIndex)
    {
        CContactRecord record;
        EXPECT_EQ(S_OK, m_pObject->GetItem(nIndex, record.put()));
        return TextAt(record, 2);
    }
    LONG Find(const wchar_t* psz)
    {
        BSTR bstr = psz ? SysAllocString(psz) : nullptr;
        LONG nIndex = -1;
        EXPECT_EQ(S_OK, m_pSecond->FindEntry(bstr, &nIndex));
        SysFreeString(bstr);
        return nIndex;
    }
    LONG Find(const std::wstring& str) { return Find(str.c_str()); }
    LONG Count()
    {
        LONG n = -1;
        EXPECT_EQ(S_OK, m_pObject->Count(&n));
        return n;
    }
    // A record with a display name and the given entry-identifier text.
    static void Fill(CContactRecord& record, const wchar_t* pszName, const wchar_t* pszEntryID)
    {
        record.Clear();
        record.get().DisplayName = SysAllocString(pszName);
        record.get().FirstName = SysAllocString(pszName);
        record.get().EntryID = SysAllocString(pszEntryID);
    }

    CApartment m_apartment{COINIT_APARTMENTTHREADED};
    com_ptr<IVORN_ZOZuz> m_pObject;
    com_ptr<IVORN_ZOZuz2> m_pSecond;
};

TEST_F(SecondInterface, NullPointersAreRefused)
{
    SCODE sc = 77;
    BSTR bstr = reinterpret_cast<BSTR>(g_pSentinel);
    EXPECT_EQ(E_POINTER, m_pSecond->OpenStatus(nullptr, &bstr));
    EXPECT_EQ(nullptr, bstr);
    EXPECT_EQ(E_POINTER, m_pSecond->OpenStatus(&sc, nullptr));
    EXPECT_EQ(S_OK, sc);
    EXPECT_EQ(E_POINTER, m_pSecond->FindEntry(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, m_pSecond->CreatedEntries(nullptr));
}

// Letter case ignored; deleted contacts still found; kept in step with every edit.
TEST_F(SecondInterface, FindEntryFollowsTheCache)
{
    std::wstring rgID[4] = {L"", EntryIDAt(1), EntryIDAt(2), EntryIDAt(3)};
    for (LONG i = 1; i <= 3; ++i) {
        ASSERT_FALSE(rgID[i].empty());
        EXPECT_EQ(i, Find(rgID[i]));
        std::wstring strLower = rgID[i];
        for (wchar_t& ch : strLower) ch = towlower(ch);
        EXPECT_EQ(i, Find(strLower));
    }
    EXPECT_EQ(0, Find(nullptr));
    EXPECT_EQ(0, Find(L""));
    EXPECT_EQ(0, Find(rgID[1] + L"00"));
    EXPECT_EQ(0, Find(rgID[1].substr(2)));

    ASSERT_EQ(S_OK, m_pObject->DeleteItem(2));
    EXPECT_EQ(2, Find(rgID[2]));

    CContactRecord record;
    Fill(record, L"Renamed", L"Ab12");
    ASSERT_EQ(S_OK, m_pObject->SetItem(1, &record.get()));
    EXPECT_EQ(0, Find(rgID[1]));
    EXPECT_EQ(1, Find(L"AB12"));

    Fill(record, L"New One", L"");
    ASSERT_EQ(S_OK, m_pObject->AddItem(&record.get()));
    Fill(record, L"New Two", L"feed");
    ASSERT_EQ(S_OK, m_pObject->AddItem(&record.get()));
    ASSERT_EQ(5, Count());
    EXPECT_EQ(5, Find(L"FEED"));
    // AddItem matches the exact text: another case adds, and FindEntry gives the first.
    Fill(record, L"New Three", L"FEED");
    ASSERT_EQ(S_OK, m_pObject->AddItem(&record.get()));
    ASSERT_EQ(6, Count());
    EXPECT_EQ(5, Find(L"Feed"));
    // Replacing through AddItem keeps the place.
    Fill(record, L"Ann Again", rgID[3].c_str());
    ASSERT_EQ(S_OK, m_pObject->AddItem(&record.get()));
    EXPECT_EQ(6, Count());
    EXPECT_EQ(3, Find(rgID[3]));
    EXPECT_EQ(L"Ann Again", NameAt(3));

    // After the reload every stored contact is found at its new place.
    ASSERT_EQ(S_OK, m_pObject->Flush());
    for (LONG i = 1; i <= Count(); ++i) EXPECT_EQ(i, Find(EntryIDAt(i)));
    EXPECT_EQ(0, Find(rgID[2]));  // deleted
    EXPECT_EQ(0, Find(L"FEED"));  // the stored contacts have identifiers of their own
}

TEST_F(SecondInterface, CreatedEntriesListsWhatTheLastFlushCreated)
{
    EXPECT_TRUE(CreatedEntries(m_pSecond.get()).empty());  // before any Flush
    ASSERT_EQ(S_OK, m_pObject->Flush());
    EXPECT_TRUE(CreatedEntries(m_pSecond.get()).empty());  // nothing new

    CContactRecord record;
    for (const wchar_t* pszName : {L"Dana New", L"Eve Later", L"Fay Gone", L"Gil Last"}) {
        Fill(record, pszName, L"");
        ASSERT_EQ(S_OK, m_pObject->AddItem(&record.get()));
    }
    ASSERT_EQ(S_OK, m_pObject->DeleteItem(6));  // added and deleted: never tried
    // Dana is not created; Eve is, but her identifier cannot be read.
    ASSERT_EQ(S_OK, m_control.FailCall("IABContainer::CreateEntry", 1, E_ACCESSDENIED));
    ASSERT_EQ(S_OK, m_control.FailCall("IMAPIProp::GetProps", 1, E_FAIL));
    ClearThreadErrorInfo();
    EXPECT_EQ(E_FAIL, m_pObject->Flush());
    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_NE(std::wstring::npos,
              info->description.find(L"contact 5 (Eve Later) was created, but its entry "
                                     L"identifier could not be read: IMAPIProp::GetProps failed"))
        << info->description;

    std::vector<std::wstring> vCreated = CreatedEntries(m_pSecond.get());
    ASSERT_EQ(3u, vCreated.size());
    EXPECT_EQ(L"", vCreated[0]);
    EXPECT_EQ(L"", vCreated[1]);
    ASSERT_FALSE(vCreated[2].empty());
    LONG nIndex = Find(vCreated[2]);
    ASSERT_GT(nIndex, 0);
    EXPECT_EQ(L"Gil Last", NameAt(nIndex));
    EXPECT_EQ(vCreated[2], EntryIDAt(nIndex));
}

// Open, partly read and closed: the status, its text, and a fresh string each time.
TEST_F(ComServer, OpenStatusSaysWhatTheLastLoadRead)
{
    const struct
    {
        const char* pszSite;
        ULONG nNth;
        HRESULT hr;
        SCODE scStatus;
        std::wstring strDescription;
    } cases[] = {
        {nullptr, 0, S_OK, S_OK, L""},
        // Container table: the contents row #2 is the first contact, #3 the second.
        {"IMAPITable::QueryRows", 3, E_FAIL, S_FALSE,
         L"container 1 (Contacts): IMAPITable::QueryRows failed with 0x80004005 (Call failed)"},
        {"IAddrBook::OpenEntry", 1, E_ACCESSDENIED, E_ACCESSDENIED,
         L"root container: IAddrBook::OpenEntry failed with 0x80070005 (Access denied)"},
        {"WABOpen", 1, HRESULT(0x8004011B), HRESULT(0x8004011B), L"WABOpen failed with 0x8004011B"},
    };
    CApartment apartment(COINIT_APARTMENTTHREADED);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszSite ? c.pszSite : "none");
        m_control.Reset();
        if (c.pszSite) {
            ASSERT_EQ(S_OK, m_control.FailCall(c.pszSite, c.nNth, c.hr));
        }
        com_ptr<IVORN_ZOZuz2> pSecond;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IVORN_ZOZuz2, pSecond.put_as<void>()));
        for (int nCall = 0; nCall < 2; ++nCall) {
            SCODE sc = 77;
            BSTR bstr = nullptr;
            ASSERT_EQ(S_OK, pSecond->OpenStatus(&sc, &bstr));
            EXPECT_EQ(c.scStatus, sc);
            ASSERT_NE(nullptr, bstr);
            EXPECT_EQ(c.strDescription, std::wstring(bstr, SysStringLen(bstr)));
            SysFreeString(bstr);
        }
        // A Flush that reads everything again makes a partly read book whole.
        if (c.scStatus == S_FALSE) {
            com_ptr<IVORN_ZOZuz> pFirst;
            ASSERT_EQ(S_OK, pSecond->QueryInterface(IID_IVORN_ZOZuz, pFirst.put_as<void>()));
            ASSERT_EQ(S_OK, pFirst->Flush());
            SCODE sc = 77;
            BSTR bstr = nullptr;
            ASSERT_EQ(S_OK, pSecond->OpenStatus(&sc, &bstr));
            EXPECT_EQ(S_OK, sc);
            EXPECT_EQ(0u, SysStringLen(bstr));
            SysFreeString(bstr);
        }
    }
}

// Two real processes on one contact, each changing another field from the
// same load: the earlier Flush is not undone by the later one.
TEST_F(ComServer, TwoProcessesChangingOneContactKeepBothChanges)
{
    constexpr int FIELD_JOB_TITLE = 13, FIELD_MOBILE = 15;
    CApartment apartment(COINIT_APARTMENTTHREADED);
    com_ptr<IVORN_ZOZuz> pObject;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVORN_ZOZuz, pObject.put_as<void>()));
    CContactRecord record;
    ASSERT_EQ(S_OK, pObject->GetItem(2, record.put()));  // loaded before the other process writes

    const std::string strPath = WinPath(DOZA_BOOK_WRITER);
    const std::wstring strWriter = L"\"" + std::wstring(strPath.begin(), strPath.end()) + L"\" 2 ";
    ASSERT_EQ(0u, RunChild(strWriter + std::to_wstring(FIELD_JOB_TITLE) + L" Consultant"));
    const std::wstring strMobile = L"+44 7700 900123";
    record.SetText(&DOZA_ZOZuzContact::MobileTelephoneNumber, strMobile.data(),
                   static_cast<UINT>(strMobile.size()));
    ASSERT_EQ(S_OK, pObject->SetItem(2, &record.get()));
    ASSERT_EQ(S_OK, pObject->Flush());

    // And the other way round: this process first, then the other from its own load.
    ASSERT_EQ(0u, RunChild(strWriter + std::to_wstring(FIELD_MOBILE) + L" +44-2"));
    wabstub::CStandInBook after = wabstub::CStandInBook::Read(m_strStorePath);
    const wabstub::CEntryData& bob = *after.Entries()[1];
    auto text = [&](uint32_t nTag) {
        const wabstub::CProp* lp = bob.props.Find(nTag);
        return lp ? std::get<std::string>(lp->value) : std::string("<none>");
    };
    EXPECT_EQ("Consultant", text(PR_TITLE_A));
    EXPECT_EQ("+44-2", text(PR_MOBILE_TELEPHONE_NUMBER_A));
    ASSERT_EQ(S_OK, pObject->GetItem(2, record.put()));
    EXPECT_EQ(L"Consultant", TextAt(record, 13));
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
    CContactRecord loaded;
    for (LONG i = 1; i <= 3; ++i) {
        loaded.Clear();
        ASSERT_EQ(S_OK, pObject->GetItem(i, loaded.put()));
        std::string strName = g_apszSeeded[i - 1];
        EXPECT_EQ(std::wstring(strName.begin(), strName.end()), TextAt(loaded, 2));
    }

    // Every field distinct, so a shifted offset shows.
    CContactRecord written;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        written.get().*g_RecordTextFields[i] =
            SysAllocString((L"text " + std::to_wstring(i)).c_str());
    written.get().CreationTime = 1600000000;
    written.get().LastModificationTime = 1700000000;
    written.get().BirthdayDay = 17;
    written.get().BirthdayMonth = 5;
    auto expectWritten = [&](CContactRecord& read) {
        for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
            EXPECT_EQ(TextAt(written, i), TextAt(read, i)) << i;
        EXPECT_EQ(1600000000.0, read.get().CreationTime);
        EXPECT_EQ(1700000000.0, read.get().LastModificationTime);
        EXPECT_EQ(17, read.get().BirthdayDay);
        EXPECT_EQ(5, read.get().BirthdayMonth);
    };

    ASSERT_EQ(S_OK, pObject->SetItem(2, &written.get()));
    CContactRecord read;
    ASSERT_EQ(S_OK, pObject->GetItem(2, read.put()));
    expectWritten(read);

    written.SetText(&DOZA_ZOZuzContact::EntryID, L"", 0);
    ASSERT_EQ(S_OK, pObject->AddItem(&written.get()));
    ASSERT_EQ(S_OK, pObject->Count(&nCount));
    EXPECT_EQ(4, nCount);
    ASSERT_EQ(S_OK, pObject->GetItem(4, read.put()));
    expectWritten(read);

    // The failure crosses the proxy; Wine 8 does not carry the error
    // information across apartments, so it is not checked here.
    EXPECT_EQ(E_FAIL, pObject->GetItem(5, read.put()));
}

}  // namespace

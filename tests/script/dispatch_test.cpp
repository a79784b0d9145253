// What a script cannot see, through a C++ IDispatch client: the EXCEPINFO of
// a failed call (also one the stand-in's controls inject into the server
// below), IEnumVARIANT's contract, and the type library's flags.
#include "DOZA_ZOZuzScript_h.h"
#include "ScriptTesting.h"
#include "common/Architecture.h"
#include "support/Bstr.h"
#include "support/com_ptr.h"
#include <oleauto.h>
#include <fstream>
#include <functional>

namespace {

using namespace script_testing;

// Keeps COM initialised on this thread for as long as the object lives. As a fixture member it is
// constructed before SetUp runs and destroyed after TearDown.
class CApartment
{
public:
    CApartment() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~CApartment()
    {
        // S_FALSE, for an apartment already entered, also counts as success and needs its own
        // CoUninitialize. A failed call must not be balanced, or it would undo somebody else's.
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    HRESULT m_hr;
};

// One VARIANT, cleared on every path out.
struct CVariant : VARIANT
{
    // Deriving from VARIANT lets a CVariant be passed wherever a VARIANT pointer is wanted.
    // VT_EMPTY is the state an out parameter should start from.
    CVariant() { VariantInit(this); }
    explicit CVariant(LONG n)
    {
        VariantInit(this);
        vt = VT_I4;
        lVal = n;
    }
    explicit CVariant(const wchar_t* psz)
    {
        VariantInit(this);
        vt = VT_BSTR;
        // The variant owns this string, and VariantClear frees it.
        bstrVal = SysAllocString(psz);
    }
    ~CVariant() { VariantClear(this); }
    // A member-wise copy would hold the same string or interface pointer, and both destructors
    // would release it.
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
};

// After a failed Invoke the three strings belong to the caller, and this type frees them. It
// starts zeroed because SysFreeString accepts null but not a random pointer.
struct CExcepInfo : EXCEPINFO
{
    CExcepInfo() : EXCEPINFO{} {}
    ~CExcepInfo()
    {
        SysFreeString(bstrSource);
        SysFreeString(bstrDescription);
        SysFreeString(bstrHelpFile);
    }
    // A missing string reads "(null)", so a failed comparison tells it from an empty one.
    std::wstring Source() const { return bstrSource ? bstrSource : L"(null)"; }
    std::wstring Description() const { return bstrDescription ? bstrDescription : L"(null)"; }
};

// A late-bound call by name, the way a script host makes it.
HRESULT Invoke(IDispatch* pDisp, const wchar_t* pszName, WORD wFlags, VARIANT* pArg,
               VARIANT* pResult, CExcepInfo* pExcep = nullptr)
{
    // An unknown name ends here with the lookup's own HRESULT, so a test can tell it from a call
    // that was made and failed.
    DISPID id = 0;
    // The interface asks for a non-const pointer although the name is just read.
    LPOLESTR pszNames[] = {const_cast<LPOLESTR>(pszName)};
    HRESULT hr = pDisp->GetIDsOfNames(IID_NULL, pszNames, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // A property put must label its value with this named argument, or IDispatch implementations
    // do not accept it as a put.
    DISPID idPut = DISPID_PROPERTYPUT;
    // At most one argument: a null pArg makes an argument count of 0.
    DISPPARAMS params = {pArg, nullptr, pArg ? 1u : 0u, 0};
    if (wFlags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &idPut;
        params.cNamedArgs = 1;
    }
    // Takes the exception strings when the caller passes no pExcep, so they are freed here and not
    // lost.
    CExcepInfo local;
    UINT uArgErr = 0;
    return pDisp->Invoke(id, IID_NULL, 0, wFlags, &params, pResult, pExcep ? pExcep : &local,
                         &uArgErr);
}

class Dispatch : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it registers the DLLs and selects the seeded store, and creating
        // the object already opens the book.
        ScriptTest::SetUp();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AddressBook, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IDispatch, m_pBook.put_as<void>()));
    }
    void TearDown() override
    {
        // The book is released while its store still exists and the apartment is still open.
        m_pBook.reset();
        ScriptTest::TearDown();
    }

    com_ptr<IDispatch> Contact(LONG nIndex)
    {
        CVariant index(nIndex), result;
        EXPECT_EQ(S_OK, Invoke(m_pBook.get(), L"Item", DISPATCH_PROPERTYGET, &index, &result));
        com_ptr<IDispatch> p;
        // The exchange leaves a null pointer in the variant. Without it VariantClear would release
        // the reference that the com_ptr has just taken over.
        if (result.vt == VT_DISPATCH)
            p = com_ptr<IDispatch>::attach(std::exchange(result.pdispVal, nullptr));
        return p;
    }

    // Declared before m_pBook and so destroyed after it: should SetUp or TearDown stop early, the
    // pointer is still released inside the apartment.
    CApartment m_apartment;
    com_ptr<IDispatch> m_pBook;
};

TEST_F(Dispatch, ExcepInfoCarriesTheHresultSourceAndDescription)
{
    // One index past the end and one below the start, through a property and a method. Both
    // messages quote the 4 contacts that SeedBook provides.
    struct
    {
        const wchar_t* pszMember;
        WORD wFlags;
        LONG nArg;
        HRESULT hr;
        const wchar_t* pszSource;
        const wchar_t* pszDescription;
    } cases[] = {
        {L"Item", DISPATCH_PROPERTYGET, 9, static_cast<HRESULT>(0x80041001),
         L"DOZA_ZOZuz.AddressBook.Item",
         L"AddressBook.Item: there is no contact 9 (the address book has 4 contacts, numbered from "
         L"1)"},
        {L"Remove", DISPATCH_METHOD, 0, static_cast<HRESULT>(0x80041001),
         L"DOZA_ZOZuz.AddressBook.Remove",
         L"AddressBook.Remove: there is no contact 0 (the address book has 4 contacts, numbered "
         L"from 1)"},
    };
    for (const auto& c : cases) {
        CVariant arg(c.nArg), result;
        CExcepInfo excep;
        // Invoke itself returns the general DISP_E_EXCEPTION; the real code travels in scode.
        EXPECT_EQ(DISP_E_EXCEPTION,
                  Invoke(m_pBook.get(), c.pszMember, c.wFlags, &arg, &result, &excep));
        EXPECT_EQ(c.hr, excep.scode) << c.pszMember;
        // wCode and scode exclude each other, so wCode must be 0 when scode is filled in.
        EXPECT_EQ(0, excep.wCode);
        EXPECT_EQ(c.pszSource, excep.Source());
        EXPECT_EQ(c.pszDescription, excep.Description());
        // A client may look at the result even after a failure, so it must not hold an object.
        EXPECT_FALSE(result.vt == VT_DISPATCH && result.pdispVal);
    }
}

TEST_F(Dispatch, AFlushFailureInjectedIntoTheServerReachesTheCaller)
{
    wabstub::CStandInControl control;
    com_ptr<IDispatch> pAnn = Contact(1);
    ASSERT_TRUE(pAnn);
    CVariant title(L"Chief"), none;
    // The put succeeds because the new title just waits in the book; writing is left to Flush, and
    // that is where the injected failure shows.
    ASSERT_EQ(S_OK, Invoke(pAnn.get(), L"JobTitle", DISPATCH_PROPERTYPUT, &title, nullptr));
    ASSERT_EQ(S_OK,
              control.FailCall("IMAPIProp::SaveChanges", 1, static_cast<HRESULT>(0x80040102)));

    CExcepInfo excep;
    EXPECT_EQ(DISP_E_EXCEPTION,
              Invoke(m_pBook.get(), L"Flush", DISPATCH_METHOD, nullptr, &none, &excep));
    // The caller sees E_FAIL for the Flush as a whole, while the injected code 0x80040102 appears
    // in the description next to the contact it concerns.
    EXPECT_EQ(E_FAIL, excep.scode);
    EXPECT_EQ(L"DOZA_ZOZuz.AddressBook.Flush", excep.Source());
    EXPECT_EQ(L"Flush failed: contact 1 (Ann Lee) was not updated: IMAPIProp::SaveChanges failed "
              L"with 0x80040102. The changes that were not written are kept: the next Flush "
              L"tries them again",
              excep.Description());
    // The object still stands for Ann, whose change was not written.
    CVariant name;
    EXPECT_EQ(S_OK, Invoke(pAnn.get(), L"FirstName", DISPATCH_PROPERTYGET, nullptr, &name));
    // The type is checked before bstrVal is read; another type gives an empty text and a plain
    // test failure.
    EXPECT_EQ(std::wstring(L"Ann"), name.vt == VT_BSTR ? name.bstrVal : L"");
}

TEST_F(Dispatch, AFailedFlushShowsWhatItReadAgain)
{
    // Ann's values are kept; another book stores a change of hers; this
    // book's Flush fails on a change of its own, and still reads her again.
    wabstub::CStandInControl control;
    com_ptr<IDispatch> pAnn = Contact(1), pZoe = Contact(2);
    ASSERT_TRUE(pAnn && pZoe);
    CVariant before;
    // This read brings Ann's values into the first book before the other one changes them. Without
    // it the last read could find the new title even if the failed Flush had read nothing again.
    // The value itself is of no interest.
    ASSERT_EQ(S_OK, Invoke(pAnn.get(), L"JobTitle", DISPATCH_PROPERTYGET, nullptr, &before));
    {
        // A second, independent book on the same store. The block ends its life before the failing
        // Flush.
        com_ptr<IDispatch> pOther;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AddressBook, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IDispatch, pOther.put_as<void>()));
        CVariant index(1), result, surgeon(L"Surgeon"), none;
        ASSERT_EQ(S_OK, Invoke(pOther.get(), L"Item", DISPATCH_PROPERTYGET, &index, &result));
        // The pointer is borrowed from result, which releases it at the end of the block.
        ASSERT_EQ(S_OK,
                  Invoke(result.pdispVal, L"JobTitle", DISPATCH_PROPERTYPUT, &surgeon, nullptr));
        ASSERT_EQ(S_OK, Invoke(pOther.get(), L"Flush", DISPATCH_METHOD, nullptr, &none));
    }
    CVariant editor(L"Editor"), none;
    // Gives the first book's Flush something to write, and so a SaveChanges that can fail.
    ASSERT_EQ(S_OK, Invoke(pZoe.get(), L"JobTitle", DISPATCH_PROPERTYPUT, &editor, nullptr));
    // Set after the other book's Flush, whose own SaveChanges would otherwise take the failure.
    ASSERT_EQ(S_OK,
              control.FailCall("IMAPIProp::SaveChanges", 1, static_cast<HRESULT>(0x80040102)));
    ASSERT_EQ(DISP_E_EXCEPTION, Invoke(m_pBook.get(), L"Flush", DISPATCH_METHOD, nullptr, &none));

    CVariant after;
    // Ann was not changed through this book, so Surgeon can come just from reading her again
    // during the Flush that failed.
    EXPECT_EQ(S_OK, Invoke(pAnn.get(), L"JobTitle", DISPATCH_PROPERTYGET, nullptr, &after));
    EXPECT_EQ(std::wstring(L"Surgeon"), after.vt == VT_BSTR ? after.bstrVal : L"");
}

TEST_F(Dispatch, CreatingOnABookThatCannotBeOpenedGivesTheReason)
{
    const std::string strMissing = wabstub::StandInDllPath() + ".missing";
    // Three ways to break the book: the store file, its journal, and the registry entry that names
    // the library. std::function is needed because one of the lambdas captures strMissing.
    const struct
    {
        const char* pszCase;
        std::function<void(const std::string&)> breakBook;
        HRESULT hr;
        const wchar_t* pszDescription;
    } cases[] = {
        {"a store cut off",
         [](const std::string& strStore) {
             // The JSON object is opened and never closed, as after an interrupted write.
             std::ofstream(strStore, std::ios::binary) << "{\"format\": \"wab32-standin-1\", ";
         },
         static_cast<HRESULT>(0x8004011B), L"WABOpen failed with 0x8004011B"},
        {"a journal line that starts with NUL bytes",
         [](const std::string& strStore) {
             // A journal applies to the store file whose mark it names.
             nlohmann::json store = nlohmann::json::parse(wabstub::ReadFileText(strStore));
             // The same mark goes into the store and the journal's header line. With different
             // marks the journal would not apply, and the bad line would never be reached.
             store["journal"] = "mark";
             // The temporary stream is closed at the end of the statement, so the store is
             // complete on disk before the journal is written.
             std::ofstream(strStore, std::ios::binary) << store.dump();
             // The NUL bytes are built with a count because a literal would end at the first of
             // them. The header before them is in order, so the fault lies in the line after it.
             std::ofstream(wabstub::JournalPathFor(strStore), std::ios::binary)
                 << wabstub::JournalHeaderLine("mark") + std::string(3, '\0') +
                        "{\"delete\":[3]}\n";
         },
         static_cast<HRESULT>(0x8004011B), L"WABOpen failed with 0x8004011B"},
        {"no library",
         [&](const std::string&) {
             // The null value name addresses the key's default value, and the size includes the
             // terminating NUL, as REG_SZ requires.
             RegSetKeyValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\WAB\\DLLPath", nullptr,
                             REG_SZ, strMissing.c_str(), DWORD(strMissing.size() + 1));
         },
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), L"LoadLibraryA ("},
    };
    for (const auto& c : cases) {
        c.breakBook(m_strStore);
        com_ptr<IDispatch> pBook;
        // The HRESULT has to arrive unchanged through the class factory, with no object handed
        // out.
        EXPECT_EQ(c.hr, CoCreateInstance(CLSID_AddressBook, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IDispatch, pBook.put_as<void>()))
            << c.pszCase;
        EXPECT_FALSE(pBook);
        com_ptr<IErrorInfo> pInfo;
        // GetErrorInfo also clears the thread's error information, so each pass reads the report
        // of its own failure.
        ASSERT_EQ(S_OK, GetErrorInfo(0, pInfo.put())) << c.pszCase;
        // Calls whichever getter it is given, copies the text and frees the BSTR. A getter that
        // delivers nothing yields "(null)".
        auto text = [](HRESULT (STDMETHODCALLTYPE IErrorInfo::*get)(BSTR*), IErrorInfo* p) {
            BSTR bstr = nullptr;
            (p->*get)(&bstr);
            std::wstring str = bstr ? bstr : L"(null)";
            SysFreeString(bstr);
            return str;
        };
        EXPECT_EQ(L"DOZA_ZOZuz.AddressBook", text(&IErrorInfo::GetSource, pInfo.get()))
            << c.pszCase;
        const std::wstring strDescription = text(&IErrorInfo::GetDescription, pInfo.get());
        // Position 0 means that the description starts with this text. What follows is left open,
        // such as the rest of the LoadLibraryA message.
        EXPECT_EQ(0u, strDescription.find(std::wstring(L"The address book cannot be opened: ") +
                                          c.pszDescription))
            << c.pszCase << ": " << Ansi(strDescription.c_str());
        // A case breaks either files or the registry. Both are restored after each pass, so the
        // next case starts from a book that opens.
        SeedBook().Write(m_strStore);
        wabstub::UseStandIn(m_strStore);
    }
}

// The creation fails in the component's constructor, so the class factory's
// guard is what passes the reason on: the HRESULT, the description and the
// class as the source, never E_FAIL.
class CreationWithoutTheServer : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Just the server is unregistered. The script DLL stays registered, so COM still finds
        // AddressBook and the failure arises inside its creation.
        ASSERT_EQ(0u, Regsvr32(DOZA_SERVER_DLL, true));
    }
    void TearDown() override
    {
        // An EXPECT, so that the base's TearDown still deletes the store if registering fails.
        EXPECT_EQ(0u, Regsvr32(DOZA_SERVER_DLL, false));  // as the other tests expect it
        ScriptTest::TearDown();
    }

    CApartment m_apartment;
};

// The type information the DLL keeps goes with it when COM unloads it, and a
// new load reads it again.
TEST_F(Dispatch, TheDllUnloadsAndServesAgainAfterwards)
{
    // A VT_I4 holds no pointer into the DLL, so the value can outlive the unloading and serve for
    // comparison.
    CVariant count;
    ASSERT_EQ(S_OK, Invoke(m_pBook.get(), L"Count", DISPATCH_PROPERTYGET, nullptr, &count));
    // The last object of the DLL has to go first, since COM keeps a library that reports objects
    // in use.
    m_pBook.reset();
    // Wine frees a DLL at the second call that finds it unused.
    for (int i = 0; i < 2; ++i) CoFreeUnusedLibrariesEx(0, 0);
    // Fatal, because with the old module still loaded the rest of the test would prove nothing
    // about a new load.
    ASSERT_EQ(nullptr, GetModuleHandleA("DOZA_ZOZuzScript.dll"));

    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AddressBook, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IDispatch, m_pBook.put_as<void>()));
    CVariant again;
    ASSERT_EQ(S_OK, Invoke(m_pBook.get(), L"Count", DISPATCH_PROPERTYGET, nullptr, &again));
    EXPECT_EQ(VT_I4, again.vt);
    // The number must match the first one: the new load opens the same store.
    EXPECT_EQ(count.lVal, again.lVal);
}

TEST_F(CreationWithoutTheServer, GivesClassNotRegisteredWithTheReason)
{
    com_ptr<IDispatch> pBook;
    // COM gives this same code when the requested class itself is not registered. The error
    // information checked below shows that here it is the server underneath that is missing.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_AddressBook, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               pBook.put_as<void>()));
    EXPECT_FALSE(pBook);
    com_ptr<IErrorInfo> pInfo;
    ASSERT_EQ(S_OK, GetErrorInfo(0, pInfo.put()));
    CBstr bstrSource, bstrDescription;
    // Starts as GUID_NULL so that a GetGUID which writes nothing is noticed.
    GUID guid = GUID_NULL;
    ASSERT_EQ(S_OK, pInfo->GetSource(bstrSource.put()));
    ASSERT_EQ(S_OK, pInfo->GetDescription(bstrDescription.put()));
    ASSERT_EQ(S_OK, pInfo->GetGUID(&guid));
    EXPECT_STREQ(L"DOZA_ZOZuz.AddressBook", bstrSource.get());
    EXPECT_STREQ(L"The address-book server DOZA_ZOZuz is not registered: register DOZA_ZOZuz.dll "
                 L"with regsvr32",
                 bstrDescription.get());
    // The GUID names the interface of the object that could not be made, not the class.
    EXPECT_TRUE(IsEqualGUID(IID_IScriptAddressBook, guid));
}

TEST_F(Dispatch, AContactStaysBoundWhenTheReloadFails)
{
    // Ann's change is written, but reading the book again fails before her
    // container: the object is not gone for good, the next Flush finds her.
    wabstub::CStandInControl control;
    com_ptr<IDispatch> pAnn = Contact(1);
    ASSERT_TRUE(pAnn);
    CVariant chief(L"Chief"), none;
    ASSERT_EQ(S_OK, Invoke(pAnn.get(), L"JobTitle", DISPATCH_PROPERTYPUT, &chief, nullptr));
    // Set after Contact and the put, so the failure is kept for the Flush, which saves first and
    // then reads the tables.
    ASSERT_EQ(S_OK, control.FailCall("IMAPITable::QueryRows", 1, static_cast<HRESULT>(0x80040115)));
    // Flush reports a failure although Ann's change is already written; what went wrong is the
    // reading afterwards.
    EXPECT_EQ(DISP_E_EXCEPTION, Invoke(m_pBook.get(), L"Flush", DISPATCH_METHOD, nullptr, &none));

    // A failed call or another type yields a text with the HRESULT, so a mismatch prints the error
    // code in place of an empty string. Each call uses a new variant, and the contact is the one
    // obtained before the failure.
    auto jobTitle = [&] {
        CVariant value;
        HRESULT hr = Invoke(pAnn.get(), L"JobTitle", DISPATCH_PROPERTYGET, nullptr, &value);
        return SUCCEEDED(hr) && value.vt == VT_BSTR ? std::wstring(value.bstrVal)
                                                    : L"error " + std::to_wstring(hr);
    };
    // The old contact object must give the value after both steps: the Flush that finds Ann again,
    // and one more reload.
    for (const wchar_t* pszStep : {L"Flush", L"Refresh"}) {
        EXPECT_EQ(S_OK, Invoke(m_pBook.get(), pszStep, DISPATCH_METHOD, nullptr, &none))
            << Ansi(pszStep);
        EXPECT_EQ(L"Chief", jobTitle()) << Ansi(pszStep);
    }
}

TEST_F(Dispatch, AMethodCallOnAPropertyGetsItsValue)
{
    // As Wine's JScript asks for a property whose value it does not use.
    CVariant count;
    // The DISPATCH_METHOD flag alone, on a member that is a property: the getter has to answer all
    // the same.
    EXPECT_EQ(S_OK, Invoke(m_pBook.get(), L"Count", DISPATCH_METHOD, nullptr, &count));
    EXPECT_EQ(VT_I4, count.vt);
    EXPECT_EQ(4, count.lVal);
    // A null result pointer means that the caller drops the value, and it is no error.
    EXPECT_EQ(S_OK, Invoke(m_pBook.get(), L"Count", DISPATCH_METHOD, nullptr, nullptr));
    CVariant value(L"x");
    // Count can be read but not set, so the put finds no such member even though the name
    // resolves.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              Invoke(m_pBook.get(), L"Count", DISPATCH_PROPERTYPUT, &value, nullptr));
}

TEST_F(Dispatch, EnumeratorKeepsTheIEnumVariantContract)
{
    CVariant result;
    DISPPARAMS none = {};
    // Called by its DISPID, as For Each does, without a name lookup. The pointers for exception
    // and argument error may be null.
    ASSERT_EQ(S_OK, m_pBook->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                    &result, nullptr, nullptr));
    ASSERT_EQ(VT_UNKNOWN, result.vt);
    com_ptr<IEnumVARIANT> pEnum;
    // The property returns a plain IUnknown, and the client asks it for the enumerator interface.
    ASSERT_EQ(S_OK, result.punkVal->QueryInterface(IID_IEnumVARIANT, pEnum.put_as<void>()));

    // Plain VARIANTs without a destructor, so every element that Next fills must be cleared by
    // hand.
    VARIANT items[3];
    // A value that no call here can return, so a count left unwritten shows.
    ULONG nFetched = 99;
    // Three of the 4 contacts, so S_OK says that the full number was delivered.
    ASSERT_EQ(S_OK, pEnum->Next(3, items, &nFetched));
    EXPECT_EQ(3u, nFetched);
    for (VARIANT& v : items) VariantClear(&v);

    com_ptr<IEnumVARIANT> pClone;
    // The clone takes over the position, with three contacts behind it, and from then on moves on
    // its own.
    ASSERT_EQ(S_OK, pEnum->Clone(pClone.put()));
    // Fewer than asked for gives S_FALSE, with the true number in nFetched; the elements not
    // filled are left as VT_EMPTY.
    EXPECT_EQ(S_FALSE, pEnum->Next(3, items, &nFetched));  // one left
    EXPECT_EQ(1u, nFetched);
    EXPECT_EQ(VT_DISPATCH, items[0].vt);
    EXPECT_EQ(VT_EMPTY, items[1].vt);
    VariantClear(&items[0]);
    // At the end S_FALSE comes with nothing delivered. The count pointer may be null because a
    // single element is requested.
    EXPECT_EQ(S_FALSE, pEnum->Next(1, items, nullptr));
    // With more than one element the caller could not learn how many arrived, so a null count
    // pointer is refused, even at the end.
    EXPECT_EQ(E_POINTER, pEnum->Next(2, items, nullptr));

    // Passing the fourth contact works once. Had the clone shared the original's position, this
    // first Skip would fail already.
    EXPECT_EQ(S_OK, pClone->Skip(1));  // the clone was at the fourth
    EXPECT_EQ(S_FALSE, pClone->Skip(1));
    EXPECT_EQ(S_OK, pEnum->Reset());
    // After Reset there are 4 contacts ahead, so skipping 5 runs past the end.
    EXPECT_EQ(S_FALSE, pEnum->Skip(5));
}

TEST_F(Dispatch, TypeLibraryDescribesDualInterfacesAndOneCreatableClass)
{
    com_ptr<ITypeLib> pLib;
    // Loaded through the registry, version 1.0, so the test also covers what registering the DLL
    // has entered there.
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_DOZA_ZOZuzScriptLib, 1, 0, 0, pLib.put()));
    TLIBATTR* pLibAttr = nullptr;
    // The library owns this structure, which must be given back through ReleaseTLibAttr. The check
    // in between is an EXPECT, so the release is always reached.
    ASSERT_EQ(S_OK, pLib->GetLibAttr(&pLibAttr));
    EXPECT_EQ(OWN_SYSKIND, pLibAttr->syskind);  // so that unregistering removes it cleanly
    pLib->ReleaseTLibAttr(pLibAttr);

    // A dual interface's dispatch half; its vtable half is marked oleautomation.
    const WORD wDual = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
    // AddressBook is the one class a client may create. Contacts and lists are obtained from a
    // book, so their classes carry none of the flags compared.
    const struct
    {
        const GUID* pGuid;
        WORD wFlags;
    } types[] = {
        {&IID_IScriptAddressBook, wDual},
        {&IID_IScriptContact, wDual},
        {&IID_IScriptContactList, wDual},
        {&CLSID_AddressBook, TYPEFLAG_FCANCREATE},
        {&CLSID_Contact, 0},
        {&CLSID_ContactList, 0},
    };
    for (const auto& t : types) {
        com_ptr<ITypeInfo> pInfo;
        ASSERT_EQ(S_OK, pLib->GetTypeInfoOfGuid(*t.pGuid, pInfo.put()));
        TYPEATTR* pAttr = nullptr;
        ASSERT_EQ(S_OK, pInfo->GetTypeAttr(&pAttr));
        // The mask limits the comparison to four flags, so others do not disturb it.
        // FOLEAUTOMATION is in the mask but not in wDual, so it must be absent from the dispatch
        // half.
        EXPECT_EQ(t.wFlags, pAttr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION |
                                                 TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FCANCREATE));
        pInfo->ReleaseTypeAttr(pAttr);
    }

    // Item is the default member and _NewEnum the restricted enumerator, in
    // both collections.
    for (const GUID* pGuid : {&IID_IScriptAddressBook, &IID_IScriptContactList}) {
        com_ptr<ITypeInfo> pInfo;
        ASSERT_EQ(S_OK, pLib->GetTypeInfoOfGuid(*pGuid, pInfo.put()));
        for (const auto& m : {std::pair<const wchar_t*, DISPID>{L"Item", DISPID_VALUE},
                              std::pair<const wchar_t*, DISPID>{L"_NewEnum", DISPID_NEWENUM}}) {
            MEMBERID id = 0;
            LPOLESTR pszName = const_cast<LPOLESTR>(m.first);
            // The name resolves to a fixed DISPID: hosts rely on DISPID_VALUE for book(1) and on
            // DISPID_NEWENUM for For Each, whatever the members are called.
            ASSERT_EQ(S_OK, pInfo->GetIDsOfNames(&pszName, 1, &id));
            EXPECT_EQ(m.second, id);
        }
        UINT nIndex = 0;
        FUNCDESC* pFunc = nullptr;
        // Without this flag an interface that lacks the enumerator would pass, as the check inside
        // the loop would never run.
        bool bFound = false;
        // GetFuncDesc fails for the first index past the last function, which ends the loop. Each
        // description is released before the next one is fetched.
        for (nIndex = 0; pInfo->GetFuncDesc(nIndex, &pFunc) == S_OK; ++nIndex) {
            if (pFunc->memid == DISPID_NEWENUM) {
                bFound = true;
                EXPECT_TRUE(pFunc->wFuncFlags & FUNCFLAG_FRESTRICTED);
            }
            pInfo->ReleaseFuncDesc(pFunc);
        }
        EXPECT_TRUE(bFound);
    }
}

TEST_F(Dispatch, EveryObjectAnswersIDispatchAndErrorInfoWithOneIdentity)
{
    com_ptr<IDispatch> pContact = Contact(2);
    ASSERT_TRUE(pContact);
    // The pointers in the list are borrowed; the book and the contact stay owned by their
    // com_ptrs.
    for (IDispatch* pDisp : {m_pBook.get(), pContact.get()}) {
        com_ptr<IUnknown> pUnk1, pUnk2;
        com_ptr<ISupportErrorInfo> pSupport;
        ASSERT_EQ(S_OK, pDisp->QueryInterface(IID_IUnknown, pUnk1.put_as<void>()));
        ASSERT_EQ(S_OK, pDisp->QueryInterface(IID_ISupportErrorInfo, pSupport.put_as<void>()));
        ASSERT_EQ(S_OK, pSupport->QueryInterface(IID_IUnknown, pUnk2.put_as<void>()));
        // COM's identity rule: asking for IUnknown gives the same pointer whichever interface is
        // asked. A separate object for ISupportErrorInfo would break it.
        EXPECT_EQ(pUnk1.get(), pUnk2.get());
        // Clients ask this before they trust the thread's error information after a failed call.
        EXPECT_EQ(S_OK, pSupport->InterfaceSupportsErrorInfo(IID_IDispatch));
    }
    com_ptr<IScriptContact> pTyped;
    EXPECT_EQ(S_OK, pContact->QueryInterface(IID_IScriptContact, pTyped.put_as<void>()));
    com_ptr<IProvideClassInfo> pClassInfo;
    // Asked of the book alone, the object a client creates directly.
    ASSERT_EQ(S_OK, m_pBook->QueryInterface(IID_IProvideClassInfo, pClassInfo.put_as<void>()));
    com_ptr<ITypeInfo> pInfo;
    EXPECT_EQ(S_OK, pClassInfo->GetClassInfo(pInfo.put()));
}

}  // namespace

namespace {

TEST_F(Dispatch, EveryObjectHoldsTheDllUntilItIsReleased)
{
    using PfnCanUnloadNow = HRESULT WINAPI();
    // The module is loaded because SetUp created a book from it. GetModuleHandleA adds no
    // reference, so this does not itself keep the DLL in memory.
    HMODULE hModule = GetModuleHandleA("DOZA_ZOZuzScript.dll");
    ASSERT_TRUE(hModule);
    // The step through void pointer converts between two function types that the compiler regards
    // as unrelated.
    auto pfnCanUnloadNow = reinterpret_cast<PfnCanUnloadNow*>(
        reinterpret_cast<void*>(GetProcAddress(hModule, "DllCanUnloadNow")));
    ASSERT_TRUE(pfnCanUnloadNow);

    // A contact, a list and an enumerator outlive the book they came from.
    com_ptr<IDispatch> pContact = Contact(1);
    CVariant text(L"e"), list, enumerator;
    // The result is a list object held by the variant, so clearing the variant releases it.
    ASSERT_EQ(S_OK, Invoke(m_pBook.get(), L"Find", DISPATCH_METHOD, &text, &list));
    DISPPARAMS none = {};
    ASSERT_EQ(S_OK, m_pBook->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                    &enumerator, nullptr, nullptr));
    // Takes away the book's own hold on the DLL. What keeps it from now on are the three objects
    // that came from it.
    m_pBook.reset();
    EXPECT_EQ(S_FALSE, pfnCanUnloadNow());
    CVariant name;
    // The contact must still answer, not just exist, after the client has let go of the book.
    EXPECT_EQ(S_OK, Invoke(pContact.get(), L"FirstName", DISPATCH_PROPERTYGET, nullptr, &name));
    pContact.reset();
    VariantClear(&list);
    // With the contact and the list gone, the enumerator alone must hold the DLL.
    EXPECT_EQ(S_FALSE, pfnCanUnloadNow());
    VariantClear(&enumerator);
    // S_OK shows that no object is counted any more, so none of them leaked a reference. The
    // function can still be called, since nothing has asked COM to free the library yet.
    EXPECT_EQ(S_OK, pfnCanUnloadNow());
}

}  // namespace

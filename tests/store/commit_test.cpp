// Writing marked contacts back through Flush, and what Flush reports.
#include "store_fixture.h"
#include "store/FlushReport.h"
#include "support/com_error.h"
#include <algorithm>

namespace storetest {
namespace {

using Commit = CStoreTest;

struct CWrittenProp
{
    const char* pszTag;
    std::string CContact::*pMember;  // null: the multi-valued address list
};

// The written properties in the order they are deleted and set.
const CWrittenProp g_Written[24] = {
    {"3003001E", &CContact::m_strEmail1Address},
    {"3A06001E", &CContact::m_strFirstName},
    {"3A11001E", &CContact::m_strLastName},
    {"3A45001E", &CContact::m_strTitle},
    {"3A59001E", &CContact::m_strHomeAddressCity},
    {"3A16001E", &CContact::m_strCompanyName},
    {"3A56101E", nullptr},
    {"3A5A001E", &CContact::m_strHomeAddressCountry},
    {"3A25001E", &CContact::m_strHomeFaxNumber},
    {"3A5D001E", &CContact::m_strHomeAddressStreet},
    {"3A17001E", &CContact::m_strJobTitle},
    {"3A44001E", &CContact::m_strMiddleName},
    {"3A1C001E", &CContact::m_strMobileTelephoneNumber},
    {"3A09001E", &CContact::m_strHomeTelephoneNumber},
    {"3A5B001E", &CContact::m_strHomeAddressPostalCode},
    {"3A5C001E", &CContact::m_strHomeAddressState},
    {"3A29001E", &CContact::m_strBusinessAddressStreet},
    {"3A27001E", &CContact::m_strBusinessAddressCity},
    {"3A26001E", &CContact::m_strBusinessAddressCountry},
    {"3A51001E", &CContact::m_strPersonalHomePage},
    {"3A24001E", &CContact::m_strBusinessFaxNumber},
    {"3A08001E", &CContact::m_strBusinessTelephoneNumber},
    {"3A2A001E", &CContact::m_strBusinessAddressPostalCode},
    {"3A28001E", &CContact::m_strBusinessAddressState},
};

// What SetProps must receive for a contact: every text, empty ones too; the
// address list holds each non-empty address and is left out when there is none.
nlohmann::json ExpectedValues(const CContact& c)
{
    nlohmann::json values = nlohmann::json::array();
    for (const CWrittenProp& p : g_Written) {
        if (p.pMember) {
            values.push_back({{"tag", p.pszTag}, {"value", c.*p.pMember}});
            continue;
        }
        CStrings v;
        for (const std::string* lp :
             {&c.m_strEmail1Address, &c.m_strEmail2Address, &c.m_strEmail3Address})
            if (!lp->empty()) v.push_back(*lp);
        if (!v.empty()) values.push_back({{"tag", p.pszTag}, {"value", v}});
    }
    return values;
}

// A contact as SetItem and AddItem make it from a client's record: no marks,
// no stored identifier.
CContact FromClient(const CContact& c)
{
    return RecordToContact(ContactToRecord(c));
}

// Marks a contact changed, as SetItem does, with "Acme" as its company.
void ChangeCompany(CAddressBook& book, LONG nPosition)
{
    CContact c = book.GetContact(nPosition);
    c.m_strCompanyName = "Acme";
    book.SetContact(nPosition, FromClient(c));
}

CContact NewContact(const std::string& strFirst, const std::string& strLast)
{
    CContact c;
    c.m_strFirstName = strFirst;
    c.m_strLastName = strLast;
    c.m_strDisplayName = strFirst + " " + strLast;
    return c;
}

const wabstub::CEntryData* FindByName(const wabstub::CStandInBook& book,
                                      const std::string& strDisplay)
{
    for (const wabstub::CEntryData* lp : book.Entries())
        if (TextOf(*lp, PR_DISPLAY_NAME) == strDisplay) return lp;
    return nullptr;
}

void ExpectFlushError(const CErrorInfoText& info, const std::string& strDescription)
{
    ASSERT_TRUE(info.bPresent);
    EXPECT_EQ(info.strDescription, strDescription);
    EXPECT_EQ(info.strSource, "DOZA_ZOZuz.Flush");
    EXPECT_TRUE(IsEqualGUID(info.guid, IID_IVORN_ZOZuz));
}

TEST_F(Commit, AnUpdateWritesOnlyWhatTheClientChanged)
{
    wabstub::CEntryData& stored = m_book.AddMailUser(
        *m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")},
                   {PR_GIVEN_NAME, std::string("Ann")},
                   {PR_SURNAME, std::string("Lee")},
                   {0x3A59001E, std::string("Paris")},  // home city, to be emptied
                   {PR_CONTACT_EMAIL_ADDRESSES, CStrings{"a@x", "b@x"}},
                   {PR_BIRTHDAY, wabstub::Time("1980-07-04T00:00:00.0000000Z")},
                   {0x3C600003, int32_t(7)}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    CContact c = book.GetContact(0);
    c.m_strCompanyName = "Acme";
    c.m_strHomeAddressCity.clear();
    c.m_strDisplayName = "Dr. Ann Lee (work)";  // written as given
    c.m_strEmail3Address = "c@x";
    book.SetContact(0, FromClient(c));
    m_control.Reset();

    ASSERT_EQ(obj.Flush(), S_OK);

    nlohmann::json opens = Calls("IAddrBook::OpenEntry");
    ASSERT_GE(opens.size(), 1u);
    EXPECT_EQ(opens[0]["entryID"], HexId(stored));
    EXPECT_TRUE(opens[0]["iid"].is_null());
    EXPECT_EQ(opens[0]["flags"], 1);                       // MAPI_MODIFY
    EXPECT_TRUE(Calls("IMAPIProp::DeleteProps").empty());  // nothing went
    nlohmann::json sets = Calls("IMAPIProp::SetProps");
    ASSERT_EQ(sets.size(), 1u);
    // The primary address with its list, then the changed fields in the
    // field map's order, then the display name.
    EXPECT_EQ(sets[0]["values"], nlohmann::json::parse(R"json([
        {"tag":"3003001E","value":"a@x"}, {"tag":"3A59001E","value":""},
        {"tag":"3A16001E","value":"Acme"}, {"tag":"3A56101E","value":["a@x","b@x","c@x"]},
        {"tag":"3001001E","value":"Dr. Ann Lee (work)"}])json"));
    nlohmann::json saves = Calls("IMAPIProp::SaveChanges");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["flags"], 4);  // FORCE_SAVE
    EXPECT_TRUE(Calls("IABContainer::CreateEntry").empty());
    EXPECT_TRUE(Calls("IABContainer::DeleteEntries").empty());

    wabstub::CStandInBook after = Stored();
    const wabstub::CEntryData* lpAfter = after.FindEntry(stored.nId);
    ASSERT_NE(lpAfter, nullptr);
    EXPECT_EQ(TextOf(*lpAfter, PR_COMPANY_NAME), "Acme");
    EXPECT_EQ(TextOf(*lpAfter, 0x3A59001E), "");  // stored empty, not left out
    EXPECT_EQ(TextOf(*lpAfter, PR_DISPLAY_NAME), "Dr. Ann Lee (work)");
    EXPECT_EQ(StringsOf(*lpAfter, PR_CONTACT_EMAIL_ADDRESSES), (CStrings{"a@x", "b@x", "c@x"}));
    EXPECT_TRUE(HasProp(*lpAfter, PR_BIRTHDAY));  // what is not written stays
    EXPECT_TRUE(HasProp(*lpAfter, 0x3C600003));

    // The reload shows the stored values, unmarked.
    ASSERT_EQ(book.GetCount(), 1);
    EXPECT_EQ(book.ContactAt(0).m_strDisplayName, "Dr. Ann Lee (work)");
    EXPECT_EQ(book.ContactAt(0).m_strCompanyName, "Acme");
    EXPECT_FALSE(book.ContactAt(0).IsModified());

    // A record set back unchanged writes nothing at all.
    book.SetContact(0, FromClient(book.GetContact(0)));
    m_control.Reset();
    ASSERT_EQ(obj.Flush(), S_OK);
    EXPECT_TRUE(Calls("IMAPIProp::SetProps").empty());
    EXPECT_EQ(Calls("IAddrBook::OpenEntry").size(), 2u);  // the reload's only
}

struct CAddressCase
{
    std::string e1, e2, e3;
    CStrings vList;  // empty: no list stored; its first is the primary address
};

TEST_F(Commit, NoAddressIsLost)
{
    const CAddressCase cases[] = {
        {"a", "b", "c", {"a", "b", "c"}},
        {"a", "", "c", {"a", "c"}},
        {"", "b", "c", {"b", "c"}},
        {"", "", "c", {"c"}},
        {"a", "", "", {"a"}},
        {"", "", "", {}},
    };
    wabstub::CEntryData& stored =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")},
                                      {PR_CONTACT_EMAIL_ADDRESSES, CStrings{"old"}}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    for (const CAddressCase& t : cases) {
        SCOPED_TRACE("\"" + t.e1 + "\" \"" + t.e2 + "\" \"" + t.e3 + "\"");
        CContact c = book.GetContact(0);
        c.m_strEmail1Address = t.e1;
        c.m_strEmail2Address = t.e2;
        c.m_strEmail3Address = t.e3;
        book.SetContact(0, FromClient(c));
        m_control.Reset();
        ASSERT_EQ(obj.Flush(), S_OK);
        nlohmann::json sets = Calls("IMAPIProp::SetProps");
        ASSERT_EQ(sets.size(), 1u);
        // The list counts as one property: the primary address and the list, nothing else.
        EXPECT_EQ(sets[0]["values"].size(), t.vList.empty() ? 1u : 2u);
        nlohmann::json deletes = Calls("IMAPIProp::DeleteProps");
        if (t.vList.empty()) {
            ASSERT_EQ(deletes.size(), 1u);
            EXPECT_EQ(deletes[0]["tags"], nlohmann::json::array({"3A56101E"}));
        } else {
            EXPECT_TRUE(deletes.empty());
        }
        wabstub::CStandInBook after = Stored();
        const wabstub::CEntryData* lp = after.FindEntry(stored.nId);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(TextOf(*lp, PR_EMAIL_ADDRESS), t.vList.empty() ? "" : t.vList[0]);
        EXPECT_EQ(HasProp(*lp, PR_CONTACT_EMAIL_ADDRESSES), !t.vList.empty());
        EXPECT_EQ(StringsOf(*lp, PR_CONTACT_EMAIL_ADDRESSES), t.vList);
    }
}

// Through the interface methods, as a client adds a contact.
TEST_F(Commit, NewContactsGoIntoThePersonalAddressBook)
{
    wabstub::CContainerData& other = m_book.AddContainer("Other");
    m_book.AddMailUser(other, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    Seed();
    CTestObject obj;
    CContact c = NewContact("Dana", "New");
    c.m_strEmail1Address = "dana@x";
    CContactRecord added = ContactToRecord(c);
    ASSERT_EQ(obj.AddItem(&added.get()), S_OK);
    CContactRecord gone =
        ContactToRecord(NewContact("Never", "Saved"));  // added and deleted: nothing to create
    ASSERT_EQ(obj.AddItem(&gone.get()), S_OK);
    ASSERT_EQ(obj.DeleteItem(3), S_OK);
    m_control.Reset();

    ASSERT_EQ(obj.Flush(), S_OK);

    EXPECT_EQ(Calls("IAddrBook::GetPAB").size(), 1u);
    nlohmann::json opens = Calls("IAddrBook::OpenEntry");
    ASSERT_GE(opens.size(), 1u);
    EXPECT_EQ(opens[0]["entryID"], wabstub::BytesToHex(wabstub::EntryIdOf(*m_lpPab)));
    EXPECT_TRUE(opens[0]["iid"].is_null());
    EXPECT_EQ(opens[0]["flags"], 1);
    nlohmann::json creates = Calls("IABContainer::CreateEntry");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["cbEntryID"], 0);
    EXPECT_EQ(creates[0]["flags"], 6);
    nlohmann::json sets = Calls("IMAPIProp::SetProps");
    ASSERT_EQ(sets.size(), 1u);
    nlohmann::json expected = ExpectedValues(c);
    expected.push_back({{"tag", "3001001E"}, {"value", "Dana New"}});
    EXPECT_EQ(sets[0]["values"], expected);
    EXPECT_TRUE(Calls("IMAPIProp::DeleteProps").empty());
    nlohmann::json saves = Calls("IMAPIProp::SaveChanges");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["flags"], 5);  // FORCE_SAVE, KEEP_OPEN_READONLY: its identifier is read

    wabstub::CStandInBook after = Stored();
    ASSERT_EQ(after.Pab()->vEntries.size(), 1u);
    EXPECT_EQ(TextOf(after.Pab()->vEntries[0], PR_GIVEN_NAME), "Dana");
    EXPECT_EQ(after.Entries().size(), 2u);
    // The cache holds it, with its stored identifier.
    LONG nCount = 0;
    ASSERT_EQ(obj.Count(&nCount), S_OK);
    ASSERT_EQ(nCount, 2);
    CContactRecord got;
    ASSERT_EQ(obj.GetItem(1, &got.get()), S_OK);
    EXPECT_EQ(BstrToNarrow(got.get().FirstName), "Dana");
    EXPECT_EQ(BstrToNarrow(got.get().EntryID), HexId(after.Pab()->vEntries[0]));
    // The personal address book's identifier went back: only the cache's remain.
    EXPECT_EQ(m_control.LiveBlocks(), m_nBaseBlocks + 2);
}

TEST_F(Commit, DeletesThroughTheRootWhateverTheContainer)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    wabstub::CContainerData& other = m_book.AddContainer("Other");
    wabstub::CEntryData& victim =
        m_book.AddMailUser(other, {{PR_DISPLAY_NAME, std::string("Bob Stone")}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    ASSERT_EQ(book.GetCount(), 2);
    book.DeleteContact(1);
    m_control.Reset();

    ASSERT_EQ(obj.Flush(), S_OK);

    nlohmann::json opens = Calls("IAddrBook::OpenEntry");
    ASSERT_GE(opens.size(), 1u);
    EXPECT_TRUE(opens[0]["entryID"].is_null());
    EXPECT_EQ(opens[0]["flags"], 0);
    nlohmann::json deletes = Calls("IABContainer::DeleteEntries");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["entries"], nlohmann::json::array({HexId(victim)}));
    EXPECT_EQ(deletes[0]["flags"], 0);
    EXPECT_EQ(Stored().FindEntry(victim.nId), nullptr);
    ASSERT_EQ(book.GetCount(), 1);
    EXPECT_EQ(book.ContactAt(0).m_strDisplayName, "Ann Lee");
}

TEST_F(Commit, ReplacingADeletedContactUpdatesIt)
{
    wabstub::CEntryData& stored =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    book.DeleteContact(0);
    CContact c = book.GetContact(0);
    c.m_strCompanyName = "Acme";
    book.SetContact(0, FromClient(c));
    m_control.Reset();
    ASSERT_EQ(obj.Flush(), S_OK);
    EXPECT_TRUE(Calls("IABContainer::DeleteEntries").empty());
    wabstub::CStandInBook after = Stored();
    const wabstub::CEntryData* lp = after.FindEntry(stored.nId);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(TextOf(*lp, PR_COMPANY_NAME), "Acme");
}

TEST_F(Commit, NothingPendingWritesNothingAndReloads)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    Seed();
    CTestObject obj;
    for (int i = 0; i < 2; ++i) {
        m_control.Reset();
        ASSERT_EQ(obj.Flush(), S_OK);
        for (const char* pszSite :
             {"IAddrBook::GetPAB", "IABContainer::CreateEntry", "IABContainer::DeleteEntries",
              "IMAPIProp::DeleteProps", "IMAPIProp::SetProps", "IMAPIProp::SaveChanges"})
            EXPECT_TRUE(Calls(pszSite).empty()) << pszSite;
        EXPECT_EQ(Calls("IMAPITable::SetColumns").size(), 2u);  // the reload
        EXPECT_EQ(obj.m_AddressBook.GetCount(), 1);
    }
}

// One store, four pending changes: update 1 (its addresses emptied), update
// 2, delete 3, create 4. Calls of the walk: OpenEntry #1 DeleteProps #1
// SetProps #1 SaveChanges #1 (contact 1); OpenEntry #2 SetProps #2
// SaveChanges #2 (contact 2); OpenEntry #3 DeleteEntries #1 (contact 3);
// GetPAB #1 OpenEntry #4 CreateEntry #1 SetProps #3 SaveChanges #3 GetProps #1
// (contact 4); then the reload from OpenEntry #5.
struct CWriteFailure
{
    const char* pszSite;
    ULONG nNth;
    HRESULT hr;
    const char* pszText;  // the failure told; null: Flush succeeds
    int nUndone;          // the change (0..3) the store does not show, or -1
    bool bKept;           // the change stays pending
};

const CWriteFailure g_WriteFailures[] = {
    {"IAddrBook::OpenEntry", 1, E_ACCESSDENIED,
     "contact 1 (Ann Lee) was not updated: IAddrBook::OpenEntry failed with 0x80070005 (Access "
     "denied)",
     0, true},
    {"IMAPIProp::DeleteProps", 1, MAPI_E_NO_ACCESS,
     "contact 1 (Ann Lee) was not updated: IMAPIProp::DeleteProps failed with 0x80070005 (Access "
     "denied)",
     0, true},
    {"IMAPIProp::SetProps", 2, MAPI_E_NO_ACCESS,
     "contact 2 (Bob Stone) was not updated: IMAPIProp::SetProps failed with 0x80070005 (Access "
     "denied)",
     1, true},
    {"IMAPIProp::SaveChanges", 1, MAPI_E_NOT_ENOUGH_MEMORY,
     "contact 1 (Ann Lee) was not updated: IMAPIProp::SaveChanges failed with 0x8007000E (Out of "
     "memory)",
     0, true},
    {"IAddrBook::OpenEntry", 3, E_FAIL,
     "contact 3 (Carl Dee) was not deleted: IAddrBook::OpenEntry (root container) failed with "
     "0x80004005 (Call failed)",
     2, true},
    {"IABContainer::DeleteEntries", 1, E_FAIL,
     "contact 3 (Carl Dee) was not deleted: IABContainer::DeleteEntries failed with 0x80004005 "
     "(Call failed)",
     2, true},
    {"IAddrBook::GetPAB", 1, MAPI_E_NOT_FOUND,
     "contact 4 (Dana New) was not created: IAddrBook::GetPAB failed with 0x8004010F", 3, true},
    {"IAddrBook::OpenEntry", 4, E_FAIL,
     "contact 4 (Dana New) was not created: IAddrBook::OpenEntry (personal address book) failed "
     "with 0x80004005 (Call failed)",
     3, true},
    {"IABContainer::CreateEntry", 1, E_FAIL,
     "contact 4 (Dana New) was not created: IABContainer::CreateEntry failed with 0x80004005 "
     "(Call failed)",
     3, true},
    {"IMAPIProp::SetProps", 3, E_OUTOFMEMORY,
     "contact 4 (Dana New) was not created: IMAPIProp::SetProps failed with 0x8007000E (Out of "
     "memory)",
     3, true},
    {"IMAPIProp::SaveChanges", 3, E_FAIL,
     "contact 4 (Dana New) was not created: IMAPIProp::SaveChanges failed with 0x80004005 (Call "
     "failed)",
     3, true},
    // Written: never written twice.
    {"IMAPIProp::GetProps", 1, E_FAIL,
     "contact 4 (Dana New) was created, but its entry identifier could not be read: "
     "IMAPIProp::GetProps failed with 0x80004005 (Call failed)",
     -1, false},
    // Warnings count as done.
    {"IMAPIProp::DeleteProps", 1, MAPI_W_ERRORS_RETURNED, nullptr, -1, false},
    {"IABContainer::DeleteEntries", 1, MAPI_W_PARTIAL_COMPLETION, nullptr, 2, false},
};

const char g_szKept[] =
    ". The changes that were not written are kept: the next Flush tries them again";

// A failed change stays in the cache after the reload, marked as the client
// left it, and the next Flush writes it; nothing is written twice.
TEST_F(Commit, AChangeThatFailsIsToldKeptAndWrittenByTheNextFlush)
{
    const uint32_t nAnn =
        m_book
            .AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")},
                                    {PR_CONTACT_EMAIL_ADDRESSES, CStrings{"a@x"}}})
            .nId;
    const uint32_t nBob =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Bob Stone")}}).nId;
    const uint32_t nCarl =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Carl Dee")}}).nId;
    for (const CWriteFailure& f : g_WriteFailures) {
        SCOPED_TRACE(std::string(f.pszSite) + " #" + std::to_string(f.nNth));
        Seed();  // a fresh store for every case
        {
            CTestObject obj;
            CAddressBook& book = obj.m_AddressBook;
            ASSERT_EQ(book.GetCount(), 3);
            CContact ann = book.GetContact(0);
            ann.m_strEmail1Address.clear();
            book.SetContact(0, FromClient(ann));
            for (LONG i : {0, 1}) ChangeCompany(book, i);
            book.DeleteContact(2);
            book.AddContact(NewContact("Dana", "New"));
            m_control.Reset();
            ASSERT_EQ(m_control.FailCall(f.pszSite, f.nNth, f.hr), S_OK);
            TakeErrorInfo();

            HRESULT hr = obj.Flush();

            CErrorInfoText info = TakeErrorInfo();
            if (f.pszText) {
                EXPECT_EQ(hr, E_FAIL);
                ExpectFlushError(info, std::string("Flush failed: ") + f.pszText +
                                           (f.bKept ? g_szKept : ""));
            } else {
                EXPECT_EQ(hr, S_OK);
                EXPECT_FALSE(info.bPresent);
            }
            // The walk went on past the failure.
            auto expectStored = [&](int nUndone) {
                wabstub::CStandInBook after = Stored();
                const wabstub::CEntryData* lpAnn = after.FindEntry(nAnn);
                const wabstub::CEntryData* lpBob = after.FindEntry(nBob);
                ASSERT_TRUE(lpAnn && lpBob);
                EXPECT_EQ(TextOf(*lpAnn, PR_COMPANY_NAME) == "Acme", nUndone != 0);
                EXPECT_EQ(TextOf(*lpBob, PR_COMPANY_NAME) == "Acme", nUndone != 1);
                EXPECT_EQ(after.FindEntry(nCarl) == nullptr, nUndone != 2);
                size_t nDana = 0;
                for (const wabstub::CEntryData* lp : after.Entries())
                    nDana += TextOf(*lp, PR_DISPLAY_NAME) == "Dana New";
                EXPECT_EQ(nDana, nUndone == 3 ? 0u : 1u);
            };
            expectStored(f.nUndone);
            // The cache was reloaded; only the kept change is marked, as the client left it.
            LONG nModified = 0;
            for (LONG i = 0; i < book.GetCount(); ++i) {
                CContact c = book.ContactAt(i);
                if (!c.IsModified()) continue;
                ++nModified;
                if (f.nUndone == 2) {
                    EXPECT_TRUE(c.IsDeleted());
                    EXPECT_EQ(c.m_strDisplayName, "Carl Dee");
                } else if (f.nUndone == 3) {
                    EXPECT_EQ(i, book.GetCount() - 1);  // a new contact at the end
                    EXPECT_EQ(c.GetEntryID(), nullptr);
                } else {
                    EXPECT_EQ(c.m_strCompanyName, "Acme");
                    EXPECT_NE(c.GetEntryID(), nullptr);
                }
            }
            EXPECT_EQ(nModified, f.bKept ? 1 : 0);

            // The next Flush writes what was kept, and only that.
            m_control.Reset();
            EXPECT_EQ(obj.Flush(), S_OK);
            EXPECT_EQ(Calls("IAddrBook::GetPAB").size(), f.nUndone == 3 ? 1u : 0u);
            expectStored(f.bKept ? -1 : f.nUndone);
        }
        ExpectBackToBaseline();
    }
}

struct CInjected
{
    const char* pszSite;
    ULONG nNth;
    HRESULT hr;
};

// Contacts holds A1 and A2, Other holds B1; A1 is updated. Calls of the
// walk: OpenEntry #1, DeleteProps, SetProps, SaveChanges #1. The reload:
// root OpenEntry #2, GetContentsTable #1, SetColumns #1, SeekRow #1,
// QueryRows #1 (Contacts) -> OpenEntry #3, ... #2, QueryRows #2 (A1,
// AllocateBuffer #1, AllocateMore #1), #3 (A2, #2), #4 (end); QueryRows #5
// (Other) -> OpenEntry #4, ... #3, QueryRows #6 (B1, #3), #7 (end);
// QueryRows #8 (end).
struct CReadFailure
{
    std::vector<CInjected> vInjected;
    const char* pszText;  // what follows "the address book was not read back completely: "
    std::vector<std::string> vNames;
    const char* pszWriteFailure = nullptr;  // told first; A1 then stays unchanged
};

const CReadFailure g_ReadFailures[] = {
    {{{"IAddrBook::OpenEntry", 2, E_FAIL}},
     "root container: IAddrBook::OpenEntry failed with 0x80004005 (Call failed)",
     {}},
    {{{"IABContainer::GetContentsTable", 1, MAPI_E_NO_SUPPORT}},
     "root container: IABContainer::GetContentsTable failed with 0x80040102",
     {}},
    {{{"IMAPITable::SetColumns", 1, MAPI_E_BUSY}},
     "root container: IMAPITable::SetColumns failed with 0x8004010B",
     {}},
    {{{"IMAPITable::SeekRow", 1, E_FAIL}},
     "root container: IMAPITable::SeekRow failed with 0x80004005 (Call failed)",
     {}},
    {{{"IMAPITable::QueryRows", 5, E_ACCESSDENIED}},
     "root container: IMAPITable::QueryRows failed with 0x80070005 (Access denied)",
     {"A1", "A2"}},
    {{{"IAddrBook::OpenEntry", 3, MAPI_E_NOT_FOUND}},
     "container 1 (Contacts): IAddrBook::OpenEntry failed with 0x8004010F",
     {"B1"}},
    {{{"IABContainer::GetContentsTable", 2, E_OUTOFMEMORY}},
     "container 1 (Contacts): IABContainer::GetContentsTable failed with 0x8007000E (Out of "
     "memory)",
     {"B1"}},
    {{{"IMAPITable::SetColumns", 3, E_FAIL}},
     "container 2 (Other): IMAPITable::SetColumns failed with 0x80004005 (Call failed)",
     {"A1", "A2"}},
    {{{"IMAPITable::SeekRow", 2, E_FAIL}},
     "container 1 (Contacts): IMAPITable::SeekRow failed with 0x80004005 (Call failed)",
     {"B1"}},
    {{{"IMAPITable::QueryRows", 3, E_ACCESSDENIED}},
     "container 1 (Contacts): IMAPITable::QueryRows failed with 0x80070005 (Access denied)",
     {"A1", "B1"}},
    {{{"IAddrBook::OpenEntry", 4, E_ACCESSDENIED}},
     "container 2 (Other): IAddrBook::OpenEntry failed with 0x80070005 (Access denied)",
     {"A1", "A2"}},
    {{{"IWABObject::AllocateBuffer", 1, MAPI_E_NOT_ENOUGH_MEMORY}},
     "container 1 (Contacts), entry 1 (A1): IWABObject::AllocateBuffer failed with 0x8007000E (Out "
     "of memory)",
     {"A2", "B1"}},
    {{{"IWABObject::AllocateMore", 3, MAPI_E_NOT_ENOUGH_MEMORY}},
     "container 2 (Other), entry 1 (B1): IWABObject::AllocateMore failed with 0x8007000E (Out of "
     "memory)",
     {"A1", "A2"}},
    // Every failure is told, in the order met.
    {{{"IWABObject::AllocateBuffer", 2, E_OUTOFMEMORY}, {"IAddrBook::OpenEntry", 4, E_FAIL}},
     "container 1 (Contacts), entry 2 (A2): IWABObject::AllocateBuffer failed with 0x8007000E (Out "
     "of memory); "
     "container 2 (Other): IAddrBook::OpenEntry failed with 0x80004005 (Call failed)",
     {"A1"}},
    // What could not be written is told first, then what could not be read.
    {{{"IMAPIProp::SetProps", 1, MAPI_E_NO_ACCESS}, {"IAddrBook::OpenEntry", 4, MAPI_E_NOT_FOUND}},
     "container 2 (Other): IAddrBook::OpenEntry failed with 0x8004010F",
     {"A1", "A2"},
     "contact 1 (A1) was not updated: IMAPIProp::SetProps failed with 0x80070005 (Access denied)"},
};

TEST_F(Commit, AReloadThatMissesAnythingFailsAndKeepsWhatItRead)
{
    const uint32_t nA1 = m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A1")}}).nId;
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A2")}});
    m_book.AddMailUser(m_book.AddContainer("Other"), {{PR_DISPLAY_NAME, std::string("B1")}});
    for (const CReadFailure& f : g_ReadFailures) {
        SCOPED_TRACE(f.pszText);
        Seed();
        {
            CTestObject obj;
            CAddressBook& book = obj.m_AddressBook;
            ChangeCompany(book, 0);
            m_control.Reset();
            for (const CInjected& i : f.vInjected)
                ASSERT_EQ(m_control.FailCall(i.pszSite, i.nNth, i.hr), S_OK);
            TakeErrorInfo();

            EXPECT_EQ(obj.Flush(), E_FAIL);
            std::string strWrite = f.pszWriteFailure ? std::string(f.pszWriteFailure) + "; " : "";
            ExpectFlushError(TakeErrorInfo(),
                             "Flush failed: " + strWrite +
                                 "the address book was not read back completely: " + f.pszText +
                                 (f.pszWriteFailure ? g_szKept : ""));
            // The write went as it went; the cache holds what was read, in order,
            // and a change not written, at its place or (not read) at the end.
            wabstub::CStandInBook after = Stored();
            ASSERT_NE(after.FindEntry(nA1), nullptr);
            EXPECT_EQ(TextOf(*after.FindEntry(nA1), PR_COMPANY_NAME) == "Acme", !f.pszWriteFailure);
            EXPECT_EQ(after.Entries().size(), 3u);
            std::vector<std::string> vNames = f.vNames;
            if (f.pszWriteFailure && std::find(vNames.begin(), vNames.end(), "A1") == vNames.end())
                vNames.push_back("A1");
            EXPECT_EQ(Names(book), vNames);
            LONG nModified = 0;
            for (LONG i = 0; i < book.GetCount(); ++i)
                nModified += book.ContactAt(i).IsModified() ? 1 : 0;
            EXPECT_EQ(nModified, f.pszWriteFailure ? 1 : 0);
            EXPECT_EQ(m_control.LiveBlocks(), m_nBaseBlocks + book.GetCount());

            // The object stays usable: the next Flush writes what was kept and reads the whole
            // book.
            EXPECT_EQ(obj.Flush(), S_OK);
            EXPECT_EQ(Names(book), (std::vector<std::string>{"A1", "A2", "B1"}));
            EXPECT_EQ(TextOf(*Stored().FindEntry(nA1), PR_COMPANY_NAME), "Acme");
        }
        ExpectBackToBaseline();
    }
}

// Loading when the object is made tolerates the same failures.
TEST_F(Commit, CreationStillLoadsWhatItCan)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A1")}});
    m_book.AddMailUser(m_book.AddContainer("Other"), {{PR_DISPLAY_NAME, std::string("B1")}});
    Seed();
    ASSERT_EQ(m_control.FailCall("IAddrBook::OpenEntry", 2, E_ACCESSDENIED), S_OK);  // Contacts
    CTestObject obj;
    EXPECT_EQ(Names(obj.m_AddressBook), (std::vector<std::string>{"B1"}));
    EXPECT_EQ(obj.Flush(), S_OK);
    EXPECT_EQ(Names(obj.m_AddressBook), (std::vector<std::string>{"A1", "B1"}));
}

// Counts the windows this thread tries to create, and lets none be made, so
// that a dialog cannot stop the test even where a display is available.
class CWindowWatch
{
public:
    CWindowWatch()
    {
        s_nCreated = 0;
        m_hHook = SetWindowsHookExA(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
    }
    ~CWindowWatch()
    {
        if (m_hHook) UnhookWindowsHookEx(m_hHook);
    }
    CWindowWatch(const CWindowWatch&) = delete;
    CWindowWatch& operator=(const CWindowWatch&) = delete;
    bool IsWatching() const noexcept { return m_hHook != nullptr; }
    static int Created() noexcept { return s_nCreated; }

private:
    static LRESULT CALLBACK Hook(int nCode, WPARAM wParam, LPARAM lParam)
    {
        if (nCode == HCBT_CREATEWND) {
            ++s_nCreated;
            return 1;  // refused
        }
        return CallNextHookEx(nullptr, nCode, wParam, lParam);
    }

    static inline int s_nCreated = 0;
    HHOOK m_hHook = nullptr;
};

TEST_F(Commit, EntriesThatCannotBeOpenedShowNoWindow)
{
    for (const char* psz : {"Ann Lee", "Bob Stone", "Carl Dee"})
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string(psz)}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    for (LONG i = 0; i < 3; ++i) ChangeCompany(book, i);
    m_control.Reset();
    for (ULONG n = 1; n <= 3; ++n)
        ASSERT_EQ(m_control.FailCall("IAddrBook::OpenEntry", n, MAPI_E_NOT_FOUND), S_OK);
    TakeErrorInfo();

    CWindowWatch watch;
    ASSERT_TRUE(watch.IsWatching());
    EXPECT_EQ(obj.Flush(), E_FAIL);
    EXPECT_EQ(CWindowWatch::Created(), 0);
    // Found again by the reload: the changes are kept.
    ExpectFlushError(
        TakeErrorInfo(),
        std::string(
            "Flush failed: contact 1 (Ann Lee) was not updated: IAddrBook::OpenEntry failed with "
            "0x8004010F; "
            "contact 2 (Bob Stone) was not updated: IAddrBook::OpenEntry failed with 0x8004010F; "
            "contact 3 (Carl Dee) was not updated: IAddrBook::OpenEntry failed with 0x8004010F") +
            g_szKept);
    EXPECT_TRUE(Calls("IMAPIProp::SetProps").empty());
}

TEST_F(Commit, AClosedStoreKeepsPendingChangesAndSaysSo)
{
    Seed();
    ASSERT_EQ(m_control.FailCall("WABOpen", 1, E_FAIL), S_OK);
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    ASSERT_FALSE(book.IsOpen());
    book.AddContact(NewContact("Dana", "New"));
    TakeErrorInfo();

    EXPECT_EQ(obj.Flush(), E_FAIL);
    CErrorInfoText info = TakeErrorInfo();
    ASSERT_TRUE(info.bPresent);
    EXPECT_NE(info.strDescription.find("not open"), std::string::npos) << info.strDescription;
    EXPECT_EQ(info.strSource, "DOZA_ZOZuz.Flush");
    EXPECT_TRUE(IsEqualGUID(info.guid, IID_IVORN_ZOZuz));
    ASSERT_EQ(book.GetCount(), 1);
    EXPECT_EQ(book.ContactAt(0).m_strFirstName, "Dana");
    EXPECT_TRUE(book.ContactAt(0).IsModified());

    // Added and deleted again: nothing pending, nothing to report.
    book.DeleteContact(0);
    EXPECT_EQ(obj.Flush(), S_OK);
    EXPECT_EQ(m_control.CallLog().size(), 1u);  // WABOpen only
}

// Every reload must give back the identifiers of the load before it.
TEST_F(Commit, ThousandsOfFlushCyclesLeakNothing)
{
    for (const char* psz : {"Ann Lee", "Bob Stone", "Carl Dee"})
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string(psz)}});
    Seed();
    m_control.SetLogging(false);
    {
        CTestObject obj;
        CAddressBook& book = obj.m_AddressBook;
        for (int i = 0; i < 3000; ++i) {
            switch (i % 3) {
            case 0: {
                CContact c = book.GetContact(0);
                c.m_strCompanyName = "Acme " + std::to_string(i);
                book.SetContact(0, FromClient(c));
                break;
            }
            case 1:
                book.AddContact(NewContact("Dana", std::to_string(i)));
                break;
            case 2:
                book.DeleteContact(book.GetCount() - 1);
                break;
            }
            ASSERT_EQ(obj.Flush(), S_OK) << i;
            ASSERT_EQ(m_control.LiveBlocks(), m_nBaseBlocks + book.GetCount()) << i;
            ASSERT_EQ(m_control.LiveObjects(), m_nBaseObjects + 2) << i;
        }
        EXPECT_EQ(book.GetCount(), 3);
    }
    m_control.SetLogging(true);
}

struct CBirthdayCase
{
    const char* pszStored;  // the entry's PR_BIRTHDAY; null: none
    LONG nDay, nMonth;
    const char* pszWritten;  // what the entry holds afterwards; null: none
};

// The stored year is kept where the day exists in it; else the leap year 1604.
const CBirthdayCase g_BirthdayCases[] = {
    {"1980-07-04T00:00:00.0000000Z", 5, 8, "1980-08-05T00:00:00.0000000Z"},
    {"1980-07-04T00:00:00.0000000Z", 29, 2, "1980-02-29T00:00:00.0000000Z"},
    {"1981-07-04T00:00:00.0000000Z", 29, 2, "1604-02-29T00:00:00.0000000Z"},
    {nullptr, 31, 12, "1604-12-31T00:00:00.0000000Z"},
    {nullptr, 1, 1, "1604-01-01T00:00:00.0000000Z"},
    {"1980-07-04T00:00:00.0000000Z", 0, 0, nullptr},  // cleared
};

TEST_F(Commit, ABirthdayIsWrittenWithTheStoredYearOrTheLeapYear1604)
{
    Seed();
    for (const CBirthdayCase& t : g_BirthdayCases) {
        SCOPED_TRACE(std::to_string(t.nDay) + "/" + std::to_string(t.nMonth));
        wabstub::CStandInBook seeded;
        wabstub::CEntryData& stored =
            seeded.AddMailUser(seeded.AddContainer(wabstub::g_szPabName, true),
                               {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
        if (t.pszStored) stored.props.Set(PR_BIRTHDAY, wabstub::Time(t.pszStored));
        seeded.Write(m_strStorePath);
        CTestObject obj;
        CAddressBook& book = obj.m_AddressBook;
        CContact c = book.GetContact(0);
        c.m_nBirthdayDay = t.nDay;
        c.m_nBirthdayMonth = t.nMonth;
        book.SetContact(0, FromClient(c));
        c.m_strEntryID.clear();
        c.m_strDisplayName = "Ann New";
        book.AddContact(FromClient(c));  // a new contact has no year
        ASSERT_EQ(obj.Flush(), S_OK);

        wabstub::CStandInBook after = Stored();
        const wabstub::CEntryData* lp = after.FindEntry(stored.nId);
        const wabstub::CEntryData* lpNew = FindByName(after, "Ann New");
        ASSERT_TRUE(lp && lpNew);
        if (t.pszWritten) {
            ASSERT_TRUE(HasProp(*lp, PR_BIRTHDAY));
            EXPECT_EQ(lp->props.Find(PR_BIRTHDAY)->value,
                      wabstub::CPropValue(wabstub::Time(t.pszWritten)));
            std::string strNew = std::string("1604") + (t.pszWritten + 4);
            EXPECT_EQ(lpNew->props.Find(PR_BIRTHDAY)->value,
                      wabstub::CPropValue(wabstub::Time(strNew)));
        } else {
            EXPECT_FALSE(HasProp(*lp, PR_BIRTHDAY));
            EXPECT_FALSE(HasProp(*lpNew, PR_BIRTHDAY));
        }
        for (LONG i = 0; i < book.GetCount(); ++i) {
            EXPECT_EQ(book.ContactAt(i).m_nBirthdayDay, t.nDay);
            EXPECT_EQ(book.ContactAt(i).m_nBirthdayMonth, t.nMonth);
        }
    }
}

// A birthday no year has: the rest of the contact is written, the Flush fails
// naming the contact and the date, and nothing of it stays pending.
TEST_F(Commit, ABirthdayThatIsNoDateIsRefusedAndTheRestWritten)
{
    wabstub::CEntryData& stored = m_book.AddMailUser(
        *m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")},
                   {PR_BIRTHDAY, wabstub::Time("1980-07-04T00:00:00.0000000Z")}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    const struct
    {
        LONG nDay, nMonth;
    } bad[] = {{31, 2}, {45, 13}, {-1, 5}, {0, 3}, {12, 0}, {30, 2}};
    for (const auto& b : bad) {
        SCOPED_TRACE(std::to_string(b.nDay) + "/" + std::to_string(b.nMonth));
        CContact c = book.GetContact(0);
        c.m_strCompanyName = "Acme " + std::to_string(b.nDay);
        c.m_nBirthdayDay = b.nDay;
        c.m_nBirthdayMonth = b.nMonth;
        book.SetContact(0, FromClient(c));
        TakeErrorInfo();
        EXPECT_EQ(obj.Flush(), E_FAIL);
        ExpectFlushError(TakeErrorInfo(), "Flush failed: contact 1 (Ann Lee): its birthday " +
                                              std::to_string(b.nDay) + "/" +
                                              std::to_string(b.nMonth) +
                                              " is not a date and was not written");
        wabstub::CStandInBook after = Stored();
        const wabstub::CEntryData* lp = after.FindEntry(stored.nId);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(TextOf(*lp, PR_COMPANY_NAME), c.m_strCompanyName);
        EXPECT_EQ(lp->props.Find(PR_BIRTHDAY)->value,
                  wabstub::CPropValue(wabstub::Time("1980-07-04T00:00:00.0000000Z")));
        EXPECT_FALSE(book.ContactAt(0).IsModified());
        EXPECT_EQ(book.ContactAt(0).m_nBirthdayDay, 4);
    }
}

struct CDisplayNameCase
{
    const char* pszCase;
    std::string strFirst, strMiddle, strLast, strDisplay;  // what the client leaves
    std::string strStored;                                 // the display name stored
    std::vector<uint32_t> vWritten;                        // the name tags written
};

// Ann Lee has given name, surname and display name; Northwind has only a
// display name, which loading split into Northwind / Switchboard.
TEST_F(Commit, TheDisplayNameFollowsTheNamesUnlessTheClientGaveOne)
{
    const CDisplayNameCase cases[] = {
        {"first name changed", "Annabel", "", "Lee", "Ann Lee", "Annabel Lee", {PR_GIVEN_NAME}},
        {"middle name added", "Ann", "B.", "Lee", "Ann Lee", "Ann B. Lee", {PR_MIDDLE_NAME}},
        {"display name given", "Ann", "", "Lee", "Dr. Ann Lee (work)", "Dr. Ann Lee (work)", {}},
        {"both given", "Annabel", "", "Lee", "Bel", "Bel", {PR_GIVEN_NAME}},
        {"display name emptied", "Ann", "", "Lee", "", "Ann Lee", {}},
    };
    wabstub::CEntryData& ann =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")},
                                      {PR_GIVEN_NAME, std::string("Ann")},
                                      {PR_SURNAME, std::string("Lee")}});
    Seed();
    for (const CDisplayNameCase& t : cases) {
        SCOPED_TRACE(t.pszCase);
        Seed();
        CTestObject obj;
        CAddressBook& book = obj.m_AddressBook;
        CContact c = book.GetContact(0);
        c.m_strFirstName = t.strFirst;
        c.m_strMiddleName = t.strMiddle;
        c.m_strLastName = t.strLast;
        c.m_strDisplayName = t.strDisplay;
        book.SetContact(0, FromClient(c));
        m_control.Reset();
        ASSERT_EQ(obj.Flush(), S_OK);
        wabstub::CStandInBook after = Stored();
        EXPECT_EQ(TextOf(*after.FindEntry(ann.nId), PR_DISPLAY_NAME), t.strStored);
        std::vector<uint32_t> vWritten;
        const nlohmann::json sets = Calls("IMAPIProp::SetProps");
        for (const nlohmann::json& v : sets[0]["values"]) {
            uint32_t nTag = std::stoul(v["tag"].get<std::string>(), nullptr, 16);
            if (nTag == PR_GIVEN_NAME || nTag == PR_MIDDLE_NAME || nTag == PR_SURNAME)
                vWritten.push_back(nTag);
        }
        EXPECT_EQ(vWritten, t.vWritten);
        EXPECT_EQ(book.ContactAt(0).m_strDisplayName, t.strStored);
    }
}

TEST_F(Commit, NamesSplitFromTheDisplayNameAreWrittenTogether)
{
    wabstub::CEntryData& desk =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Northwind Switchboard")}});
    Seed();
    CTestObject obj;
    CAddressBook& book = obj.m_AddressBook;
    CContact c = book.GetContact(0);
    ASSERT_EQ(c.m_strFirstName, "Northwind");
    ASSERT_EQ(c.m_strLastName, "Switchboard");
    c.m_strFirstName = "Southwind";
    book.SetContact(0, FromClient(c));
    ASSERT_EQ(obj.Flush(), S_OK);
    wabstub::CStandInBook after = Stored();
    const wabstub::CEntryData* lp = after.FindEntry(desk.nId);
    EXPECT_EQ(TextOf(*lp, PR_GIVEN_NAME), "Southwind");
    EXPECT_EQ(TextOf(*lp, PR_SURNAME), "Switchboard");
    EXPECT_EQ(TextOf(*lp, PR_MIDDLE_NAME), "");
    EXPECT_EQ(TextOf(*lp, PR_DISPLAY_NAME), "Southwind Switchboard");

    // A new contact with only a display name keeps it; one without gets it from the names.
    CContact desk2;
    desk2.m_strDisplayName = "Help Desk";
    desk2.m_strEmail3Address = "help@x";
    book.AddContact(desk2);
    CContact noName = NewContact("Dee", "Dent");
    noName.m_strDisplayName.clear();
    book.AddContact(noName);
    ASSERT_EQ(obj.Flush(), S_OK);
    after = Stored();
    const wabstub::CEntryData* lpHelp = FindByName(after, "Help Desk");
    ASSERT_NE(lpHelp, nullptr);
    EXPECT_FALSE(HasProp(*lpHelp, PR_GIVEN_NAME) && !TextOf(*lpHelp, PR_GIVEN_NAME).empty());
    EXPECT_EQ(TextOf(*lpHelp, PR_EMAIL_ADDRESS), "help@x");  // the list's first address
    EXPECT_NE(FindByName(after, "Dee Dent"), nullptr);
}

// Two objects on one book, each changing another field of one contact from
// the same load: both changes stay; the same field changed by both: the later wins.
TEST_F(Commit, TwoObjectsChangingOneContactKeepBothChanges)
{
    wabstub::CEntryData& stored =
        m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")},
                                      {PR_CONTACT_EMAIL_ADDRESSES, CStrings{"a@x", "b@x"}}});
    Seed();
    CTestObject first, second;
    auto change = [](CTestObject& obj, auto&& edit) {
        CContact c = obj.m_AddressBook.GetContact(0);
        edit(c);
        obj.m_AddressBook.SetContact(0, FromClient(c));
        return obj.Flush();
    };
    ASSERT_EQ(change(first, [](CContact& c) { c.m_strJobTitle = "Consultant"; }), S_OK);
    ASSERT_EQ(change(second, [](CContact& c) { c.m_strMobileTelephoneNumber = "+44 1"; }), S_OK);
    wabstub::CStandInBook after = Stored();
    const wabstub::CEntryData* lp = after.FindEntry(stored.nId);
    EXPECT_EQ(TextOf(*lp, 0x3A17001E), "Consultant");
    EXPECT_EQ(TextOf(*lp, 0x3A1C001E), "+44 1");

    // Both reloaded: the same field, and the one list of addresses.
    ASSERT_EQ(change(first,
                     [](CContact& c) {
                         c.m_strJobTitle = "Partner";
                         c.m_strEmail1Address = "first@x";
                     }),
              S_OK);
    ASSERT_EQ(change(second, [](CContact& c) { c.m_strEmail2Address = "second@x"; }), S_OK);
    after = Stored();
    lp = after.FindEntry(stored.nId);
    EXPECT_EQ(TextOf(*lp, 0x3A17001E), "Partner");
    EXPECT_EQ(StringsOf(*lp, PR_CONTACT_EMAIL_ADDRESSES), (CStrings{"a@x", "second@x"}));
}

// A change whose contact another client deleted meanwhile is told and dropped,
// never created again.
TEST_F(Commit, AChangeToAContactDeletedMeanwhileIsDropped)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Bob Stone")}});
    Seed();
    CTestObject first, second;
    ChangeCompany(first.m_AddressBook, 0);
    first.m_AddressBook.DeleteContact(1);
    second.m_AddressBook.DeleteContact(0);
    second.m_AddressBook.DeleteContact(1);
    ASSERT_EQ(second.Flush(), S_OK);
    TakeErrorInfo();

    EXPECT_EQ(first.Flush(), E_FAIL);
    CErrorInfoText info = TakeErrorInfo();
    EXPECT_EQ(info.strDescription,
              "Flush failed: contact 1 (Ann Lee) was not updated: IAddrBook::OpenEntry failed "
              "with 0x8004010F; it is no longer in the address book, so the change was dropped; "
              "contact 2 (Bob Stone) was not deleted: IABContainer::DeleteEntries failed with "
              "0x8004010F; it is no longer in the address book, so the change was dropped");
    EXPECT_EQ(first.m_AddressBook.GetCount(), 0);
    EXPECT_EQ(first.Flush(), S_OK);
    EXPECT_TRUE(Stored().Entries().empty());
}

// However many contacts fail, the message names the first 20 and counts the
// rest by cause, with what Windows says each code means.
TEST_F(Commit, AFlushOfManyFailuresNamesTwentyAndCountsTheRest)
{
    Seed();
    CTestObject obj;
    for (int i = 1; i <= 25; ++i)
        obj.m_AddressBook.AddContact(NewContact("New", std::to_string(i)));
    for (ULONG n = 1; n <= 22; ++n)
        ASSERT_EQ(m_control.FailCall("IABContainer::CreateEntry", n, E_FAIL), S_OK);
    for (ULONG n = 1; n <= 3; ++n)
        ASSERT_EQ(m_control.FailCall("IMAPIProp::SaveChanges", n, HRESULT(0x80070070)), S_OK);
    TakeErrorInfo();
    EXPECT_EQ(obj.Flush(), E_FAIL);

    const std::string strCreate = "IABContainer::CreateEntry failed with 0x80004005 (Call failed)";
    std::string strExpected = "Flush failed: ";
    for (int i = 1; i <= 20; ++i)
        strExpected += (i > 1 ? "; contact " : "contact ") + std::to_string(i) + " (New " +
                       std::to_string(i) + ") was not created: " + strCreate;
    strExpected += "; and 5 more contacts were not written: " + strCreate +
                   " (2), IMAPIProp::SaveChanges failed with 0x80070070 (" +
                   SystemMeaning(HRESULT(0x80070070)) + ") (3)" + g_szKept;
    ExpectFlushError(TakeErrorInfo(), strExpected);
    EXPECT_FALSE(SystemMeaning(HRESULT(0x80070070)).empty());
    EXPECT_EQ(obj.m_AddressBook.GetCount(), 25);  // all kept
}

TEST(FlushReport, CountsWithThousandsAndTellsDroppedChangesAmongTheRest)
{
    const struct
    {
        size_t n;
        const char* psz;
    } numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {2517, "2,517"}, {1234567, "1,234,567"}};
    for (const auto& t : numbers) EXPECT_EQ(WithThousands(t.n), t.psz);

    CFlushReport report;
    for (int i = 0; i < 2537; ++i) {
        size_t n = report.ContactFailed("contact " + std::to_string(i + 1) + " was not updated",
                                        "X failed with 0x80070070", true);
        if (i == 2536) report.Dropped(n);
    }
    std::string strText = report.Text();
    EXPECT_NE(strText.find("; contact 20 was not updated: X failed with 0x80070070; and 2,517 more "
                           "contacts were not written: X failed with 0x80070070; 1 of them is no "
                           "longer in the address book, so its change was dropped. The "
                           "changes that were not written are kept"),
              std::string::npos)
        << strText;
    EXPECT_EQ(strText.find("contact 21 "), std::string::npos);
}

}  // namespace
}  // namespace storetest

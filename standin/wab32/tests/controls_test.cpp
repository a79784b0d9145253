// The test controls: injected failures, the call log, live counts and misuse.
#include "standin_test_support.h"

#include <functional>

namespace wabstub_test {
namespace {

class ControlsTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        CStandInBook book;
        auto& pab = book.AddContainer("Contacts", true);
        m_annId = EntryIdOf(book.AddMailUser(pab, {{g_tagDisplayName, std::string("Ann")}}));
        m_pabId = EntryIdOf(pab);
        book.Write(m_strPath);
    }
    CBytes m_pabId, m_annId;
};

TEST_F(ControlsTest, FailCallFailsTheNthCallAtEachSiteWithNullOutputs)
{
    CBook book = OpenOk(m_strPath);
    com_ptr<IABContainer> pab = OpenContainer(book, m_pabId, MAPI_MODIFY);
    com_ptr<IMAPITable> table;
    ASSERT_EQ(pab->GetContentsTable(0, table.put()), S_OK);
    com_ptr<IMAPIProp> entry = OpenEntry(book, m_annId, MAPI_MODIFY);
    CWabBlock parent(book.lpWab.get());

    // Each call answers its HRESULT and whether every output came back null.
    using CCallAt = std::function<std::pair<HRESULT, bool>()>;
    const std::pair<const char*, CCallAt> sites[] = {
        {"WABOpen",
         [&] {
             CBook other;
             HRESULT hr = Open(other, m_strPath.c_str());
             return std::make_pair(hr, !other.lpBook && !other.lpWab);
         }},
        {"IAddrBook::OpenEntry",
         [&] {
             com_ptr<IUnknown> lp;
             ULONG ulType = 99;
             HRESULT hr = book.lpBook->OpenEntry(0, nullptr, nullptr, 0, &ulType, lp.put());
             return std::make_pair(hr, !lp && ulType == 0);
         }},
        {"IAddrBook::GetPAB",
         [&] {
             ULONG cb = 99;
             LPENTRYID lp = nullptr;
             HRESULT hr = book.lpBook->GetPAB(&cb, &lp);
             bool bNull = lp == nullptr && cb == 0;
             book.lpWab->FreeBuffer(lp);
             return std::make_pair(hr, bNull);
         }},
        {"IABContainer::GetContentsTable",
         [&] {
             com_ptr<IMAPITable> lp;
             HRESULT hr = pab->GetContentsTable(0, lp.put());
             return std::make_pair(hr, !lp);
         }},
        {"IABContainer::CreateEntry",
         [&] {
             com_ptr<IMAPIProp> lp;
             HRESULT hr = pab->CreateEntry(0, nullptr, 6, lp.put());
             return std::make_pair(hr, !lp);
         }},
        {"IABContainer::DeleteEntries",
         [&] {
             ENTRYLIST none{0, nullptr};
             return std::make_pair(pab->DeleteEntries(&none, 0), true);
         }},
        {"IMAPITable::SetColumns",
         [&] {
             CTags tags({g_tagDisplayName});
             return std::make_pair(table->SetColumns(tags.get(), 0), true);
         }},
        {"IMAPITable::SeekRow",
         [&] {
             LONG nSought = 99;
             HRESULT hr = table->SeekRow(BOOKMARK_BEGINNING, 0, &nSought);
             return std::make_pair(hr, nSought == 0);
         }},
        {"IMAPITable::QueryRows",
         [&] {
             LPSRowSet lp = nullptr;
             HRESULT hr = table->QueryRows(1, 0, &lp);
             bool bNull = lp == nullptr;
             if (lp) FreeRowSet(book.lpWab.get(), lp);
             return std::make_pair(hr, bNull);
         }},
        {"IMAPIProp::DeleteProps",
         [&] {
             CTags tags({g_tagCompany});
             LPSPropProblemArray lp = reinterpret_cast<LPSPropProblemArray>(1);
             HRESULT hr = entry->DeleteProps(tags.get(), &lp);
             return std::make_pair(hr, lp == nullptr);
         }},
        {"IMAPIProp::SetProps",
         [&] {
             CValues values;
             values.Text(g_tagCompany, "ACME");
             LPSPropProblemArray lp = reinterpret_cast<LPSPropProblemArray>(1);
             HRESULT hr = entry->SetProps(values.size(), values.get(), &lp);
             return std::make_pair(hr, lp == nullptr);
         }},
        {"IMAPIProp::SaveChanges",
         [&] { return std::make_pair(entry->SaveChanges(FORCE_SAVE), true); }},
        {"IMAPIProp::GetProps",
         [&] {
             ULONG c = 99;
             LPSPropValue lp = nullptr;
             HRESULT hr = entry->GetProps(nullptr, 0, &c, &lp);
             bool bNull = lp == nullptr && c == 0;
             book.lpWab->FreeBuffer(lp);
             return std::make_pair(hr, bNull);
         }},
        {"IWABObject::AllocateBuffer",
         [&] {
             LPVOID lp = nullptr;
             HRESULT hr = book.lpWab->AllocateBuffer(8, &lp);
             bool bNull = lp == nullptr;
             book.lpWab->FreeBuffer(lp);
             return std::make_pair(hr, bNull);
         }},
        {"IWABObject::AllocateMore",
         [&] {
             LPVOID lp = reinterpret_cast<LPVOID>(1);
             HRESULT hr = book.lpWab->AllocateMore(8, parent.get(), &lp);
             return std::make_pair(hr, lp == nullptr);
         }},
    };
    const HRESULT hrChosen = static_cast<HRESULT>(0x80041234);
    for (const auto& [szSite, call] : sites) {
        SCOPED_TRACE(szSite);
        ASSERT_EQ(m_control.FailCall(szSite, 2, hrChosen), S_OK);
        EXPECT_EQ(call().first, S_OK);
        EXPECT_EQ(call(), std::make_pair(hrChosen, true));
        EXPECT_EQ(call().first, S_OK);
    }
    EXPECT_EQ(m_control.FailCall("IMAPITable::GetRowCount", 1, E_FAIL), E_INVALIDARG);
    EXPECT_EQ(m_control.FailCall("IMAPITable::QueryRows", 0, E_FAIL), E_INVALIDARG);

    // Several pending at once, each counted on its own; Reset drops what is left.
    ASSERT_EQ(m_control.FailCall("IMAPITable::SeekRow", 1, E_FAIL), S_OK);
    ASSERT_EQ(m_control.FailCall("IMAPITable::SeekRow", 3, E_OUTOFMEMORY), S_OK);
    ASSERT_EQ(m_control.FailCall("IMAPITable::SetColumns", 1, E_FAIL), S_OK);
    EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), E_FAIL);
    EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), E_OUTOFMEMORY);
    m_control.Reset();
    CTags tags({g_tagDisplayName});
    EXPECT_EQ(table->SetColumns(tags.get(), 0), S_OK);
}

TEST_F(ControlsTest, TheCallLogRecordsTheArgumentsOfEveryCall)
{
    {
        CBook book = OpenOk(m_strPath);
        com_ptr<IABContainer> root = OpenContainer(book, {});
        ReadTable(book, root.get(), 0x00100000, {g_tagDisplayName, g_tagEntryId});
        ULONG cb = 0;
        LPENTRYID lpPab = nullptr;
        ASSERT_EQ(book.lpBook->GetPAB(&cb, &lpPab), S_OK);
        book.lpWab->FreeBuffer(lpPab);
        com_ptr<IABContainer> pab = OpenContainer(book, m_pabId, MAPI_MODIFY);
        com_ptr<IMAPIProp> created;
        ASSERT_EQ(
            pab->CreateEntry(0, nullptr, CREATE_CHECK_DUP_LOOSE | CREATE_REPLACE, created.put()),
            S_OK);
        CTags tags({g_tagEmail, g_tagGiven});
        created->DeleteProps(tags.get(), nullptr);
        CValues values;
        values.Text(g_tagGiven, "Dora").Texts(g_tagEmails, {"a@b", "c@d"}).Long(0x3A4E0003, 3);
        ASSERT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
        ASSERT_EQ(created->SaveChanges(FORCE_SAVE), S_OK);
        SBinary bin{static_cast<ULONG>(m_annId.size()), m_annId.data()};
        ENTRYLIST list{1, &bin};
        ASSERT_EQ(root->DeleteEntries(&list, 0), S_OK);
        LPVOID lp = nullptr, lpMore = nullptr;
        ASSERT_EQ(book.lpWab->AllocateBuffer(24, &lp), S_OK);
        ASSERT_EQ(book.lpWab->AllocateMore(8, lp, &lpMore), S_OK);
        book.lpWab->FreeBuffer(lp);
    }
    json log = m_control.CallLog();
    json calls = json::array();
    for (auto& call : log)
        if (call["call"] != "IWABObject::FreeBuffer") calls.push_back(call);
    const std::string strAnn = BytesToHex(m_annId), strPab = BytesToHex(m_pabId);
    json expected = json::parse(
        R"([
        {"call":"WABOpen","result":"0x00000000","cbSize":)" +
        std::to_string(sizeof(WAB_PARAM)) + R"(,"hwnd":0,"fileName":)" +
        json(AnsiToUtf8(m_strPath)).dump() +
        R"(,"flags":4194304,"guidPSExt":"{00000000-0000-0000-0000-000000000000}","reserved":0},
        {"call":"IAddrBook::OpenEntry","result":"0x00000000","entryID":null,"iid":null,"flags":0},
        {"call":"IABContainer::GetContentsTable","result":"0x00000000","flags":1048576},
        {"call":"IMAPITable::SetColumns","result":"0x00000000","tags":["3001001E","0FFF0102"],"flags":0},
        {"call":"IMAPITable::SeekRow","result":"0x00000000","bookmark":0,"rowCount":0},
        {"call":"IMAPITable::QueryRows","result":"0x00000000","rowCount":1,"flags":0},
        {"call":"IMAPITable::QueryRows","result":"0x00000000","rowCount":1,"flags":0},
        {"call":"IAddrBook::GetPAB","result":"0x00000000"},
        {"call":"IAddrBook::OpenEntry","result":"0x00000000","entryID":")" +
        strPab + R"(","iid":null,"flags":1},
        {"call":"IABContainer::CreateEntry","result":"0x00000000","cbEntryID":0,"flags":6},
        {"call":"IMAPIProp::DeleteProps","result":"0x00000000","tags":["3003001E","3A06001E"]},
        {"call":"IMAPIProp::SetProps","result":"0x00000000","values":[{"tag":"3A06001E","value":"Dora"},
            {"tag":"3A56101E","value":["a@b","c@d"]},{"tag":"3A4E0003","value":3}]},
        {"call":"IMAPIProp::SaveChanges","result":"0x00000000","flags":4},
        {"call":"IABContainer::DeleteEntries","result":"0x00000000","entries":[")" +
        strAnn + R"("],"flags":0},
        {"call":"IWABObject::AllocateBuffer","result":"0x00000000","size":24},
        {"call":"IWABObject::AllocateMore","result":"0x00000000","size":8}])");
    EXPECT_EQ(calls, expected);
    // A row's array and its set, the empty set at the end, GetPAB's block, the allocation.
    EXPECT_EQ(log.size() - calls.size(), 2u + 1 + 1 + 1);
    EXPECT_EQ(m_control.CallsTo("IWABObject::FreeBuffer")[0],
              R"({"call":"IWABObject::FreeBuffer","result":"0x00000000","null":false})"_json);

    // Off records nothing; Reset empties the log.
    m_control.SetLogging(false);
    CBook quiet = OpenOk(m_strPath);
    EXPECT_EQ(m_control.CallLog().size(), log.size());
    m_control.Reset();
    EXPECT_EQ(m_control.CallLog(), json::array());
}

TEST_F(ControlsTest, AllocatorChainsBlocksToARootAndReportsMisuse)
{
    CBook book = OpenOk(m_strPath);
    IWABObject* lpWab = book.lpWab.get();
    const LONG nBase = m_control.LiveBlocks();
    LPVOID lpRoot = nullptr, lpMore = nullptr, lpMoreMore = nullptr;
    ASSERT_EQ(lpWab->AllocateBuffer(10, &lpRoot), S_OK);
    ASSERT_EQ(lpWab->AllocateMore(5, lpRoot, &lpMore), S_OK);
    ASSERT_EQ(lpWab->AllocateMore(5, lpMore, &lpMoreMore), S_OK);  // chains to the same root
    EXPECT_EQ(m_control.LiveBlocks(), nBase + 1);
    EXPECT_EQ(lpWab->FreeBuffer(lpMore), MAPI_E_INVALID_PARAMETER);  // not a root: nothing freed
    EXPECT_EQ(lpWab->FreeBuffer(lpRoot), S_OK);
    EXPECT_EQ(m_control.LiveBlocks(), nBase);
    EXPECT_EQ(lpWab->FreeBuffer(nullptr), S_OK);

    int nLocal = 0;
    EXPECT_EQ(lpWab->FreeBuffer(lpRoot), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(lpWab->FreeBuffer(&nLocal), MAPI_E_INVALID_PARAMETER);
    LPVOID lp = reinterpret_cast<LPVOID>(1);
    EXPECT_EQ(lpWab->AllocateMore(4, &nLocal, &lp), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(lp, nullptr);
    EXPECT_EQ(m_control.MisuseLog(), R"j([
        "FreeBuffer: block chained by AllocateMore (free its root instead)",
        "FreeBuffer: block freed twice",
        "FreeBuffer: unknown block",
        "AllocateMore: unknown parent block"])j"_json);
    m_nExpectedMisuse = 4;
}

// Freed addresses are remembered in a bounded ring: a second free is still
// told after many other blocks came and went.
TEST_F(ControlsTest, ASecondFreeIsToldAfterManyOtherFrees)
{
    CBook book = OpenOk(m_strPath);
    IWABObject* lpWab = book.lpWab.get();
    LPVOID lpFirst = nullptr;
    ASSERT_EQ(lpWab->AllocateBuffer(16, &lpFirst), S_OK);
    ASSERT_EQ(lpWab->FreeBuffer(lpFirst), S_OK);
    for (int i = 0; i < 5000; ++i) {
        LPVOID lp = nullptr;
        ASSERT_EQ(lpWab->AllocateBuffer(16 + i % 64, &lp), S_OK);
        ASSERT_EQ(lpWab->FreeBuffer(lp), S_OK);
    }
    EXPECT_EQ(lpWab->FreeBuffer(lpFirst), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(m_control.MisuseLog(), R"(["FreeBuffer: block freed twice"])"_json);
    m_nExpectedMisuse = 1;
}

TEST_F(ControlsTest, AReleasedObjectIsAnInertZombie)
{
    const LONG nBase = m_control.LiveObjects();
    CBook book = OpenOk(m_strPath);
    EXPECT_EQ(m_control.LiveObjects(), nBase + 2);
    com_ptr<IABContainer> root = OpenContainer(book, {});
    IMAPITable* lpTable = nullptr;
    ASSERT_EQ(root->GetContentsTable(0, &lpTable), S_OK);
    EXPECT_EQ(lpTable->AddRef(), 2u);
    EXPECT_EQ(lpTable->Release(), 1u);
    EXPECT_EQ(m_control.LiveObjects(), nBase + 4);
    EXPECT_EQ(lpTable->Release(), 0u);
    EXPECT_EQ(m_control.LiveObjects(), nBase + 3);

    LPSRowSet lpRows = nullptr;
    EXPECT_EQ(lpTable->QueryRows(1, 0, &lpRows), MAPI_E_INVALID_OBJECT);
    EXPECT_EQ(lpTable->Release(), 0u);
    EXPECT_EQ(lpTable->AddRef(), 0u);
    EXPECT_EQ(m_control.LiveObjects(), nBase + 3);
    EXPECT_EQ(m_control.MisuseLog(), R"([
        "IMAPITable::QueryRows called on a released table",
        "Release below zero on a table",
        "AddRef called on a released table"])"_json);
    m_nExpectedMisuse = 3;
}

TEST_F(ControlsTest, InterfacesAndUnsupportedMethods)
{
    CBook book = OpenOk(m_strPath);
    com_ptr<IABContainer> pab = OpenContainer(book, m_pabId);
    com_ptr<IMAPITable> table;
    ASSERT_EQ(pab->GetContentsTable(0, table.put()), S_OK);
    struct CCase
    {
        IUnknown* lpObject;
        GUID iid;
        HRESULT hr;
    };
    const CCase cases[] = {
        {pab.get(), IID_IUnknown, S_OK},
        {pab.get(), g_iidMAPIProp, S_OK},
        {pab.get(), g_iidMAPIContainer, S_OK},
        {pab.get(), g_iidABContainer, S_OK},
        {pab.get(), g_iidMAPITable, E_NOINTERFACE},
        {table.get(), g_iidMAPITable, S_OK},
        {table.get(), g_iidMAPIProp, E_NOINTERFACE},
        {book.lpWab.get(), IID_IUnknown, S_OK},
    };
    for (const auto& c : cases) {
        void* lp = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.lpObject->QueryInterface(c.iid, &lp), c.hr);
        EXPECT_EQ(lp != nullptr, c.hr == S_OK);
        if (lp) static_cast<IUnknown*>(lp)->Release();
    }
    ULONG n = 0;
    com_ptr<IMAPITable> hierarchy;
    EXPECT_EQ(table->GetRowCount(0, &n), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(pab->GetHierarchyTable(0, hierarchy.put()), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(book.lpBook->CompareEntryIDs(0, nullptr, 0, nullptr, 0, &n), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(book.lpWab->Backup(nullptr), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(pab->SaveChanges(0), MAPI_E_NO_SUPPORT);
}

}  // namespace
}  // namespace wabstub_test

// The address book through WABOpen, as the server uses it.
#include "standin_test_support.h"

namespace wabstub_test {
namespace {

class BookTest : public StandInTest
{
protected:
    // Two containers: the personal one with two mail users and a list, and "Work" with one.
    void WriteSample()
    {
        auto& pab = m_book.AddContainer("Contacts", true);
        m_book.AddMailUser(pab, {{g_tagDisplayName, std::string("Ann Smith")},
                                 {g_tagGiven, std::string("Ann")},
                                 {g_tagEmails, CStrings{"ann@example.org", "as@example.org"}},
                                 {g_tagCreation, Time("2021-03-04T05:06:07.1234567Z")}});
        m_book.AddDistList(pab, {{g_tagDisplayName, std::string("Friends")}});
        m_book.AddMailUser(pab,
                           {{g_tagDisplayName, std::string("Bob")}, {0x3A4E0003, int32_t(-7)}});
        auto& work = m_book.AddContainer("Work");
        m_book.AddMailUser(
            work, {{g_tagDisplayName, std::string("Carl")}, {0x3A420102, CBytes{0xDE, 0xAD}}});
        m_book.Write(m_strPath);
    }
    const CEntryData& Entry(size_t nContainer, size_t nEntry)
    {
        return m_book.Data().vContainers[nContainer].vEntries[nEntry];
    }
    CStandInBook m_book;
};

TEST_F(BookTest, MissingFileIsOneEmptyPersonalAddressBookAndStaysMissing)
{
    CBook book = OpenOk(m_strPath);
    com_ptr<IABContainer> root = OpenContainer(book, {});
    const std::string strPab = BytesToHex(MakeEntryId(4, 1));
    EXPECT_EQ(
        ReadTable(book, root.get(), 0x00100000, {g_tagDisplayName, g_tagEntryId, g_tagObjectType}),
        json::parse(R"([[["3001001E","Contacts"],["0FFF0102",")" + strPab +
                    R"("],["0FFE0003",4]]])"));

    ULONG cb = 0;
    LPENTRYID lpPab = nullptr;
    ASSERT_EQ(book.lpBook->GetPAB(&cb, &lpPab), S_OK);
    EXPECT_EQ(BytesToHex(lpPab, cb), strPab);
    com_ptr<IABContainer> pab = OpenContainer(
        book, CBytes(reinterpret_cast<uint8_t*>(lpPab), reinterpret_cast<uint8_t*>(lpPab) + cb));
    EXPECT_EQ(book.lpWab->FreeBuffer(lpPab), S_OK);  // the caller's block
    EXPECT_EQ(ReadTable(book, pab.get(), 0, {g_tagDisplayName}), json::array());
    EXPECT_EQ(GetFileAttributesA(m_strPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BookTest, TablesCarryExactlyTheGivenColumnsAndErrorsForMissingOnes)
{
    WriteSample();
    CBook book = OpenOk(m_strPath);
    com_ptr<IABContainer> root = OpenContainer(book, {});
    EXPECT_EQ(ReadTable(book, root.get(), 0x00100000, {g_tagEntryId, g_tagDisplayName, g_tagGiven}),
              json::parse(R"([[["0FFF0102",")" +
                          BytesToHex(EntryIdOf(m_book.Data().vContainers[0])) +
                          R"("],["3001001E","Contacts"],["3A06000A","0x8004010F"]],
                             [["0FFF0102",")" +
                          BytesToHex(EntryIdOf(m_book.Data().vContainers[1])) +
                          R"("],["3001001E","Work"],["3A06000A","0x8004010F"]]])"));

    com_ptr<IABContainer> pab = OpenContainer(book, EntryIdOf(m_book.Data().vContainers[0]));
    json rows = ReadTable(
        book, pab.get(), 0,
        {g_tagDisplayName, g_tagEntryId, g_tagObjectType, g_tagEmails, g_tagCreation, 0x3A4E0003});
    auto id = [&](size_t n) { return "\"" + BytesToHex(EntryIdOf(Entry(0, n))) + "\""; };
    EXPECT_EQ(rows, json::parse(R"([
        [["3001001E","Ann Smith"],["0FFF0102",)" +
                                id(0) + R"(],["0FFE0003",6],
         ["3A56101E",["ann@example.org","as@example.org"]],["30070040","2021-03-04T05:06:07.1234567Z"],
         ["3A4E000A","0x8004010F"]],
        [["3001001E","Friends"],["0FFF0102",)" +
                                id(1) + R"(],["0FFE0003",8],["3A56000A","0x8004010F"],
         ["3007000A","0x8004010F"],["3A4E000A","0x8004010F"]],
        [["3001001E","Bob"],["0FFF0102",)" +
                                id(2) + R"(],["0FFE0003",6],["3A56000A","0x8004010F"],
         ["3007000A","0x8004010F"],["3A4E0003",-7]]])"));

    // A column asked for with another type than the stored one is missing too.
    com_ptr<IABContainer> work = OpenContainer(book, EntryIdOf(m_book.Data().vContainers[1]));
    EXPECT_EQ(
        ReadTable(book, work.get(), 0, {0x3A420102, 0x3A420040, 0x3001001F}),
        R"([[["3A420102","DEAD"],["3A42000A","0x8004010F"],["3001000A","0x8004010F"]]])"_json);
}

TEST_F(BookTest, QueryRowsHandsOutSeparateBlocksAndMovesACursor)
{
    WriteSample();
    CBook book = OpenOk(m_strPath);
    com_ptr<IABContainer> pab = OpenContainer(book, EntryIdOf(m_book.Data().vContainers[0]));
    com_ptr<IMAPITable> table;
    ASSERT_EQ(pab->GetContentsTable(0, table.put()), S_OK);
    CTags tags({g_tagDisplayName, g_tagEmails});
    ASSERT_EQ(table->SetColumns(tags.get(), 0), S_OK);

    const LONG nBefore = m_control.LiveBlocks();
    LPSRowSet lpRows = nullptr;
    ASSERT_EQ(table->QueryRows(2, 0, &lpRows), S_OK);
    ASSERT_EQ(lpRows->cRows, 2u);
    EXPECT_EQ(m_control.LiveBlocks(),
              nBefore + 3);  // the set and one array per row; strings chained
    EXPECT_EQ(ValueJson(lpRows->aRow[1].lpProps[0]), "Friends");
    FreeRowSet(book.lpWab.get(), lpRows);
    EXPECT_EQ(m_control.LiveBlocks(), nBefore);

    // Asking for more rows than are left gives the rest, then an empty set.
    for (ULONG nExpected : {1u, 0u, 0u}) {
        ASSERT_EQ(table->QueryRows(5, 0, &lpRows), S_OK);
        ASSERT_NE(lpRows, nullptr);
        EXPECT_EQ(lpRows->cRows, nExpected);
        FreeRowSet(book.lpWab.get(), lpRows);
    }
    LONG nSought = -1;
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, &nSought), S_OK);
    EXPECT_EQ(nSought, 0);
    ASSERT_EQ(table->QueryRows(1, 0, &lpRows), S_OK);
    EXPECT_EQ(ValueJson(lpRows->aRow[0].lpProps[0]), "Ann Smith");
    FreeRowSet(book.lpWab.get(), lpRows);
}

TEST_F(BookTest, OpenEntryAnswersByIdentifierAndInterface)
{
    WriteSample();
    CBook book = OpenOk(m_strPath);
    struct CCase
    {
        const char* szName;
        CBytes id;
        const GUID* lpIid;
        HRESULT hr;
        ULONG ulType;
    };
    CBytes garbage(16, 0x55);
    CBytes unknown = MakeEntryId(6, 999);
    CBytes wrongType = MakeEntryId(8, Entry(0, 0).nId);
    CBytes pabId = EntryIdOf(m_book.Data().vContainers[0]);
    const CCase cases[] = {
        {"root", {}, nullptr, S_OK, MAPI_ABCONT},
        {"root as container", {}, &g_iidABContainer, S_OK, MAPI_ABCONT},
        {"container", pabId, &g_iidMAPIContainer, S_OK, MAPI_ABCONT},
        {"mail user", EntryIdOf(Entry(0, 0)), &g_iidMailUser, S_OK, MAPI_MAILUSER},
        {"list", EntryIdOf(Entry(0, 1)), &g_iidMAPIProp, S_OK, MAPI_DISTLIST},
        {"list as mail user", EntryIdOf(Entry(0, 1)), &g_iidMailUser, E_NOINTERFACE, 0},
        {"entry as table", EntryIdOf(Entry(0, 0)), &g_iidMAPITable, E_NOINTERFACE, 0},
        {"unknown id", unknown, nullptr, MAPI_E_NOT_FOUND, 0},
        {"wrong type", wrongType, nullptr, MAPI_E_NOT_FOUND, 0},
        {"garbage", garbage, nullptr, MAPI_E_NOT_FOUND, 0},
        {"short", CBytes(pabId.begin(), pabId.end() - 1), nullptr, MAPI_E_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        ULONG ulType = 0xFFFF;
        IUnknown* lpUnk = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(book.lpBook->OpenEntry(
                      static_cast<ULONG>(c.id.size()),
                      c.id.empty() ? nullptr
                                   : reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(c.id.data())),
                      c.lpIid, 0, &ulType, &lpUnk),
                  c.hr);
        EXPECT_EQ(ulType, c.ulType);
        EXPECT_EQ(lpUnk != nullptr, SUCCEEDED(c.hr));
        if (lpUnk) {
            EXPECT_EQ(lpUnk->Release(), 0u);
        }
    }
}

TEST_F(BookTest, OnlyMapiModifyOpensForWriting)
{
    WriteSample();
    CBook book = OpenOk(m_strPath);
    for (ULONG ulFlags : {0ul, static_cast<unsigned long>(MAPI_MODIFY)}) {
        SCOPED_TRACE(ulFlags);
        const HRESULT hr = ulFlags ? S_OK : MAPI_E_NO_ACCESS;
        com_ptr<IMAPIProp> entry = OpenEntry(book, EntryIdOf(Entry(0, 0)), ulFlags);
        CValues values;
        values.Text(g_tagCompany, "ACME");
        CTags tags({g_tagGiven});
        EXPECT_EQ(entry->DeleteProps(tags.get(), nullptr), hr);
        EXPECT_EQ(entry->SetProps(values.size(), values.get(), nullptr), hr);
        EXPECT_EQ(entry->SaveChanges(FORCE_SAVE), hr);
        com_ptr<IABContainer> pab =
            OpenContainer(book, EntryIdOf(m_book.Data().vContainers[0]), ulFlags);
        com_ptr<IMAPIProp> created;
        EXPECT_EQ(
            pab->CreateEntry(0, nullptr, CREATE_CHECK_DUP_LOOSE | CREATE_REPLACE, created.put()),
            hr);
        EXPECT_EQ(created.get() != nullptr, ulFlags != 0);
    }
    CTags tags({g_tagGiven, g_tagCompany});
    com_ptr<IMAPIProp> entry = OpenEntry(book, EntryIdOf(Entry(0, 0)), 0);
    ULONG cValues = 0;
    LPSPropValue lpProps = nullptr;
    ASSERT_EQ(entry->GetProps(tags.get(), 0, &cValues, &lpProps), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(RowJson(SRow{0, cValues, lpProps}),
              R"([["3A06000A","0x8004010F"],["3A16001E","ACME"]])"_json);
    EXPECT_EQ(book.lpWab->FreeBuffer(lpProps), S_OK);
}

TEST_F(BookTest, CreateSaveAndDeleteReachTheFileAndANewOpen)
{
    WriteSample();
    CBook book = OpenOk(m_strPath);
    FILETIME ftStart;
    GetSystemTimeAsFileTime(&ftStart);
    const uint64_t nStart = uint64_t(ftStart.dwHighDateTime) << 32 | ftStart.dwLowDateTime;

    com_ptr<IABContainer> pab =
        OpenContainer(book, EntryIdOf(m_book.Data().vContainers[0]), MAPI_MODIFY);
    com_ptr<IMAPIProp> created;
    ASSERT_EQ(pab->CreateEntry(0, nullptr, CREATE_CHECK_DUP_LOOSE | CREATE_REPLACE, created.put()),
              S_OK);
    CValues values;
    values.Text(g_tagGiven, "Dora")
        .Text(g_tagSurname, "Lee")
        .Texts(g_tagEmails, {"dora@example.org"});
    ASSERT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
    ASSERT_EQ(created->SaveChanges(FORCE_SAVE), S_OK);
    created.reset();

    CStandInBook saved = CStandInBook::Read(m_strPath);
    ASSERT_EQ(saved.Data().vContainers[0].vEntries.size(), 4u);
    const CEntryData& dora = saved.Data().vContainers[0].vEntries[3];
    EXPECT_EQ(dora.nId, 7u);  // after two containers and four entries
    EXPECT_EQ(saved.Data().nNextId, 8u);
    EXPECT_EQ(std::get<std::string>(dora.props.Find(g_tagDisplayName)->value), "Dora Lee");
    const uint64_t nCreated = std::get<CFileTime>(dora.props.Find(g_tagCreation)->value).nTicks;
    EXPECT_GE(nCreated, nStart);
    EXPECT_EQ(std::get<CFileTime>(dora.props.Find(g_tagModified)->value).nTicks, nCreated);

    // An update keeps the creation time and the display name.
    com_ptr<IMAPIProp> entry = OpenEntry(book, EntryIdOf(dora), MAPI_MODIFY);
    CTags deleted({g_tagGiven, g_tagEmails});
    ASSERT_EQ(entry->DeleteProps(deleted.get(), nullptr), S_OK);
    CValues update;
    update.Text(g_tagCompany, "ACME");
    ASSERT_EQ(entry->SetProps(update.size(), update.get(), nullptr), S_OK);
    ASSERT_EQ(entry->SaveChanges(FORCE_SAVE), S_OK);
    entry.reset();
    CStandInBook updated = CStandInBook::Read(m_strPath);
    const CEntryData* lpDora = updated.FindEntry(dora.nId);
    ASSERT_NE(lpDora, nullptr);
    EXPECT_EQ(lpDora->props.Find(g_tagGiven), nullptr);
    EXPECT_EQ(lpDora->props.Find(g_tagEmails), nullptr);
    EXPECT_EQ(std::get<std::string>(lpDora->props.Find(g_tagCompany)->value), "ACME");
    EXPECT_EQ(std::get<std::string>(lpDora->props.Find(g_tagDisplayName)->value), "Dora Lee");
    EXPECT_EQ(std::get<CFileTime>(lpDora->props.Find(g_tagCreation)->value).nTicks, nCreated);

    // Deleting: through the root for any container, through a container only for its own.
    auto remove = [&](IABContainer* lpContainer, const CBytes& id) {
        SBinary bin{static_cast<ULONG>(id.size()), const_cast<uint8_t*>(id.data())};
        ENTRYLIST list{1, &bin};
        return lpContainer->DeleteEntries(&list, 0);
    };
    com_ptr<IABContainer> root = OpenContainer(book, {});
    EXPECT_EQ(remove(pab.get(), EntryIdOf(Entry(1, 0))), MAPI_E_NOT_FOUND);  // Carl is in "Work"
    EXPECT_EQ(remove(root.get(), EntryIdOf(Entry(1, 0))), S_OK);
    EXPECT_EQ(remove(pab.get(), EntryIdOf(dora)), S_OK);
    EXPECT_EQ(remove(root.get(), EntryIdOf(dora)), MAPI_E_NOT_FOUND);

    CBook reopened = OpenOk(m_strPath);
    com_ptr<IABContainer> work = OpenContainer(reopened, EntryIdOf(m_book.Data().vContainers[1]));
    EXPECT_EQ(ReadTable(reopened, work.get(), 0, {g_tagDisplayName}), json::array());
    com_ptr<IABContainer> pab2 = OpenContainer(reopened, EntryIdOf(m_book.Data().vContainers[0]));
    EXPECT_EQ(ReadTable(reopened, pab2.get(), 0, {g_tagDisplayName}),
              R"([[["3001001E","Ann Smith"]],[["3001001E","Friends"]],[["3001001E","Bob"]]])"_json);
}

TEST_F(BookTest, SaveComposesAMissingDisplayName)
{
    struct CCase
    {
        const char* szName;
        std::vector<std::pair<ULONG, std::string>> texts;
        std::vector<std::string> emails;
        const char* szExpected;  // null: none
    };
    const CCase cases[] = {
        {"all names",
         {{g_tagGiven, "Ann"}, {g_tagMiddle, "B."}, {g_tagSurname, "Smith"}},
         {},
         "Ann B. Smith"},
        {"empty parts skipped",
         {{g_tagGiven, ""}, {g_tagSurname, "Smith"}, {g_tagEmail, "x@y"}},
         {},
         "Smith"},
        {"e-mail address", {{g_tagGiven, ""}, {g_tagEmail, "x@y"}}, {"z@y"}, "x@y"},
        {"first listed address", {{g_tagEmail, ""}}, {"z@y"}, "z@y"},
        {"given name kept", {{g_tagDisplayName, "Boss"}, {g_tagGiven, "Ann"}}, {}, "Boss"},
        {"empty display name replaced", {{g_tagDisplayName, ""}, {g_tagGiven, "Ann"}}, {}, "Ann"},
        {"nothing to go by", {{g_tagCompany, "ACME"}}, {}, nullptr},
    };
    CBook book = OpenOk(m_strPath);
    ULONG cb = 0;
    LPENTRYID lpPab = nullptr;
    ASSERT_EQ(book.lpBook->GetPAB(&cb, &lpPab), S_OK);
    CBytes pabId(reinterpret_cast<uint8_t*>(lpPab), reinterpret_cast<uint8_t*>(lpPab) + cb);
    book.lpWab->FreeBuffer(lpPab);
    com_ptr<IABContainer> pab = OpenContainer(book, pabId, MAPI_MODIFY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        com_ptr<IMAPIProp> created;
        ASSERT_EQ(pab->CreateEntry(0, nullptr, 6, created.put()), S_OK);
        CValues values;
        for (const auto& [nTag, str] : c.texts) values.Text(nTag, str);
        if (!c.emails.empty()) values.Texts(g_tagEmails, c.emails);
        ASSERT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
        ASSERT_EQ(created->SaveChanges(FORCE_SAVE), S_OK);
        CStandInBook saved = CStandInBook::Read(m_strPath);
        const CEntryData* lpSaved = saved.Entries().back();
        const CProp* lpName = lpSaved->props.Find(g_tagDisplayName);
        if (c.szExpected == nullptr)
            EXPECT_EQ(lpName, nullptr);
        else
            EXPECT_EQ(lpName ? std::get<std::string>(lpName->value) : "(none)", c.szExpected);
    }
}

TEST_F(BookTest, AFailedWriteChangesNothingAndLeavesNoTemporaryFile)
{
    WriteSample();
    CBook book = OpenOk(m_strPath);
    const std::string strBefore = FileText();
    // A folder where the temporary file would go makes the write fail.
    ASSERT_TRUE(CreateDirectoryA(TempPathFor(m_strPath).c_str(), nullptr));

    com_ptr<IABContainer> pab =
        OpenContainer(book, EntryIdOf(m_book.Data().vContainers[0]), MAPI_MODIFY);
    com_ptr<IMAPIProp> created;
    ASSERT_EQ(pab->CreateEntry(0, nullptr, 6, created.put()), S_OK);
    CValues values;
    values.Text(g_tagDisplayName, "Eve");
    ASSERT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
    EXPECT_EQ(created->SaveChanges(FORCE_SAVE), E_ACCESSDENIED);
    com_ptr<IMAPIProp> ann = OpenEntry(book, EntryIdOf(Entry(0, 0)), MAPI_MODIFY);
    ASSERT_EQ(ann->SetProps(values.size(), values.get(), nullptr), S_OK);
    EXPECT_EQ(ann->SaveChanges(FORCE_SAVE), E_ACCESSDENIED);
    com_ptr<IABContainer> root = OpenContainer(book, {});
    CBytes bobId = EntryIdOf(Entry(0, 2));
    SBinary bin{16, bobId.data()};
    ENTRYLIST list{1, &bin};
    EXPECT_EQ(root->DeleteEntries(&list, 0), E_ACCESSDENIED);
    EXPECT_EQ(FileText(), strBefore);

    // The library's own view is unchanged too, and a later write succeeds.
    EXPECT_EQ(ReadTable(book, pab.get(), 0, {g_tagDisplayName}),
              R"([[["3001001E","Ann Smith"]],[["3001001E","Friends"]],[["3001001E","Bob"]]])"_json);
    ASSERT_TRUE(RemoveDirectoryA(TempPathFor(m_strPath).c_str()));
    EXPECT_EQ(root->DeleteEntries(&list, 0), S_OK);
    EXPECT_EQ(created->SaveChanges(FORCE_SAVE), S_OK);
    EXPECT_EQ(GetFileAttributesA(TempPathFor(m_strPath).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadTable(book, pab.get(), 0, {g_tagDisplayName}),
              R"([[["3001001E","Ann Smith"]],[["3001001E","Friends"]],[["3001001E","Eve"]]])"_json);
}

TEST_F(BookTest, OpenersOfOneFileShareItAndSeeOthersWrites)
{
    WriteSample();
    const CBytes pabId = EntryIdOf(m_book.Data().vContainers[0]);
    auto create = [&](CBook& book, const char* szName) {
        com_ptr<IABContainer> pab = OpenContainer(book, pabId, MAPI_MODIFY);
        com_ptr<IMAPIProp> created;
        EXPECT_EQ(pab->CreateEntry(0, nullptr, 6, created.put()), S_OK);
        CValues values;
        values.Text(g_tagDisplayName, szName);
        EXPECT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
        return created->SaveChanges(FORCE_SAVE);
    };
    auto names = [&](CBook& book) {
        com_ptr<IABContainer> pab = OpenContainer(book, pabId);
        return ReadTable(book, pab.get(), 0, {g_tagDisplayName});
    };
    CBook first = OpenOk(m_strPath), second = OpenOk(m_strPath);
    EXPECT_EQ(create(first, "Dora"), S_OK);
    EXPECT_EQ(create(second, "Eve"), S_OK);
    const json both =
        R"([[["3001001E","Ann Smith"]],[["3001001E","Friends"]],[["3001001E","Bob"]],[["3001001E","Dora"]],[["3001001E","Eve"]]])"_json;
    EXPECT_EQ(names(first), both);
    EXPECT_EQ(CStandInBook::Read(m_strPath).Entries().size(), 6u);

    // A file rewritten by someone else is read again before the next table or save.
    CStandInBook other;
    other.AddMailUser(other.AddContainer("Contacts", true),
                      {{g_tagDisplayName, std::string("Zed")}});
    other.Write(m_strPath);
    EXPECT_EQ(names(first), R"([[["3001001E","Zed"]]])"_json);
    EXPECT_EQ(create(second, "Fay"), S_OK);
    EXPECT_EQ(names(first), R"([[["3001001E","Zed"]],[["3001001E","Fay"]]])"_json);

    // One that became corrupt is refused, and not overwritten by a later save.
    com_ptr<IABContainer> pab = OpenContainer(first, pabId, MAPI_MODIFY);
    com_ptr<IMAPIProp> created;
    ASSERT_EQ(pab->CreateEntry(0, nullptr, 6, created.put()), S_OK);
    WriteFileAtomic(m_strPath, "corrupt");
    com_ptr<IMAPITable> table;
    EXPECT_EQ(pab->GetContentsTable(0, table.put()), MAPI_E_CORRUPT_DATA);
    EXPECT_FALSE(table);
    com_ptr<IUnknown> root;
    ULONG ulType = 99;
    EXPECT_EQ(first.lpBook->OpenEntry(0, nullptr, nullptr, 0, &ulType, root.put()),
              MAPI_E_CORRUPT_DATA);
    EXPECT_FALSE(root);
    EXPECT_EQ(created->SaveChanges(FORCE_SAVE), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(FileText(), "corrupt");
}

TEST_F(BookTest, AnUnusableFileIsRefusedAndLeftAlone)
{
    const std::pair<const char*, const char*> files[] = {
        {"not JSON", "{\"format\":"},
        {"no format", "{\"containers\":[]}"},
        {"other format", R"({"format":"wab32-standin-2","containers":[]})"},
        {"id twice",
         R"({"format":"wab32-standin-1","containers":[{"id":1,"name":"A","entries":[{"id":1,"objectType":6}]}]})"},
        {"object type",
         R"({"format":"wab32-standin-1","containers":[{"id":1,"name":"A","entries":[{"id":2,"objectType":5}]}]})"},
        {"bad time",
         R"({"format":"wab32-standin-1","containers":[{"id":1,"name":"A","entries":[{"id":2,"objectType":6,"props":{"30070040":"yesterday"}}]}]})"},
        {"tag type",
         R"({"format":"wab32-standin-1","containers":[{"id":1,"name":"A","entries":[{"id":2,"objectType":6,"props":{"3001001F":"x"}}]}]})"},
        {"value kind",
         R"({"format":"wab32-standin-1","containers":[{"id":1,"name":"A","entries":[{"id":2,"objectType":6,"props":{"3001001E":5}}]}]})"},
        {"two PABs",
         R"({"format":"wab32-standin-1","containers":[{"id":1,"name":"A","pab":true},{"id":2,"name":"B","pab":true}]})"},
    };
    for (const auto& [szName, szText] : files) {
        SCOPED_TRACE(szName);
        WriteFileAtomic(m_strPath, szText);
        CBook book;
        IAddrBook* lpBook = reinterpret_cast<IAddrBook*>(1);
        IWABObject* lpWab = reinterpret_cast<IWABObject*>(1);
        WAB_PARAM wp{sizeof wp, nullptr, const_cast<char*>(m_strPath.c_str()), WAB_ENABLE_PROFILES,
                     GUID_NULL};
        EXPECT_EQ(m_control.WabOpen()(&lpBook, &lpWab, &wp, 0), MAPI_E_CORRUPT_DATA);
        EXPECT_EQ(lpBook, nullptr);
        EXPECT_EQ(lpWab, nullptr);
        EXPECT_EQ(FileText(), szText);
    }
    // A file that cannot be read at all.
    DeleteFileA(m_strPath.c_str());
    ASSERT_TRUE(CreateDirectoryA(m_strPath.c_str(), nullptr));
    CBook book;
    EXPECT_EQ(Open(book, m_strPath.c_str()), E_ACCESSDENIED);
    EXPECT_FALSE(book.lpBook);
    EXPECT_FALSE(book.lpWab);
    RemoveDirectoryA(m_strPath.c_str());
}

TEST_F(BookTest, TheFileComesFromTheCallerTheRegistryOrAppData)
{
    // With no file named and no registry value: the documented place under %APPDATA%.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Microsoft\\WAB\\WAB4\\Wab File Name");
    char szAppData[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableA("APPDATA", szAppData, sizeof szAppData), 0u);
    const std::string strDefault = std::string(szAppData) + "\\WAB32 stand-in\\address-book.json";
    auto namesIn = [&](const char* szFile) {
        CBook book;
        EXPECT_EQ(Open(book, szFile), S_OK);
        com_ptr<IABContainer> root = OpenContainer(book, {});
        return ReadTable(book, root.get(), 0, {g_tagDisplayName});
    };
    DeleteFileA(strDefault.c_str());
    EXPECT_EQ(namesIn(nullptr), R"([[["3001001E","Contacts"]]])"_json);
    CStandInBook atDefault;
    atDefault.AddContainer("At default", true);
    CreateDirectoryA((std::string(szAppData) + "\\WAB32 stand-in").c_str(), nullptr);
    atDefault.Write(strDefault);
    EXPECT_EQ(namesIn(nullptr), R"([[["3001001E","At default"]]])"_json);

    // The registry's value wins over the default, the caller's name over both.
    CStandInBook inRegistry;
    inRegistry.AddContainer("In registry", true);
    inRegistry.Write(m_strPath);
    UseStandIn(m_strPath);
    EXPECT_EQ(namesIn(nullptr), R"([[["3001001E","In registry"]]])"_json);
    EXPECT_EQ(namesIn(strDefault.c_str()), R"([[["3001001E","At default"]]])"_json);
    DeleteFileA(strDefault.c_str());
}

}  // namespace
}  // namespace wabstub_test

#include "standin_test_support.h"

namespace wabstub_test {

CTags::CTags(std::initializer_list<ULONG> tags) : m_v(1, static_cast<ULONG>(tags.size()))
{
    m_v.insert(m_v.end(), tags.begin(), tags.end());
}

CValues& CValues::Text(ULONG nTag, const std::string& str)
{
    m_vStrings.push_back(str);
    SPropValue v{};
    v.ulPropTag = nTag;
    v.Value.lpszA = m_vStrings.back().data();
    m_vValues.push_back(v);
    return *this;
}

CValues& CValues::Texts(ULONG nTag, const std::vector<std::string>& list)
{
    std::vector<LPSTR> pointers;
    for (const auto& s : list) {
        m_vStrings.push_back(s);
        pointers.push_back(m_vStrings.back().data());
    }
    m_vLists.push_back(std::move(pointers));
    SPropValue v{};
    v.ulPropTag = nTag;
    v.Value.MVszA.cValues = static_cast<ULONG>(list.size());
    v.Value.MVszA.lppszA = m_vLists.back().data();
    m_vValues.push_back(v);
    return *this;
}

CValues& CValues::Long(ULONG nTag, LONG n)
{
    SPropValue v{};
    v.ulPropTag = nTag;
    v.Value.l = n;
    m_vValues.push_back(v);
    return *this;
}

LPSPropValue CValues::get()
{
    return m_vValues.data();
}

json ValueJson(const SPropValue& v)
{
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_STRING8:
        return AnsiToUtf8(v.Value.lpszA);
    case PT_MV_STRING8: {
        json a = json::array();
        for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i)
            a.push_back(AnsiToUtf8(v.Value.MVszA.lppszA[i]));
        return a;
    }
    case PT_LONG:
        return v.Value.l;
    case PT_SYSTIME:
        return FileTimeToIso(
            CFileTime{uint64_t(v.Value.ft.dwHighDateTime) << 32 | v.Value.ft.dwLowDateTime});
    case PT_BINARY:
        return BytesToHex(v.Value.bin.lpb, v.Value.bin.cb);
    case PT_ERROR: {
        char sz[12];
        snprintf(sz, sizeof sz, "0x%08lX", static_cast<unsigned long>(v.Value.err));
        return sz;
    }
    }
    return "?";
}

json RowJson(const SRow& row)
{
    json a = json::array();
    for (ULONG i = 0; i < row.cValues; ++i)
        a.push_back({TagToText(row.lpProps[i].ulPropTag), ValueJson(row.lpProps[i])});
    return a;
}

void FreeRowSet(IWABObject* lpWab, LPSRowSet lpRows)
{
    for (ULONG i = 0; i < lpRows->cRows; ++i)
        EXPECT_EQ(lpWab->FreeBuffer(lpRows->aRow[i].lpProps), S_OK);
    EXPECT_EQ(lpWab->FreeBuffer(lpRows), S_OK);
}

void StandInTest::SetUp()
{
    m_control.Reset();
    m_control.SetLogging(true);
    m_nBlocks = m_control.LiveBlocks();
    m_nObjects = m_control.LiveObjects();
    m_strPath = NewStorePath();
}

void StandInTest::TearDown()
{
    // Everything a test takes it gives back, and misuses only on purpose.
    EXPECT_EQ(m_control.LiveBlocks(), m_nBlocks);
    EXPECT_EQ(m_control.LiveObjects(), m_nObjects);
    EXPECT_EQ(m_control.MisuseCount(), m_nExpectedMisuse) << m_control.MisuseLog().dump();
    DeleteFileA(m_strPath.c_str());
    RemoveDirectoryA(TempPathFor(m_strPath).c_str());
    DeleteFileA(TempPathFor(m_strPath).c_str());
    RemoveDirectoryA(JournalPathFor(m_strPath).c_str());
    DeleteFileA(JournalPathFor(m_strPath).c_str());
}

HRESULT StandInTest::Open(CBook& book, const char* szFile)
{
    WAB_PARAM wp{sizeof(WAB_PARAM), nullptr, const_cast<char*>(szFile), WAB_ENABLE_PROFILES,
                 GUID_NULL};
    return m_control.WabOpen()(book.lpBook.put(), book.lpWab.put(), &wp, 0);
}

CBook StandInTest::OpenOk(const std::string& strFile)
{
    CBook book;
    EXPECT_EQ(Open(book, strFile.c_str()), S_OK);
    return book;
}

namespace {

// Opens the object with the given identifier, expecting success; its type goes to ulType.
template <class T>
com_ptr<T> OpenExpectingSuccess(CBook& book, const CBytes& id, ULONG ulFlags, ULONG& ulType)
{
    com_ptr<T> lp;
    EXPECT_EQ(book.lpBook->OpenEntry(static_cast<ULONG>(id.size()),
                                     reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(id.data())),
                                     nullptr, ulFlags, &ulType, lp.template put_as<IUnknown>()),
              S_OK);
    return lp;
}

}  // namespace

com_ptr<IABContainer> StandInTest::OpenContainer(CBook& book, const CBytes& id, ULONG ulFlags)
{
    ULONG ulType = 0;
    com_ptr<IABContainer> lp = OpenExpectingSuccess<IABContainer>(book, id, ulFlags, ulType);
    EXPECT_EQ(ulType, static_cast<ULONG>(MAPI_ABCONT));
    return lp;
}

com_ptr<IMAPIProp> StandInTest::OpenEntry(CBook& book, const CBytes& id, ULONG ulFlags)
{
    ULONG ulType = 0;
    return OpenExpectingSuccess<IMAPIProp>(book, id, ulFlags, ulType);
}

json StandInTest::ReadTable(CBook& book, IABContainer* lpContainer, ULONG ulTableFlags,
                            std::initializer_list<ULONG> columns)
{
    com_ptr<IMAPITable> lpTable;
    EXPECT_EQ(lpContainer->GetContentsTable(ulTableFlags, lpTable.put()), S_OK);
    CTags tags(columns);
    EXPECT_EQ(lpTable->SetColumns(tags.get(), 0), S_OK);
    EXPECT_EQ(lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    json rows = json::array();
    for (;;) {
        LPSRowSet lpRows = nullptr;
        EXPECT_EQ(lpTable->QueryRows(1, 0, &lpRows), S_OK);
        if (lpRows == nullptr) break;
        bool bEnd = lpRows->cRows == 0;
        if (!bEnd) rows.push_back(RowJson(lpRows->aRow[0]));
        FreeRowSet(book.lpWab.get(), lpRows);
        if (bEnd) break;
    }
    return rows;
}

std::string StandInTest::FileText() const
{
    return ReadFileText(m_strPath);
}

}  // namespace wabstub_test

// A fixture and helpers shared by the stand-in's tests.
#pragma once

#include "StandInBook.h"
#include "support/com_ptr.h"

#include <wabiab.h>
#include <wabtags.h>
#include <wabcode.h>

#include <gtest/gtest.h>

namespace wabstub_test {

using namespace wabstub;
using nlohmann::json;

constexpr GUID MapiIid(unsigned long n)
{
    return GUID{n, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
constexpr GUID g_iidMAPITable = MapiIid(0x00020301);
constexpr GUID g_iidMAPIProp = MapiIid(0x00020303);
constexpr GUID g_iidMailUser = MapiIid(0x0002030A);
constexpr GUID g_iidMAPIContainer = MapiIid(0x0002030B);
constexpr GUID g_iidABContainer = MapiIid(0x0002030D);

constexpr ULONG g_tagEntryId = 0x0FFF0102, g_tagObjectType = 0x0FFE0003,
                g_tagDisplayName = 0x3001001E, g_tagEmail = 0x3003001E, g_tagCreation = 0x30070040,
                g_tagModified = 0x30080040, g_tagGiven = 0x3A06001E, g_tagMiddle = 0x3A44001E,
                g_tagSurname = 0x3A11001E, g_tagEmails = 0x3A56101E, g_tagCompany = 0x3A16001E,
                g_tagBirthday = 0x3A420040;

// An SPropTagArray with its storage.
class CTags
{
public:
    CTags(std::initializer_list<ULONG> tags);
    LPSPropTagArray get() { return reinterpret_cast<LPSPropTagArray>(m_v.data()); }

private:
    std::vector<ULONG> m_v;
};

// SPropValues of 8-bit strings and multi-valued strings, with their storage.
class CValues
{
public:
    CValues& Text(ULONG nTag, const std::string& str);
    CValues& Texts(ULONG nTag, const std::vector<std::string>& v);
    CValues& Long(ULONG nTag, LONG n);
    ULONG size() const { return static_cast<ULONG>(m_vValues.size()); }
    LPSPropValue get();

private:
    std::deque<std::string> m_vStrings;
    std::deque<std::vector<LPSTR>> m_vLists;
    std::vector<SPropValue> m_vValues;
    std::vector<std::pair<size_t, size_t>> m_vListOf;  // value index, list index
};

// One property as text: strings as they are, lists as arrays, times as ISO,
// binaries as hex, errors as "0x........".
json ValueJson(const SPropValue& v);
// A row as [[tag, value], ...] in column order.
json RowJson(const SRow& row);
void FreeRowSet(IWABObject* lpWab, LPSRowSet lpRows);

// A root block from the address book's allocator, freed at the end of scope.
class CWabBlock
{
public:
    explicit CWabBlock(IWABObject* lpWab) : m_lpWab(lpWab)
    {
        EXPECT_EQ(lpWab->AllocateBuffer(16, &m_lp), S_OK);
    }
    ~CWabBlock() { m_lpWab->FreeBuffer(m_lp); }
    CWabBlock(const CWabBlock&) = delete;
    CWabBlock& operator=(const CWabBlock&) = delete;
    void* get() const { return m_lp; }

private:
    IWABObject* m_lpWab;
    void* m_lp = nullptr;
};

struct CBook
{
    com_ptr<IAddrBook> lpBook;
    com_ptr<IWABObject> lpWab;
};

class StandInTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // WABOpen as the server calls it, with a file name (null: the default file).
    HRESULT Open(CBook& book, const char* szFile);
    CBook OpenOk(const std::string& strFile);
    com_ptr<IABContainer> OpenContainer(CBook& book, const CBytes& id, ULONG ulFlags = 0);
    com_ptr<IMAPIProp> OpenEntry(CBook& book, const CBytes& id, ULONG ulFlags);
    // Every row of a table with these columns, one QueryRows(1) at a time.
    json ReadTable(CBook& book, IABContainer* lpContainer, ULONG ulTableFlags,
                   std::initializer_list<ULONG> columns);
    std::string FileText() const;

    CStandInControl m_control;
    std::string m_strPath;
    ULONG m_nExpectedMisuse = 0;

private:
    LONG m_nBlocks = 0;
    LONG m_nObjects = 0;
};

}  // namespace wabstub_test

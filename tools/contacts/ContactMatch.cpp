#include "ContactMatch.h"

#include <cctype>

namespace {

std::string Lower(std::string strText)
{
    for (char& ch : strText) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strText;
}

}  // namespace

std::string MatchKey(const CContactValues& c)
{
    if (c.Text(CField::FirstName).empty() && c.Text(CField::LastName).empty() &&
        c.Text(CField::Email1Address).empty())
        return std::string();
    return Lower(c.Text(CField::FirstName)) + '\x1F' + Lower(c.Text(CField::LastName)) + '\x1F' +
           Lower(c.Text(CField::Email1Address));
}

CBookIndex::CBookIndex(const std::vector<CContactValues>& vBook, std::vector<bool> vUsed)
    : m_vUsed(std::move(vUsed))
{
    m_vUsed.resize(vBook.size(), false);
    m_byEntryID.reserve(vBook.size());
    m_byKey.reserve(vBook.size());
    for (size_t i = 0; i < vBook.size(); ++i) {
        if (m_vUsed[i]) continue;
        m_byEntryID.emplace(vBook[i].Text(CField::EntryID), i);
        const std::string strKey = MatchKey(vBook[i]);
        if (!strKey.empty()) m_byKey.emplace(strKey, i);
    }
}

long CBookIndex::Match(const CContactValues& c)
{
    if (const std::string& strID = c.Text(CField::EntryID); !strID.empty())
        if (const auto it = m_byEntryID.find(strID);
            it != m_byEntryID.end() && !m_vUsed[it->second])
            return Use(it->second);
    const std::string strKey = MatchKey(c);
    for (auto [it, end] = m_byKey.equal_range(strKey); !strKey.empty() && it != end; ++it)
        if (!m_vUsed[it->second]) return Use(it->second);
    return -1;
}

long CBookIndex::Use(size_t n)
{
    m_vUsed[n] = true;
    return static_cast<long>(n);
}

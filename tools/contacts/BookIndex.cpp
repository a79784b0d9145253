#include "BookIndex.h"

#include "Text.h"
#include "Utf8.h"
#include "support/CaseFold.h"

namespace {

// Letter case aside as the scripting component's Find compares.
std::string FoldedStored(const std::string& strText)
{
    // The tables agree with A-Z for ASCII, which most names are.
    if (IsAscii(strText)) return Upper(strText);
    std::wstring wide = AnsiStoredForm(std::wstring_view(Utf8ToWide(strText)));
    FoldCaseInPlace(wide);
    return WideToUtf8(wide);
}

}  // namespace

std::string MatchKey(const CContactValues& c)
{
    if (c.Text(CField::FirstName).empty() && c.Text(CField::LastName).empty() &&
        c.Text(CField::Email1Address).empty())
        return std::string();
    return FoldedStored(c.Text(CField::FirstName)) + '\x1F' +
           FoldedStored(c.Text(CField::LastName)) + '\x1F' +
           FoldedStored(c.Text(CField::Email1Address));
}

CBookIndex::CBookIndex(const std::vector<CContactValues>& vBook) : m_vUsed(vBook.size(), false)
{
    m_byEntryID.reserve(vBook.size());
    m_byKey.reserve(vBook.size());
    for (size_t i = 0; i < vBook.size(); ++i) {
        m_byEntryID.emplace(vBook[i].Text(CField::EntryID), i);
        const std::string strKey = MatchKey(vBook[i]);
        if (!strKey.empty()) m_byKey[strKey].vPositions.push_back(i);
    }
}

long CBookIndex::Match(const CContactValues& c)
{
    if (const std::string& strID = c.Text(CField::EntryID); !strID.empty())
        if (const auto it = m_byEntryID.find(strID);
            it != m_byEntryID.end() && !m_vUsed[it->second])
            return Use(it->second);
    const std::string strKey = MatchKey(c);
    if (strKey.empty()) return -1;
    const auto it = m_byKey.find(strKey);
    if (it == m_byKey.end()) return -1;
    // Each position is passed at most once over the whole import: the walk stays linear
    // however many contacts share the key.
    CCandidates& candidates = it->second;
    while (candidates.nNext < candidates.vPositions.size() &&
           m_vUsed[candidates.vPositions[candidates.nNext]])
        ++candidates.nNext;
    if (candidates.nNext == candidates.vPositions.size()) return -1;
    return Use(candidates.vPositions[candidates.nNext++]);
}

long CBookIndex::Use(size_t n)
{
    m_vUsed[n] = true;
    return static_cast<long>(n);
}

#include "store/FlushReport.h"
#include <utility>

namespace {

const char g_szDropped[] = "; it is no longer in the address book, so the change was dropped";

}  // namespace

std::string WithThousands(size_t n)
{
    std::string str = std::to_string(n);
    for (size_t i = str.size(); i > 3; i -= 3) str.insert(i - 3, ",");
    return str;
}

size_t CFlushReport::ContactFailed(std::string strLabel, std::string strCause, bool bKept,
                                   std::string strGroup)
{
    if (strGroup.empty()) strGroup = strCause;
    m_vEntries.push_back(
        {std::move(strLabel), std::move(strCause), std::move(strGroup), bKept, false});
    return m_vEntries.size() - 1;
}

void CFlushReport::Dropped(size_t nEntry)
{
    m_vEntries[nEntry].bKept = false;
    m_vEntries[nEntry].bDropped = true;
}

void CFlushReport::ReadFailures(const std::vector<std::string>& vFailures)
{
    m_strRead.clear();
    for (const std::string& str : vFailures) m_strRead += (m_strRead.empty() ? "" : "; ") + str;
}

// "and 2,517 more contacts were not written: <cause>", several causes each with its count.
std::string CFlushReport::CountedRest() const
{
    std::vector<std::pair<std::string, size_t>> vGroups;  // in order of first appearance
    size_t nDropped = 0;
    for (size_t i = NAMED_CONTACTS; i < m_vEntries.size(); ++i) {
        const CEntry& entry = m_vEntries[i];
        nDropped += entry.bDropped ? 1 : 0;
        auto it = vGroups.begin();
        while (it != vGroups.end() && it->first != entry.strGroup) ++it;
        if (it == vGroups.end())
            vGroups.emplace_back(entry.strGroup, 1);
        else
            ++it->second;
    }
    size_t nRest = m_vEntries.size() - NAMED_CONTACTS;
    std::string str = "and " + WithThousands(nRest) + " more contact" + (nRest == 1 ? "" : "s") +
                      " were not written: ";
    for (size_t i = 0; i < vGroups.size(); ++i) {
        str += (i ? ", " : "") + vGroups[i].first;
        if (vGroups.size() > 1) str += " (" + WithThousands(vGroups[i].second) + ")";
    }
    if (nDropped == 1)
        str += "; 1 of them is no longer in the address book, so its change was dropped";
    else if (nDropped)
        str += "; " + WithThousands(nDropped) +
               " of them are no longer in the address book, so their changes were dropped";
    return str;
}

std::string CFlushReport::Text() const
{
    std::string str = "Flush failed: ";
    bool bKept = false;
    for (size_t i = 0; i < m_vEntries.size(); ++i) {
        const CEntry& entry = m_vEntries[i];
        bKept = bKept || entry.bKept;
        if (i >= NAMED_CONTACTS) continue;
        str += (i ? "; " : "") + entry.strLabel + ": " + entry.strCause;
        if (entry.bDropped) str += g_szDropped;
    }
    if (m_vEntries.size() > NAMED_CONTACTS) str += "; " + CountedRest();
    if (!m_strRead.empty())
        str += std::string(m_vEntries.empty() ? "" : "; ") +
               "the address book was not read back completely: " + m_strRead;
    if (bKept)
        str += ". The changes that were not written are kept: the next Flush tries them again";
    return str;
}

#include "object/ContactCache.h"
#include <stdexcept>

const char g_szSubscriptOutOfRange[] = "DOZA_ZOZuz :: Subscript out of range";

CContactCache::~CContactCache()
{
    ForgetLoad();
    for (CCachedContact& contact : m_vContacts) contact.Release(m_TextHeap);
}

void CContactCache::Clear() noexcept
{
    for (CCachedContact& contact : m_vContacts) contact.SetEntryID(nullptr);
    m_nCount = 0;
    ForgetLoad();
}

void CContactCache::ForgetLoad() noexcept
{
    m_bIndexCurrent = false;
    for (auto& [nPosition, loaded] : m_mLoaded) loaded.Release(m_TextHeap);
    m_mLoaded.clear();
}

const CCachedContact* CContactCache::LoadedAt(LONG nPosition) const
{
    auto it = m_mLoaded.find(nPosition);
    return it == m_mLoaded.end() ? nullptr : &it->second;
}

void CContactCache::CheckPosition(LONG nPosition) const
{
    if (nPosition < 0 || nPosition >= m_nCount) throw std::runtime_error(g_szSubscriptOutOfRange);
}

CContact CContactCache::GetContact(LONG nPosition) const
{
    CheckPosition(nPosition);
    return m_vContacts[nPosition].Unpack();
}

CContactRecord CContactCache::RecordAt(LONG nPosition) const
{
    CheckPosition(nPosition);
    return m_vContacts[nPosition].ToRecord();
}

const CCachedContact& CContactCache::CachedAt(LONG nPosition) const
{
    CheckPosition(nPosition);
    return m_vContacts[nPosition];
}

void CContactCache::SetContact(LONG nPosition, CContact contact)
{
    CheckPosition(nPosition);
    CCachedContact& old = m_vContacts[nPosition];
    contact.SetModified();
    contact.SetEntryID(old.GetEntryID());
    UINT32 nOldHash = m_bIndexCurrent ? old.EntryIDHash() : 0;
    if (old.GetEntryID() && !LoadedAt(nPosition)) {
        // The first change of a loaded contact: the place takes a new block and
        // the loaded one moves, unchanged, to m_mLoaded.
        CCachedContact fresh;
        fresh.Assign(contact, m_TextHeap);
        try {
            m_mLoaded.emplace(nPosition, old);
        } catch (...) {
            fresh.Release(m_TextHeap);
            throw;
        }
        old = fresh;
    } else {
        old.Assign(contact, m_TextHeap);
    }
    if (m_bIndexCurrent) {
        m_Index.Erase(nOldHash, nPosition);
        File(nPosition);
    }
}

void CContactCache::DeleteContact(LONG nPosition)
{
    CheckPosition(nPosition);
    m_vContacts[nPosition].SetDeleted();
    m_vContacts[nPosition].SetModified();
}

void CContactCache::AddContact(CContact contact)
{
    if (const std::string& str = contact.m_strEntryID; !str.empty()) {
        // Exactly, letter case too: the index only narrows the search.
        LONG nFound = Index().Find(EntryIDTextHash(str),
                                   [&](LONG i) { return m_vContacts[i].HasEntryIDText(str); });
        if (nFound >= 0) {
            SetContact(nFound, std::move(contact));
            return;
        }
    }
    contact.SetModified();
    Append(contact);
}

void CContactCache::KeepLoaded(LONG nPosition, const CContact& loaded, bool bNamesFromDisplayName)
{
    CCachedContact& kept = m_mLoaded[nPosition];
    kept.Assign(loaded, m_TextHeap);
    kept.SetNamesFromDisplayName(bNamesFromDisplayName);
    kept.SetEntryID(m_vContacts[nPosition].GetEntryID());
}

void CContactCache::RestoreChange(LONG nPosition, const CContact& edited, const CContact& loaded,
                                  bool bNamesFromDisplayName)
{
    SetContact(nPosition, edited);
    KeepLoaded(nPosition, loaded, bNamesFromDisplayName);
}

void CContactCache::AppendChange(CContact edited, SBinary* lpEntryID, const CContact* lpLoaded,
                                 bool bNamesFromDisplayName)
{
    edited.SetModified();
    edited.SetEntryID(lpEntryID);
    Append(edited);
    if (lpLoaded) KeepLoaded(m_nCount - 1, *lpLoaded, bNamesFromDisplayName);
}

LONG CContactCache::FindEntry(std::string_view str) const
{
    if (str.empty()) return -1;
    return Index().Find(EntryIDTextHash(str),
                        [&](LONG i) { return m_vContacts[i].HasEntryIDTextIgnoringCase(str); });
}

const CEntryIndex& CContactCache::Index() const
{
    if (!m_bIndexCurrent) {
        m_Index.Rebuild(m_nCount, [this](LONG i) { return m_vContacts[i].EntryIDHash(); });
        m_bIndexCurrent = true;
    }
    return m_Index;
}

// A table that cannot grow is built again at the next lookup instead.
void CContactCache::File(LONG nPosition) noexcept
{
    try {
        m_Index.Insert(m_vContacts[nPosition].EntryIDHash(), nPosition);
    } catch (...) {
        m_bIndexCurrent = false;
    }
}

void CContactCache::DropSpare() noexcept
{
    for (size_t i = static_cast<size_t>(m_nCount); i < m_vContacts.size(); ++i)
        m_vContacts[i].Release(m_TextHeap);
    m_vContacts.resize(static_cast<size_t>(m_nCount));
}

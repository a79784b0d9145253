#include "object/ContactCache.h"
#include <stdexcept>

const char g_szSubscriptOutOfRange[] = "DOZA_ZOZuz :: Subscript out of range";

CContactCache::~CContactCache()
{
    for (CCachedContact& contact : m_vContacts) contact.Release(m_TextHeap);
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

void CContactCache::SetContact(LONG nPosition, CContact contact)
{
    CheckPosition(nPosition);
    CCachedContact& old = m_vContacts[nPosition];
    contact.SetModified();
    contact.SetEntryID(old.GetEntryID());
    old.Assign(contact, m_TextHeap);
}

void CContactCache::DeleteContact(LONG nPosition)
{
    CheckPosition(nPosition);
    m_vContacts[nPosition].SetDeleted();
    m_vContacts[nPosition].SetModified();
}

void CContactCache::AddContact(CContact contact)
{
    if (!contact.m_strEntryID.empty()) {
        for (LONG i = 0; i < m_nCount; ++i) {
            if (m_vContacts[i].HasEntryIDText(contact.m_strEntryID)) {
                SetContact(i, std::move(contact));
                return;
            }
        }
    }
    contact.SetModified();
    Append(contact);
}

void CContactCache::DropSpare() noexcept
{
    for (size_t i = static_cast<size_t>(m_nCount); i < m_vContacts.size(); ++i)
        m_vContacts[i].Release(m_TextHeap);
    m_vContacts.resize(static_cast<size_t>(m_nCount));
}

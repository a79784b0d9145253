#include "object/ContactCache.h"
#include <stdexcept>

const char g_szSubscriptOutOfRange[] = "DOZA_ZOZuz :: Subscript out of range";

void CContactCache::CheckPosition(LONG nPosition) const
{
    if (nPosition < 0 || nPosition >= m_nCount) throw std::runtime_error(g_szSubscriptOutOfRange);
}

const CContact& CContactCache::ContactAt(LONG nPosition) const
{
    CheckPosition(nPosition);
    return m_vContacts[nPosition];
}

CContact CContactCache::GetContact(LONG nPosition) const
{
    return ContactAt(nPosition);
}

void CContactCache::SetContact(LONG nPosition, CContact contact)
{
    CheckPosition(nPosition);
    CContact& old = m_vContacts[nPosition];
    contact.SetModified();
    contact.SetEntryID(old.GetEntryID());
    old = std::move(contact);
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
            if (m_vContacts[i].m_strEntryID == contact.m_strEntryID) {
                SetContact(i, std::move(contact));
                return;
            }
        }
    }
    contact.SetModified();
    Append(std::move(contact));
}

void CContactCache::Append(CContact contact)
{
    m_vContacts.push_back(std::move(contact));  // the count grows only once it is in
    ++m_nCount;
}

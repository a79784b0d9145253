#pragma once
// What the objects of one AddressBook share: the server object, and which
// contact each Contact object stands for, kept across Flush and Refresh.
#include "Record.h"
#include "support/com_ptr.h"
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The contact a Contact object refers to. Every Contact object of one contact
// shares one slot, so a removal seen through one is seen through all.
struct CContactSlot
{
    LONG m_nIndex = 0;          // 1-based position in the server's cache
    std::wstring m_strEntryID;  // as loaded; empty for a contact not yet stored
    bool m_bGone = false;       // the contact no longer exists
};

using SlotPtr = std::shared_ptr<CContactSlot>;

class CBookState
{
public:
    CBookState();  // creates the server object, which reads the address book

    LONG Count();
    // A 1-based number, or an EntryID text (any letter case). pszWhat names
    // the member in error descriptions.
    SlotPtr Slot(const VARIANT& index, const wchar_t* pszWhat);
    SlotPtr SlotAt(LONG nIndex, const wchar_t* pszWhat);
    std::vector<SlotPtr> AllSlots();

    // Raise DOZA_E_CONTACTGONE for a contact that no longer exists.
    void Read(const CContactSlot& slot, CRecord& record, const wchar_t* pszWhat);
    // A removed contact is refused too: writing would bring it back.
    void Write(const CContactSlot& slot, CRecord& record, const wchar_t* pszWhat);
    SlotPtr Add();
    void Remove(const CContactSlot& slot, const wchar_t* pszWhat);
    bool IsRemoved(const CContactSlot& slot) const
    {
        return m_setRemoved.count(slot.m_nIndex) != 0;
    }

    void Flush();
    void Refresh();

private:
    SlotPtr Track(LONG nIndex, std::wstring strEntryID);
    void CheckLive(const CContactSlot& slot, const wchar_t* pszWhat) const;
    // Finds every tracked contact again after the server's cache was reloaded.
    // vNew: the pending new contacts with the records they were written with.
    void Resolve(const std::set<std::wstring>& setOldIDs,
                 std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>>& vNew);

    com_ptr<IVORN_ZOZuz> m_lpServer;
    std::map<LONG, std::weak_ptr<CContactSlot>> m_mapSlots;  // by index
    std::set<LONG> m_setRemoved;                             // indices removed since the last load
};

std::wstring EntryIDOf(const CRecord& record);

// A number gives true and nIndex (clamped to the range of LONG); a text gives false
// and the text. Anything else raises DOZA_E_BADVALUE, which mentions EntryID
// texts when strText is not empty on entry.
bool ReadIndex(const VARIANT& index, const wchar_t* pszWhat, LONG& nIndex, std::wstring& strText);

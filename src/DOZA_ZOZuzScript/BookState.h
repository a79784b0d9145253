#pragma once
// What the objects of one AddressBook share: the server object, which
// contact each Contact object stands for across Flush and Refresh, and the
// values read for each contact, kept until the book changes.
#include "interface/RecordOwner.h"
#include "support/com_ptr.h"
#include <memory>
#include <string>
#include <vector>

class CBookState;

// Names a member in error descriptions ("Contact.FirstName"); the text is
// put together only when an error is raised.
struct CMember
{
    const wchar_t* pszObject;
    const wchar_t* pszName;
    std::wstring Text() const { return std::wstring(pszObject) + L"." + pszName; }
};

// The contact a Contact object refers to. Every Contact object of one contact
// shares one slot, so a change or removal through one is seen through all.
struct CContactSlot : std::enable_shared_from_this<CContactSlot>
{
    CContactSlot(CBookState& book, LONG nIndex) : m_Book(book), m_nIndex(nIndex) {}
    CContactSlot(const CContactSlot&) = delete;
    CContactSlot& operator=(const CContactSlot&) = delete;
    ~CContactSlot();

    CBookState& m_Book;
    LONG m_nIndex;                 // 1-based position in the server's cache
    std::wstring m_strEntryID;     // as loaded; empty for a contact not yet stored
    bool m_bEntryIDKnown = false;  // read with the first values, or before Flush
    bool m_bNew = false;           // added, not yet stored
    bool m_bRemoved = false;       // goes at the next Flush
    bool m_bGone = false;          // no longer exists, or not found for now:
    bool m_bUnbound = false;       // not found in a load that missed something
    CContactRecord m_Values;       // the contact's values while m_nValuesAt is current
    ULONG m_nValuesAt = 0;
};

using CContactSlotPtr = std::shared_ptr<CContactSlot>;

// Contacts by their positions in the book as loaded. Their slots are made as
// they are used, and all at once before a Flush or Refresh moves positions.
class CContactRange
{
public:
    explicit CContactRange(LONG nCount) : m_nCount(nCount) {}  // 1 to nCount
    explicit CContactRange(std::vector<LONG> vIndices)
        : m_nCount(static_cast<LONG>(vIndices.size())), m_vIndices(std::move(vIndices))
    {}

    size_t Size() const noexcept { return static_cast<size_t>(m_nCount); }
    CContactSlotPtr At(CBookState& book, size_t nPosition);
    void Pin(CBookState& book);

private:
    LONG IndexAt(size_t nPosition) const
    {
        return m_vIndices.empty() ? static_cast<LONG>(nPosition) + 1 : m_vIndices[nPosition];
    }

    LONG m_nCount;
    std::vector<LONG> m_vIndices;  // empty for 1 to m_nCount
    std::vector<CContactSlotPtr> m_vPinned;
    bool m_bPinned = false;
};

using CContactRangePtr = std::shared_ptr<CContactRange>;

class CBookState
{
public:
    CBookState();  // creates the server object, which reads the address book
    CBookState(const CBookState&) = delete;
    CBookState& operator=(const CBookState&) = delete;

    LONG Count();
    // A number, a text of up to 9 decimal digits not starting with 0 (a number
    // given as text, as WScript.Arguments gives it), or an EntryID text (any
    // letter case).
    CContactSlotPtr Slot(const VARIANT& index, const CMember& what);
    CContactSlotPtr SlotAt(LONG nIndex, const CMember& what);
    CContactRangePtr AllContacts();
    CContactRangePtr Contacts(std::vector<LONG> vIndices);  // the given indices, in this order

    // Raises DOZA_E_CONTACTGONE for a contact that no longer exists.
    void CheckLive(const CContactSlot& slot, const CMember& what) const;
    // The kept values, read from the server when the book changed since.
    const DOZA_ZOZuzContact& Values(CContactSlot& slot, const CMember& what);
    // Changes the kept values with change(record) and hands them to the
    // server. A removed contact is refused: writing would bring it back.
    template <class Change>
    void Write(CContactSlot& slot, const CMember& what, Change&& change)
    {
        change(Writable(slot, what));
        Store(slot);
    }
    // The server's record at nIndex, not kept (for a pass over every contact).
    void ReadAt(LONG nIndex, CContactRecord& record);

    CContactSlotPtr Add();
    void Remove(CContactSlot& slot, const CMember& what);
    void Flush();
    void Refresh();

private:
    friend struct CContactSlot;
    void Forget(const CContactSlot& slot) noexcept;
    CContactSlotPtr Track(LONG nIndex);
    CContactRangePtr Register(CContactRangePtr range);
    CContactRecord& Writable(CContactSlot& slot, const CMember& what);
    void Store(CContactSlot& slot);
    void LearnEntryID(CContactSlot& slot, const DOZA_ZOZuzContact& values);
    void Changed() noexcept;
    void Open();  // a new server object, which reads the address book
    LONG FindEntry(BSTR bstrEntryID);
    // Before positions move: every range's slots made, every slot's EntryID read.
    std::vector<CContactSlotPtr> PrepareForReload();
    // After the server's cache was read again: each slot found by its EntryID,
    // a new one by the EntryID its creation gave it (vCreated, one for each
    // of vTried), or among the new contacts still pending at the end.
    void Rebind(const std::vector<CContactSlotPtr>& vSlots, const std::vector<LONG>& vTried,
                const std::vector<std::wstring>& vCreated);
    std::vector<std::wstring> CreatedEntries();

    com_ptr<IVORN_ZOZuz> m_lpServer;
    com_ptr<IVORN_ZOZuz2> m_lpServer2;  // the same object
    ULONG m_nGeneration = 1;            // moves on with every change of the book
    // Slots by index - 1, null where no object refers to the contact. Declared
    // before m_vRemoved: the slots held there forget themselves in it.
    std::vector<CContactSlot*> m_vSlots;
    std::vector<std::weak_ptr<CContactRange>> m_vRanges;
    std::vector<CContactSlotPtr> m_vRemoved;  // removals pending
    std::vector<LONG> m_vNewIndices;          // new contacts pending, in the order they were added
    std::vector<CContactSlot*> m_vUnbound;    // looked for again at the next load
};

std::wstring EntryIDOf(const DOZA_ZOZuzContact& record);

// A number gives true and nIndex (clamped to the range of LONG); a text gives false
// and the text. Anything else raises DOZA_E_BADVALUE, which mentions EntryID
// texts when bEntryIDs is set.
bool ReadIndex(const VARIANT& index, const CMember& what, bool bEntryIDs, LONG& nIndex,
               std::wstring& strText);

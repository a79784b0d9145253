#pragma once
// The client's side of the COM server: the apartment, the object, and turning
// a failed call into one line for the user.
#include "ContactFields.h"

#include "DOZA_ZOZuz_h.h"
#include "support/com_ptr.h"

#include <string>
#include <vector>

// CoInitializeEx for the lifetime of the object: the class is apartment-threaded.
class CComApartment
{
public:
    CComApartment();
    ~CComApartment();
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;
};

// The address-book object with the six operations; every failure is raised as
// a CClientError "<description> (source <source>, HRESULT 0x...)".
class CBookSession
{
public:
    // Creates the object; an address book that is not open fails with the
    // server's reason, one read only in part is a warning naming what was missed.
    CBookSession();

    long Count();
    CContactValues GetItem(long nIndex);
    std::vector<CContactValues> GetAll();
    void SetItem(long nIndex, const CContactValues& values);
    void AddItem(const CContactValues& values);
    void DeleteItem(long nIndex);
    void Flush();

    // The index of the contact with this EntryID (letter case ignored), 0 when none has it.
    long FindEntry(const std::string& strEntryID);
    // The EntryIDs the last Flush gave the contacts added since the one
    // before, in the order they were added; empty for one it could not create.
    std::vector<std::string> CreatedEntries();
    // Throws CClientError when the last load missed something: for a sync, a contact
    // missing there would look deleted.
    void RequireCompleteBook();

private:
    void Check(HRESULT hr);
    void Check2(HRESULT hr);
    void CheckOpen();

    CComApartment m_apartment;
    com_ptr<IVORN_ZOZuz> m_lpBook;
    com_ptr<IVORN_ZOZuz2> m_lpBook2;
};

// The error information that the failed call left for this thread (if the
// object says it gives any), else the system's text for the HRESULT.
std::string DescribeFailure(HRESULT hr, IUnknown* lpObject, REFIID iid);

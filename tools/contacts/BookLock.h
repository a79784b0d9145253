#pragma once
// One writer at a time on the address book: import and sync hold this lock
// for their whole run, so that two of them never match the same contacts
// and add them twice.
#include "support/KernelHandle.h"

class CBookLock
{
public:
    // Takes the named mutex "Local\DOZA_ZOZuz.contacts.book". While another
    // run holds it, says so once on standard error and waits, for as long as
    // the user lets it (Ctrl+C ends the wait). A mutex left by a run that was
    // killed is taken over. Throws CClientError when it cannot be made.
    CBookLock();
    ~CBookLock();
    CBookLock(const CBookLock&) = delete;
    CBookLock& operator=(const CBookLock&) = delete;

    static constexpr const char* MUTEX_NAME = "Local\\DOZA_ZOZuz.contacts.book";
    static constexpr const char* WAITING_MESSAGE =
        "waiting for another import or sync on this address book to finish...\n";

private:
    CKernelHandle m_hMutex;
};

#pragma once
// One writer at a time on the address book: import and sync hold this for
// their whole run; a second one waits, saying so once.
#include "support/KernelHandle.h"

class CBookLock
{
public:
    CBookLock();  // waits; a holder that was killed leaves the lock to the next
    ~CBookLock();
    CBookLock(const CBookLock&) = delete;
    CBookLock& operator=(const CBookLock&) = delete;

private:
    CKernelHandle m_hMutex;
};

#include "BookLock.h"

#include "ClientError.h"
#include "Io.h"

CBookLock::CBookLock() : m_hMutex(CreateMutexW(nullptr, FALSE, L"Local\\DOZA_ZOZuz.contacts.book"))
{
    if (!m_hMutex)
        throw CClientError("cannot create the address book's lock: " +
                           SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
    DWORD nWait = WaitForSingleObject(m_hMutex.get(), 0);
    if (nWait == WAIT_TIMEOUT) {
        WriteStderr("waiting for another import or sync on this address book to finish...\n");
        nWait = WaitForSingleObject(m_hMutex.get(), INFINITE);
    }
    if (nWait != WAIT_OBJECT_0 && nWait != WAIT_ABANDONED)
        throw CClientError("cannot take the address book's lock: " +
                           SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
}

CBookLock::~CBookLock()
{
    ReleaseMutex(m_hMutex.get());
}

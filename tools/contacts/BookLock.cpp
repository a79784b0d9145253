#include "BookLock.h"

#include "ClientError.h"
#include "Io.h"

CBookLock::CBookLock()
{
    m_hMutex.reset(CreateMutexA(nullptr, FALSE, MUTEX_NAME));
    if (!m_hMutex)
        throw CClientError("cannot make the lock that keeps two imports apart: " +
                           SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
    DWORD nWait = WaitForSingleObject(m_hMutex.get(), 0);
    if (nWait == WAIT_TIMEOUT) {
        WriteStderr(WAITING_MESSAGE);
        nWait = WaitForSingleObject(m_hMutex.get(), INFINITE);
    }
    // WAIT_ABANDONED: its holder was killed; what it wrote is in the book,
    // and matching against the book again finishes its work without duplicates.
    if (nWait != WAIT_OBJECT_0 && nWait != WAIT_ABANDONED)
        throw CClientError("cannot wait for another import or sync to finish: " +
                           SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
}

CBookLock::~CBookLock()
{
    ReleaseMutex(m_hMutex.get());
}

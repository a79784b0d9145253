// Test controls of the stand-in WAB32.DLL, exported beside WABOpen.
// A test loads the DLL by the same path as the code under test, so both see
// one instance and one set of counters (all state is per process).
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clears injected failures, the call log and the misuse log; live counts stay.
void WINAPI WabStub_Reset(void);

// Makes the nth call (1 = the next) at a site, counted from now, return hr
// without doing its work (its out-pointers null). Several may be pending.
// Sites: "WABOpen", "IAddrBook::OpenEntry", "IAddrBook::GetPAB",
// "IABContainer::GetContentsTable", "IABContainer::CreateEntry",
// "IABContainer::DeleteEntries", "IMAPITable::SetColumns", "IMAPITable::SeekRow",
// "IMAPITable::QueryRows", "IMAPIProp::DeleteProps", "IMAPIProp::SetProps",
// "IMAPIProp::SaveChanges", "IMAPIProp::GetProps", "IWABObject::AllocateBuffer",
// "IWABObject::AllocateMore". E_INVALIDARG for another site or nth 0.
HRESULT WINAPI WabStub_FailCall(const char* site, ULONG nth, HRESULT hr);

// The calls since the last reset, as a JSON array of
// {"call":"<site>","result":"0x........", <arguments>...}.
// Valid until the next WabStub_CallLog or WabStub_Reset.
const char* WINAPI WabStub_CallLog(void);

// Recording is on by default; off makes large loads cheaper.
void WINAPI WabStub_SetLogging(BOOL on);

// Allocator root blocks alive (AllocateBuffer, row sets, rows, GetPAB identifiers, ...).
LONG WINAPI WabStub_LiveBlocks(void);

// Objects of the library whose reference count is above zero.
LONG WINAPI WabStub_LiveObjects(void);

// Misuse seen since the last reset: a block freed twice or unknown, AllocateMore
// with an unknown parent, a call on a released object, Release below zero.
ULONG WINAPI WabStub_MisuseCount(void);
// The same as a JSON array of strings; valid until the next WabStub_MisuseLog or WabStub_Reset.
const char* WINAPI WabStub_MisuseLog(void);

// Takes the lock that processes sharing the store file hold while they change
// or read it, and keeps it until the process ends: for tests of a holder that
// is killed. E_INVALIDARG for a null path.
HRESULT WINAPI WabStub_HoldStoreLock(const char* szPath);

typedef void(WINAPI* LPWABSTUB_RESET)(void);
typedef HRESULT(WINAPI* LPWABSTUB_FAILCALL)(const char*, ULONG, HRESULT);
typedef const char*(WINAPI* LPWABSTUB_CALLLOG)(void);
typedef void(WINAPI* LPWABSTUB_SETLOGGING)(BOOL);
typedef LONG(WINAPI* LPWABSTUB_LIVEBLOCKS)(void);
typedef LONG(WINAPI* LPWABSTUB_LIVEOBJECTS)(void);
typedef ULONG(WINAPI* LPWABSTUB_MISUSECOUNT)(void);
typedef const char*(WINAPI* LPWABSTUB_MISUSELOG)(void);
typedef HRESULT(WINAPI* LPWABSTUB_HOLDSTORELOCK)(const char*);

#ifdef __cplusplus
}
#endif

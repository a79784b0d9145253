// The library's exports: WABOpen and the test controls.
#include "allocator.h"
#include "diagnostics.h"
#include "objects.h"
#include "store.h"

#include "wabstub/control.h"

using namespace wabstub;

STDMETHODIMP WABOpen(LPADRBOOK* lppAdrBook, LPWABOBJECT* lppWABObject, LPWAB_PARAM lpWP,
                     DWORD Reserved2)
{
    CLock lock(GlobalLock());
    CCall call("WABOpen");
    if (call.Logging()) {
        call.Arg("cbSize", lpWP ? nlohmann::json(lpWP->cbSize) : nlohmann::json(nullptr));
        call.Arg("hwnd", lpWP ? nlohmann::json(reinterpret_cast<uintptr_t>(lpWP->hwnd))
                              : nlohmann::json(nullptr));
        call.Arg("fileName", lpWP && lpWP->szFileName ? nlohmann::json(AnsiToUtf8(lpWP->szFileName))
                                                      : nlohmann::json(nullptr));
        call.Arg("flags", lpWP ? nlohmann::json(lpWP->ulFlags) : nlohmann::json(nullptr));
        call.Arg("guidPSExt", lpWP ? GuidOrNull(&lpWP->guidPSExt) : nlohmann::json(nullptr));
        call.Arg("reserved", Reserved2);
    }
    if (lppAdrBook) *lppAdrBook = nullptr;
    if (lppWABObject) *lppWABObject = nullptr;
    return Run(call, [&]() -> HRESULT {
        if (lppAdrBook == nullptr || lppWABObject == nullptr) return MAPI_E_INVALID_PARAMETER;
        try {
            std::string strPath =
                lpWP && lpWP->szFileName ? std::string(lpWP->szFileName) : DefaultStorePath();
            CreateBookObjects(CLiveStore::Open(strPath), lppAdrBook, lppWABObject);
        } catch (const CStoreError& e) {
            OutputDebugStringA((std::string("WAB32 stand-in: ") + e.what() + "\n").c_str());
            return e.m_hr;
        }
        return S_OK;
    });
}

void WINAPI WabStub_Reset(void)
{
    CLock lock(GlobalLock());
    ResetDiagnostics();
}

HRESULT WINAPI WabStub_FailCall(const char* site, ULONG nth, HRESULT hr)
{
    CLock lock(GlobalLock());
    return site ? AddFailure(site, nth, hr) : E_INVALIDARG;
}

const char* WINAPI WabStub_CallLog(void)
{
    CLock lock(GlobalLock());
    return CallLogText();
}

void WINAPI WabStub_SetLogging(BOOL on)
{
    CLock lock(GlobalLock());
    SetLogging(on != FALSE);
}

LONG WINAPI WabStub_LiveBlocks(void)
{
    CLock lock(GlobalLock());
    return Allocator().LiveRoots();
}

LONG WINAPI WabStub_LiveObjects(void)
{
    CLock lock(GlobalLock());
    return LiveObjects();
}

ULONG WINAPI WabStub_MisuseCount(void)
{
    CLock lock(GlobalLock());
    return MisuseCount();
}

const char* WINAPI WabStub_MisuseLog(void)
{
    CLock lock(GlobalLock());
    return MisuseLogText();
}

HRESULT WINAPI WabStub_HoldStoreLock(const char* szPath)
{
    if (szPath == nullptr) return E_INVALIDARG;
    try {
        // Never let go: the process's end abandons it.
        auto* lpLock = new CProcessLock(StoreKey(szPath));
        return lpLock->Acquire();
    } catch (const CStoreError& e) {
        return e.m_hr;
    }
}

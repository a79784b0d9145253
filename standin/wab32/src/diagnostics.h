// What the test controls see: injected failures, the call log, live counts and misuse.
// All of it is per process and guarded by one lock.
#pragma once

#include "mapi.h"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace wabstub {

// Every entry point holds this for its whole run; the library is used one call at a time.
std::recursive_mutex& GlobalLock();
using CLock = std::lock_guard<std::recursive_mutex>;

// One call at a named site: picks up an injected failure when it starts and
// appends itself to the call log when it ends.
class CCall
{
public:
    explicit CCall(const char* szSite);
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;
    // True when this call is to fail with InjectedHr() instead of doing its work.
    bool IsInjected() const { return m_bInjected; }
    HRESULT InjectedHr() const { return m_hrInjected; }
    template <class T>
    void Arg(const char* szName, T&& value)
    {
        if (m_bLogging) m_jRecord[szName] = std::forward<T>(value);
    }
    bool Logging() const { return m_bLogging; }
    // Records the result and returns it.
    HRESULT Done(HRESULT hr);

private:
    const char* m_szSite;
    bool m_bLogging;
    bool m_bInjected = false;
    HRESULT m_hrInjected = S_OK;
    nlohmann::json m_jRecord;
};

// Runs a call's work unless a failure was injected, records the result and
// returns it. Exceptions stop at this boundary.
template <class F>
HRESULT Run(CCall& call, F&& work)
{
    HRESULT hr = call.InjectedHr();
    if (!call.IsInjected()) {
        try {
            hr = work();
        } catch (const std::bad_alloc&) {
            hr = MAPI_E_NOT_ENOUGH_MEMORY;
        } catch (const std::exception&) {
            hr = E_FAIL;
        }
    }
    return call.Done(hr);
}

bool IsFailSite(const std::string& strSite);
HRESULT AddFailure(const std::string& strSite, ULONG nNth, HRESULT hr);
void ResetDiagnostics();
void SetLogging(bool bOn);
const char* CallLogText();

void ReportMisuse(const std::string& strWhat);
ULONG MisuseCount();
const char* MisuseLogText();

void ObjectBorn();
void ObjectDied();
LONG LiveObjects();

// Argument helpers for the log.
nlohmann::json HexOrNull(const void* lpb, ULONG cb);
nlohmann::json GuidOrNull(const GUID* lpGuid);
nlohmann::json TagsOrNull(const SPropTagArray* lpTags);
nlohmann::json ValueForLog(const SPropValue& value);
std::string HrText(HRESULT hr);

}  // namespace wabstub

#include "diagnostics.h"

#include "wabstub/format.h"

#include <cstdio>
#include <vector>

namespace wabstub {

namespace {

const char* const g_aszFailSites[] = {
    "WABOpen",
    "IAddrBook::OpenEntry",
    "IAddrBook::GetPAB",
    "IABContainer::GetContentsTable",
    "IABContainer::CreateEntry",
    "IABContainer::DeleteEntries",
    "IMAPITable::SetColumns",
    "IMAPITable::SeekRow",
    "IMAPITable::QueryRows",
    "IMAPIProp::DeleteProps",
    "IMAPIProp::SetProps",
    "IMAPIProp::SaveChanges",
    "IMAPIProp::GetProps",
    "IWABObject::AllocateBuffer",
    "IWABObject::AllocateMore",
};

struct CPendingFailure
{
    std::string strSite;
    ULONG nRemaining;  // calls at the site until it fires, this one included
    HRESULT hr;
};

// WAB32_STANDIN_CALL_LOG=off starts a process with the call log off: the demo
// and benchmarks, whose logs nobody reads, would grow by every call.
bool LoggingAtStart()
{
    char sz[8] = {};
    DWORD cch = GetEnvironmentVariableA("WAB32_STANDIN_CALL_LOG", sz, sizeof(sz));
    return !(cch > 0 && cch < sizeof(sz) && lstrcmpiA(sz, "off") == 0);
}

struct CDiagnostics
{
    std::vector<CPendingFailure> vFailures;
    bool bLogging = LoggingAtStart();
    std::vector<std::string> vCalls;  // each one JSON object, already serialised
    std::string strCallLog;
    std::vector<std::string> vMisuse;
    std::string strMisuseLog;
    LONG nLiveObjects = 0;
};

CDiagnostics& Diag()
{
    static CDiagnostics* g_lpDiagnostics = new CDiagnostics;  // outlives every zombie object
    return *g_lpDiagnostics;
}

std::string JoinAsArray(const std::vector<std::string>& v)
{
    size_t n = 2;
    for (const auto& s : v) n += s.size() + 1;
    std::string out;
    out.reserve(n);
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += v[i];
    }
    out += ']';
    return out;
}

}  // namespace

std::recursive_mutex& GlobalLock()
{
    static std::recursive_mutex* g_lpLock = new std::recursive_mutex;
    return *g_lpLock;
}

CCall::CCall(const char* szSite) : m_szSite(szSite), m_bLogging(Diag().bLogging)
{
    auto& v = Diag().vFailures;
    for (size_t i = 0; i < v.size();) {
        if (v[i].strSite == szSite && --v[i].nRemaining == 0) {
            if (!m_bInjected) m_hrInjected = v[i].hr;
            m_bInjected = true;
            v.erase(v.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (m_bLogging) m_jRecord["call"] = szSite;
}

HRESULT CCall::Done(HRESULT hr)
{
    if (m_bLogging) {
        m_jRecord["result"] = HrText(hr);
        Diag().vCalls.push_back(m_jRecord.dump());
    }
    return hr;
}

bool IsFailSite(const std::string& strSite)
{
    for (const char* sz : g_aszFailSites)
        if (strSite == sz) return true;
    return false;
}

HRESULT AddFailure(const std::string& strSite, ULONG nNth, HRESULT hr)
{
    if (!IsFailSite(strSite) || nNth == 0) return E_INVALIDARG;
    Diag().vFailures.push_back({strSite, nNth, hr});
    return S_OK;
}

void ResetDiagnostics()
{
    auto& d = Diag();
    d.vFailures.clear();
    d.vCalls.clear();
    d.strCallLog.clear();
    d.vMisuse.clear();
    d.strMisuseLog.clear();
}

void SetLogging(bool bOn)
{
    Diag().bLogging = bOn;
}

const char* CallLogText()
{
    Diag().strCallLog = JoinAsArray(Diag().vCalls);
    return Diag().strCallLog.c_str();
}

void ReportMisuse(const std::string& strWhat)
{
    Diag().vMisuse.push_back(nlohmann::json(strWhat).dump());
    OutputDebugStringA(("WAB32 stand-in misuse: " + strWhat + "\n").c_str());
}

ULONG MisuseCount()
{
    return static_cast<ULONG>(Diag().vMisuse.size());
}

const char* MisuseLogText()
{
    Diag().strMisuseLog = JoinAsArray(Diag().vMisuse);
    return Diag().strMisuseLog.c_str();
}

void ObjectBorn()
{
    ++Diag().nLiveObjects;
}
void ObjectDied()
{
    --Diag().nLiveObjects;
}
LONG LiveObjects()
{
    return Diag().nLiveObjects;
}

nlohmann::json HexOrNull(const void* lpb, ULONG cb)
{
    if (lpb == nullptr) return nullptr;
    return BytesToHex(lpb, cb);
}

nlohmann::json GuidOrNull(const GUID* lpGuid)
{
    if (lpGuid == nullptr) return nullptr;
    char sz[40];
    snprintf(sz, sizeof sz, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", lpGuid->Data1,
             lpGuid->Data2, lpGuid->Data3, lpGuid->Data4[0], lpGuid->Data4[1], lpGuid->Data4[2],
             lpGuid->Data4[3], lpGuid->Data4[4], lpGuid->Data4[5], lpGuid->Data4[6],
             lpGuid->Data4[7]);
    return sz;
}

nlohmann::json TagsOrNull(const SPropTagArray* lpTags)
{
    if (lpTags == nullptr) return nullptr;
    nlohmann::json a = nlohmann::json::array();
    for (ULONG i = 0; i < lpTags->cValues; ++i) a.push_back(TagToText(lpTags->aulPropTag[i]));
    return a;
}

nlohmann::json ValueForLog(const SPropValue& value)
{
    auto text = [](const char* sz) -> nlohmann::json {
        return sz ? nlohmann::json(AnsiToUtf8(sz)) : nlohmann::json(nullptr);
    };
    switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8:
        return text(value.Value.lpszA);
    case PT_MV_STRING8: {
        nlohmann::json a = nlohmann::json::array();
        for (ULONG i = 0; i < value.Value.MVszA.cValues && value.Value.MVszA.lppszA; ++i)
            a.push_back(text(value.Value.MVszA.lppszA[i]));
        return a;
    }
    case PT_LONG:
        return value.Value.l;
    case PT_SYSTIME:
        return FileTimeToIso(CFileTime{uint64_t(value.Value.ft.dwHighDateTime) << 32 |
                                       value.Value.ft.dwLowDateTime});
    case PT_BINARY:
        return HexOrNull(value.Value.bin.lpb, value.Value.bin.cb);
    case PT_ERROR:
        return HrText(value.Value.err);
    }
    return nullptr;
}

std::string HrText(HRESULT hr)
{
    char sz[12];
    snprintf(sz, sizeof sz, "0x%08lX", static_cast<unsigned long>(hr));
    return sz;
}

}  // namespace wabstub

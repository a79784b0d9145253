#pragma once
// Reads (and so clears) the calling thread's COM error information, for checks.
#include <windows.h>
#include <oleauto.h>
#include <optional>
#include <string>

struct ThreadErrorInfo
{
    std::wstring description;
    bool bHasDescription = false;  // false: GetDescription gave a null BSTR
    std::wstring source;
    bool bHasSource = false;
    GUID guid = GUID_NULL;
    bool bHasHelpFile = false;
};

inline std::optional<ThreadErrorInfo> TakeThreadErrorInfo()
{
    IErrorInfo* p = nullptr;
    if (GetErrorInfo(0, &p) != S_OK || !p) return std::nullopt;
    ThreadErrorInfo info;
    BSTR b = nullptr;
    if (SUCCEEDED(p->GetDescription(&b)) && b) {
        info.bHasDescription = true;
        info.description.assign(b, SysStringLen(b));
    }
    SysFreeString(b);
    b = nullptr;
    if (SUCCEEDED(p->GetSource(&b)) && b) {
        info.bHasSource = true;
        info.source.assign(b, SysStringLen(b));
    }
    SysFreeString(b);
    b = nullptr;
    if (SUCCEEDED(p->GetHelpFile(&b)) && b) info.bHasHelpFile = true;
    SysFreeString(b);
    p->GetGUID(&info.guid);
    p->Release();
    return info;
}

inline void ClearThreadErrorInfo()
{
    SetErrorInfo(0, nullptr);
}

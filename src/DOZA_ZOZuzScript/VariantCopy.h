#pragma once
// A script's argument, copied with any VT_BYREF followed (VBScript passes
// variables by reference), and cleared however the caller leaves.
#include "ScriptError.h"
#include <oleauto.h>

class CVariantCopy
{
public:
    explicit CVariantCopy(const VARIANT& value)
    {
        VariantInit(&m_v);
        CheckCall(VariantCopyInd(&m_v, const_cast<VARIANT*>(&value)));
    }
    CVariantCopy(const CVariantCopy&) = delete;
    CVariantCopy& operator=(const CVariantCopy&) = delete;
    ~CVariantCopy() { VariantClear(&m_v); }

    VARIANT& get() noexcept { return m_v; }

private:
    VARIANT m_v;
};

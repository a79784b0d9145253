#pragma once
// CContactRecord: the record DOZA_ZOZuzContact as a value that owns its 27
// strings. Each is null or its own, and goes with the record. For the server,
// its clients, the tests and the benchmarks alike.
#include "interface/RecordFields.h"
#include <windows.h>
#include <oleauto.h>
#include <new>
#include <utility>

class CContactRecord
{
public:
    CContactRecord() noexcept = default;  // every string null, numbers 0
    // Copies the caller's strings, null ones as null; throws std::bad_alloc.
    // Delegating first makes a copy that fails midway free what it made.
    explicit CContactRecord(const DOZA_ZOZuzContact& raw) : CContactRecord()
    {
        m_Record = raw;  // the numbers; the strings follow as copies
        for (CRecordTextField field : g_RecordTextFields) m_Record.*field = nullptr;
        for (CRecordTextField field : g_RecordTextFields) SetText(field, raw.*field);
    }
    CContactRecord(const CContactRecord& other) : CContactRecord(other.m_Record) {}
    CContactRecord(CContactRecord&& other) noexcept : m_Record(std::exchange(other.m_Record, {})) {}
    CContactRecord& operator=(CContactRecord other) noexcept
    {
        std::swap(m_Record, other.m_Record);
        return *this;
    }
    ~CContactRecord() { FreeStrings(); }

    const DOZA_ZOZuzContact& get() const noexcept { return m_Record; }
    DOZA_ZOZuzContact& get() noexcept { return m_Record; }
    // For an [out] record: empties this one and gives the place to fill.
    DOZA_ZOZuzContact* put() noexcept
    {
        Clear();
        return &m_Record;
    }
    // Frees the strings and sets every field to null or 0.
    void Clear() noexcept
    {
        FreeStrings();
        m_Record = {};
    }
    // Hands the whole record to dst; its strings then belong to dst.
    void Release(DOZA_ZOZuzContact* dst) noexcept { *dst = std::exchange(m_Record, {}); }

    // Replaces one text with a copy of bstr (its whole length; null stays
    // null). Throws std::bad_alloc, and then keeps the old text.
    void SetText(CRecordTextField field, BSTR bstr)
    {
        BSTR bstrCopy = bstr ? AllocCopy(bstr, SysStringLen(bstr)) : nullptr;
        SysFreeString(std::exchange(m_Record.*field, bstrCopy));
    }
    // The same with cch characters at p.
    void SetText(CRecordTextField field, const wchar_t* p, UINT cch)
    {
        SysFreeString(std::exchange(m_Record.*field, AllocCopy(p, cch)));
    }

private:
    // Null ones cost no call: a fresh record is cleared often, before each [out].
    void FreeStrings() noexcept
    {
        for (CRecordTextField field : g_RecordTextFields)
            if (m_Record.*field) SysFreeString(m_Record.*field);
    }
    static BSTR AllocCopy(const wchar_t* p, UINT cch)
    {
        BSTR bstr = SysAllocStringLen(p, cch);
        if (!bstr) throw std::bad_alloc();
        return bstr;
    }

    DOZA_ZOZuzContact m_Record = {};
};

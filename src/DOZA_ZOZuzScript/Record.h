#pragma once
// The server's record as this component handles it: a holder that owns the
// strings of one record.
#include "DOZA_ZOZuz_h.h"
#include "server/RecordFields.h"
#include "support/Bstr.h"

using TextField = CRecordTextField;

class CRecord
{
public:
    CRecord() noexcept = default;
    CRecord(const CRecord&) = delete;
    CRecord& operator=(const CRecord&) = delete;
    ~CRecord() { Clear(); }

    void Clear() noexcept;
    DOZA_ZOZuzContact* get() noexcept { return &m_Record; }
    const DOZA_ZOZuzContact& operator*() const noexcept { return m_Record; }

private:
    DOZA_ZOZuzContact m_Record = {};
};

// Replaces one text field of a record whose strings are owned with a copy of bstr.
void SetText(DOZA_ZOZuzContact& record, TextField field, BSTR bstr);

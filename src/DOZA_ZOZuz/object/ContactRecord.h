#pragma once
// The automation record as a value: owns its 27 strings.
#include "object/Contact.h"

class CContactRecord
{
public:
    CContactRecord() noexcept;                              // every string null, numbers 0
    explicit CContactRecord(const DOZA_ZOZuzContact& raw);  // copies the caller's strings
    CContactRecord(const CContactRecord& other);
    CContactRecord& operator=(const CContactRecord& other);
    ~CContactRecord();

    const DOZA_ZOZuzContact& get() const noexcept { return m_Record; }
    DOZA_ZOZuzContact& get() noexcept { return m_Record; }
    // Hands the whole block to dst; the strings then belong to dst.
    void Release(DOZA_ZOZuzContact* dst) noexcept;

private:
    void FreeStrings() noexcept;
    DOZA_ZOZuzContact m_Record;
};

CContactRecord ContactToRecord(const CContact& contact);
// Marks false, no stored identifier. The record's strings are read in place.
CContact RecordToContact(const DOZA_ZOZuzContact& record);
inline CContact RecordToContact(const CContactRecord& record)
{
    return RecordToContact(record.get());
}

#pragma once
// The server's record as this component handles it: the 27 text fields in
// record order, and a holder that owns the strings of one record.
#include "DOZA_ZOZuz_h.h"
#include "support/Bstr.h"

#define DOZA_SCRIPT_TEXT_FIELDS(X)                                                            \
    X(FirstName) X(LastName) X(DisplayName) X(Title) X(HomeAddressCity) X(CompanyName)        \
    X(HomeAddressCountry) X(Email1Address) X(Email2Address) X(Email3Address) X(EntryID)       \
    X(HomeFaxNumber) X(HomeAddressStreet) X(JobTitle) X(MiddleName) X(MobileTelephoneNumber)  \
    X(HomeTelephoneNumber) X(HomeAddressPostalCode) X(HomeAddressState)                       \
    X(BusinessAddressStreet) X(BusinessAddressCity) X(BusinessAddressCountry)                 \
    X(PersonalHomePage) X(BusinessFaxNumber) X(BusinessTelephoneNumber)                       \
    X(BusinessAddressPostalCode) X(BusinessAddressState)

using TextField = BSTR DOZA_ZOZuzContact::*;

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
    // Replaces one text field with a copy of bstr.
    void SetText(TextField field, BSTR bstr);

private:
    DOZA_ZOZuzContact m_Record = {};
};

// The text fields, in record order.
extern const TextField g_TextFields[27];

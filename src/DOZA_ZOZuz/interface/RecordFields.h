#pragma once
// The 27 text fields of the record DOZA_ZOZuzContact, in record order: the one
// list that the server's field map, the scripting component's properties, the
// client's fields, the tests and the benchmarks are made from. As a list
// macro, X(name) for each, and as member pointers.
#include "DOZA_ZOZuz_h.h"
#include <iterator>

// clang-format off
#define DOZA_RECORD_TEXT_FIELDS(X)                                                            \
    X(FirstName) X(LastName) X(DisplayName) X(Title) X(HomeAddressCity) X(CompanyName)        \
    X(HomeAddressCountry) X(Email1Address) X(Email2Address) X(Email3Address) X(EntryID)       \
    X(HomeFaxNumber) X(HomeAddressStreet) X(JobTitle) X(MiddleName) X(MobileTelephoneNumber)  \
    X(HomeTelephoneNumber) X(HomeAddressPostalCode) X(HomeAddressState)                       \
    X(BusinessAddressStreet) X(BusinessAddressCity) X(BusinessAddressCountry)                 \
    X(PersonalHomePage) X(BusinessFaxNumber) X(BusinessTelephoneNumber)                       \
    X(BusinessAddressPostalCode) X(BusinessAddressState)
// clang-format on

using CRecordTextField = BSTR DOZA_ZOZuzContact::*;

inline constexpr CRecordTextField g_RecordTextFields[] = {
#define DOZA_RECORD_MEMBER(name) &DOZA_ZOZuzContact::name,
    DOZA_RECORD_TEXT_FIELDS(DOZA_RECORD_MEMBER)
#undef DOZA_RECORD_MEMBER
};

constexpr int CONTACT_TEXT_FIELDS = static_cast<int>(std::size(g_RecordTextFields));

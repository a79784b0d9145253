#pragma once
// The automation record and the cache's contact, one from the other.
#include "interface/RecordOwner.h"
#include "object/Contact.h"

CContactRecord ContactToRecord(const CContact& contact);
// Marks false, no stored identifier. The record's strings are read in place.
CContact RecordToContact(const DOZA_ZOZuzContact& record);
inline CContact RecordToContact(const CContactRecord& record)
{
    return RecordToContact(record.get());
}

// Between the store's values and MAPI's SPropValue.
#pragma once

#include "mapi.h"
#include "wabstub/format.h"

namespace wabstub {

constexpr ULONG g_tagEntryId = 0x0FFF0102;     // PR_ENTRYID
constexpr ULONG g_tagObjectType = 0x0FFE0003;  // PR_OBJECT_TYPE
constexpr ULONG g_tagDisplayName = 0x3001001E;
constexpr ULONG g_tagEmailAddress = 0x3003001E;
constexpr ULONG g_tagCreationTime = 0x30070040;
constexpr ULONG g_tagLastModificationTime = 0x30080040;
constexpr ULONG g_tagGivenName = 0x3A06001E;
constexpr ULONG g_tagMiddleName = 0x3A44001E;
constexpr ULONG g_tagSurname = 0x3A11001E;
constexpr ULONG g_tagContactEmailAddresses = 0x3A56101E;

// PR_ENTRYID and PR_OBJECT_TYPE come from the object, never from its stored properties.
bool IsComputed(ULONG nTag);

// Writes the columns of an object into lpProps (an allocator root with room
// for them); strings, lists and byte blocks go into one block chained to it.
// A property the object lacks becomes PT_ERROR with MAPI_E_NOT_FOUND; returns
// false when there was one.
bool FillColumns(LPSPropValue lpProps, const std::vector<ULONG>& vColumns,
                 const CEntryData& object);

// Every property of an object, computed ones first.
std::vector<ULONG> AllTags(const CEntryData& object);

// False when the value is of a type the store does not keep or holds a null pointer.
bool ValueFromMapi(const SPropValue& src, CPropValue& out);

}  // namespace wabstub

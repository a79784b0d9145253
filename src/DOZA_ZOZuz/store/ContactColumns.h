#pragma once
// The two tag lists of the store, both made from the field map: the columns
// every contents table is asked for, and the properties a write replaces.
#include "object/Contact.h"
#include <array>
#include <cstddef>

// Requested with every row and not kept: nine 32-bit integer properties.
inline constexpr ULONG g_UnkeptIntegerColumns[] = {
    PROP_TAG(PT_LONG, 0x3C60), PROP_TAG(PT_LONG, 0x3C61), PROP_TAG(PT_LONG, 0x3C62),
    PROP_TAG(PT_LONG, 0x3C64), PROP_TAG(PT_LONG, 0x3C65), PROP_TAG(PT_LONG, 0x3C66),
    PROP_TAG(PT_LONG, 0x3C67), PROP_TAG(PT_LONG, 0x3C68), PROP_TAG(PT_LONG, 0x3C69),
};

namespace contact_columns {

// A written-back field with a property of its own; the multi-valued address
// list counts once, at its first address.
constexpr bool HasOwnWrittenTag(const CContactField& f) noexcept
{
    return f.bWrittenBack && f.nValueIndex <= 0;
}

constexpr std::size_t OwnWrittenTags() noexcept
{
    std::size_t n = 0;
    for (const CContactField& f : g_ContactFields) n += HasOwnWrittenTag(f) ? 1 : 0;
    return n;
}

}  // namespace contact_columns

// PR_EMAIL_ADDRESS, then one tag for each written-back field.
constexpr std::size_t WRITTEN_PROPERTIES = 1 + contact_columns::OwnWrittenTags();
// The display name, the identifier, the object type and PR_EMAIL_ADDRESS; the
// written-back fields; the birthday, the unkept integers and the two times.
constexpr std::size_t CONTACT_COLUMNS =
    4 + contact_columns::OwnWrittenTags() + 1 + std::size(g_UnkeptIntegerColumns) + 2;

// The written-back fields with a property of their own, in the order in
// which a Flush deletes and sets them (after PR_EMAIL_ADDRESS).
constexpr std::array<const CContactField*, WRITTEN_PROPERTIES - 1> MakeWrittenFields() noexcept
{
    std::array<const CContactField*, WRITTEN_PROPERTIES - 1> fields{};
    std::size_t n = 0;
    for (int nOrder = 1; nOrder <= CONTACT_TEXT_FIELDS; ++nOrder)
        for (const CContactField& f : g_ContactFields)
            if (f.nWriteOrder == nOrder && contact_columns::HasOwnWrittenTag(f)) fields[n++] = &f;
    return fields;
}

// The written-back fields in record order. The loader takes the identifier
// and the object type from positions 1 and 2 without looking at their tags.
constexpr std::array<ULONG, CONTACT_COLUMNS> MakeContactColumns() noexcept
{
    std::array<ULONG, CONTACT_COLUMNS> tags{};
    std::size_t n = 0;
    for (ULONG tag : {TAG_DISPLAY_NAME, TAG_ENTRYID, TAG_OBJECT_TYPE, TAG_EMAIL_ADDRESS})
        tags[n++] = tag;
    for (const CContactField& f : g_ContactFields)
        if (contact_columns::HasOwnWrittenTag(f)) tags[n++] = f.ulPropTag;
    tags[n++] = TAG_BIRTHDAY;
    for (ULONG tag : g_UnkeptIntegerColumns) tags[n++] = tag;
    tags[n++] = TAG_LAST_MODIFICATION_TIME;
    tags[n++] = TAG_CREATION_TIME;
    return tags;
}

// A tag array of the SizedSPropTagArray shape, filled at compile time.
template <class TTagArray, std::size_t N>
constexpr TTagArray ToTagArray(const std::array<ULONG, N>& tags) noexcept
{
    TTagArray result{};
    result.cValues = static_cast<ULONG>(N);
    for (std::size_t i = 0; i < N; ++i) result.aulPropTag[i] = tags[i];
    return result;
}

#pragma once
// What the scaffolding needs to know of the class DOZA_ZOZuz: its name, for
// registration and error sources, and the type library that describes it.
#include "DOZA_ZOZuz_h.h"
#include "support/ErrorInfo.h"

struct DOZA_ZOZuzLib_type_library
{
    static const GUID& libid() noexcept { return LIBID_DOZA_ZOZuzLib; }
    static constexpr WORD major_version = 1;
    static constexpr WORD minor_version = 0;
};

template <>
struct coclass_traits<DOZA_ZOZuz>
{
    static constexpr char name[] = "DOZA_ZOZuz";
};

// The platform's address-book declarations, in the order they need.
#pragma once

#include <windows.h>

#include <wabdefs.h>
#include <wabapi.h>
#include <wabiab.h>
#include <wabtags.h>
#include <wabcode.h>

// Interface identifiers of the MAPI family (OLE GUIDs 000203xx-0000-0000-C000-000000000046).
namespace wabstub {
constexpr GUID MapiIid(unsigned long nData1)
{
    return GUID{nData1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
constexpr GUID g_iidMAPITable = MapiIid(0x00020301);
constexpr GUID g_iidMAPIProp = MapiIid(0x00020303);
constexpr GUID g_iidAddrBook = MapiIid(0x00020309);
constexpr GUID g_iidMailUser = MapiIid(0x0002030A);
constexpr GUID g_iidMAPIContainer = MapiIid(0x0002030B);
constexpr GUID g_iidABContainer = MapiIid(0x0002030D);
constexpr GUID g_iidDistList = MapiIid(0x0002030E);
}  // namespace wabstub

#pragma once
// The other architecture's view of HKEY_CLASSES_ROOT. 64-bit Windows keeps
// CLSID and Interface once per architecture (32-bit processes see their own
// under Wow6432Node) and shares TypeLib and the ProgIDs between the two, so a
// DLL that is registered for both architectures must not remove, when one of
// them is unregistered, what the other still needs there.
#include <windows.h>
#include <string>
#include <vector>

// The access flag that opens the other architecture's view from this one.
inline constexpr REGSAM OTHER_REGISTRY_VIEW =
    sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// True when this process runs beside another architecture: always for 64-bit
// code, for 32-bit code only under WoW64 (on 32-bit Windows the flag above
// would open this process's own view).
bool HasOtherRegistryView() noexcept;

// True when the key under HKEY_CLASSES_ROOT exists in the other view.
bool OtherViewHasKey(const char* pszKey) noexcept;

// A key under HKEY_CLASSES_ROOT and its direct subkeys with their values, as
// read from one view; Restore writes them back into that view when the key
// is gone. RegisterTypeLib writes interface keys in this shape.
class CSavedKey
{
public:
    static CSavedKey Read(REGSAM view, const std::wstring& strKey);
    bool Empty() const noexcept { return m_vKeys.empty(); }
    // Raises com_error when a write fails.
    void RestoreIfGone() const;

private:
    struct CValue
    {
        std::wstring strName;
        DWORD dwType;
        std::vector<BYTE> vData;
    };
    struct CKey
    {
        std::wstring strPath;
        std::vector<CValue> vValues;
    };
    REGSAM m_view = 0;
    std::vector<CKey> m_vKeys;  // the key first, then its subkeys
};

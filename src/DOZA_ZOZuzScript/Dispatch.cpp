#include "Dispatch.h"
#include "ScriptError.h"
#include <map>
#include <mutex>

namespace {

// Loaded once per process from the DLL's own TYPELIB resource, so the objects
// work whatever the registry holds. The references are kept for the life of
// the process, never released from DllMain.
class CTypeInfoCache
{
public:
    ITypeInfo* Get(REFGUID guid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapInfos.find(guid);
        if (it != m_mapInfos.end()) return it->second;
        if (!m_pLib) {
            wchar_t szPath[MAX_PATH];
            DWORD cch = GetModuleFileNameW(g_Module.m_hInstance, szPath, MAX_PATH);
            if (cch == 0 || cch >= MAX_PATH)
                CheckCall(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
            CheckCall(LoadTypeLibEx(szPath, REGKIND_NONE, &m_pLib));
        }
        ITypeInfo* pInfo = nullptr;
        CheckCall(m_pLib->GetTypeInfoOfGuid(guid, &pInfo));
        m_mapInfos.emplace(guid, pInfo);
        return pInfo;
    }

private:
    struct GuidLess
    {
        bool operator()(const GUID& a, const GUID& b) const
        {
            return memcmp(&a, &b, sizeof(GUID)) < 0;
        }
    };
    std::mutex m_mutex;
    ITypeLib* m_pLib = nullptr;
    std::map<GUID, ITypeInfo*, GuidLess> m_mapInfos;
};

}  // namespace

ITypeInfo* ScriptTypeInfo(REFGUID guid)
{
    static CTypeInfoCache* s_pCache = new CTypeInfoCache;
    return s_pCache->Get(guid);
}

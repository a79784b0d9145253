// A writer process for the tests of several processes on one store file:
//   wab32_standin_writer PATH write N NAME
//     creates N mail users "NAME 1".."NAME N", each saved on its own, then
//     renames each to "NAME i changed" and deletes every third; exit 0 when
//     every call succeeded, else 1 with the failed call on stderr.
//   wab32_standin_writer PATH hold
//     takes the store's lock, says "held" on stdout and sleeps until killed.
#include "StandInBook.h"
#include "support/com_ptr.h"

#include <wabiab.h>
#include <wabtags.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace wabstub;

namespace {

struct CFailed
{
    std::string strWhat;
    HRESULT hr;
};

void Check(HRESULT hr, const std::string& strWhat)
{
    if (FAILED(hr)) throw CFailed{strWhat, hr};
}

HRESULT SetName(IMAPIProp* lpEntry, const std::string& strName)
{
    SPropValue value{};
    value.ulPropTag = PR_DISPLAY_NAME_A;
    value.Value.lpszA = const_cast<char*>(strName.c_str());
    if (HRESULT hr = lpEntry->SetProps(1, &value, nullptr); FAILED(hr)) return hr;
    return lpEntry->SaveChanges(FORCE_SAVE);
}

// The entry identifier a save gave the object.
CBytes EntryIdOf(IMAPIProp* lpEntry, IWABObject* lpWab)
{
    SPropTagArray tags{1, {PR_ENTRYID}};
    ULONG nValues = 0;
    LPSPropValue lpValues = nullptr;
    Check(lpEntry->GetProps(&tags, 0, &nValues, &lpValues), "GetProps");
    const SBinary& bin = lpValues[0].Value.bin;
    CBytes id(bin.lpb, bin.lpb + bin.cb);
    lpWab->FreeBuffer(lpValues);
    return id;
}

int Write(const CStandInControl& control, const std::string& strPath, int nCount,
          const std::string& strName)
{
    WAB_PARAM wp{sizeof(WAB_PARAM), nullptr, const_cast<char*>(strPath.c_str()), 0, GUID_NULL};
    com_ptr<IAddrBook> book;
    com_ptr<IWABObject> wab;
    Check(control.WabOpen()(book.put(), wab.put(), &wp, 0), "WABOpen");
    const CBytes pabId = MakeEntryId(CONTAINER_TYPE, 1);
    ULONG ulType = 0;
    com_ptr<IABContainer> pab;
    Check(book->OpenEntry(static_cast<ULONG>(pabId.size()), (LPENTRYID)pabId.data(), nullptr,
                          MAPI_MODIFY, &ulType, reinterpret_cast<IUnknown**>(pab.put())),
          "OpenEntry of the container");
    std::vector<CBytes> vIds;
    for (int i = 1; i <= nCount; ++i) {
        com_ptr<IMAPIProp> created;
        Check(pab->CreateEntry(0, nullptr, 0, created.put()), "CreateEntry");
        Check(SetName(created.get(), strName + " " + std::to_string(i)),
              "SaveChanges of a new entry");
        vIds.push_back(EntryIdOf(created.get(), wab.get()));
    }
    for (int i = 1; i <= nCount; ++i) {
        CBytes& id = vIds[i - 1];
        if (i % 3 == 0) {
            SBinary bin{static_cast<ULONG>(id.size()), id.data()};
            ENTRYLIST list{1, &bin};
            Check(pab->DeleteEntries(&list, 0), "DeleteEntries");
            continue;
        }
        com_ptr<IMAPIProp> entry;
        Check(book->OpenEntry(static_cast<ULONG>(id.size()), (LPENTRYID)id.data(), nullptr,
                              MAPI_MODIFY, &ulType, reinterpret_cast<IUnknown**>(entry.put())),
              "OpenEntry of an entry");
        Check(SetName(entry.get(), strName + " " + std::to_string(i) + " changed"),
              "SaveChanges of a change");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::string strPath = argv[1], strCommand = argv[2];
    try {
        CStandInControl control;
        control.SetLogging(false);
        if (strCommand == "hold") {
            using LPHOLD = LPWABSTUB_HOLDSTORELOCK;
            auto lpHold = reinterpret_cast<LPHOLD>(
                reinterpret_cast<void*>(GetProcAddress(control.Module(), "WabStub_HoldStoreLock")));
            Check(lpHold ? lpHold(strPath.c_str()) : E_NOTIMPL, "WabStub_HoldStoreLock");
            printf("held\n");
            fflush(stdout);
            Sleep(INFINITE);
        }
        if (strCommand == "write" && argc == 5)
            return Write(control, strPath, std::stoi(argv[3]), argv[4]);
        return 2;
    } catch (const CFailed& e) {
        fprintf(stderr, "%s failed with 0x%08lX\n", e.strWhat.c_str(),
                static_cast<unsigned long>(e.hr));
        return 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

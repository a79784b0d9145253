// What the DLL file carries: its four exports and its type library, read back
// with LoadTypeLib and ITypeInfo as an automation client reads them.
#include "common/Architecture.h"
#include "common/ServerDll.h"
#include "interface/RecordFields.h"
#include <gtest/gtest.h>
#include <oleauto.h>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// Widens each char to one wchar_t without decoding any code page, so the result is the same path
// only when the path is plain ASCII.
std::wstring WidePath(const std::string& str)
{
    return std::wstring(str.begin(), str.end());
}

TEST(Exports, FourByNameWithOrdinalsInOrderUnderTheDllName)
{
    ServerDll dll;
    ASSERT_TRUE(dll.module());
    // Listed by ordinal: the name at index n - 1 belongs to ordinal n, so DllGetClassObject, at
    // index 1, must be ordinal 2.
    const char* apszNames[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                               "DllUnregisterServer"};
    for (WORD nOrdinal = 1; nOrdinal <= 4; ++nOrdinal) {
        FARPROC pByName = GetProcAddress(dll.module(), apszNames[nOrdinal - 1]);
        // Needed beside the equality check below: two failed lookups both give null and would
        // compare equal.
        EXPECT_TRUE(pByName) << apszNames[nOrdinal - 1];
        // MAKEINTRESOURCEA puts the number in the low word of a pointer, which GetProcAddress
        // takes as an ordinal instead of a name.
        EXPECT_EQ(pByName, GetProcAddress(dll.module(), MAKEINTRESOURCEA(nOrdinal)));
    }

    // The handle of a module loaded for execution is the address of its mapped image, so relative
    // virtual addresses from the headers can be added to it directly. The test runs in the same
    // process as the DLL, so IMAGE_NT_HEADERS has the right width for both.
    auto pbBase = reinterpret_cast<const BYTE*>(dll.module());
    auto pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        pbBase + reinterpret_cast<const IMAGE_DOS_HEADER*>(pbBase)->e_lfanew);
    auto pExports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        pbBase + pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    // This name is recorded inside the export directory by the linker, so the check does not
    // depend on what the file is called on disk.
    EXPECT_STREQ("DOZA_ZOZuz.DLL", reinterpret_cast<const char*>(pbBase + pExports->Name));
    // Base 1 with four functions and four names means ordinals 1 to 4 without gaps and no export
    // that has an ordinal but no name.
    EXPECT_EQ(1u, pExports->Base);
    EXPECT_EQ(4u, pExports->NumberOfFunctions);
    EXPECT_EQ(4u, pExports->NumberOfNames);
    // The loader reaches the entry point through the optional header, so it needs no export.
    EXPECT_EQ(nullptr, GetProcAddress(dll.module(), "DllMain"));
}

// A server loaded into services and unattended scripts must never open a
// dialog: it does not even link the windowing library.
TEST(Imports, NoWindowingLibrary)
{
    ServerDll dll;
    ASSERT_TRUE(dll.module());
    auto pbBase = reinterpret_cast<const BYTE*>(dll.module());
    auto pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        pbBase + reinterpret_cast<const IMAGE_DOS_HEADER*>(pbBase)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // Fatal, because a zero address would make the walk below start at the image base and read the
    // DOS header as import descriptors.
    ASSERT_NE(0u, dir.VirtualAddress);
    std::vector<std::string> vNames;
    // The descriptor array carries no count; it ends with a zeroed entry, which the test on Name
    // detects. This table lists load-time imports; delay-loaded libraries have a directory of
    // their own.
    for (auto p = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pbBase + dir.VirtualAddress);
         p->Name; ++p) {
        std::string strName = reinterpret_cast<const char*>(pbBase + p->Name);
        // Import names keep whatever case the linker was given, so they are lowered before the
        // comparison. The cast to unsigned char matters because tolower is undefined for negative
        // values other than EOF.
        for (char& ch : strName) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        vNames.push_back(strName);
    }
    EXPECT_NE(vNames.end(),
              std::find(vNames.begin(), vNames.end(), "kernel32.dll"));  // the walk found them
    EXPECT_EQ(vNames.end(), std::find(vNames.begin(), vNames.end(), "user32.dll"));
}

TEST(TypeLibraryResource, IsTypelibOneInUsEnglish)
{
    ServerDll dll;
    EXPECT_TRUE(FindResourceExA(dll.module(), "TYPELIB", MAKEINTRESOURCEA(1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
}

// Loads the library afresh for each test that uses it. The fatal assertion in SetUp keeps a test
// body from running with a null m_pLib.
class TypeLibrary : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, LoadTypeLib(WidePath(WinPath(DOZA_SERVER_DLL)).c_str(), m_pLib.put()));
    }

    // Returns a null pointer on failure. A fatal assertion cannot be used in a function that
    // returns a value, so the failure is only recorded here and each caller asserts the pointer
    // before using it.
    com_ptr<ITypeInfo> InfoOf(const GUID& guid)
    {
        com_ptr<ITypeInfo> pInfo;
        EXPECT_EQ(S_OK, m_pLib->GetTypeInfoOfGuid(guid, pInfo.put()));
        return pInfo;
    }

    com_ptr<ITypeLib> m_pLib;
};

// Name, documentation string (null when there is none), help file presence.
struct Documentation
{
    std::wstring strName;
    std::wstring strDoc;
    // Tells a missing string from an empty one, since strDoc is empty in both cases.
    bool bHasDoc = false;
    bool bHasHelpFile = false;
    DWORD dwHelpContext = 0;
};

// Serves both ITypeLib and ITypeInfo, whose GetDocumentation methods differ just in what the first
// argument selects: a type's index in the library, or a member id in the type. MEMBERID_NIL asks
// for the library or the type itself.
template <class T>
Documentation DocumentationOf(T* p, MEMBERID memid)
{
    BSTR bstrName = nullptr, bstrDoc = nullptr, bstrHelpFile = nullptr;
    Documentation doc;
    EXPECT_EQ(S_OK,
              p->GetDocumentation(memid, &bstrName, &bstrDoc, &doc.dwHelpContext, &bstrHelpFile));
    // A wstring must not be built from a null pointer, and GetDocumentation gives null for a
    // string that is absent.
    if (bstrName) doc.strName = bstrName;
    if (bstrDoc) doc.strDoc = bstrDoc;
    doc.bHasDoc = bstrDoc != nullptr;
    doc.bHasHelpFile = bstrHelpFile != nullptr;
    // The caller owns the returned strings. They are freed after the copies and null tests above;
    // SysFreeString accepts null.
    SysFreeString(bstrName);
    SysFreeString(bstrDoc);
    SysFreeString(bstrHelpFile);
    return doc;
}

// Holds a TYPEATTR for the life of a check.
class CTypeAttr
{
public:
    // m_pAttr already holds null from its initializer when the body runs, so a failed call leaves
    // nothing for the destructor to release.
    explicit CTypeAttr(ITypeInfo* p) : m_pInfo(p) { EXPECT_EQ(S_OK, p->GetTypeAttr(&m_pAttr)); }
    ~CTypeAttr()
    {
        if (m_pAttr) m_pInfo->ReleaseTypeAttr(m_pAttr);
    }
    const TYPEATTR* operator->() const { return m_pAttr; }

private:
    // Borrowed without AddRef, so the ITypeInfo must outlive this object. The tests declare the
    // com_ptr first, and locals are destroyed in reverse order, so the attributes go back before
    // the interface is let go.
    ITypeInfo* m_pInfo;
    TYPEATTR* m_pAttr = nullptr;
};

TEST_F(TypeLibrary, LibraryAttributesAndFourTypesInOrder)
{
    TLIBATTR* pAttr = nullptr;
    ASSERT_EQ(S_OK, m_pLib->GetLibAttr(&pAttr));
    EXPECT_TRUE(IsEqualGUID(LIBID_DOZA_ZOZuzLib, pAttr->guid));
    EXPECT_EQ(1, pAttr->wMajorVerNum);
    EXPECT_EQ(0, pAttr->wMinorVerNum);
    EXPECT_EQ(0u, pAttr->lcid);
    // Compiled for the DLL's own architecture: it describes the layout the server really uses.
    EXPECT_EQ(OWN_SYSKIND, pAttr->syskind);
    // No restricted, control or hidden flag; the disk-image flag is the loader's.
    EXPECT_EQ(0, pAttr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE);
    // The structure belongs to the library and is invalid after this call, so each check on pAttr
    // comes before it.
    m_pLib->ReleaseTLibAttr(pAttr);

    Documentation doc = DocumentationOf(m_pLib.get(), MEMBERID_NIL);
    EXPECT_EQ(L"DOZA_ZOZuzLib", doc.strName);
    EXPECT_EQ(L"DOZA_ZOZuz 1.0 Type Library", doc.strDoc);
    EXPECT_FALSE(doc.bHasHelpFile);

    // One row per type, in library index order. Each row is used in two ways: its position selects
    // the type for the kind and name checks, and its GUID finds the type again for the attribute
    // checks.
    struct Expected
    {
        const wchar_t* pszName;
        TYPEKIND kind;
        GUID guid;
    };
    const Expected aExpected[] = {
        {L"DOZA_ZOZuzContact",
         TKIND_RECORD,
         {0xC28CA8ED, 0x2181, 0x4ED3, {0xA8, 0x2C, 0xA8, 0x99, 0xC7, 0x9A, 0xE2, 0x70}}},
        {L"IVORN_ZOZuz", TKIND_INTERFACE, IID_IVORN_ZOZuz},
        // The IDL compiler writes an interface before the class that names it.
        {L"IVORN_ZOZuz2", TKIND_INTERFACE, IID_IVORN_ZOZuz2},
        {L"DOZA_ZOZuz", TKIND_COCLASS, CLSID_DOZA_ZOZuz},
    };
    // Fatal, so that the loop does not ask for an index the library lacks.
    ASSERT_EQ(4u, m_pLib->GetTypeInfoCount());
    for (UINT i = 0; i < 4; ++i) {
        TYPEKIND kind;
        EXPECT_EQ(S_OK, m_pLib->GetTypeInfoType(i, &kind));
        EXPECT_EQ(aExpected[i].kind, kind);
        // The right-hand side is a std::wstring, so this compares text and not pointers.
        EXPECT_EQ(aExpected[i].pszName, DocumentationOf(m_pLib.get(), i).strName);
        com_ptr<ITypeInfo> pInfo = InfoOf(aExpected[i].guid);
        ASSERT_TRUE(pInfo);
        CTypeAttr attr(pInfo.get());
        EXPECT_TRUE(IsEqualGUID(aExpected[i].guid, attr->guid)) << i;
        EXPECT_EQ(aExpected[i].kind, attr->typekind);
        EXPECT_EQ(0, attr->wMajorVerNum);
        EXPECT_EQ(0, attr->wMinorVerNum);
    }
}

// The record's layout on each architecture, as its clients (VBA, VB6, C++) lay
// it out: the 27 string handles, then the two doubles and the two longs.
struct CRecordLayout
{
    // The whole record, including any padding between the strings and the doubles.
    ULONG cbSize;
    ULONG cbText;  // one BSTR
    ULONG nTimes;  // CreationTime; LastModificationTime follows
    ULONG nBirthday;
};
// On 64-bit the strings take 27 * 8 = 216 bytes, two doubles bring that to 232 and two longs to
// 240. On 32-bit they take 27 * 4 = 108, four bytes of padding align the doubles at 112, and the
// rest follows at 128, ending at 136.
constexpr CRecordLayout g_Layout =
    IS_64BIT ? CRecordLayout{240, 8, 216, 232} : CRecordLayout{136, 4, 112, 128};

TEST_F(TypeLibrary, RecordHasThirtyOneFieldsInThisArchitecturesLayout)
{
    com_ptr<ITypeInfo> pInfo;
    // Index 0 is the record, the order that the library test above checks.
    ASSERT_EQ(S_OK, m_pLib->GetTypeInfo(0, pInfo.put()));
    CTypeAttr attr(pInfo.get());
    EXPECT_EQ(TKIND_RECORD, attr->typekind);
    EXPECT_EQ(g_Layout.cbSize, attr->cbSizeInstance);
    // The doubles set this on both architectures; it is what forces the padding after the strings
    // on 32-bit.
    EXPECT_EQ(8, attr->cbAlignment);
    EXPECT_EQ(0, attr->wTypeFlags);
    EXPECT_FALSE(DocumentationOf(pInfo.get(), MEMBERID_NIL).bHasDoc);

    // The record's own list, in its order: the type library must agree.
    const wchar_t* apszTexts[] = {
#define DOZA_RECORD_NAME(name) L"" #name,
        DOZA_RECORD_TEXT_FIELDS(DOZA_RECORD_NAME)
#undef DOZA_RECORD_NAME
    };
    struct Field
    {
        std::wstring strName;
        VARTYPE vt;
        ULONG nOffset;
    };
    std::vector<Field> vExpected;
    // The vector's size is read before the element is added, so it equals the index of the new
    // field: the third string lands at 2 * 8 = 16 on 64-bit and at 2 * 4 = 8 on 32-bit.
    for (const wchar_t* psz : apszTexts)
        vExpected.push_back({psz, VT_BSTR, ULONG(vExpected.size() * g_Layout.cbText)});
    vExpected.push_back({L"CreationTime", VT_R8, g_Layout.nTimes});
    vExpected.push_back({L"LastModificationTime", VT_R8, g_Layout.nTimes + 8});
    vExpected.push_back({L"BirthdayDay", VT_I4, g_Layout.nBirthday});
    vExpected.push_back({L"BirthdayMonth", VT_I4, g_Layout.nBirthday + 4});

    // 27 strings plus four other fields. Fatal, because the loop indexes by this count.
    ASSERT_EQ(31, attr->cVars);
    for (UINT i = 0; i < 31; ++i) {
        VARDESC* pVar = nullptr;
        ASSERT_EQ(S_OK, pInfo->GetVarDesc(i, &pVar));
        // Field ids count up from 0x40000000 in declaration order, so the last of the 31 is
        // 0x4000001E. The local copy is used for the documentation lookup after pVar has been
        // released.
        const MEMBERID memid = 0x40000000 + i;
        EXPECT_EQ(memid, pVar->memid) << i;
        // oInst shares a union with a constant's value pointer and is an offset only for a
        // per-instance variable.
        EXPECT_EQ(VAR_PERINSTANCE, pVar->varkind);
        EXPECT_EQ(vExpected[i].vt, pVar->elemdescVar.tdesc.vt) << i;
        EXPECT_EQ(vExpected[i].nOffset, pVar->oInst) << i;
        EXPECT_EQ(0, pVar->wVarFlags);
        pInfo->ReleaseVarDesc(pVar);
        Documentation doc = DocumentationOf(pInfo.get(), memid);
        EXPECT_EQ(vExpected[i].strName, doc.strName);
        EXPECT_FALSE(doc.bHasDoc);
    }
}

// The header the server and its C++ clients compile against lays the record
// out as the type library does, which is what crosses the interface.
TEST(RecordHeader, MatchesTheTypeLibrarysLayout)
{
    // Expands the same field list as the type library test, this time into the compiler's own
    // offsets, so a field added to the list is covered in both places.
    const ULONG anTextOffsets[] = {
#define DOZA_RECORD_OFFSET(name) ULONG(offsetof(DOZA_ZOZuzContact, name)),
        DOZA_RECORD_TEXT_FIELDS(DOZA_RECORD_OFFSET)
#undef DOZA_RECORD_OFFSET
    };
    // The header and the type library are not compared with each other but each with g_Layout; a
    // change to the record has to be made in all three.
    EXPECT_EQ(g_Layout.cbSize, sizeof(DOZA_ZOZuzContact));
    for (ULONG i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        EXPECT_EQ(i * g_Layout.cbText, anTextOffsets[i]) << i;
    EXPECT_EQ(g_Layout.nTimes, offsetof(DOZA_ZOZuzContact, CreationTime));
    EXPECT_EQ(g_Layout.nTimes + 8, offsetof(DOZA_ZOZuzContact, LastModificationTime));
    EXPECT_EQ(g_Layout.nBirthday, offsetof(DOZA_ZOZuzContact, BirthdayDay));
    EXPECT_EQ(g_Layout.nBirthday + 4, offsetof(DOZA_ZOZuzContact, BirthdayMonth));
}

TEST_F(TypeLibrary, InterfaceDerivesFromStdoleIUnknownWithSixPlainMethods)
{
    com_ptr<ITypeInfo> pInfo = InfoOf(IID_IVORN_ZOZuz);
    ASSERT_TRUE(pInfo);
    CTypeAttr attr(pInfo.get());
    EXPECT_EQ(TYPEFLAG_FOLEAUTOMATION, attr->wTypeFlags);  // neither dual nor dispatchable
    // Three slots from IUnknown plus six methods: 72 bytes on 64-bit, 36 on 32-bit.
    EXPECT_EQ(9 * sizeof(void*), attr->cbSizeVft);
    EXPECT_EQ(L"WAB object.", DocumentationOf(pInfo.get(), MEMBERID_NIL).strDoc);

    ASSERT_EQ(1, attr->cImplTypes);
    HREFTYPE hRef = 0;
    // The reference handle has meaning only to the type info that issued it, so it is resolved
    // through the same pInfo.
    ASSERT_EQ(S_OK, pInfo->GetRefTypeOfImplType(0, &hRef));
    com_ptr<ITypeInfo> pBase;
    ASSERT_EQ(S_OK, pInfo->GetRefTypeInfo(hRef, pBase.put()));
    EXPECT_EQ(L"IUnknown", DocumentationOf(pBase.get(), MEMBERID_NIL).strName);
    com_ptr<ITypeLib> pBaseLib;
    UINT nIndex = 0;
    // Follows the base to the library that defines it, proving that IUnknown is referenced from
    // stdole 2.0 and not redefined in this library.
    ASSERT_EQ(S_OK, pBase->GetContainingTypeLib(pBaseLib.put(), &nIndex));
    TLIBATTR* pBaseAttr = nullptr;
    ASSERT_EQ(S_OK, pBaseLib->GetLibAttr(&pBaseAttr));
    const GUID stdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualGUID(stdole, pBaseAttr->guid));
    EXPECT_EQ(2, pBaseAttr->wMajorVerNum);
    EXPECT_EQ(0, pBaseAttr->wMinorVerNum);
    pBaseLib->ReleaseTLibAttr(pBaseAttr);

    const USHORT in = PARAMFLAG_FIN, outRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    // vtPointee is VT_EMPTY for an argument passed by value, and a null pszName skips the name
    // check. GetItem, for example, takes a long by value and returns a record through a pointer;
    // SetItem also takes its record by pointer, though it is input.
    struct Param
    {
        const wchar_t* pszName;
        VARTYPE vt;
        VARTYPE vtPointee;
        USHORT flags;
    };
    struct Method
    {
        const wchar_t* pszName;
        const wchar_t* pszHelp;
        std::vector<Param> vParams;
    };
    // Rows follow vtable order, because the row number gives the expected member id and slot.
    // Reordering the interface's methods breaks binary clients as well as this table.
    const Method aMethods[] = {
        // The unnamed parameter: widl names it "a" (MIDL leaves it nameless), so its name is not
        // checked.
        {L"Count",
         L"Returns the number of contacts in the WAB container.",
         {{nullptr, VT_PTR, VT_I4, outRetval}}},
        {L"GetItem",
         L"Returns a contact.",
         {{L"index", VT_I4, VT_EMPTY, in}, {L"contact", VT_PTR, VT_USERDEFINED, outRetval}}},
        {L"SetItem",
         L"Sets a contact.",
         {{L"index", VT_I4, VT_EMPTY, in}, {L"contact", VT_PTR, VT_USERDEFINED, in}}},
        {L"AddItem", L"Adds a new contact.", {{L"contact", VT_PTR, VT_USERDEFINED, in}}},
        {L"DeleteItem", L"Deletes an Item.", {{L"index", VT_I4, VT_EMPTY, in}}},
        {L"Flush", L"Commit changes on WAB container.", {}},
    };
    ASSERT_EQ(6, attr->cFuncs);
    for (UINT i = 0; i < 6; ++i) {
        const Method& expected = aMethods[i];
        FUNCDESC* pFunc = nullptr;
        ASSERT_EQ(S_OK, pInfo->GetFuncDesc(i, &pFunc));
        // Ids run in declaration order, from 0x60010000 for Count to 0x60010005 for Flush.
        EXPECT_EQ(MEMBERID(0x60010000 + i), pFunc->memid) << expected.pszName;
        EXPECT_EQ(FUNC_PUREVIRTUAL, pFunc->funckind);
        EXPECT_EQ(INVOKE_FUNC, pFunc->invkind);
        EXPECT_EQ(CC_STDCALL, pFunc->callconv);
        // The first three slots are IUnknown's, so Count sits at 24 and Flush at 64 on 64-bit, or
        // at 12 and 32 on 32-bit.
        EXPECT_EQ(SHORT((3 + i) * sizeof(void*)), pFunc->oVft);
        EXPECT_EQ(VT_HRESULT, pFunc->elemdescFunc.tdesc.vt);
        EXPECT_EQ(0, pFunc->wFuncFlags);
        EXPECT_EQ(0, pFunc->cParamsOpt);
        // Fatal, because the parameter loop indexes lprgelemdescParam by the expected count.
        ASSERT_EQ(SHORT(expected.vParams.size()), pFunc->cParams) << expected.pszName;

        // Room for the method's name and three parameters, more than any row has. Slots left
        // unfilled stay null and can be passed to SysFreeString.
        BSTR abstrNames[4] = {};
        UINT nNames = 0;
        EXPECT_EQ(S_OK, pInfo->GetNames(pFunc->memid, abstrNames, 4, &nNames));
        EXPECT_STREQ(expected.pszName, abstrNames[0]);
        for (size_t p = 0; p < expected.vParams.size(); ++p) {
            const Param& param = expected.vParams[p];
            const ELEMDESC& elem = pFunc->lprgelemdescParam[p];
            EXPECT_EQ(param.vt, elem.tdesc.vt) << expected.pszName << " " << p;
            EXPECT_EQ(param.flags, elem.paramdesc.wParamFlags) << expected.pszName << " " << p;
            // lptdesc is one member of a union and is a valid pointer here only when the type is
            // VT_PTR.
            if (param.vt == VT_PTR) {
                EXPECT_EQ(param.vtPointee, elem.tdesc.lptdesc->vt);
            }
            if (param.vtPointee == VT_USERDEFINED) {
                com_ptr<ITypeInfo> pRecord;
                // VT_USERDEFINED says nothing about which type is meant; the handle beside it has
                // to be resolved to learn that it is the contact record.
                ASSERT_EQ(S_OK, pInfo->GetRefTypeInfo(elem.tdesc.lptdesc->hreftype, pRecord.put()));
                EXPECT_EQ(L"DOZA_ZOZuzContact",
                          DocumentationOf(pRecord.get(), MEMBERID_NIL).strName);
            }
            if (param.pszName) {
                // Slot 0 holds the method's name, so parameter p is at p + 1: SetItem's contact,
                // parameter 1, is in slot 2. If fewer names came back, the empty string makes the
                // comparison fail.
                EXPECT_STREQ(param.pszName, p + 1 < nNames ? abstrNames[p + 1] : L"");
            }
        }
        for (BSTR bstr : abstrNames) SysFreeString(bstr);
        pInfo->ReleaseFuncDesc(pFunc);
        // pFunc has been released by now, so the id is computed again instead of read from it.
        EXPECT_EQ(expected.pszHelp, DocumentationOf(pInfo.get(), MEMBERID(0x60010000 + i)).strDoc);
    }
}

TEST_F(TypeLibrary, CoclassIsCreatableWithTheInterfaceAsDefault)
{
    com_ptr<ITypeInfo> pInfo = InfoOf(CLSID_DOZA_ZOZuz);
    ASSERT_TRUE(pInfo);
    CTypeAttr attr(pInfo.get());
    // Compared for equality and not as a bit test, so any further flag on the class also fails.
    EXPECT_EQ(TYPEFLAG_FCANCREATE, attr->wTypeFlags);
    EXPECT_FALSE(DocumentationOf(pInfo.get(), MEMBERID_NIL).bHasDoc);
    // The first interface is the default; the second is a plain one.
    ASSERT_EQ(2, attr->cImplTypes);
    const struct
    {
        const IID& iid;
        INT nFlags;
    } aExpected[] = {{IID_IVORN_ZOZuz, IMPLTYPEFLAG_FDEFAULT}, {IID_IVORN_ZOZuz2, 0}};
    for (UINT i = 0; i < 2; ++i) {
        // Starts at a value no row expects; with 0, a failed call would look like a match for the
        // second interface.
        INT nFlags = -1;
        EXPECT_EQ(S_OK, pInfo->GetImplTypeFlags(i, &nFlags));
        EXPECT_EQ(aExpected[i].nFlags, nFlags) << i;
        HREFTYPE hRef = 0;
        ASSERT_EQ(S_OK, pInfo->GetRefTypeOfImplType(i, &hRef));
        com_ptr<ITypeInfo> pInterface;
        ASSERT_EQ(S_OK, pInfo->GetRefTypeInfo(hRef, pInterface.put()));
        CTypeAttr interfaceAttr(pInterface.get());
        EXPECT_TRUE(IsEqualGUID(aExpected[i].iid, interfaceAttr->guid)) << i;
    }
}

TEST_F(TypeLibrary, SecondInterfaceHasThreePlainMethods)
{
    com_ptr<ITypeInfo> pInfo = InfoOf(IID_IVORN_ZOZuz2);
    ASSERT_TRUE(pInfo);
    CTypeAttr attr(pInfo.get());
    EXPECT_EQ(TYPEFLAG_FOLEAUTOMATION, attr->wTypeFlags);
    // Three slots from IUnknown plus three methods: 48 bytes on 64-bit, 24 on 32-bit.
    EXPECT_EQ(6 * sizeof(void*), attr->cbSizeVft);
    EXPECT_EQ(L"WAB object: open status, lookup by entry identifier, entries created by Flush.",
              DocumentationOf(pInfo.get(), MEMBERID_NIL).strDoc);
    ASSERT_EQ(1, attr->cImplTypes);
    HREFTYPE hRef = 0;
    ASSERT_EQ(S_OK, pInfo->GetRefTypeOfImplType(0, &hRef));
    com_ptr<ITypeInfo> pBase;
    ASSERT_EQ(S_OK, pInfo->GetRefTypeInfo(hRef, pBase.put()));
    EXPECT_EQ(L"IUnknown", DocumentationOf(pBase.get(), MEMBERID_NIL).strName);

    const USHORT in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT,
                 outRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    struct Param
    {
        const wchar_t* pszName;
        TYPEDESC desc;  // the pointee's for a pointer
        USHORT flags;
    };
    struct Method
    {
        const wchar_t* pszName;
        const wchar_t* pszHelp;
        std::vector<Param> vParams;
    };
    // Sets just the type code and leaves the union zeroed. The checks below read nothing but vt
    // from the expected descriptor, and the element type of the array is tested separately.
    auto ptr = [](VARTYPE vt) {
        TYPEDESC d = {};
        d.vt = vt;
        return d;
    };
    const Method aMethods[] = {
        {L"OpenStatus",
         L"Says whether the address book is open and was read completely, and if not, why.",
         {{L"status", ptr(VT_ERROR), out}, {L"description", ptr(VT_BSTR), outRetval}}},
        {L"FindEntry",
         L"Returns the index of the contact with this entry identifier, or 0 when there is none.",
         {{L"entryID", ptr(VT_BSTR), in}, {L"index", ptr(VT_I4), outRetval}}},
        {L"CreatedEntries",
         L"Returns the entry identifiers that the last Flush gave the new contacts, in the order "
         L"they were added.",
         {{L"entryIDs", ptr(VT_SAFEARRAY), outRetval}}},
    };
    ASSERT_EQ(3, attr->cFuncs);
    for (UINT i = 0; i < 3; ++i) {
        const Method& expected = aMethods[i];
        FUNCDESC* pFunc = nullptr;
        ASSERT_EQ(S_OK, pInfo->GetFuncDesc(i, &pFunc));
        EXPECT_EQ(FUNC_PUREVIRTUAL, pFunc->funckind);
        EXPECT_EQ(INVOKE_FUNC, pFunc->invkind);
        EXPECT_EQ(SHORT((3 + i) * sizeof(void*)), pFunc->oVft);
        EXPECT_EQ(VT_HRESULT, pFunc->elemdescFunc.tdesc.vt);
        ASSERT_EQ(SHORT(expected.vParams.size()), pFunc->cParams) << expected.pszName;
        // Room for the method's name and two parameters, the largest count in the table.
        BSTR abstrNames[3] = {};
        UINT nNames = 0;
        EXPECT_EQ(S_OK, pInfo->GetNames(pFunc->memid, abstrNames, 3, &nNames));
        EXPECT_STREQ(expected.pszName, abstrNames[0]);
        for (size_t p = 0; p < expected.vParams.size(); ++p) {
            const Param& param = expected.vParams[p];
            const ELEMDESC& elem = pFunc->lprgelemdescParam[p];
            EXPECT_EQ(param.flags, elem.paramdesc.wParamFlags) << expected.pszName << " " << p;
            // The BSTR argument is by value; everything else is an out-pointer.
            const TYPEDESC* pDesc = &elem.tdesc;
            // Steps through the pointer so that one comparison serves both cases. In FindEntry,
            // entryID is compared directly as VT_BSTR, while index must first be VT_PTR and then
            // point to VT_I4.
            if (param.flags != in) {
                ASSERT_EQ(VT_PTR, pDesc->vt) << expected.pszName << " " << p;
                pDesc = pDesc->lptdesc;
            }
            EXPECT_EQ(param.desc.vt, pDesc->vt) << expected.pszName << " " << p;
            // For an array, lptdesc describes the element, so CreatedEntries is checked through
            // three levels: pointer, SAFEARRAY, BSTR.
            if (pDesc->vt == VT_SAFEARRAY) {
                EXPECT_EQ(VT_BSTR, pDesc->lptdesc->vt);
            }
            // A library keeps one spelling per name: "entryID" reads as the record's "EntryID".
            EXPECT_EQ(0, _wcsicmp(param.pszName, p + 1 < nNames ? abstrNames[p + 1] : L""))
                << expected.pszName << " " << p;
        }
        for (BSTR bstr : abstrNames) SysFreeString(bstr);
        // Has to come before the release below, since it reads the id from pFunc.
        EXPECT_EQ(expected.pszHelp, DocumentationOf(pInfo.get(), pFunc->memid).strDoc);
        pInfo->ReleaseFuncDesc(pFunc);
    }
}

}  // namespace

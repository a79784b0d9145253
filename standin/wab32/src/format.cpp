#include "wabstub/format.h"

#include "support/CalendarTime.h"
#include "support/HexDigits.h"
#include "support/KernelHandle.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <set>
#include <unordered_map>

namespace wabstub {

namespace {

constexpr uint32_t TYPE_STRING8 = 0x001E;
constexpr uint32_t TYPE_MV_STRING8 = 0x101E;
constexpr uint32_t TYPE_SYSTIME = 0x0040;
constexpr uint32_t TYPE_LONG = 0x0003;
constexpr uint32_t TYPE_BINARY = 0x0102;

// Only the one spelling FileTimeToIso writes, of a real date from 1601 on.
bool ParseIso(const std::string& str, CFileTime& ft)
{
    const std::optional<CIsoTime> t = ReadIsoTime(str, ISO_FRACTION);
    if (!t || !IsCalendarDate(t->civil.nYear, t->civil.nMonth, t->civil.nDay)) return false;
    const std::optional<uint64_t> nTicks = TicksOfUnixSeconds(UnixSecondsOf(t->civil));
    if (!nTicks || FormatIsoTicks(*nTicks + t->nFractionTicks) != str) return false;
    ft.nTicks = *nTicks + t->nFractionTicks;
    return true;
}

bool IsAscii(const std::string& str)
{
    return std::all_of(str.begin(), str.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Convert(const std::string& str, UINT nFrom, UINT nTo)
{
    // ASCII reads the same in every code page the store meets; most text is ASCII.
    if (IsAscii(str)) return str;
    int cw = MultiByteToWideChar(nFrom, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
    if (cw <= 0) throw CFormatError("text cannot be converted");
    std::wstring wide(cw, L'\0');
    MultiByteToWideChar(nFrom, 0, str.data(), static_cast<int>(str.size()), wide.data(), cw);
    int cb = WideCharToMultiByte(nTo, 0, wide.data(), cw, nullptr, 0, nullptr, nullptr);
    std::string out(cb, '\0');
    WideCharToMultiByte(nTo, 0, wide.data(), cw, out.data(), cb, nullptr, nullptr);
    return out;
}

nlohmann::json ValueToJson(const CPropValue& value)
{
    struct CVisitor
    {
        nlohmann::json operator()(const std::string& s) const { return AnsiToUtf8(s); }
        nlohmann::json operator()(const CStrings& v) const
        {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& s : v) a.push_back(AnsiToUtf8(s));
            return a;
        }
        nlohmann::json operator()(CFileTime ft) const { return FileTimeToIso(ft); }
        nlohmann::json operator()(int32_t n) const { return n; }
        nlohmann::json operator()(const CBytes& b) const { return BytesToHex(b); }
    };
    return std::visit(CVisitor{}, value);
}

}  // namespace

uint32_t TypeOf(const CPropValue& value)
{
    static const uint32_t types[] = {TYPE_STRING8, TYPE_MV_STRING8, TYPE_SYSTIME, TYPE_LONG,
                                     TYPE_BINARY};
    return types[value.index()];
}

bool IsStoredType(uint32_t nType)
{
    return nType == TYPE_STRING8 || nType == TYPE_MV_STRING8 || nType == TYPE_SYSTIME ||
           nType == TYPE_LONG || nType == TYPE_BINARY;
}

void CPropMap::Set(uint32_t nTag, CPropValue value)
{
    if (TypeOf(value) != PropType(nTag))
        throw std::invalid_argument("value does not match the tag's type " + TagToText(nTag));
    m_mProps[PropId(nTag)] = CProp{nTag, std::move(value)};
}

bool CPropMap::Erase(uint32_t nTag)
{
    return m_mProps.erase(PropId(nTag)) != 0;
}

const CProp* CPropMap::Find(uint32_t nTag) const
{
    auto it = m_mProps.find(PropId(nTag));
    if (it == m_mProps.end()) return nullptr;
    if (PropType(nTag) != UNSPECIFIED_TYPE && PropType(nTag) != PropType(it->second.nTag))
        return nullptr;
    return &it->second;
}

bool CPropMap::operator==(const CPropMap& other) const
{
    if (m_mProps.size() != other.m_mProps.size()) return false;
    for (const auto& [id, prop] : m_mProps) {
        auto it = other.m_mProps.find(id);
        if (it == other.m_mProps.end() || it->second.nTag != prop.nTag ||
            !(it->second.value == prop.value))
            return false;
    }
    return true;
}

CStoreData EmptyStore()
{
    CStoreData store;
    CContainerData pab;
    pab.nId = store.nNextId++;
    pab.strName = g_szPabName;
    pab.bPab = true;
    store.vContainers.push_back(std::move(pab));
    return store;
}

nlohmann::json PropsToJson(const CPropMap& props)
{
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, prop] : props.All()) j[TagToText(prop.nTag)] = ValueToJson(prop.value);
    return j;
}

nlohmann::json EntryToJson(const CEntryData& entry)
{
    return {
        {"id", entry.nId}, {"objectType", entry.nObjectType}, {"props", PropsToJson(entry.props)}};
}

nlohmann::json ContainerHeaderToJson(const CContainerData& container)
{
    return {{"id", container.nId},
            {"name", AnsiToUtf8(container.strName)},
            {"pab", container.bPab},
            {"entries", nlohmann::json::array()}};
}

nlohmann::json StoreHeaderToJson(uint32_t nNextId, const std::string& strJournal)
{
    nlohmann::json j = {
        {"format", g_szFormatName}, {"nextId", nNextId}, {"containers", nlohmann::json::array()}};
    if (!strJournal.empty()) j["journal"] = strJournal;
    return j;
}

std::string JsonToText(const nlohmann::json& j)
{
    return j.dump(1, '\t') + "\n";
}

std::string StoreToText(const CStoreData& store)
{
    nlohmann::json j = StoreHeaderToJson(store.nNextId, store.strJournal);
    for (const auto& container : store.vContainers) {
        nlohmann::json c = ContainerHeaderToJson(container);
        for (const auto& entry : container.vEntries) c["entries"].push_back(EntryToJson(entry));
        j["containers"].push_back(std::move(c));
    }
    return JsonToText(j);
}

namespace {

// Reads a store file, or one line of its journal, straight into the model,
// with no JSON tree: building and freeing the tree cost several times the
// rest of opening. As in any JSON reader that keeps one value per key, a
// member given twice counts with its last value, so a fault in a member's
// value is only a fault once the object that holds it has ended. Each object
// is judged at its end, its members in one fixed order, and of several faults
// the first in that order (and in file order) is the one reported.
class CFormatReader : public nlohmann::json_sax<nlohmann::json>
{
public:
    static CStoreData ReadStore(const std::string& strText)
    {
        CStoreData store;
        CFormatReader reader(&store, nullptr);
        if (!nlohmann::json::sax_parse(strText, &reader)) throw CFormatError("not a JSON object");
        reader.FinishStore();
        return store;
    }
    // One complete line, without its newline. (Taken as a string, as the
    // file is, so that the parser is made for one kind of input only.)
    static CJournalLine ReadLine(const std::string& strLine)
    {
        CJournalLine line;
        CFormatReader reader(nullptr, &line);
        if (!nlohmann::json::sax_parse(strLine, &reader))
            throw CFormatError("a journal line is not a JSON object");
        reader.FinishLine();
        return line;
    }

    bool null() override { return Other(); }
    bool boolean(bool b) override
    {
        if (Ignored()) return true;
        if (m_eAt == CAt::Container && m_eMember == CMember::Pab) {
            m_lpContainer->bPab = b;
            return true;
        }
        return Other();
    }
    bool number_integer(number_integer_t n) override
    {
        if (Ignored()) return true;
        if (m_eAt == CAt::Props && PropType(m_nTag) == TYPE_LONG && n >= INT32_MIN)
            return SetProp(static_cast<int32_t>(n));
        return Other();
    }
    bool number_unsigned(number_unsigned_t n) override
    {
        if (Ignored()) return true;
        switch (m_eAt) {
        case CAt::Root:
        case CAt::Line:
            if (m_eMember == CMember::NextId) {
                m_bNextId = true;
                m_nNextId = n;
                return true;
            }
            if (m_eMember == CMember::Container)
                return TakeId(n, m_eLineContainer, m_lpLine->nContainerId);
            break;
        case CAt::Container:
            if (m_eMember == CMember::Id) return TakeId(n, m_eContainerId, m_lpContainer->nId);
            break;
        case CAt::Entry:
            if (m_eMember == CMember::Id) return TakeId(n, m_eEntryId, m_lpEntry->nId);
            if (m_eMember == CMember::ObjectType) return TakeObjectType(static_cast<double>(n));
            break;
        case CAt::Props:
            if (PropType(m_nTag) == TYPE_LONG && n <= UINT32_MAX)
                return SetProp(static_cast<int32_t>(static_cast<uint32_t>(n)));
            break;
        case CAt::Deleted: {
            uint32_t nId = 0;
            CState e = CState::Missing;
            TakeId(n, e, nId);
            if (e == CState::Ok)
                m_lpLine->vDeleted.push_back(nId);
            else
                Fault(m_strDeleteFault, g_szBadId);
            return true;
        }
        default:
            break;
        }
        return Other();
    }
    bool number_float(number_float_t d, const string_t&) override
    {
        if (Ignored()) return true;
        if (m_eAt == CAt::Entry && m_eMember == CMember::ObjectType)
            return TakeObjectType(d);  // 8.0 is 8 to a JSON reader
        return Other();
    }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& str) override
    {
        if (Ignored()) return true;
        switch (m_eAt) {
        case CAt::Root:
            if (m_eMember == CMember::Format) {
                m_eFormat = str == g_szFormatName ? CState::Ok : CState::Bad;
                return true;
            }
            if (m_eMember == CMember::Journal) {
                m_lpStore->strJournal = std::move(str);
                return true;
            }
            break;
        case CAt::Container:
            if (m_eMember == CMember::Name) {
                m_strNameFault.clear();
                Try(m_strNameFault, [&] { m_lpContainer->strName = Utf8ToAnsi(str); });
                m_eName = CState::Ok;
                return true;
            }
            break;
        case CAt::Props:
            switch (PropType(m_nTag)) {
            case TYPE_STRING8:
                return Try(KeyFault(), [&] { SetProp(Utf8ToAnsi(str)); });
            case TYPE_SYSTIME:
                return Try(KeyFault(), [&] { SetProp(FileTimeFromIso(str)); });
            case TYPE_BINARY:
                return Try(KeyFault(), [&] { SetProp(HexToBytes(str)); });
            }
            break;
        case CAt::Strings:
            return Try(KeyFault(), [&] { m_vStrings.push_back(Utf8ToAnsi(str)); });
        default:
            break;
        }
        return Other();
    }

    bool start_object(std::size_t) override
    {
        if (Ignored()) return Skip();
        switch (m_eAt) {
        case CAt::Start:
            return Enter(m_lpStore ? CAt::Root : CAt::Line);
        case CAt::Containers:
            m_lpContainer = &m_lpStore->vContainers.emplace_back();
            m_eContainerId = m_eName = m_eEntries = CState::Missing;
            m_entryFault = CEntryFault{};
            return Enter(CAt::Container);
        case CAt::Entries:
            return EnterEntry(m_lpContainer->vEntries.emplace_back());
        case CAt::Line:
            if (m_eMember == CMember::Save) {
                m_eSave = CState::Ok;
                return EnterEntry(m_lpLine->entry = CEntryData{});
            }
            break;
        case CAt::Entry:
            if (m_eMember == CMember::Props) {
                m_lpEntry->props = CPropMap{};
                m_nKeys = 0;
                m_bKeysToJudge = false;
                m_strPropsFault.clear();
                m_eProps = CState::Ok;
                return Enter(CAt::Props);
            }
            break;
        default:
            break;
        }
        return Other() && Skip();
    }
    bool key(string_t& str) override
    {
        if (m_nSkip) return true;
        m_eMember = CMember::Other;
        switch (m_eAt) {
        case CAt::Root:
            return Member(str, {{"format", CMember::Format},
                                {"nextId", CMember::NextId},
                                {"containers", CMember::Containers},
                                {"journal", CMember::Journal}});
        case CAt::Line:
            return Member(str, {{"save", CMember::Save},
                                {"container", CMember::Container},
                                {"nextId", CMember::NextId},
                                {"delete", CMember::Delete}});
        case CAt::Container:
            return Member(str, {{"id", CMember::Id},
                                {"name", CMember::Name},
                                {"pab", CMember::Pab},
                                {"entries", CMember::Entries}});
        case CAt::Entry:
            return Member(str, {{"id", CMember::Id},
                                {"objectType", CMember::ObjectType},
                                {"props", CMember::Props}});
        case CAt::Props:
            return PropKey(str);
        default:
            return false;
        }
    }
    bool end_object() override
    {
        if (m_nSkip) {
            --m_nSkip;
            return true;
        }
        if (m_eAt == CAt::Props &&
            (m_bKeysToJudge ||
             std::any_of(m_vKeys.begin(), m_vKeys.begin() + static_cast<std::ptrdiff_t>(m_nKeys),
                         [](const CKey& k) { return !k.strFault.empty(); })))
            m_strPropsFault = JudgeKeys();
        else if (m_eAt == CAt::Entry)
            EndEntry();
        else if (m_eAt == CAt::Container)
            EndContainer();
        Leave();
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (Ignored()) return Skip();
        if (m_eAt == CAt::Root && m_eMember == CMember::Containers) {
            m_lpStore->vContainers.clear();
            m_containerFault = CContainerFault{};
            m_eContainers = CState::Ok;
            return Enter(CAt::Containers);
        }
        if (m_eAt == CAt::Container && m_eMember == CMember::Entries) {
            m_lpContainer->vEntries.clear();
            m_entryFault = CEntryFault{};
            m_eEntries = CState::Ok;
            return Enter(CAt::Entries);
        }
        if (m_eAt == CAt::Line && m_eMember == CMember::Delete) {
            m_lpLine->vDeleted.clear();
            m_strDeleteFault.clear();
            m_eDelete = CState::Ok;
            return Enter(CAt::Deleted);
        }
        if (m_eAt == CAt::Props && PropType(m_nTag) == TYPE_MV_STRING8) {
            m_vStrings.clear();
            return Enter(CAt::Strings);
        }
        return Other() && Skip();
    }
    bool end_array() override
    {
        if (m_nSkip) {
            --m_nSkip;
            return true;
        }
        if (m_eAt == CAt::Strings && KeyFault().empty()) SetProp(std::move(m_vStrings));
        Leave();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    // Where the parser is: which object or array of the file's (or line's) shape.
    enum class CAt
    {
        Start,
        Root,
        Containers,
        Container,
        Entries,
        Entry,
        Props,
        Strings,
        Line,
        Deleted
    };
    // The member of the current object whose value comes next.
    enum class CMember
    {
        Other,
        Format,
        NextId,
        Containers,
        Journal,
        Id,
        Name,
        Pab,
        Entries,
        ObjectType,
        Props,
        Save,
        Container,
        Delete
    };
    // A member's last value: none, one of a kind or range it cannot take, or one it takes.
    enum class CState
    {
        Missing,
        Bad,
        Ok
    };

    static constexpr const char* g_szBadId = "an id must be a positive 32-bit number";

    // The first entry of a container (by its place) that is faulty in itself.
    struct CEntryFault
    {
        bool bAny = false;
        size_t nEntry = 0;
        std::string strWhat;
    };
    // The first container that is faulty in itself, and where among the
    // checks that run across the file (ids used twice, two personal address
    // books) its fault comes.
    enum class CPhase
    {
        BeforeItsId,
        AfterItsId,
        BeforeEntry
    };
    struct CContainerFault
    {
        bool bAny = false;
        size_t nContainer = 0;
        CPhase ePhase = CPhase::BeforeItsId;
        size_t nEntry = 0;
        std::string strWhat;
    };
    // A key of "props" as the file spells it. When one meets another of the
    // same property, or a fault, the keys are judged as a JSON object holds
    // them: in order, each with its last value.
    struct CKey
    {
        std::string strKey;
        bool bTag = false;  // a tag of a type the store keeps
        uint32_t nTag = 0;
        std::string strFault;
    };

    CFormatReader(CStoreData* lpStore, CJournalLine* lpLine) : m_lpStore(lpStore), m_lpLine(lpLine)
    {}

    bool Enter(CAt eAt)
    {
        m_eAt = eAt;
        return true;
    }
    // The place that holds each place, in the order of CAt; an entry of a
    // journal line is held by the line.
    static constexpr CAt g_rgHolder[] = {CAt::Start,     CAt::Start,   CAt::Root,  CAt::Containers,
                                         CAt::Container, CAt::Entries, CAt::Entry, CAt::Props,
                                         CAt::Start,     CAt::Line};
    void Leave()
    {
        m_eAt =
            m_eAt == CAt::Entry && !m_lpStore ? CAt::Line : g_rgHolder[static_cast<size_t>(m_eAt)];
    }
    bool EnterEntry(CEntryData& entry)
    {
        m_lpEntry = &entry;
        m_eEntryId = m_eObjectType = m_eProps = CState::Missing;
        m_strPropsFault.clear();
        return Enter(CAt::Entry);
    }

    // Members the reader does not know are passed over, and so is the value
    // of a property whose tag is no tag.
    bool Ignored() const { return m_nSkip > 0 || (IsObject(m_eAt) && m_eMember == CMember::Other); }
    static bool IsObject(CAt eAt)
    {
        return eAt == CAt::Root || eAt == CAt::Line || eAt == CAt::Container || eAt == CAt::Entry ||
               eAt == CAt::Props;
    }
    bool Skip()
    {
        ++m_nSkip;
        return true;
    }
    // A value of a kind its place does not take: what it means there.
    bool Other()
    {
        switch (m_eAt) {
        case CAt::Start:
            return false;  // no object at all
        case CAt::Root:
            if (m_eMember == CMember::Format)
                m_eFormat = CState::Bad;
            else if (m_eMember == CMember::NextId)
                m_bNextId = false;  // then it is as if missing
            else if (m_eMember == CMember::Journal)
                m_lpStore->strJournal.clear();
            else if (m_eMember == CMember::Containers) {
                m_lpStore->vContainers.clear();
                m_containerFault = CContainerFault{};
                m_eContainers = CState::Bad;
            }
            break;
        case CAt::Line:
            if (m_eMember == CMember::Save)
                m_eSave = CState::Bad;
            else if (m_eMember == CMember::Container)
                m_eLineContainer = CState::Bad;
            else if (m_eMember == CMember::NextId) {
                m_bNextId = true;  // present, but no number the store can take
                m_nNextId = 0;
            } else if (m_eMember == CMember::Delete)
                m_eDelete = CState::Bad;
            break;
        case CAt::Containers:
            ContainerFault(CPhase::BeforeItsId, 0, "a container must be an object");
            break;
        case CAt::Container:
            if (m_eMember == CMember::Id)
                m_eContainerId = CState::Bad;
            else if (m_eMember == CMember::Name) {
                m_eName = CState::Bad;
                m_strNameFault = "a string was expected";
            } else if (m_eMember == CMember::Pab)
                m_lpContainer->bPab = false;  // only true makes it the personal address book
            else if (m_eMember == CMember::Entries) {
                m_lpContainer->vEntries.clear();
                m_entryFault = CEntryFault{};
                m_eEntries = CState::Bad;
            }
            break;
        case CAt::Entries:
            EntryFault("an entry must be an object");
            break;
        case CAt::Entry:
            if (m_eMember == CMember::Id)
                m_eEntryId = CState::Bad;
            else if (m_eMember == CMember::ObjectType)
                m_eObjectType = CState::Bad;
            else if (m_eMember == CMember::Props) {
                m_lpEntry->props = CPropMap{};
                m_eProps = CState::Bad;
            }
            break;
        case CAt::Props:
            Fault(KeyFault(), KindFault(PropType(m_nTag)));
            break;
        case CAt::Strings:
            Fault(KeyFault(), "a string was expected");
            break;
        case CAt::Deleted:
            Fault(m_strDeleteFault, g_szBadId);
            break;
        }
        return true;
    }
    static const char* KindFault(uint32_t nType)
    {
        switch (nType) {
        case TYPE_STRING8:
            return "a string was expected";
        case TYPE_MV_STRING8:
            return "a multi-valued string must be an array";
        case TYPE_SYSTIME:
            return "a time must be a string";
        case TYPE_LONG:
            return "a long must be a 32-bit number";
        default:
            return "a binary must be a hex string";
        }
    }
    static void Fault(std::string& strFault, const std::string& strWhat)
    {
        if (strFault.empty()) strFault = strWhat;
    }
    // Runs a conversion of a value, keeping the fault it finds.
    template <class F>
    static bool Try(std::string& strFault, F convert)
    {
        try {
            convert();
        } catch (const CFormatError& e) {
            Fault(strFault, e.what());
        }
        return true;
    }

    bool Member(const std::string& str,
                std::initializer_list<std::pair<const char*, CMember>> known)
    {
        for (const auto& [sz, e] : known)
            if (str == sz) m_eMember = e;
        return true;
    }
    static bool TakeId(uint64_t n, CState& e, uint32_t& nId)
    {
        nId = static_cast<uint32_t>(n);
        e = n != 0 && n <= 0xFFFFFFFFu ? CState::Ok : CState::Bad;
        return true;
    }
    bool TakeObjectType(double d)
    {
        const bool bKnown = d == MAIL_USER_TYPE || d == DIST_LIST_TYPE;
        m_eObjectType = bKnown ? CState::Ok : CState::Bad;
        if (bKnown) m_lpEntry->nObjectType = static_cast<uint32_t>(d);
        return true;
    }

    bool PropKey(const std::string& str)
    {
        if (m_nKeys == m_vKeys.size()) m_vKeys.emplace_back();
        CKey& key = m_vKeys[m_nKeys++];  // reused, with the capacity of its strings
        key.strKey = str;
        key.bTag = false;
        key.strFault.clear();
        Try(key.strFault, [&] {
            key.nTag = TagFromText(str);
            key.bTag = true;
        });
        if (!key.bTag) return true;  // its value is passed over
        m_nTag = key.nTag;
        m_eMember = CMember::Props;  // any member but Other: its value is read
        // The same key again (its last value counts) or another key of the
        // same property (refused): either way the keys are judged.
        if (m_lpEntry->props.Find(PropId(m_nTag) << 16)) m_bKeysToJudge = true;
        return true;
    }
    std::string& KeyFault() { return m_vKeys[m_nKeys - 1].strFault; }
    bool SetProp(CPropValue value)
    {
        m_lpEntry->props.Set(m_nTag, std::move(value));
        return true;
    }
    // The keys of "props" in a JSON object's order, each with its last
    // value: the first fault, or none.
    std::string JudgeKeys()
    {
        const auto end = m_vKeys.begin() + static_cast<std::ptrdiff_t>(m_nKeys);
        std::stable_sort(m_vKeys.begin(), end,
                         [](const CKey& a, const CKey& b) { return a.strKey < b.strKey; });
        std::set<uint32_t> ids;
        for (size_t i = 0; i < m_nKeys; ++i) {
            const CKey& key = m_vKeys[i];
            if (i + 1 < m_nKeys && m_vKeys[i + 1].strKey == key.strKey)
                continue;  // a later value of the same key counts
            if (!key.bTag) return key.strFault;
            if (!ids.insert(PropId(key.nTag)).second)
                return "property " + key.strKey + " appears twice";
            if (!key.strFault.empty()) return key.strFault;
        }
        return {};
    }

    // What is wrong with the entry itself, its members in one order.
    std::string EntryFault() const
    {
        if (m_eEntryId != CState::Ok)
            return m_eEntryId == CState::Missing ? "missing \"id\"" : g_szBadId;
        if (m_eObjectType != CState::Ok)
            return m_eObjectType == CState::Missing ? "missing \"objectType\""
                                                    : "\"objectType\" must be 6 or 8";
        if (m_eProps == CState::Bad) return "\"props\" must be an object";
        return m_strPropsFault;
    }
    void EndEntry()
    {
        if (m_lpStore == nullptr)
            m_strSaveFault = EntryFault();
        else if (std::string strWhat = EntryFault(); !strWhat.empty())
            EntryFault(strWhat, m_lpContainer->vEntries.size() - 1);
    }
    void EntryFault(const std::string& strWhat, size_t nEntry)
    {
        if (!m_entryFault.bAny) m_entryFault = CEntryFault{true, nEntry, strWhat};
    }
    void EntryFault(const char* szWhat) { EntryFault(szWhat, m_lpContainer->vEntries.size()); }
    void EndContainer()
    {
        if (m_eContainerId != CState::Ok)
            ContainerFault(CPhase::BeforeItsId, 0,
                           m_eContainerId == CState::Missing ? "missing \"id\"" : g_szBadId, 1);
        else if (m_eName != CState::Ok || !m_strNameFault.empty())
            ContainerFault(CPhase::AfterItsId, 0,
                           m_eName == CState::Missing ? "missing \"name\"" : m_strNameFault, 1);
        else if (m_eEntries == CState::Bad)
            ContainerFault(CPhase::BeforeEntry, 0, "\"entries\" must be an array", 1);
        else if (m_entryFault.bAny)
            ContainerFault(CPhase::BeforeEntry, m_entryFault.nEntry, m_entryFault.strWhat, 1);
    }
    // nBack: 1 for the container just read, 0 for an element that is none.
    void ContainerFault(CPhase ePhase, size_t nEntry, const std::string& strWhat, size_t nBack = 0)
    {
        if (!m_containerFault.bAny)
            m_containerFault = CContainerFault{true, m_lpStore->vContainers.size() - nBack, ePhase,
                                               nEntry, strWhat};
    }

    // The checks across the file, in file order: each id used once, at most
    // one personal address book; then the repairs: the first container is
    // the personal address book when none says so, a stale or missing
    // "nextId" is raised past every id (ids are never reused).
    void FinishStore()
    {
        if (m_eFormat != CState::Ok)
            throw CFormatError(m_eFormat == CState::Missing
                                   ? std::string("missing \"format\"")
                                   : std::string("\"format\" is not \"") + g_szFormatName + "\"");
        if (m_eContainers != CState::Ok)
            throw CFormatError(m_eContainers == CState::Missing
                                   ? "missing \"containers\""
                                   : "\"containers\" must be an array");
        CStoreData& store = *m_lpStore;
        std::vector<uint32_t> vIds;
        for (const auto& c : store.vContainers) {
            vIds.push_back(c.nId);
            for (const auto& e : c.vEntries) vIds.push_back(e.nId);
        }
        std::sort(vIds.begin(), vIds.end());
        std::vector<uint32_t> vTwice;  // ids that appear more than once, to tell which comes first
        for (size_t i = 1; i < vIds.size(); ++i)
            if (vIds[i] == vIds[i - 1] && (vTwice.empty() || vTwice.back() != vIds[i]))
                vTwice.push_back(vIds[i]);
        std::set<uint32_t> seen;
        auto claim = [&](uint32_t nId) {
            if (!vTwice.empty() && std::binary_search(vTwice.begin(), vTwice.end(), nId) &&
                !seen.insert(nId).second)
                throw CFormatError("id " + std::to_string(nId) + " is used twice");
        };
        const CContainerFault& fault = m_containerFault;
        auto faultAt = [&fault](size_t nContainer, CPhase ePhase, size_t nEntry = 0) {
            if (fault.bAny && fault.nContainer == nContainer && fault.ePhase == ePhase &&
                fault.nEntry == nEntry)
                throw CFormatError(fault.strWhat);
        };
        bool bHavePab = false;
        for (size_t k = 0;; ++k) {
            faultAt(k, CPhase::BeforeItsId);
            if (k == store.vContainers.size()) break;
            const CContainerData& c = store.vContainers[k];
            claim(c.nId);
            faultAt(k, CPhase::AfterItsId);
            if (c.bPab && bHavePab) throw CFormatError("more than one container has \"pab\": true");
            bHavePab = bHavePab || c.bPab;
            for (size_t i = 0;; ++i) {
                faultAt(k, CPhase::BeforeEntry, i);
                if (i == c.vEntries.size()) break;
                claim(c.vEntries[i].nId);
            }
        }
        if (!bHavePab && !store.vContainers.empty()) store.vContainers.front().bPab = true;
        uint32_t nNext = vIds.empty() ? 1 : vIds.back() + 1;  // wraps to 0 past the last id
        if (m_bNextId && m_nNextId > nNext && m_nNextId <= 0xFFFFFFFFu)
            nNext = static_cast<uint32_t>(m_nNextId);
        store.nNextId = nNext;
    }
    void FinishLine()
    {
        CJournalLine& line = *m_lpLine;
        if (m_eSave != CState::Missing) {
            if (!m_bNextId) throw CFormatError("missing \"nextId\"");
            if (m_eLineContainer != CState::Ok)
                throw CFormatError(m_eLineContainer == CState::Missing ? "missing \"container\""
                                                                       : g_szBadId);
            if (m_eSave == CState::Bad) throw CFormatError("an entry must be an object");
            if (!m_strSaveFault.empty()) throw CFormatError(m_strSaveFault);
            line.bSave = true;
            line.nNextId = m_nNextId;
            return;
        }
        if (m_eDelete != CState::Ok)
            throw CFormatError("a journal line is neither a save nor a delete");
        if (!m_strDeleteFault.empty()) throw CFormatError(m_strDeleteFault);
    }

    CStoreData* m_lpStore;   // reading a store file
    CJournalLine* m_lpLine;  // or a journal line
    CAt m_eAt = CAt::Start;
    CMember m_eMember = CMember::Other;
    size_t m_nSkip = 0;  // depth inside a value passed over
    // The top object's members.
    CState m_eFormat = CState::Missing, m_eContainers = CState::Missing;
    CState m_eSave = CState::Missing, m_eLineContainer = CState::Missing,
           m_eDelete = CState::Missing;
    bool m_bNextId = false;
    uint64_t m_nNextId = 0;
    std::string m_strSaveFault, m_strDeleteFault;
    CContainerFault m_containerFault;
    // The container being read.
    CContainerData* m_lpContainer = nullptr;
    CState m_eContainerId = CState::Missing, m_eName = CState::Missing,
           m_eEntries = CState::Missing;
    std::string m_strNameFault;
    CEntryFault m_entryFault;
    // The entry being read and its properties.
    CEntryData* m_lpEntry = nullptr;
    CState m_eEntryId = CState::Missing, m_eObjectType = CState::Missing,
           m_eProps = CState::Missing;
    std::string m_strPropsFault;
    std::vector<CKey> m_vKeys;  // of the "props" being read: the first m_nKeys
    size_t m_nKeys = 0;
    bool m_bKeysToJudge = false;  // a property met twice among them
    uint32_t m_nTag = 0;          // of the property whose value comes next
    CStrings m_vStrings;
};

}  // namespace

CStoreData StoreFromText(const std::string& strText)
{
    return CFormatReader::ReadStore(strText);
}

namespace {

uint64_t Join(DWORD nHigh, DWORD nLow)
{
    return uint64_t(nHigh) << 32 | nLow;
}

// Reads a whole file and, from the same handle, its stamp.
std::string ReadFile(const std::string& strPath, CFileStamp* lpStamp)
{
    // Sharing everything: a reader never stands in the way of an append, a
    // compaction's rename or the removal of a journal.
    const CFileHandle file(CreateFileA(strPath.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw CFileError("cannot open " + strPath, GetLastError());
    const HANDLE h = file.get();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        throw CFileError("cannot size " + strPath, GetLastError());
    if (lpStamp != nullptr)
        *lpStamp = CFileStamp{
            true, Join(info.nFileSizeHigh, info.nFileSizeLow),
            Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
    std::string text(static_cast<size_t>(Join(info.nFileSizeHigh, info.nFileSizeLow)), '\0');
    size_t done = 0;
    while (done < text.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30)), got = 0;
        if (!::ReadFile(h, text.data() + done, chunk, &got, nullptr))
            throw CFileError("cannot read " + strPath, GetLastError());
        if (got == 0) break;
        done += got;
    }
    text.resize(done);
    return text;
}

bool IsMissing(const CFileError& e)
{
    return e.m_nError == ERROR_FILE_NOT_FOUND || e.m_nError == ERROR_PATH_NOT_FOUND;
}

// Replays a journal's changes onto the store they belong to. Deleted entries
// are marked (id 0) and swept out at the end, so each change costs the same
// however large the store is.
class CJournalReplay
{
public:
    explicit CJournalReplay(CStoreData& store) : m_store(store)
    {
        for (auto& c : store.vContainers) {
            m_mContainers[c.nId] = &c;
            for (auto& e : c.vEntries) m_mEntries[e.nId] = &e;
        }
    }
    void Apply(CJournalLine line)
    {
        if (line.bSave)
            Save(std::move(line.entry), line.nContainerId, line.nNextId);
        else
            for (uint32_t nId : line.vDeleted) Delete(nId);
    }
    void Finish()
    {
        if (!m_bSweep) return;
        for (auto& c : m_store.vContainers)
            c.vEntries.erase(std::remove_if(c.vEntries.begin(), c.vEntries.end(),
                                            [](const CEntryData& e) { return e.nId == 0; }),
                             c.vEntries.end());
    }

private:
    void Save(CEntryData entry, uint32_t nContainerId, uint64_t nNext)
    {
        if (m_mContainers.count(entry.nId)) throw CFormatError("a journal line saves a container");
        if (nNext > m_store.nNextId && nNext <= 0xFFFFFFFFu)
            m_store.nNextId = static_cast<uint32_t>(nNext);
        if (entry.nId >= m_store.nNextId)
            m_store.nNextId = entry.nId + 1;  // ids are never reused (wraps as the file reader's)
        if (auto it = m_mEntries.find(entry.nId); it != m_mEntries.end()) {
            *it->second = std::move(entry);
            return;
        }
        auto container = m_mContainers.find(nContainerId);
        if (container == m_mContainers.end())
            throw CFormatError("a journal line saves into a container the store lacks");
        CEntryData& stored = container->second->vEntries.emplace_back(std::move(entry));
        m_mEntries[stored.nId] = &stored;
    }
    void Delete(uint32_t nId)
    {
        auto it = m_mEntries.find(nId);
        if (it == m_mEntries.end()) return;
        it->second->nId = 0;
        m_mEntries.erase(it);
        m_bSweep = true;
    }

    CStoreData& m_store;
    std::unordered_map<uint32_t, CContainerData*> m_mContainers;
    std::unordered_map<uint32_t, CEntryData*>
        m_mEntries;  // deque elements stay put as more are added
    bool m_bSweep = false;
};

// The mark of the store file a journal belongs to, from its first line.
nlohmann::json JournalMark(const std::string& strLine)
{
    nlohmann::json header = nlohmann::json::parse(strLine, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        throw CFormatError("the journal's first line is no journal header");
    auto format = header.find("format"), mark = header.find("store");
    if (format == header.end()) throw CFormatError("missing \"format\"");
    if (*format != g_szJournalFormatName)
        throw CFormatError("the journal's first line is no journal header");
    if (mark == header.end()) throw CFormatError("missing \"store\"");
    return *mark;
}

// Applies the journal when it belongs to the store; returns the bytes of its
// complete lines (0 when it does not belong).
uint64_t ReplayJournal(CStoreData& store, const std::string& strText)
{
    size_t nEnd = strText.find('\n');
    if (nEnd == std::string::npos) return 0;  // a torn first line: the journal was never begun
    const nlohmann::json mark = JournalMark(strText.substr(0, nEnd));
    if (store.strJournal.empty() || mark != store.strJournal)
        return 0;  // left over from a store file since replaced
    CJournalReplay replay(store);
    for (size_t nAt = nEnd + 1;; nAt = nEnd + 1) {
        nEnd = strText.find('\n', nAt);
        if (nEnd == std::string::npos) {
            replay.Finish();
            return nAt;  // what follows the last newline is torn
        }
        replay.Apply(CFormatReader::ReadLine(strText.substr(nAt, nEnd - nAt)));
    }
}

}  // namespace

std::string ReadFileText(const std::string& strPath)
{
    return ReadFile(strPath, nullptr);
}

CFileStamp StampOf(const std::string& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(strPath.c_str(), GetFileExInfoStandard, &data)) return {};
    return {true, Join(data.nFileSizeHigh, data.nFileSizeLow),
            Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
}

CStoreData ReadStoreFiles(const std::string& strPath, CStoreFiles& files)
{
    files = CStoreFiles{};
    CStoreData store;
    try {
        store = StoreFromText(ReadFile(strPath, &files.stampMain));
    } catch (const CFileError& e) {
        if (!IsMissing(e)) throw;
        store = EmptyStore();
    }
    std::string strJournal;
    try {
        strJournal = ReadFile(JournalPathFor(strPath), &files.stampJournal);
    } catch (const CFileError& e) {
        if (!IsMissing(e)) throw;
        return store;
    }
    files.cbJournal = ReplayJournal(store, strJournal);
    files.bJournalApplies = files.cbJournal != 0;
    return store;
}

CJournalTail ReadJournalTail(const std::string& strPath, const std::string& strMark,
                             uint64_t cbKnown)
{
    CJournalTail tail;
    const CFileHandle file(CreateFileA(JournalPathFor(strPath).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD nError = GetLastError();
        if (nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND) return tail;
        throw CFileError("cannot open the journal of " + strPath, nError);
    }
    const HANDLE h = file.get();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        throw CFileError("cannot size the journal of " + strPath, GetLastError());
    const uint64_t cbFile = Join(info.nFileSizeHigh, info.nFileSizeLow);
    tail.stamp =
        CFileStamp{true, cbFile,
                   Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
    if (cbFile < cbKnown || cbKnown == 0) return tail;  // cut back or begun anew
    const auto readAt = [&](uint64_t nAt, size_t cb) {
        std::string text(cb, '\0');
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(nAt);
        at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
        DWORD got = 0;
        if (cb != 0 && !::ReadFile(h, text.data(), static_cast<DWORD>(cb), &got, &at))
            throw CFileError("cannot read the journal of " + strPath, GetLastError());
        text.resize(got);
        return text;
    };
    // The first line names the store file the journal belongs to.
    const std::string strHead = readAt(0, static_cast<size_t>(std::min<uint64_t>(cbKnown, 4096)));
    const size_t nEnd = strHead.find('\n');
    if (nEnd == std::string::npos || JournalMark(strHead.substr(0, nEnd)) != strMark) return tail;
    const std::string strText = readAt(cbKnown, static_cast<size_t>(cbFile - cbKnown));
    size_t nAt = 0;
    for (size_t nLineEnd; (nLineEnd = strText.find('\n', nAt)) != std::string::npos;
         nAt = nLineEnd + 1)
        tail.vLines.push_back(CFormatReader::ReadLine(strText.substr(nAt, nLineEnd - nAt)));
    tail.bApplies = true;
    tail.cbJournal = cbKnown + nAt;  // what follows the last newline is torn
    return tail;
}

std::string JournalPathFor(const std::string& strPath)
{
    return strPath + ".journal";
}

std::string JournalHeaderLine(const std::string& strJournal)
{
    return nlohmann::json{{"format", g_szJournalFormatName}, {"store", strJournal}}.dump() + "\n";
}

std::string JournalSaveLine(const CEntryData& entry, uint32_t nContainerId, uint32_t nNextId)
{
    return nlohmann::json{
               {"save", EntryToJson(entry)}, {"container", nContainerId}, {"nextId", nNextId}}
               .dump() +
           "\n";
}

std::string JournalDeleteLine(const std::vector<uint32_t>& vIds)
{
    return nlohmann::json{{"delete", vIds}}.dump() + "\n";
}

std::string NewJournalMark()
{
    // Unique enough to tell one store file from the next: time, process and a count.
    static std::atomic<uint32_t> s_nCount{0};
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    LARGE_INTEGER qpc;
    QueryPerformanceCounter(&qpc);
    char sz[64];
    snprintf(sz, sizeof sz, "%016llX-%08lX-%08lX-%08X",
             static_cast<unsigned long long>(Join(ft.dwHighDateTime, ft.dwLowDateTime)),
             static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(qpc.LowPart), static_cast<unsigned>(++s_nCount));
    return sz;
}

std::string TempPathFor(const std::string& strPath)
{
    // A name of each process's own: writers in other processes never meet
    // on one temporary file, and one that a killed writer left is its own.
    return strPath + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
}

unsigned long WriteAll(void* hFile, const std::string& strText)
{
    size_t done = 0;
    while (done < strText.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(strText.size() - done, 1u << 30)),
              put = 0;
        if (!WriteFile(hFile, strText.data() + done, chunk, &put, nullptr)) {
            const DWORD nError = GetLastError();
            return nError != ERROR_SUCCESS ? nError : ERROR_WRITE_FAULT;
        }
        // A write that takes nothing without an error: the disk has no room.
        if (put == 0) return ERROR_DISK_FULL;
        done += put;
    }
    return ERROR_SUCCESS;
}

void WriteFileAtomic(const std::string& strPath, const std::string& strText)
{
    const std::string strTemp = TempPathFor(strPath);
    CFileHandle file(CreateFileA(strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw CFileError("cannot create " + strTemp, GetLastError());
    DWORD nError = WriteAll(file.get(), strText);
    if (nError == ERROR_SUCCESS && !FlushFileBuffers(file.get())) nError = GetLastError();
    file.reset();  // closed before the rename
    // The new file keeps the attributes the old one had (hidden, archive...).
    constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD nOld = GetFileAttributesA(strPath.c_str());
    if (nError == ERROR_SUCCESS && nOld != INVALID_FILE_ATTRIBUTES && (nOld & KEPT_ATTRIBUTES) &&
        !SetFileAttributesA(strTemp.c_str(), nOld & KEPT_ATTRIBUTES))
        nError = GetLastError();
    if (nError == ERROR_SUCCESS && !MoveFileExA(strTemp.c_str(), strPath.c_str(),
                                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        nError = GetLastError();
    if (nError != ERROR_SUCCESS) {
        DeleteFileA(strTemp.c_str());
        throw CFileError("cannot write " + strPath, nError);
    }
}

void WriteEntryId(uint32_t nObjectType, uint32_t nId, uint8_t* lpb)
{
    memset(lpb, 0, 4);
    lpb[4] = 'W', lpb[5] = 'S', lpb[6] = 'B', lpb[7] = '1';
    for (int i = 0; i < 4; ++i) {
        lpb[8 + i] = static_cast<uint8_t>(nObjectType >> (8 * i));
        lpb[12 + i] = static_cast<uint8_t>(nId >> (8 * i));
    }
}

CBytes MakeEntryId(uint32_t nObjectType, uint32_t nId)
{
    CBytes b(g_cbEntryId);
    WriteEntryId(nObjectType, nId, b.data());
    return b;
}

bool ParseEntryId(const void* lpb, size_t cb, uint32_t& nObjectType, uint32_t& nId)
{
    if (lpb == nullptr || cb != g_cbEntryId) return false;
    const uint8_t* p = static_cast<const uint8_t*>(lpb);
    if (p[0] || p[1] || p[2] || p[3] || p[4] != 'W' || p[5] != 'S' || p[6] != 'B' || p[7] != '1')
        return false;
    nObjectType = nId = 0;
    for (int i = 3; i >= 0; --i) {
        nObjectType = (nObjectType << 8) | p[8 + i];
        nId = (nId << 8) | p[12 + i];
    }
    return true;
}

std::string AnsiToUtf8(const std::string& str)
{
    return Convert(str, CP_ACP, CP_UTF8);
}
std::string Utf8ToAnsi(const std::string& str)
{
    return Convert(str, CP_UTF8, CP_ACP);
}

std::string FileTimeToIso(CFileTime ft)
{
    return FormatIsoTicks(ft.nTicks);
}

CFileTime FileTimeFromIso(const std::string& str)
{
    CFileTime ft;
    if (!ParseIso(str, ft))
        throw CFormatError("time \"" + str + "\" is not a real YYYY-MM-DDThh:mm:ss.fffffffZ");
    return ft;
}

std::string BytesToHex(const void* lpb, size_t cb)
{
    std::string out;
    out.reserve(cb * 2);
    for (size_t i = 0; i < cb; ++i) {
        uint8_t b = static_cast<const uint8_t*>(lpb)[i];
        out += HexDigitOf(b >> 4);
        out += HexDigitOf(b & 15);
    }
    return out;
}

std::string BytesToHex(const CBytes& bytes)
{
    return BytesToHex(bytes.data(), bytes.size());
}

CBytes HexToBytes(const std::string& str)
{
    auto nibble = [&str](char c) {
        const int n = HexDigitValue(c);
        if (n < 0) throw CFormatError("\"" + str + "\" is not hex");
        return static_cast<uint8_t>(n);
    };
    if (str.size() % 2) throw CFormatError("\"" + str + "\" has an odd number of hex digits");
    CBytes b(str.size() / 2);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(nibble(str[2 * i]) << 4 | nibble(str[2 * i + 1]));
    return b;
}

std::string TagToText(uint32_t nTag)
{
    char sz[9];
    snprintf(sz, sizeof sz, "%08X", static_cast<unsigned>(nTag));
    return sz;
}

uint32_t TagFromText(const std::string& str)
{
    if (str.size() != 8) throw CFormatError("\"" + str + "\" is not an 8-digit property tag");
    uint32_t nTag = 0;
    for (char c : str) {
        const int n = HexDigitValue(c);
        if (n < 0) throw CFormatError("\"" + str + "\" is not hex");
        nTag = nTag << 4 | static_cast<uint32_t>(n);
    }
    if (!IsStoredType(PropType(nTag)))
        throw CFormatError("property " + str + " has a type the store does not keep");
    return nTag;
}

}  // namespace wabstub

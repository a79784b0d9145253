#include "wabstub/format.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <set>
#include <unordered_map>

namespace wabstub {

namespace {

constexpr uint32_t g_nTypeString8 = 0x001E;
constexpr uint32_t g_nTypeMvString8 = 0x101E;
constexpr uint32_t g_nTypeSystime = 0x0040;
constexpr uint32_t g_nTypeLong = 0x0003;
constexpr uint32_t g_nTypeBinary = 0x0102;

constexpr uint64_t g_nTicksPerSecond = 10000000;
constexpr uint64_t g_nSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

const int64_t g_nDays1601 = DaysFromCivil(1601, 1, 1);

// Only the one spelling FileTimeToIso writes, of a real date from 1601 on.
bool ParseIso(const std::string& str, CFileTime& ft) {
    static const char g_szShape[] = "dddd-dd-ddTdd:dd:dd.dddddddZ";
    if (str.size() != sizeof g_szShape - 1)
        return false;
    for (size_t i = 0; i < str.size(); ++i)
        if (g_szShape[i] == 'd' ? str[i] < '0' || str[i] > '9' : str[i] != g_szShape[i])
            return false;
    auto number = [&str](size_t nAt, size_t nDigits) {
        uint64_t n = 0;
        for (size_t i = nAt; i < nAt + nDigits; ++i)
            n = n * 10 + static_cast<uint64_t>(str[i] - '0');
        return n;
    };
    const int64_t y = static_cast<int64_t>(number(0, 4));
    const auto mo = static_cast<unsigned>(number(5, 2)), d = static_cast<unsigned>(number(8, 2));
    const uint64_t h = number(11, 2), mi = number(14, 2), sec = number(17, 2);
    if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59)
        return false;
    const int64_t nDays = DaysFromCivil(y, mo, d);
    int64_t yBack;
    unsigned moBack, dBack;
    CivilFromDays(nDays, yBack, moBack, dBack);
    if (yBack != y || moBack != mo || dBack != d)  // a day beyond the month's end
        return false;
    ft.nTicks = (static_cast<uint64_t>(nDays - g_nDays1601) * g_nSecondsPerDay + h * 3600 + mi * 60 + sec) *
                    g_nTicksPerSecond +
                number(20, 7);
    return true;
}

bool IsAscii(const std::string& str) {
    return std::all_of(str.begin(), str.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Utf8ToAnsi without the conversion's detour for plain ASCII. It copies rather
// than takes the parser's buffer, which then keeps its size for the next token.
std::string ToAnsi(const std::string& str) { return IsAscii(str) ? str : Utf8ToAnsi(str); }

// False for text that is no 8-digit tag of a type the store keeps.
bool ParseTag(const std::string& str, uint32_t& nTag) {
    if (str.size() != 8)
        return false;
    nTag = 0;
    for (char c : str) {
        uint32_t n;
        if (c >= '0' && c <= '9') n = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') n = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') n = static_cast<uint32_t>(c - 'a' + 10);
        else return false;
        nTag = nTag << 4 | n;
    }
    return IsStoredType(PropType(nTag));
}

std::string Convert(const std::string& str, UINT nFrom, UINT nTo) {
    // ASCII reads the same in every code page the store meets; most text is ASCII.
    if (IsAscii(str))
        return str;
    int cw = MultiByteToWideChar(nFrom, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
    if (cw <= 0)
        throw CFormatError("text cannot be converted");
    std::wstring wide(cw, L'\0');
    MultiByteToWideChar(nFrom, 0, str.data(), static_cast<int>(str.size()), wide.data(), cw);
    int cb = WideCharToMultiByte(nTo, 0, wide.data(), cw, nullptr, 0, nullptr, nullptr);
    std::string out(cb, '\0');
    WideCharToMultiByte(nTo, 0, wide.data(), cw, out.data(), cb, nullptr, nullptr);
    return out;
}

const nlohmann::json& Member(const nlohmann::json& j, const char* szName) {
    auto it = j.find(szName);
    if (it == j.end())
        throw CFormatError(std::string("missing \"") + szName + "\"");
    return *it;
}

uint32_t IdFromJson(const nlohmann::json& j) {
    if (!j.is_number_unsigned() || j.get<uint64_t>() == 0 || j.get<uint64_t>() > 0xFFFFFFFFu)
        throw CFormatError("an id must be a positive 32-bit number");
    return j.get<uint32_t>();
}

std::string StringFromJson(const nlohmann::json& j) {
    if (!j.is_string())
        throw CFormatError("a string was expected");
    return Utf8ToAnsi(j.get<std::string>());
}

PropValue ValueFromJson(uint32_t nType, const nlohmann::json& j) {
    switch (nType) {
    case g_nTypeString8:
        return StringFromJson(j);
    case g_nTypeMvString8: {
        if (!j.is_array())
            throw CFormatError("a multi-valued string must be an array");
        Strings v;
        for (const auto& s : j)
            v.push_back(StringFromJson(s));
        return v;
    }
    case g_nTypeSystime:
        if (!j.is_string())
            throw CFormatError("a time must be a string");
        return FileTimeFromIso(j.get<std::string>());
    case g_nTypeLong:
        if (!j.is_number_integer() || j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > UINT32_MAX)
            throw CFormatError("a long must be a 32-bit number");
        return static_cast<int32_t>(static_cast<uint32_t>(j.get<int64_t>()));
    case g_nTypeBinary:
        if (!j.is_string())
            throw CFormatError("a binary must be a hex string");
        return HexToBytes(j.get<std::string>());
    }
    throw CFormatError("unsupported property type");
}

nlohmann::json ValueToJson(const PropValue& value) {
    struct CVisitor {
        nlohmann::json operator()(const std::string& s) const { return AnsiToUtf8(s); }
        nlohmann::json operator()(const Strings& v) const {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& s : v)
                a.push_back(AnsiToUtf8(s));
            return a;
        }
        nlohmann::json operator()(CFileTime ft) const { return FileTimeToIso(ft); }
        nlohmann::json operator()(int32_t n) const { return n; }
        nlohmann::json operator()(const Bytes& b) const { return BytesToHex(b); }
    };
    return std::visit(CVisitor{}, value);
}

}  // namespace

uint32_t TypeOf(const PropValue& value) {
    static const uint32_t types[] = {g_nTypeString8, g_nTypeMvString8, g_nTypeSystime,
                                     g_nTypeLong, g_nTypeBinary};
    return types[value.index()];
}

bool IsStoredType(uint32_t nType) {
    return nType == g_nTypeString8 || nType == g_nTypeMvString8 || nType == g_nTypeSystime ||
           nType == g_nTypeLong || nType == g_nTypeBinary;
}

void CPropMap::Set(uint32_t nTag, PropValue value) {
    if (TypeOf(value) != PropType(nTag))
        throw std::invalid_argument("value does not match the tag's type " + TagToText(nTag));
    m_mProps[PropId(nTag)] = CProp{nTag, std::move(value)};
}

bool CPropMap::Erase(uint32_t nTag) { return m_mProps.erase(PropId(nTag)) != 0; }

const CProp* CPropMap::Find(uint32_t nTag) const {
    auto it = m_mProps.find(PropId(nTag));
    if (it == m_mProps.end())
        return nullptr;
    if (PropType(nTag) != g_nUnspecifiedType && PropType(nTag) != PropType(it->second.nTag))
        return nullptr;
    return &it->second;
}

bool CPropMap::operator==(const CPropMap& other) const {
    if (m_mProps.size() != other.m_mProps.size())
        return false;
    for (const auto& [id, prop] : m_mProps) {
        auto it = other.m_mProps.find(id);
        if (it == other.m_mProps.end() || it->second.nTag != prop.nTag || !(it->second.value == prop.value))
            return false;
    }
    return true;
}

CStoreData EmptyStore() {
    CStoreData store;
    CContainerData pab;
    pab.nId = store.nNextId++;
    pab.strName = g_szPabName;
    pab.bPab = true;
    store.vContainers.push_back(std::move(pab));
    return store;
}

nlohmann::json PropsToJson(const CPropMap& props) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, prop] : props.All())
        j[TagToText(prop.nTag)] = ValueToJson(prop.value);
    return j;
}

CPropMap PropsFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        throw CFormatError("\"props\" must be an object");
    CPropMap props;
    for (auto it = j.begin(); it != j.end(); ++it) {
        uint32_t nTag = TagFromText(it.key());
        if (props.Find(PropId(nTag) << 16))
            throw CFormatError("property " + it.key() + " appears twice");
        props.Set(nTag, ValueFromJson(PropType(nTag), it.value()));
    }
    return props;
}

nlohmann::json EntryToJson(const CEntryData& entry) {
    return {{"id", entry.nId}, {"objectType", entry.nObjectType}, {"props", PropsToJson(entry.props)}};
}

CEntryData EntryFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        throw CFormatError("an entry must be an object");
    CEntryData entry;
    entry.nId = IdFromJson(Member(j, "id"));
    const auto& type = Member(j, "objectType");
    if (type != g_nMailUserType && type != g_nDistListType)
        throw CFormatError("\"objectType\" must be 6 or 8");
    entry.nObjectType = type.get<uint32_t>();
    auto it = j.find("props");
    if (it != j.end())
        entry.props = PropsFromJson(*it);
    return entry;
}

nlohmann::json ContainerHeaderToJson(const CContainerData& container) {
    return {{"id", container.nId}, {"name", AnsiToUtf8(container.strName)}, {"pab", container.bPab},
            {"entries", nlohmann::json::array()}};
}

nlohmann::json StoreHeaderToJson(uint32_t nNextId, const std::string& strJournal) {
    nlohmann::json j = {{"format", g_szFormatName}, {"nextId", nNextId}, {"containers", nlohmann::json::array()}};
    if (!strJournal.empty())
        j["journal"] = strJournal;
    return j;
}

std::string JsonToText(const nlohmann::json& j) { return j.dump(1, '\t') + "\n"; }

std::string StoreToText(const CStoreData& store) {
    nlohmann::json j = StoreHeaderToJson(store.nNextId, store.strJournal);
    for (const auto& container : store.vContainers) {
        nlohmann::json c = ContainerHeaderToJson(container);
        for (const auto& entry : container.vEntries)
            c["entries"].push_back(EntryToJson(entry));
        j["containers"].push_back(std::move(c));
    }
    return JsonToText(j);
}

namespace {

// The reference reader: the whole file as a JSON tree, then checked.
CStoreData StoreFromTree(const std::string& strText) {
    nlohmann::json j = nlohmann::json::parse(strText, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw CFormatError("not a JSON object");
    if (Member(j, "format") != g_szFormatName)
        throw CFormatError(std::string("\"format\" is not \"") + g_szFormatName + "\"");
    const auto& containers = Member(j, "containers");
    if (!containers.is_array())
        throw CFormatError("\"containers\" must be an array");

    CStoreData store;
    std::set<uint32_t> ids;
    auto claim = [&ids](uint32_t nId) {
        if (!ids.insert(nId).second)
            throw CFormatError("id " + std::to_string(nId) + " is used twice");
    };
    bool bHavePab = false;
    for (const auto& c : containers) {
        if (!c.is_object())
            throw CFormatError("a container must be an object");
        CContainerData container;
        container.nId = IdFromJson(Member(c, "id"));
        claim(container.nId);
        container.strName = StringFromJson(Member(c, "name"));
        auto pab = c.find("pab");
        container.bPab = pab != c.end() && pab->is_boolean() && pab->get<bool>();
        if (container.bPab && bHavePab)
            throw CFormatError("more than one container has \"pab\": true");
        bHavePab = bHavePab || container.bPab;
        auto entries = c.find("entries");
        if (entries != c.end()) {
            if (!entries->is_array())
                throw CFormatError("\"entries\" must be an array");
            for (const auto& e : *entries) {
                container.vEntries.push_back(EntryFromJson(e));
                claim(container.vEntries.back().nId);
            }
        }
        store.vContainers.push_back(std::move(container));
    }
    if (!bHavePab && !store.vContainers.empty())
        store.vContainers.front().bPab = true;

    // A stale or missing "nextId" is repaired rather than refused: ids are never reused.
    uint32_t nNext = ids.empty() ? 1 : *ids.rbegin() + 1;
    auto next = j.find("nextId");
    if (next != j.end() && next->is_number_unsigned() && next->get<uint64_t>() > nNext &&
        next->get<uint64_t>() <= 0xFFFFFFFFu)
        nNext = next->get<uint32_t>();
    store.nNextId = nNext;
    if (auto mark = j.find("journal"); mark != j.end() && mark->is_string())
        store.strJournal = mark->get<std::string>();
    return store;
}

// Reads a store file straight into the model, with no JSON tree: building
// and freeing the tree cost several times the rest of opening. It takes only
// files of the plain shape the library writes; on anything else — an error,
// a key given twice, a number where it is unusual — it gives up, and the
// tree reader, the one judge of every other file, reads the file instead.
class CStoreReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // False when the tree reader has to decide.
    static bool Read(const std::string& strText, CStoreData& store) {
        CStoreReader reader(store);
        try {
            return nlohmann::json::sax_parse(strText, &reader) && reader.Finish();
        } catch (const CFormatError&) {
            return false;
        }
    }

    bool null() override { return Scalar(); }
    bool boolean(bool b) override {
        if (Ignored())
            return true;
        if (m_eAt == EAt::Container && m_eMember == EMember::Pab) {
            m_lpContainer->bPab = b;
            return true;
        }
        return Scalar();
    }
    bool number_integer(number_integer_t n) override {
        if (Ignored())
            return true;
        if (m_eAt == EAt::Props && PropType(m_nTag) == g_nTypeLong && n >= INT32_MIN)
            return SetProp(static_cast<int32_t>(n));
        return Scalar();
    }
    bool number_unsigned(number_unsigned_t n) override {
        if (Ignored())
            return true;
        switch (m_eAt) {
        case EAt::Root:
            if (m_eMember == EMember::NextId) {
                m_nNextId = n;
                m_bNextId = true;
                return true;
            }
            break;
        case EAt::Container:
            if (m_eMember == EMember::Id)
                return TakeId(n, m_lpContainer->nId);
            break;
        case EAt::Entry:
            if (m_eMember == EMember::Id)
                return TakeId(n, m_lpEntry->nId);
            if (m_eMember == EMember::ObjectType) {
                m_lpEntry->nObjectType = static_cast<uint32_t>(n);
                return n == g_nMailUserType || n == g_nDistListType;
            }
            break;
        case EAt::Props:
            if (PropType(m_nTag) == g_nTypeLong && n <= UINT32_MAX)
                return SetProp(static_cast<int32_t>(static_cast<uint32_t>(n)));
            return false;
        default:
            break;
        }
        return Scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return Scalar(); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& str) override {
        if (Ignored())
            return true;
        switch (m_eAt) {
        case EAt::Root:
            if (m_eMember == EMember::Format) {
                m_bFormat = str == g_szFormatName;
                return m_bFormat;
            }
            if (m_eMember == EMember::Journal) {
                m_store.strJournal = std::move(str);
                return true;
            }
            break;
        case EAt::Container:
            if (m_eMember == EMember::Name) {
                m_lpContainer->strName = ToAnsi(str);
                return true;
            }
            break;
        case EAt::Props:
            switch (PropType(m_nTag)) {
            case g_nTypeString8:
                return SetProp(ToAnsi(str));
            case g_nTypeSystime: {
                CFileTime ft;
                return ParseIso(str, ft) && SetProp(ft);
            }
            case g_nTypeBinary:
                return SetProp(HexToBytes(str));
            }
            return false;
        case EAt::Strings:
            m_vStrings.push_back(ToAnsi(str));
            return true;
        default:
            break;
        }
        return Scalar();
    }

    bool start_object(std::size_t) override {
        if (Ignored())
            return Skip();
        switch (m_eAt) {
        case EAt::Start:
            return Enter(EAt::Root);
        case EAt::Containers:
            m_lpContainer = &m_store.vContainers.emplace_back();
            return Enter(EAt::Container);
        case EAt::Entries:
            m_lpEntry = &m_lpContainer->vEntries.emplace_back();
            return Enter(EAt::Entry);
        case EAt::Entry:
            if (m_eMember == EMember::Props)
                return Enter(EAt::Props);
            break;
        default:
            break;
        }
        return Nested();
    }
    bool key(string_t& str) override {
        if (m_nSkip)
            return true;
        m_eMember = EMember::Other;
        switch (m_eAt) {
        case EAt::Root:
            return Member(str, {{"format", EMember::Format}, {"nextId", EMember::NextId},
                                {"containers", EMember::Containers}, {"journal", EMember::Journal}});
        case EAt::Container:
            return Member(str, {{"id", EMember::Id}, {"name", EMember::Name}, {"pab", EMember::Pab},
                                {"entries", EMember::Entries}});
        case EAt::Entry:
            return Member(str, {{"id", EMember::Id}, {"objectType", EMember::ObjectType}, {"props", EMember::Props}});
        case EAt::Props:
            return ParseTag(str, m_nTag) && m_lpEntry->props.Find(PropId(m_nTag) << 16) == nullptr;
        default:
            return false;
        }
    }
    bool end_object() override {
        if (m_nSkip) {
            --m_nSkip;
            return true;
        }
        const unsigned nSeen = m_vSeen.back();
        bool bComplete = true;
        if (m_eAt == EAt::Root)
            bComplete = (nSeen & Bit(EMember::Format)) && (nSeen & Bit(EMember::Containers));
        else if (m_eAt == EAt::Container)
            bComplete = (nSeen & Bit(EMember::Id)) && (nSeen & Bit(EMember::Name));
        else if (m_eAt == EAt::Entry)
            bComplete = (nSeen & Bit(EMember::Id)) && (nSeen & Bit(EMember::ObjectType));
        Leave();
        return bComplete;
    }
    bool start_array(std::size_t) override {
        if (Ignored())
            return Skip();
        if (m_eAt == EAt::Root && m_eMember == EMember::Containers)
            return Enter(EAt::Containers);
        if (m_eAt == EAt::Container && m_eMember == EMember::Entries)
            return Enter(EAt::Entries);
        if (m_eAt == EAt::Props && PropType(m_nTag) == g_nTypeMvString8) {
            m_vStrings.clear();
            return Enter(EAt::Strings);
        }
        return Nested();
    }
    bool end_array() override {
        if (m_nSkip) {
            --m_nSkip;
            return true;
        }
        if (m_eAt == EAt::Strings) {
            Leave();
            return SetProp(std::move(m_vStrings));
        }
        Leave();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where the parser is: which object or array of the file's shape.
    enum class EAt { Start, Root, Containers, Container, Entries, Entry, Props, Strings };
    // The member of the current object whose value comes next.
    enum class EMember { Other, Format, NextId, Containers, Journal, Id, Name, Pab, Entries, ObjectType, Props };
    static unsigned Bit(EMember e) { return 1u << static_cast<unsigned>(e); }

    explicit CStoreReader(CStoreData& store) : m_store(store) {}

    bool Enter(EAt eAt) {
        m_vAt.push_back(m_eAt);
        m_vSeen.push_back(0);
        m_eAt = eAt;
        return true;
    }
    void Leave() {
        m_eAt = m_vAt.back();
        m_vAt.pop_back();
        m_vSeen.pop_back();
    }
    // Members the reader does not know are passed over, as the tree reader
    // passes them over; a value where only a known one may stand is refused.
    bool Ignored() const { return m_nSkip > 0 || (IsObject(m_eAt) && m_eMember == EMember::Other); }
    static bool IsObject(EAt eAt) { return eAt == EAt::Root || eAt == EAt::Container || eAt == EAt::Entry; }
    // Where any value may stand: a non-number "nextId", a non-string
    // "journal" and a non-boolean "pab" count as absent.
    bool Scalar() const {
        return Ignored() || (m_eAt == EAt::Root && (m_eMember == EMember::NextId || m_eMember == EMember::Journal)) ||
               (m_eAt == EAt::Container && m_eMember == EMember::Pab);
    }
    bool Skip() {
        ++m_nSkip;
        return true;
    }
    // An object or array where an ignored scalar may stand is passed over.
    bool Nested() { return Scalar() && Skip(); }
    bool Member(const std::string& str, std::initializer_list<std::pair<const char*, EMember>> known) {
        for (const auto& [sz, e] : known)
            if (str == sz) {
                if (m_vSeen.back() & Bit(e))
                    return false;  // given twice: the tree reader keeps the last
                m_vSeen.back() |= Bit(e);
                m_eMember = e;
            }
        return true;
    }
    static bool TakeId(uint64_t n, uint32_t& nId) {
        nId = static_cast<uint32_t>(n);
        return n != 0 && n <= 0xFFFFFFFFu;
    }
    bool SetProp(PropValue value) {
        m_lpEntry->props.Set(m_nTag, std::move(value));
        return true;
    }
    // What the tree reader checks across the file.
    bool Finish() {
        std::vector<uint32_t> vIds;
        size_t nPabs = 0;
        for (const auto& c : m_store.vContainers) {
            vIds.push_back(c.nId);
            nPabs += c.bPab;
            for (const auto& e : c.vEntries)
                vIds.push_back(e.nId);
        }
        std::sort(vIds.begin(), vIds.end());
        if (nPabs > 1 || std::adjacent_find(vIds.begin(), vIds.end()) != vIds.end())
            return false;
        if (nPabs == 0 && !m_store.vContainers.empty())
            m_store.vContainers.front().bPab = true;
        uint32_t nNext = vIds.empty() ? 1 : vIds.back() + 1;  // wraps as the tree reader's does
        if (m_bNextId && m_nNextId > nNext && m_nNextId <= 0xFFFFFFFFu)
            nNext = static_cast<uint32_t>(m_nNextId);
        m_store.nNextId = nNext;
        return true;
    }

    CStoreData& m_store;
    EAt m_eAt = EAt::Start;
    std::vector<EAt> m_vAt;          // the enclosing places
    std::vector<unsigned> m_vSeen;   // per open object: the members met so far (bits)
    EMember m_eMember = EMember::Other;
    size_t m_nSkip = 0;              // depth inside a value passed over
    CContainerData* m_lpContainer = nullptr;
    CEntryData* m_lpEntry = nullptr;
    uint32_t m_nTag = 0;             // of the property whose value comes next
    Strings m_vStrings;
    bool m_bFormat = false;
    bool m_bNextId = false;
    uint64_t m_nNextId = 0;
};

}  // namespace

CStoreData StoreFromText(const std::string& strText) {
    CStoreData store;
    if (CStoreReader::Read(strText, store))
        return store;
    return StoreFromTree(strText);
}

namespace {

uint64_t Join(DWORD nHigh, DWORD nLow) { return uint64_t(nHigh) << 32 | nLow; }

// Reads a whole file and, from the same handle, its stamp.
std::string ReadFile(const std::string& strPath, CFileStamp* lpStamp) {
    // Sharing everything: a reader never stands in the way of an append, a
    // compaction's rename or the removal of a journal.
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw CFileError("cannot open " + strPath, GetLastError());
    struct CCloser {
        HANDLE h;
        ~CCloser() { CloseHandle(h); }
    } closer{h};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        throw CFileError("cannot size " + strPath, GetLastError());
    if (lpStamp != nullptr)
        *lpStamp = CFileStamp{true, Join(info.nFileSizeHigh, info.nFileSizeLow),
                              Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
    std::string text(static_cast<size_t>(Join(info.nFileSizeHigh, info.nFileSizeLow)), '\0');
    size_t done = 0;
    while (done < text.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30)), got = 0;
        if (!::ReadFile(h, text.data() + done, chunk, &got, nullptr))
            throw CFileError("cannot read " + strPath, GetLastError());
        if (got == 0)
            break;
        done += got;
    }
    text.resize(done);
    return text;
}

bool IsMissing(const CFileError& e) {
    return e.m_nError == ERROR_FILE_NOT_FOUND || e.m_nError == ERROR_PATH_NOT_FOUND;
}

// Replays a journal's changes onto the store they belong to. Deleted entries
// are marked (id 0) and swept out at the end, so each change costs the same
// however large the store is.
class CJournalReplay {
public:
    explicit CJournalReplay(CStoreData& store) : m_store(store) {
        for (auto& c : store.vContainers) {
            m_mContainers[c.nId] = &c;
            for (auto& e : c.vEntries)
                m_mEntries[e.nId] = &e;
        }
    }
    void Apply(const std::string& strLine) {
        nlohmann::json j = nlohmann::json::parse(strLine, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            throw CFormatError("a journal line is not a JSON object");
        if (auto save = j.find("save"); save != j.end())
            Save(EntryFromJson(*save), IdFromJson(Member(j, "container")), Member(j, "nextId"));
        else if (auto del = j.find("delete"); del != j.end() && del->is_array())
            for (const auto& id : *del)
                Delete(IdFromJson(id));
        else
            throw CFormatError("a journal line is neither a save nor a delete");
    }
    void Finish() {
        if (!m_bSweep)
            return;
        for (auto& c : m_store.vContainers)
            c.vEntries.erase(std::remove_if(c.vEntries.begin(), c.vEntries.end(),
                                            [](const CEntryData& e) { return e.nId == 0; }),
                             c.vEntries.end());
    }

private:
    void Save(CEntryData entry, uint32_t nContainerId, const nlohmann::json& jNextId) {
        if (m_mContainers.count(entry.nId))
            throw CFormatError("a journal line saves a container");
        const uint64_t nNext = jNextId.is_number_unsigned() ? jNextId.get<uint64_t>() : 0;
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
    void Delete(uint32_t nId) {
        auto it = m_mEntries.find(nId);
        if (it == m_mEntries.end())
            return;
        it->second->nId = 0;
        m_mEntries.erase(it);
        m_bSweep = true;
    }

    CStoreData& m_store;
    std::unordered_map<uint32_t, CContainerData*> m_mContainers;
    std::unordered_map<uint32_t, CEntryData*> m_mEntries;  // deque elements stay put as more are added
    bool m_bSweep = false;
};

// Applies the journal when it belongs to the store; returns the bytes of its
// complete lines (0 when it does not belong).
uint64_t ReplayJournal(CStoreData& store, const std::string& strText) {
    size_t nEnd = strText.find('\n');
    if (nEnd == std::string::npos)
        return 0;  // a torn first line: the journal was never begun
    nlohmann::json header = nlohmann::json::parse(strText.substr(0, nEnd), nullptr, false);
    if (header.is_discarded() || !header.is_object() || Member(header, "format") != g_szJournalFormatName)
        throw CFormatError("the journal's first line is no journal header");
    const auto& mark = Member(header, "store");
    if (store.strJournal.empty() || mark != store.strJournal)
        return 0;  // left over from a store file since replaced
    CJournalReplay replay(store);
    for (size_t nAt = nEnd + 1;; nAt = nEnd + 1) {
        nEnd = strText.find('\n', nAt);
        if (nEnd == std::string::npos) {
            replay.Finish();
            return nAt;  // what follows the last newline is torn
        }
        replay.Apply(strText.substr(nAt, nEnd - nAt));
    }
}

}  // namespace

std::string ReadFileText(const std::string& strPath) { return ReadFile(strPath, nullptr); }

CFileStamp StampOf(const std::string& strPath) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(strPath.c_str(), GetFileExInfoStandard, &data))
        return {};
    return {true, Join(data.nFileSizeHigh, data.nFileSizeLow),
            Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
}

CStoreData ReadStoreFiles(const std::string& strPath, CStoreFiles& files) {
    files = CStoreFiles{};
    CStoreData store;
    try {
        store = StoreFromText(ReadFile(strPath, &files.stampMain));
    } catch (const CFileError& e) {
        if (!IsMissing(e))
            throw;
        store = EmptyStore();
    }
    std::string strJournal;
    try {
        strJournal = ReadFile(JournalPathFor(strPath), &files.stampJournal);
    } catch (const CFileError& e) {
        if (!IsMissing(e))
            throw;
        return store;
    }
    files.cbJournal = ReplayJournal(store, strJournal);
    files.bJournalApplies = files.cbJournal != 0;
    return store;
}

std::string JournalPathFor(const std::string& strPath) { return strPath + ".journal"; }

std::string JournalHeaderLine(const std::string& strJournal) {
    return nlohmann::json{{"format", g_szJournalFormatName}, {"store", strJournal}}.dump() + "\n";
}

std::string JournalSaveLine(const CEntryData& entry, uint32_t nContainerId, uint32_t nNextId) {
    return nlohmann::json{{"save", EntryToJson(entry)}, {"container", nContainerId}, {"nextId", nNextId}}.dump() +
           "\n";
}

std::string JournalDeleteLine(const std::vector<uint32_t>& vIds) {
    return nlohmann::json{{"delete", vIds}}.dump() + "\n";
}

std::string NewJournalMark() {
    // Unique enough to tell one store file from the next: time, process and a count.
    static std::atomic<uint32_t> g_nCount{0};
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    LARGE_INTEGER qpc;
    QueryPerformanceCounter(&qpc);
    char sz[64];
    snprintf(sz, sizeof sz, "%016llX-%08lX-%08lX-%08X",
             static_cast<unsigned long long>(Join(ft.dwHighDateTime, ft.dwLowDateTime)),
             static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(qpc.LowPart),
             static_cast<unsigned>(++g_nCount));
    return sz;
}

std::string TempPathFor(const std::string& strPath) { return strPath + ".tmp"; }

void WriteFileAtomic(const std::string& strPath, const std::string& strText) {
    const std::string strTemp = TempPathFor(strPath);
    HANDLE h = CreateFileA(strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw CFileError("cannot create " + strTemp, GetLastError());
    DWORD nError = ERROR_SUCCESS;
    size_t done = 0;
    while (nError == ERROR_SUCCESS && done < strText.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(strText.size() - done, 1u << 30)), put = 0;
        if (!WriteFile(h, strText.data() + done, chunk, &put, nullptr))
            nError = GetLastError();
        done += put;
    }
    if (nError == ERROR_SUCCESS && !FlushFileBuffers(h))
        nError = GetLastError();
    CloseHandle(h);
    if (nError == ERROR_SUCCESS &&
        !MoveFileExA(strTemp.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        nError = GetLastError();
    if (nError != ERROR_SUCCESS) {
        DeleteFileA(strTemp.c_str());
        throw CFileError("cannot write " + strPath, nError);
    }
}

void WriteEntryId(uint32_t nObjectType, uint32_t nId, uint8_t* lpb) {
    memset(lpb, 0, 4);
    lpb[4] = 'W', lpb[5] = 'S', lpb[6] = 'B', lpb[7] = '1';
    for (int i = 0; i < 4; ++i) {
        lpb[8 + i] = static_cast<uint8_t>(nObjectType >> (8 * i));
        lpb[12 + i] = static_cast<uint8_t>(nId >> (8 * i));
    }
}

Bytes MakeEntryId(uint32_t nObjectType, uint32_t nId) {
    Bytes b(g_cbEntryId);
    WriteEntryId(nObjectType, nId, b.data());
    return b;
}

bool ParseEntryId(const void* lpb, size_t cb, uint32_t& nObjectType, uint32_t& nId) {
    if (lpb == nullptr || cb != g_cbEntryId)
        return false;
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

std::string AnsiToUtf8(const std::string& str) { return Convert(str, CP_ACP, CP_UTF8); }
std::string Utf8ToAnsi(const std::string& str) { return Convert(str, CP_UTF8, CP_ACP); }

std::string FileTimeToIso(CFileTime ft) {
    const uint64_t nSeconds = ft.nTicks / g_nTicksPerSecond;
    const uint64_t nFraction = ft.nTicks % g_nTicksPerSecond;
    const int64_t nDays = static_cast<int64_t>(nSeconds / g_nSecondsPerDay) + g_nDays1601;
    const uint64_t nSecOfDay = nSeconds % g_nSecondsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(nDays, y, m, d);
    char sz[40];
    snprintf(sz, sizeof sz, "%04lld-%02u-%02uT%02u:%02u:%02u.%07lluZ", static_cast<long long>(y), m, d,
             static_cast<unsigned>(nSecOfDay / 3600), static_cast<unsigned>(nSecOfDay / 60 % 60),
             static_cast<unsigned>(nSecOfDay % 60), static_cast<unsigned long long>(nFraction));
    return sz;
}

CFileTime FileTimeFromIso(const std::string& str) {
    CFileTime ft;
    if (!ParseIso(str, ft))
        throw CFormatError("time \"" + str + "\" is not a real YYYY-MM-DDThh:mm:ss.fffffffZ");
    return ft;
}

std::string BytesToHex(const void* lpb, size_t cb) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(cb * 2);
    for (size_t i = 0; i < cb; ++i) {
        uint8_t b = static_cast<const uint8_t*>(lpb)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string BytesToHex(const Bytes& bytes) { return BytesToHex(bytes.data(), bytes.size()); }

Bytes HexToBytes(const std::string& str) {
    auto nibble = [&str](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        throw CFormatError("\"" + str + "\" is not hex");
    };
    if (str.size() % 2)
        throw CFormatError("\"" + str + "\" has an odd number of hex digits");
    Bytes b(str.size() / 2);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(nibble(str[2 * i]) << 4 | nibble(str[2 * i + 1]));
    return b;
}

std::string TagToText(uint32_t nTag) {
    char sz[9];
    snprintf(sz, sizeof sz, "%08X", static_cast<unsigned>(nTag));
    return sz;
}

uint32_t TagFromText(const std::string& str) {
    Bytes b = str.size() == 8 ? HexToBytes(str) : Bytes{};
    if (b.size() != 4)
        throw CFormatError("\"" + str + "\" is not an 8-digit property tag");
    uint32_t nTag = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    if (!IsStoredType(PropType(nTag)))
        throw CFormatError("property " + str + " has a type the store does not keep");
    return nTag;
}

}  // namespace wabstub

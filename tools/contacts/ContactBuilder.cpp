#include "ContactBuilder.h"

#include <algorithm>

namespace {

bool AddressEmpty(const CContactValues& c, const CAddressFields& fields)
{
    return std::all_of(fields.begin(), fields.end(), [&](CField e) { return c.Text(e).empty(); });
}

// Preferred values first, otherwise in file order.
template <class CValue>
std::vector<CValue> Ordered(const std::vector<CValue>& vValues)
{
    std::vector<CValue> out;
    for (bool bPreferred : {true, false})
        for (const CValue& value : vValues)
            if (value.bPreferred == bPreferred) out.push_back(value);
    return out;
}

bool Has(const std::vector<std::string>& v, const char* psz)
{
    return std::find(v.begin(), v.end(), psz) != v.end();
}

}  // namespace

void CContactBuilder::AddPhone(const std::string& strValue, std::vector<CField> vFields,
                               bool bTyped, int nLine)
{
    if (!strValue.empty()) m_vPhones.push_back({strValue, std::move(vFields), bTyped, nLine});
}

std::vector<CField> CContactBuilder::PhoneFields(const std::vector<std::string>& vTypes,
                                                 bool& bTyped)
{
    const bool bHome = Has(vTypes, "HOME"), bWork = Has(vTypes, "WORK");
    bTyped = true;
    if (Has(vTypes, "FAX")) {
        if (bHome == bWork) bTyped = false;
        return bWork && !bHome ? std::vector<CField>{CField::BusinessFaxNumber}
               : bHome && !bWork
                   ? std::vector<CField>{CField::HomeFaxNumber}
                   : std::vector<CField>{CField::HomeFaxNumber, CField::BusinessFaxNumber};
    }
    if (Has(vTypes, "CELL") || Has(vTypes, "MOBILE") || Has(vTypes, "IPHONE"))
        return {CField::MobileTelephoneNumber};
    for (const char* psz : {"PAGER", "CAR", "ISDN", "MODEM", "BBS", "VIDEO", "TEXTPHONE", "OTHER"})
        if (Has(vTypes, psz)) return {};
    if (bWork != bHome)
        return {bWork ? CField::BusinessTelephoneNumber : CField::HomeTelephoneNumber};
    // Voice is the default kind of a number; where it is, is not said.
    bTyped = false;
    return {CField::HomeTelephoneNumber, CField::BusinessTelephoneNumber};
}

void CContactBuilder::AddEmail(const std::string& strValue, bool bPreferred, int nLine)
{
    m_vEmails.push_back({strValue, bPreferred, nLine});  // an empty one keeps the place of the next
}

void CContactBuilder::AddAddress(CAddressKind eKind, const std::array<std::string, 5>& parts,
                                 int nLine)
{
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& s) { return !s.empty(); }))
        m_vAddresses.push_back({eKind, parts, nLine});
}

void CContactBuilder::AddUrl(const std::string& strValue, bool bPreferred, int nLine)
{
    if (!strValue.empty()) m_vUrls.push_back({strValue, bPreferred, nLine});
}

void CContactBuilder::Finish(CContactValues& c, CReadReport& report,
                             std::array<int, CONTACT_FIELDS>* pSourceLines)
{
    std::array<int, CONTACT_FIELDS> lines{};
    for (bool bTypedPass : {true, false})
        for (const CPhone& phone : m_vPhones) {
            if (phone.bTyped != bTypedPass) continue;
            const auto free = std::find_if(phone.vFields.begin(), phone.vFields.end(),
                                           [&](CField e) { return c.Text(e).empty(); });
            if (free != phone.vFields.end()) {
                c.Text(*free) = phone.strValue;
                lines[static_cast<size_t>(*free)] = phone.nLine;
            } else
                ++(phone.vFields.empty() ? report.nPhonesNoField : report.nExtraPhones);
        }

    const CField emails[3] = {CField::Email1Address, CField::Email2Address, CField::Email3Address};
    const std::vector<CValue> vEmails = Ordered(m_vEmails);
    for (size_t i = 0; i < vEmails.size(); ++i)
        if (i < 3) {
            c.Text(emails[i]) = vEmails[i].strValue;
            lines[static_cast<size_t>(emails[i])] = vEmails[i].nLine;
        } else if (!vEmails[i].strValue.empty())
            ++report.nExtraEmails;

    for (CAddressKind eKind :
         {CAddressKind::Home, CAddressKind::Work, CAddressKind::Untyped, CAddressKind::Other})
        for (const CAddress& address : m_vAddresses) {
            if (address.eKind != eKind) continue;
            // An address of no stated kind goes where the record's other addresses left room.
            const CAddressFields* target = nullptr;
            const bool bHomeFree = AddressEmpty(c, g_HomeAddressFields),
                       bWorkFree = AddressEmpty(c, g_BusinessAddressFields);
            if (eKind == CAddressKind::Home && bHomeFree)
                target = &g_HomeAddressFields;
            else if ((eKind == CAddressKind::Work || eKind == CAddressKind::Untyped) && bWorkFree)
                target = &g_BusinessAddressFields;
            else if (eKind == CAddressKind::Untyped && bHomeFree)
                target = &g_HomeAddressFields;
            if (!target) {
                ++report.nAddressesNoField;
                continue;
            }
            for (size_t i = 0; i < target->size(); ++i) {
                c.Text((*target)[i]) = address.parts[i];
                lines[static_cast<size_t>((*target)[i])] = address.nLine;
            }
        }

    const std::vector<CValue> vUrls = Ordered(m_vUrls);
    if (!vUrls.empty()) {
        c.Text(CField::PersonalHomePage) = vUrls[0].strValue;
        lines[static_cast<size_t>(CField::PersonalHomePage)] = vUrls[0].nLine;
    }
    report.nExtraUrls += vUrls.size() > 1 ? vUrls.size() - 1 : 0;
    if (pSourceLines)
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i]) (*pSourceLines)[i] = lines[i];
    *this = CContactBuilder();
}

namespace {

// A display name that repeats another field (the company, an e-mail address, a
// phone number, ...) is how a writer named a contact without names: no name.
bool RepeatsAnotherField(const CContactValues& c)
{
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        CField eField = FieldAt(i);
        if (eField != CField::DisplayName && eField != CField::FirstName &&
            eField != CField::MiddleName && eField != CField::LastName &&
            c.m_vText[static_cast<size_t>(i)] == c.Text(CField::DisplayName))
            return true;
    }
    return false;
}

}  // namespace

bool NamesFromTheBooksSplit(const CContactValues& c)
{
    const std::string& strName = c.Text(CField::DisplayName);
    if (strName.empty() || !c.Text(CField::MiddleName).empty() || !RepeatsAnotherField(c))
        return false;
    const size_t nSpace = strName.rfind(' ');
    if (nSpace == std::string::npos)
        return c.Text(CField::FirstName) == strName && c.Text(CField::LastName) == strName;
    return c.Text(CField::FirstName) == strName.substr(0, nSpace) &&
           c.Text(CField::LastName) == strName.substr(nSpace + 1);
}

void SplitDisplayName(CContactValues& c)
{
    std::string strName = c.Text(CField::DisplayName);
    if (strName.empty() || strName.find('@') != std::string::npos || RepeatsAnotherField(c)) return;
    const size_t nComma = strName.find(',');
    if (nComma != std::string::npos) {
        // "Lee, Ann B."
        c.Text(CField::LastName) = strName.substr(0, nComma);
        strName = strName.substr(nComma + 1);
        c.Text(CField::LastName).erase(c.Text(CField::LastName).find_last_not_of(' ') + 1);
    }
    std::vector<std::string> vWords;
    for (size_t nPos = 0; nPos < strName.size();) {
        const size_t nBegin = strName.find_first_not_of(' ', nPos);
        if (nBegin == std::string::npos) break;
        const size_t nEnd = std::min(strName.find(' ', nBegin), strName.size());
        vWords.push_back(strName.substr(nBegin, nEnd - nBegin));
        nPos = nEnd;
    }
    if (vWords.empty()) return;
    if (nComma == std::string::npos && vWords.size() > 1) {
        c.Text(CField::LastName) = vWords.back();
        vWords.pop_back();
    }
    c.Text(CField::FirstName) = vWords[0];
    std::string strMiddle;
    for (size_t i = 1; i < vWords.size(); ++i)
        strMiddle += (strMiddle.empty() ? "" : " ") + vWords[i];
    c.Text(CField::MiddleName) = strMiddle;
}

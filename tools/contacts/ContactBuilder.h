#pragma once
// Collects the e-mail addresses, phones, addresses and web pages of one contact
// as a file gives them, and places them once the whole contact is read: typed
// values take their fields before untyped ones, preferred e-mail addresses come
// first, and what finds no field is counted in the report.
#include "ContactFile.h"

#include <array>
#include <string>
#include <vector>

enum class CAddressKind
{
    Home,
    Work,
    Untyped,
    Other
};

class CContactBuilder
{
public:
    // vFields: the fields the number may take, best first; empty when the record
    // has none for its kind.
    // nLine: where the value comes from, handed on to Finish's pSourceLines.
    void AddPhone(const std::string& strValue, std::vector<CField> vFields, bool bTyped,
                  int nLine = 0);
    // vCard TEL types (upper case) to the fields of AddPhone; bTyped says whether
    // any type chose them.
    static std::vector<CField> PhoneFields(const std::vector<std::string>& vTypes, bool& bTyped);
    void AddEmail(const std::string& strValue, bool bPreferred, int nLine = 0);
    // Street, city, state, postal code, country.
    void AddAddress(CAddressKind eKind, const std::array<std::string, 5>& parts, int nLine = 0);
    void AddUrl(const std::string& strValue, bool bPreferred, int nLine = 0);

    // Places the collected values into contact (which holds the rest) and counts what is left over.
    // pSourceLines, when given, gets the line of each field placed.
    void Finish(CContactValues& contact, CReadReport& report,
                std::array<int, CONTACT_FIELDS>* pSourceLines = nullptr);

private:
    struct CPhone
    {
        std::string strValue;
        std::vector<CField> vFields;
        bool bTyped;
        int nLine;
    };
    struct CAddress
    {
        CAddressKind eKind;
        std::array<std::string, 5> parts;
        int nLine;
    };
    struct CValue
    {
        std::string strValue;
        bool bPreferred;
        int nLine;
    };

    std::vector<CPhone> m_vPhones;
    std::vector<CValue> m_vEmails;
    std::vector<CAddress> m_vAddresses;
    std::vector<CValue> m_vUrls;
};

// Given, middle and last name from a display name, for a contact whose file gives no
// name parts: "Ann Lee", "Ann B. Lee", "Lee, Ann". An e-mail address is no name,
// nor one that repeats another field of the contact (the company, a phone number).
void SplitDisplayName(CContactValues& contact);
// The address book gives a contact known only by its display name a first
// and last name from it; one whose display name repeats another field (a
// company, a city) has no names of its own, and none are exported.
bool NamesFromTheBooksSplit(const CContactValues& contact);

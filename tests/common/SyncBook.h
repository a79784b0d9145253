#pragma once
// What the sync tests start from: Ann and Bob in a stand-in book of their
// own, and a vCard 3.0 around a card's lines.
#include "StandInBook.h"
#include <wabtags.h>
#include <string>

// A new store with Ann Lee (two e-mail properties, a mobile number) and Bob
// Stone (a job title) in the personal address book, used by the stand-in
// from now on; returns its path.
inline std::string UseAnnAndBob()
{
    using wabstub::CStrings;
    const std::string strStore = wabstub::NewStorePath();
    wabstub::CStandInBook book;
    wabstub::CContainerData& pab = book.AddContainer("Contacts", true);
    book.AddMailUser(pab, {{PR_DISPLAY_NAME_A, std::string("Ann Lee")},
                           {PR_GIVEN_NAME_A, std::string("Ann")},
                           {PR_SURNAME_A, std::string("Lee")},
                           {PR_EMAIL_ADDRESS_A, std::string("ann@example.org")},
                           {PR_CONTACT_EMAIL_ADDRESSES_A, CStrings{"ann@example.org"}},
                           {PR_MOBILE_TELEPHONE_NUMBER_A, std::string("+44 7700 900123")}});
    book.AddMailUser(pab, {{PR_DISPLAY_NAME_A, std::string("Bob Stone")},
                           {PR_GIVEN_NAME_A, std::string("Bob")},
                           {PR_SURNAME_A, std::string("Stone")},
                           {PR_TITLE_A, std::string("Mason")}});
    book.Write(strStore);
    wabstub::UseStandIn(strStore);
    return strStore;
}

inline std::string Card(const std::string& strBody)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + strBody + "END:VCARD\r\n";
}

#pragma once
// A card rewritten from a contact without losing what the record has no place
// for: only the values that import maps onto the given fields are replaced
// (or added, or removed when emptied); every other line, parameter and value
// keeps its bytes.
#include "ContactFile.h"

#include <bitset>
#include <optional>
#include <string>

// strCard: one vCard as stored. fields: the record fields whose values to write
// (DisplayName writes FN). Throws CClientError when the result would not read
// back with exactly these values and the card's others.
std::string MergeCard(const std::string& strCard, const CContactValues& record,
                      const std::bitset<CONTACT_FIELDS>& fields);

// The one contact of a card file as import reads it; nothing for a group card. Throws
// CClientError naming strName for a fault or a file of several cards.
std::optional<CImportedContact> ReadCard(const std::string& strCard, const std::string& strName,
                                         CReadReport* pReport = nullptr);

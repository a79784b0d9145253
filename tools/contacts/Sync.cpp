/*
 * Keeps the address book and a set of cards, in a folder or on a server, in step by a three-way
 * comparison: each side is held against the prints that the last run saved for it. RunSync turns
 * the command line into options and a side, SyncBookLocked takes the locks, and CSync does one
 * run. Everything is decided first, as an operation noted in each CItem, and written afterwards,
 * the book before the cards. The saved pairs then take in what was confirmed as done, while
 * conflicts and unfinished work keep their old pair, so that a later run meets them again.
 */
#include "Sync.h"

#include "BookLock.h"
#include "CardMerge.h"
#include "ClientError.h"
#include "Commands.h"
#include "BookIndex.h"
#include "FolderSide.h"
#include "Io.h"
#include "Text.h"
#include "Utf8.h"
#include "VCard.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

namespace {

// The largest number of ids handed to one Read call of the side: 450 wanted cards go out as 200,
// 200 and 50.
constexpr size_t READ_BATCH = 200;

// A card as it is on the side now.
struct CSideCard
{
    // An emptied strVersion marks a card that was listed but was gone when it was to be read;
    // DecidePair then treats it as removed.
    CCardVersion version;
    bool bInState = false;  // a pair of the last run names it
    bool bRead = false;     // its bytes were read (strBytes, contact, strError)
    std::string strBytes;
    std::optional<CImportedContact> contact;  // none: a group card, or one that cannot be read
    std::string strError;
    // What ReadCard noted about this card; it counts towards m_notKept once the card's values are
    // due to go into the book.
    CReadReport report;
};

// One contact, card or pair: what it is now and what this run does with it.
struct CItem
{
    std::optional<CSyncPair> old;  // the pair of the last run
    // Holds a separate print for each side. The two need not be equal, since a side is compared
    // with its own earlier print and not with the other one.
    CSyncPair pair;                // the pair afterwards
    long nBook = -1;               // position in the book read at the start
    long nCard = -1;               // in the side's listing

    // The decisions set at most one of eBook and eCard for an item: a change travels in one
    // direction per run.
    enum class CBookOp
    {
        None,
        Add,
        Set,
        Delete
    } eBook = CBookOp::None;
    std::unique_ptr<CContactValues> lpRecord;  // for Add and Set (most items have none)
    enum class CCardOp
    {
        None,
        Create,
        Replace,
        Remove
    } eCard = CCardOp::None;
    std::string strCardBytes;  // for Create and Replace

    // Outranks bDrop and any operation when SaveState picks the pair to leave. An item without an
    // old pair then leaves none, and its contact and card meet as new in the next run.
    bool bKeep = false;  // the pair stays as it was (a conflict, a value not stored)
    bool bDrop = false;  // no pair afterwards
    // Set when ApplyBook finds the change in the book after the flush. An operation whose done
    // flag is still false counts as pending in SaveState.
    bool bBookDone = false;
    bool bCardDone = false;
};

// The book's display name as a card shows it: a contact without one is named
// by its names, as the address book names it when it is written.
std::string BookDisplayName(const CContactValues& book)
{
    // Example: with an empty display name, first name "Ann", no middle name and last name "Lee",
    // the result is "Ann Lee". Without this step such a contact would differ from its own card in
    // every comparison.
    std::string strName = book.Text(CField::DisplayName);
    if (!strName.empty()) return strName;
    for (CField eField : {CField::FirstName, CField::MiddleName, CField::LastName})
        if (!book.Text(eField).empty()) strName += (strName.empty() ? "" : " ") + book.Text(eField);
    return strName;
}

// Stored fields in which the card says something else than the book holds.
std::bitset<CONTACT_FIELDS> Differences(const CContactValues& card, const CContactValues& book)
{
    std::bitset<CONTACT_FIELDS> differ;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        const CField eField = FieldAt(i);
        // Fields that are not written back are passed over, because a difference in them could not
        // be settled by storing the card's value.
        if (!FieldInfo(eField).bWrittenBack) continue;
        const std::string strBook =
            eField == CField::DisplayName ? BookDisplayName(book) : book.Text(eField);
        // The card's text is put through AnsiStoredForm first, so a character that the code page
        // turns into something else on storing does not show up as a lasting difference.
        if (AnsiStoredForm(card.Text(eField)) != strBook) differ.set(static_cast<size_t>(i));
    }
    return differ;
}

// The card property that holds a field, as a person editing cards knows it.
const char* CardProperty(CField eField)
{
    // Several fields share a property, such as the parts of a name in N or of a work address in
    // ADR;WORK, so the answer is not unique per field.
    switch (eField) {
    case CField::FirstName:
    case CField::LastName:
    case CField::MiddleName:
    case CField::Title:
        return "N";
    case CField::CompanyName:
        return "ORG";
    case CField::JobTitle:
        return "TITLE";
    case CField::Email1Address:
    case CField::Email2Address:
    case CField::Email3Address:
        return "EMAIL";
    case CField::HomeTelephoneNumber:
        return "TEL;HOME";
    case CField::BusinessTelephoneNumber:
        return "TEL;WORK";
    case CField::MobileTelephoneNumber:
        return "TEL;CELL";
    case CField::HomeFaxNumber:
        return "TEL;HOME;FAX";
    case CField::BusinessFaxNumber:
        return "TEL;WORK;FAX";
    case CField::PersonalHomePage:
        return "URL";
    case CField::BusinessAddressStreet:
    case CField::BusinessAddressCity:
    case CField::BusinessAddressState:
    case CField::BusinessAddressPostalCode:
    case CField::BusinessAddressCountry:
        return "ADR;WORK";
    default:
        return "ADR;HOME";
    }
}

// "A", "A and B", "A, B and C"
std::string Enumerate(const std::vector<std::string>& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
    return out;
}

// Names the set fields for a message, either by card property or by the book's field name. Bits
// from CONTACT_TEXT_FIELDS upwards are not looked at.
std::string FieldNames(const std::bitset<CONTACT_FIELDS>& fields, bool bCardNames)
{
    std::vector<std::string> v;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        if (!fields.test(static_cast<size_t>(i))) continue;
        const std::string strName =
            bCardNames ? CardProperty(FieldAt(i)) : FieldInfo(FieldAt(i)).pszName;
        // Drops repeats: with card names, changed first and last names both give "N", which is
        // then listed once.
        if (std::find(v.begin(), v.end(), strName) == v.end()) v.push_back(strName);
    }
    return Enumerate(v);
}

std::string Count(size_t n, const char* pszOne, const char* pszMany)
{
    return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

void AddReport(CReadReport& total, const CReadReport& one)
{
    total.nExtraEmails += one.nExtraEmails;
    total.nExtraPhones += one.nExtraPhones;
    total.nPhonesNoField += one.nPhonesNoField;
    total.nExtraUrls += one.nExtraUrls;
    total.nAddressesNoField += one.nAddressesNoField;
    for (const auto& [strName, n] : one.otherProperties) total.otherProperties[strName] += n;
}

// Good for a single run: the lists and counters only grow and are never reset. It holds references
// to the session, the side, the state and the options, so all four must outlive it.
class CSync
{
public:
    CSync(CBookSession& book, CCardSide& side, CSyncState& state, const CSyncOptions& options)
        : m_book(book), m_side(side), m_state(state), m_options(options),
          m_progress(options.bProgress)
    {}

    int Run();

private:
    void Load();
    void ReadCards(const std::vector<size_t>& vWanted);
    void RefuseEmptiedSide() const;
    void DecidePair(CItem& item);
    void DecideNew();
    void DecideMatched(CItem& item);
    void Conflict(CItem& item, const std::string& strWhat);
    bool Storable(CItem& item, const std::bitset<CONTACT_FIELDS>& fields,
                  const CContactValues& card);
    void SetBook(CItem& item, const std::bitset<CONTACT_FIELDS>& fields);
    void AddToBook(CItem& item);
    void WriteCard(CItem& item, std::bitset<CONTACT_FIELDS> fields);
    void NewCard(CItem& item, const CContactValues& contact);

    void ApplyBook();
    void ApplyCards();
    void SaveState();
    std::string Done() const;
    std::string Name(const CItem& item) const;
    // Points into m_vCards, which keeps its size once Load is through. Null when the item has no
    // card in the listing; a card found gone later still gives a pointer.
    const CSideCard* Card(const CItem& item) const
    {
        return item.nCard >= 0 ? &m_vCards[static_cast<size_t>(item.nCard)] : nullptr;
    }
    const CContactValues* Book(const CItem& item) const
    {
        return item.nBook >= 0 ? &m_vBook[static_cast<size_t>(item.nBook)] : nullptr;
    }

    CBookSession& m_book;
    CCardSide& m_side;
    CSyncState& m_state;
    const CSyncOptions& m_options;
    CProgress m_progress;

    std::vector<CContactValues> m_vBook;
    // Runs parallel to m_vBook, so one nBook indexes both.
    std::vector<std::string> m_vBookPrints;  // FieldPrint of each
    std::unordered_map<std::string, size_t> m_bookByEntryID;
    std::vector<CSideCard> m_vCards;
    std::unordered_map<std::string, size_t> m_cardById;
    std::vector<CSyncPair> m_vOldPairs;
    // The order matters once the decisions are made: ApplyBook matches the ids of created contacts
    // to the Add items by their order here.
    std::vector<CItem> m_vItems;

    // Finished message lines. A line in m_vSkipped or m_vConflicts also changes the exit code of
    // the run; one in m_vNotStored does not.
    std::vector<std::string> m_vConflicts, m_vNotStored, m_vSkipped;
    CReadReport m_notKept;  // of the cards that went into the book: what only the card holds
    // Counts fields, not characters: a field with three characters outside the code page adds one.
    size_t m_nReplaced = 0;
    size_t m_nAdded = 0, m_nChanged = 0, m_nDeleted = 0, m_nWritten = 0, m_nRemoved = 0;
};

// Builds the label used in messages, such as 'Ann Lee' (id). The card's name comes before the
// book's, and a card that is no longer listed is still identified by the id in the old pair.
std::string CSync::Name(const CItem& item) const
{
    std::string strName;
    if (const CSideCard* lpCard = Card(item); lpCard && lpCard->contact)
        strName = lpCard->contact->values.Name();
    if (strName.empty() && Book(item)) strName = Book(item)->Name();
    const std::string& strId = Card(item) ? Card(item)->version.strId
                               : item.old ? item.old->strCardId
                                          : std::string();
    return "'" + (strName.empty() ? std::string("(no name)") : strName) + "'" +
           (strId.empty() ? std::string() : " (" + strId + ")");
}

void CSync::Load()
{
    // Must come before the reading: a contact missing from a partial book would look deleted, and
    // its card would be removed.
    m_book.RequireCompleteBook();
    const long nCount = m_book.Count();
    m_vBook.reserve(static_cast<size_t>(nCount));
    m_vBookPrints.reserve(static_cast<size_t>(nCount));
    m_bookByEntryID.reserve(static_cast<size_t>(nCount));
    for (long i = 1; i <= nCount; ++i) {
        // The session counts contacts from 1 and m_vBook from 0, so contact i lands at i - 1.
        // ApplyBook adds the 1 again when it writes.
        m_vBook.push_back(m_book.GetItem(i));
        m_vBookPrints.push_back(FieldPrint(m_vBook.back()));
        m_bookByEntryID.emplace(m_vBook.back().Text(CField::EntryID), m_vBook.size() - 1);
        m_progress.Show("reading the address book:", static_cast<size_t>(i),
                        static_cast<size_t>(nCount));
    }
    for (CCardVersion& version : m_side.List()) {
        // The id is entered before the version is moved away on the next line, and the size before
        // the append is the position the card is about to get.
        m_cardById.emplace(version.strId, m_vCards.size());
        m_vCards.emplace_back().version = std::move(version);
    }
    m_vOldPairs = m_state.Load();
}

// Reads the wanted cards in batches; a card gone since the listing counts as gone.
void CSync::ReadCards(const std::vector<size_t>& vWanted)
{
    for (size_t nFirst = 0; nFirst < vWanted.size(); nFirst += READ_BATCH) {
        std::vector<std::string> vIds;
        for (size_t i = nFirst; i < std::min(vWanted.size(), nFirst + READ_BATCH); ++i)
            vIds.push_back(m_vCards[vWanted[i]].version.strId);
        for (CCard& card : m_side.Read(vIds)) {
            // Relies on Read returning cards that were asked for: an id that was never listed
            // makes at() throw.
            CSideCard& side = m_vCards[m_cardById.at(card.strId)];
            side.bRead = true;
            // The version that came with the bytes replaces the listed one. A card edited between
            // listing and reading is thus compared, and later replaced, under the version whose
            // content was really seen.
            side.version.strVersion = card.strVersion;
            side.strBytes = std::move(card.strBytes);
            // One unreadable card must not end the run. Its error text is kept, and contact stays
            // empty as the sign for DecidePair and DecideNew to pass the card over.
            try {
                side.contact = ReadCard(side.strBytes, side.version.strId, &side.report);
                if (!side.contact) side.strError = "a group card, not a contact";
            } catch (const CClientError& e) {
                side.strError = e.what();
            }
        }
        m_progress.Show("reading cards:", std::min(vWanted.size(), nFirst + READ_BATCH),
                        vWanted.size());
    }
    for (size_t n : vWanted)
        if (!m_vCards[n].bRead) m_vCards[n].version.strVersion.clear();  // gone meanwhile
}

// A side that lost every card (or a book that lost every contact) since the last run is
// far more often a mistake (an unmounted disk, a wrong folder) than a wish.
void CSync::RefuseEmptiedSide() const
{
    if (m_vOldPairs.empty() || m_options.bForceDelete) return;
    // Counts how many of the old pairs are still found on either side. With 40 pairs, no contact
    // found and 38 cards left, the run is refused; without this check it could remove those 38
    // cards. If both counts are 0 there is nothing left to delete, and the run goes on.
    size_t nBook = 0, nCards = 0;
    for (const CSyncPair& pair : m_vOldPairs) {
        nBook += m_bookByEntryID.count(pair.strEntryID);
        nCards += m_cardById.count(pair.strCardId);
    }
    const std::string strSide = m_side.Name();
    if (nBook == 0 && nCards > 0)
        throw CClientError("every contact that was in step with the " + strSide +
                           " at the last run is gone from the address book; nothing was changed "
                           "(--force-delete removes their " +
                           Count(nCards, "card", "cards") + " from the " + strSide + ")");
    if (nCards == 0 && nBook > 0)
        throw CClientError("the " + strSide + " " + m_side.Location() +
                           " has none of the cards that were in step at the last run; nothing "
                           "was changed (--force-delete deletes their " +
                           Count(nBook, "contact", "contacts") + " from the address book)");
}

// Keeping the old pair is what makes the conflict come back: the next run compares with the same
// old prints and finds both changes again, until one side gives way or --prefer decides.
void CSync::Conflict(CItem& item, const std::string& strWhat)
{
    m_vConflicts.push_back("conflict: " + Name(item) + ": " + strWhat);
    item.bKeep = true;
}

// Text outside the code page is not stored unless asked: the card stays as it is.
bool CSync::Storable(CItem& item, const std::bitset<CONTACT_FIELDS>& fields,
                     const CContactValues& card)
{
    // Looks at the fields that would really be written. Without --accept-replacement the first bad
    // field refuses the whole contact, so no half of a card is stored; with it, the loop goes on
    // and counts every such field.
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        const CField eField = FieldAt(i);
        if (!fields.test(static_cast<size_t>(i)) || !FieldInfo(eField).bWrittenBack) continue;
        const std::optional<char32_t> ch = FirstCharOutsideAnsi(card.Text(eField));
        if (!ch) continue;
        if (m_options.bAcceptReplacement) {
            ++m_nReplaced;
            continue;
        }
        m_vNotStored.push_back(
            "not stored: " + (Card(item) ? Card(item)->version.strId : Name(item)) + ": " +
            FieldInfo(eField).pszName + " holds " + DescribeChar(*ch) +
            ", which the address book cannot store in this system's code page (" +
            std::to_string(GetACP()) +
            "); the card is left as it is (--accept-replacement stores it with '?')");
        // A false result has already reported the problem and kept the pair, so the callers just
        // return without setting an operation.
        item.bKeep = true;
        return false;
    }
    return true;
}

// The card's values in the given fields go into the book's contact.
void CSync::SetBook(CItem& item, const std::bitset<CONTACT_FIELDS>& fields)
{
    const CSideCard& card = *Card(item);
    if (!Storable(item, fields, card.contact->values)) return;
    // Starts from the book's whole record and overwrites the given fields, so whatever the book
    // holds beyond them is written back unchanged.
    item.lpRecord = std::make_unique<CContactValues>(*Book(item));
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (fields.test(static_cast<size_t>(i)) && FieldInfo(FieldAt(i)).bWrittenBack)
            item.lpRecord->Text(FieldAt(i)) = card.contact->values.Text(FieldAt(i));
    item.eBook = CItem::CBookOp::Set;
    AddReport(m_notKept, card.report);
}

void CSync::AddToBook(CItem& item)
{
    const CSideCard& card = *Card(item);
    std::bitset<CONTACT_FIELDS> all;
    // All bits may be set here, since Storable itself leaves out the fields that are not written
    // back.
    all.set();
    if (!Storable(item, all, card.contact->values)) return;
    item.lpRecord = std::make_unique<CContactValues>(card.contact->values);
    item.lpRecord->Text(CField::EntryID)
        .clear();  // a UID of another book is no EntryID of this one
    item.eBook = CItem::CBookOp::Add;
    AddReport(m_notKept, card.report);
}

// The card rewritten with the book's values in the given fields, all else kept.
void CSync::WriteCard(CItem& item, std::bitset<CONTACT_FIELDS> fields)
{
    const CSideCard& card = *Card(item);
    const CContactValues& book = *Book(item);
    // The display name follows the names; left alone it keeps the card's own form.
    for (CField eField : {CField::FirstName, CField::MiddleName, CField::LastName})
        if (fields.test(static_cast<size_t>(eField)))
            fields.set(static_cast<size_t>(CField::DisplayName));
    try {
        item.strCardBytes = MergeCard(card.strBytes, book, fields);
        // When the merge gives the same bytes, nothing is written, yet the new prints still go
        // into the pair. The book's change then counts as settled and is not looked at again next
        // time.
        if (item.strCardBytes != card.strBytes) item.eCard = CItem::CCardOp::Replace;
    } catch (const CClientError& e) {
        m_vSkipped.push_back("not written: " + card.version.strId + ": " + e.what());
        item.bKeep = true;
    }
}

// The side gives the card its id and version on creation; ApplyCards enters them in the pair.
void CSync::NewCard(CItem& item, const CContactValues& contact)
{
    item.strCardBytes = WriteVCards({contact});
    item.eCard = CItem::CCardOp::Create;
}

// Decides one pair of the last run. A change on one side goes to the other, and a deletion goes
// across if the other side did not change. A change against a deletion, or changes on both sides
// that leave different values, need --prefer or become a conflict.
void CSync::DecidePair(CItem& item)
{
    const CSyncPair& old = *item.old;
    const CContactValues* lpBook = Book(item);
    const CSideCard* lpCard = Card(item);
    if (lpCard && lpCard->version.strVersion.empty()) lpCard = nullptr;
    // Asks for bRead as well, since a card that had no reason to be read also has no contact and
    // is perfectly in order.
    if (lpCard && lpCard->bRead && !lpCard->contact) {
        m_vSkipped.push_back("skipped: " + lpCard->version.strId + ": " + lpCard->strError);
        item.bKeep = true;
        return;
    }
    const std::string strBookPrint =
        lpBook ? m_vBookPrints[static_cast<size_t>(item.nBook)] : std::string();
    const std::bitset<CONTACT_FIELDS> bookChanges =
        lpBook ? ChangedFields(strBookPrint, old.strBookPrint) : std::bitset<CONTACT_FIELDS>();
    // An unread card is taken to hold its old values. Run reads every paired card whose version
    // moved, so the old print stands in just where the version is the same.
    const std::string strCardPrint =
        lpCard && lpCard->bRead ? FieldPrint(lpCard->contact->values) : old.strCardPrint;
    // Bytes as they were are values as they were.
    const std::bitset<CONTACT_FIELDS> cardChanges =
        lpCard && lpCard->version.strVersion != old.strCardVersion
            ? ChangedFields(strCardPrint, old.strCardPrint)
            : std::bitset<CONTACT_FIELDS>();
    // The pair starts from the old ids with today's prints. If a card has a new version but the
    // same values, no operation follows, but the version is saved and the card need not be read
    // again next time.
    item.pair = old;
    item.pair.strBookPrint = strBookPrint;
    item.pair.strCardPrint = strCardPrint;
    if (lpCard) item.pair.strCardVersion = lpCard->version.strVersion;
    const std::string strSide = m_side.Name();
    const bool bPreferBook = m_options.ePrefer == CPrefer::Book,
               bPreferSide = m_options.ePrefer == CPrefer::Side;

    if (!lpBook && !lpCard) {
        item.bDrop = true;
    } else if (!lpBook) {
        // An unchanged card follows its contact's deletion even with --prefer for the side: the
        // preference settles competing changes, and here there is just one.
        if (cardChanges.none() || bPreferBook) {
            item.eCard = CItem::CCardOp::Remove;
            item.bDrop = true;
        } else if (bPreferSide)
            AddToBook(item);
        else
            Conflict(item, "the book deleted it, the " + strSide + " changed " +
                               FieldNames(cardChanges, true));
    } else if (!lpCard) {
        // The mirror of the case above: an unchanged contact is deleted after its card, and a
        // changed one needs a preference for the book to get a new card.
        if (bookChanges.none() || bPreferSide) {
            item.eBook = CItem::CBookOp::Delete;
            item.bDrop = true;
        } else if (bPreferBook)
            NewCard(item, *lpBook);
        else
            Conflict(item, "the book changed " + FieldNames(bookChanges, false) + ", the " +
                               strSide + " removed it");
    } else if (bookChanges.any() && cardChanges.none()) {
        WriteCard(item, bookChanges);
    } else if (cardChanges.any() && bookChanges.none()) {
        SetBook(item, cardChanges);
    } else if (cardChanges.any()) {
        // Changed on both sides, maybe to the same values (a run interrupted after writing).
        const std::bitset<CONTACT_FIELDS> differ = Differences(lpCard->contact->values, *lpBook);
        // Both sides already agree, so the pair takes the new prints without any write.
        if (differ.none()) return;
        if (bPreferBook)
            WriteCard(item, differ);
        else if (bPreferSide)
            SetBook(item, differ);
        else
            Conflict(item, "the book changed " + FieldNames(bookChanges, false) + ", the " +
                               strSide + " changed " + FieldNames(cardChanges, true));
    }
}

// A contact and a card that meet for the first time: import's matching paired them.
void CSync::DecideMatched(CItem& item)
{
    const CSideCard& card = *Card(item);
    const CContactValues& book = *Book(item);
    // Filled in before the comparison, so that a contact and a card with equal values become a
    // pair without anything being written.
    item.pair = {book.Text(CField::EntryID), card.version.strId, card.version.strVersion,
                 m_vBookPrints[static_cast<size_t>(item.nBook)], FieldPrint(card.contact->values)};
    // There is no earlier print to tell which side changed, so any difference in a stored field
    // needs a preference or becomes a conflict.
    const std::bitset<CONTACT_FIELDS> differ = Differences(card.contact->values, book);
    if (differ.none()) return;
    if (m_options.ePrefer == CPrefer::Book)
        WriteCard(item, differ);
    else if (m_options.ePrefer == CPrefer::Side)
        SetBook(item, differ);
    else
        Conflict(item, "the book and the " + std::string(m_side.Name()) + " differ in " +
                           FieldNames(differ, false) + " (first sync of this contact)");
}

// Contacts and cards the last run did not pair: paired as import would match
// them (so that a lost state or an interrupted run duplicates nothing), else new.
void CSync::DecideNew()
{
    // Contacts held by a pair count as taken whatever was decided for them. Otherwise a contact in
    // conflict, or one about to be deleted, would come up again below as new and get a second
    // card.
    std::vector<bool> vTaken(m_vBook.size(), false);
    for (const CItem& item : m_vItems)
        if (item.nBook >= 0) vTaken[static_cast<size_t>(item.nBook)] = true;
    // The index sees only the contacts no pair holds; vFree maps its positions back.
    std::vector<size_t> vFree;
    std::vector<CContactValues> vFreeBook;
    for (size_t n = 0; n < m_vBook.size(); ++n)
        if (!vTaken[n]) {
            vFree.push_back(n);
            vFreeBook.push_back(m_vBook[n]);
        }
    CBookIndex index(vFreeBook);
    for (size_t n = 0; n < m_vCards.size(); ++n) {
        CSideCard& card = m_vCards[n];
        if (card.bInState || !card.bRead) continue;
        if (!card.contact) {
            // A group card without a pair is passed over silently, because a line in m_vSkipped
            // makes the run end with the failure code. The text must stay the same as the one set
            // in ReadCards.
            if (card.strError != "a group card, not a contact")
                m_vSkipped.push_back("skipped: " + card.version.strId + ": " + card.strError);
            continue;
        }
        CItem item;
        item.nCard = static_cast<long>(n);
        const long nFree = index.Match(card.contact->values);
        // Example: with contacts 0 to 4 and pairs holding 0 and 2, vFree is {1, 3, 4}, so a match
        // at index 1 means contact 3.
        item.nBook = nFree >= 0 ? static_cast<long>(vFree[static_cast<size_t>(nFree)]) : -1;
        if (item.nBook >= 0) {
            vTaken[static_cast<size_t>(item.nBook)] = true;
            DecideMatched(item);
        } else {
            // The contact's EntryID and print are still unknown; ApplyBook fills them in once the
            // book has created it.
            item.pair = {std::string(), card.version.strId, card.version.strVersion, std::string(),
                         FieldPrint(card.contact->values)};
            AddToBook(item);
            if (item.eBook == CItem::CBookOp::None)
                item.bDrop = true;  // not stored: tried again next run
        }
        m_vItems.push_back(std::move(item));
    }
    // Runs after the cards, so a contact matched above is marked as taken and does not get a
    // second card.
    for (size_t n = 0; n < m_vBook.size(); ++n) {
        if (vTaken[n]) continue;
        CItem item;
        item.nBook = static_cast<long>(n);
        item.pair = {m_vBook[n].Text(CField::EntryID), std::string(), std::string(),
                     m_vBookPrints[n], std::string()};
        NewCard(item, m_vBook[n]);
        m_vItems.push_back(std::move(item));
    }
}

void CSync::ApplyBook()
{
    size_t nOps = 0;
    for (CItem& item : m_vItems) {
        switch (item.eBook) {
        case CItem::CBookOp::None:
            continue;
        case CItem::CBookOp::Add:
            m_book.AddItem(*item.lpRecord);
            break;
        case CItem::CBookOp::Set:
            // The positions are those read in Load, shifted back to counting from 1.
            m_book.SetItem(item.nBook + 1, *item.lpRecord);
            break;
        case CItem::CBookOp::Delete:
            m_book.DeleteItem(item.nBook + 1);
            break;
        }
        ++nOps;
    }
    // Without operations the book is neither flushed nor read again.
    if (!nOps) return;
    m_book.Flush();

    // What the book holds now, looked up by EntryID: the new contacts are the ones
    // the server says it created, in the order they were added.
    const std::vector<std::string> vCreated = m_book.CreatedEntries();
    size_t nCreated = 0, nLost = 0;
    const auto stored = [&](const std::string& strEntryID) -> std::optional<CContactValues> {
        // Position 0 means not found, as the session counts from 1. An empty id is not looked up
        // at all.
        const long nIndex = strEntryID.empty() ? 0 : m_book.FindEntry(strEntryID);
        if (!nIndex) return std::nullopt;
        return m_book.GetItem(nIndex);
    };
    for (CItem& item : m_vItems) {
        std::optional<CContactValues> now;
        if (item.eBook == CItem::CBookOp::Delete) {
            // A deletion is proved by the id no longer being found, an addition or change by the
            // contact being found again.
            item.bBookDone = !m_book.FindEntry(item.pair.strEntryID);
            m_nDeleted += item.bBookDone;
        } else if (item.eBook == CItem::CBookOp::Set) {
            now = stored(item.pair.strEntryID);
            item.bBookDone = now.has_value();
            m_nChanged += item.bBookDone;
        } else if (item.eBook == CItem::CBookOp::Add) {
            // Takes the ids in the order the Add items were sent. If three contacts were added and
            // two ids came back, the third gets an empty id, is not found and counts as lost.
            const std::string strEntryID =
                nCreated < vCreated.size() ? vCreated[nCreated] : std::string();
            ++nCreated;
            now = stored(strEntryID);
            item.bBookDone = now.has_value();
            m_nAdded += item.bBookDone;
            if (now) item.pair.strEntryID = strEntryID;
        }
        // The print comes from the contact as read back, not from the record that was sent. If the
        // book stored a value in another form, the next run would otherwise take that for a change
        // made by the user.
        if (now) item.pair.strBookPrint = FieldPrint(*now);
        nLost += item.eBook != CItem::CBookOp::None && !item.bBookDone;
    }
    // Thrown after the loop, so every item has its done flag by then and Run can still save the
    // changes that did arrive. ApplyCards is not reached in that case.
    if (nLost)
        throw CClientError("the address book did not take " + Count(nLost, "change", "changes") +
                           " of " + std::to_string(nOps));
}

void CSync::ApplyCards()
{
    size_t nTotal = 0, nDone = 0;
    for (const CItem& item : m_vItems) nTotal += item.eCard != CItem::CCardOp::None;
    for (CItem& item : m_vItems) {
        if (item.eCard == CItem::CCardOp::None) continue;
        // A card waits for its contact: one the book did not take gets no card change either.
        if (item.eBook != CItem::CBookOp::None && !item.bBookDone) continue;
        try {
            if (item.eCard == CItem::CCardOp::Remove) {
                // Passes the version that the decision was based on. If the side answers with a
                // CCardConflict, the card is left for the next run.
                m_side.Remove(Card(item)->version.strId, Card(item)->version.strVersion);
                ++m_nRemoved;
            } else {
                if (item.eCard == CItem::CCardOp::Replace)
                    item.pair.strCardVersion =
                        m_side.Replace(Card(item)->version.strId, Card(item)->version.strVersion,
                                       item.strCardBytes);
                else {
                    // A name taken by a card this run does not know gets a number.
                    const std::string strUid = Book(item)->Text(CField::EntryID);
                    // Tries the EntryID itself, then with "-2", "-3" and so on up to "-20". A
                    // conflict on the twentieth try goes to the outer handler and is reported like
                    // any other.
                    for (int nTry = 1;; ++nTry) try {
                            const CCardVersion created = m_side.Create(
                                nTry == 1 ? strUid : strUid + "-" + std::to_string(nTry),
                                item.strCardBytes);
                            item.pair.strCardId = created.strId;
                            item.pair.strCardVersion = created.strVersion;
                            break;
                        } catch (const CCardConflict&) {
                            if (nTry == 20) throw;
                        }
                }
                // The print is taken from the written bytes as ReadCard sees them, which is how
                // the next run will see the card. The book's own values could differ from that in
                // form and look like a change.
                item.pair.strCardPrint = FieldPrint(ReadCard(item.strCardBytes, "card")->values);
                ++m_nWritten;
            }
            item.bCardDone = true;
        } catch (const CCardConflict& e) {
            // Marks the item as kept, which also overrides the bDrop of a removal, so the old pair
            // stays. Other errors are not caught here and end the run in Run.
            Conflict(item, std::string("the ") + m_side.Name() + " changed meanwhile (" + e.what() +
                               "); left for the next run");
        }
        m_progress.Show((std::string("writing to the ") + m_side.Name() + ":").c_str(), ++nDone,
                        nTotal);
    }
}

// The pairs as they are now: what was done is in, what was not keeps the last run's pair.
void CSync::SaveState()
{
    const auto same = [](const CSyncPair& a, const CSyncPair& b) {
        return a.strEntryID == b.strEntryID && a.strCardId == b.strCardId &&
               a.strCardVersion == b.strCardVersion && a.strBookPrint == b.strBookPrint &&
               a.strCardPrint == b.strCardPrint;
    };
    // The pair each item leaves: null for none.
    const auto outcome = [](const CItem& item) -> const CSyncPair* {
        // Tests for unfinished work before bDrop: a deletion that did not go through must keep its
        // pair, or the surviving contact or card would be taken for a new one next time.
        const bool bBookPending = item.eBook != CItem::CBookOp::None && !item.bBookDone;
        const bool bCardPending = item.eCard != CItem::CCardOp::None && !item.bCardDone;
        if (item.bKeep || bBookPending || bCardPending) return item.old ? &*item.old : nullptr;
        return item.bDrop ? nullptr : &item.pair;
    };
    // A run with nothing to do leaves the file alone.
    const bool bChanged = std::any_of(m_vItems.begin(), m_vItems.end(), [&](const CItem& item) {
        const CSyncPair* lpPair = outcome(item);
        // The state has changed if an item gained or lost its pair, or if the pair has other
        // contents. A kept pair is the old object itself and needs no comparison.
        return !lpPair != !item.old ||
               (lpPair && lpPair != &*item.old && !same(*lpPair, *item.old));
    });
    if (!bChanged) return;
    std::vector<CSyncPair> vPairs;
    vPairs.reserve(m_vItems.size());
    for (const CItem& item : m_vItems)
        if (const CSyncPair* lpPair = outcome(item)) vPairs.push_back(*lpPair);
    m_state.Save(vPairs);
}

// Reports from the counters, which hold finished work after a real run and planned work in a dry
// run.
std::string CSync::Done() const
{
    const std::string strConflicts =
        m_vConflicts.empty() ? std::string()
                             : "; " + Count(m_vConflicts.size(), "conflict left", "conflicts left");
    return "book: " + std::to_string(m_nAdded) + " added, " + std::to_string(m_nChanged) +
           " changed, " + std::to_string(m_nDeleted) + " deleted; " + m_side.Name() + ": " +
           std::to_string(m_nWritten) + " written, " + std::to_string(m_nRemoved) + " removed" +
           strConflicts;
}

// Runs the steps in a fixed order: load, refuse an emptied side, read the cards that matter,
// decide, then write and save. The decisions touch neither side, so a dry run can stop after them
// and report.
int CSync::Run()
{
    Load();
    RefuseEmptiedSide();

    // Pairs of the last run; cards are read only where something may have changed.
    std::vector<size_t> vRead;
    m_vItems.reserve(m_vOldPairs.size() + std::max(m_vCards.size(), m_vBook.size()));
    for (CSyncPair& old : m_vOldPairs) {
        CItem item;
        // The old pair is moved into the item first, and the reference below is to its new place.
        // It must not be used after the item is moved into m_vItems.
        item.old = std::move(old);
        const CSyncPair& pair = *item.old;
        if (const auto it = m_bookByEntryID.find(pair.strEntryID); it != m_bookByEntryID.end())
            item.nBook = static_cast<long>(it->second);
        if (const auto it = m_cardById.find(pair.strCardId); it != m_cardById.end()) {
            CSideCard& card = m_vCards[it->second];
            item.nCard = static_cast<long>(it->second);
            // Two pairs never share a card or a contact; a damaged state could say so.
            if (card.bInState) item.nCard = -1;
            card.bInState = true;
            const bool bBookChanged =
                item.nBook >= 0 &&
                m_vBookPrints[static_cast<size_t>(item.nBook)] != pair.strBookPrint;
            // An unchanged card is still read if its contact changed, because MergeCard needs the
            // card's present bytes to put the new values into.
            if (item.nCard >= 0 && (card.version.strVersion != pair.strCardVersion || bBookChanged))
                vRead.push_back(it->second);
        }
        m_vItems.push_back(std::move(item));
    }
    // Cards without a pair have to be read in any case, since matching them with contacts needs
    // their values.
    for (size_t n = 0; n < m_vCards.size(); ++n)
        if (!m_vCards[n].bInState) vRead.push_back(n);
    ReadCards(vRead);
    for (CItem& item : m_vItems) DecidePair(item);
    // Has to follow the loop that turned the old pairs into items, because it learns from m_vItems
    // which contacts are taken.
    DecideNew();
    m_progress.End();

    size_t nBookOps = 0, nCardOps = 0;
    for (const CItem& item : m_vItems) {
        nBookOps += item.eBook != CItem::CBookOp::None;
        nCardOps += item.eCard != CItem::CCardOp::None;
    }
    // Listed after the writes: a card changed meanwhile is a conflict found while writing.
    const auto Listed = [this] {
        std::string strLines;
        for (const std::vector<std::string>* lpLines : {&m_vConflicts, &m_vNotStored, &m_vSkipped})
            for (const std::string& strLine : *lpLines) strLines += strLine + "\n";
        return strLines;
    };
    std::string out;
    if (m_options.bDryRun) {
        out += Listed();
        size_t nAdd = 0, nSet = 0, nDelete = 0, nWrite = 0, nRemove = 0;
        for (const CItem& item : m_vItems) {
            nAdd += item.eBook == CItem::CBookOp::Add;
            nSet += item.eBook == CItem::CBookOp::Set;
            nDelete += item.eBook == CItem::CBookOp::Delete;
            nWrite += item.eCard == CItem::CCardOp::Create || item.eCard == CItem::CCardOp::Replace;
            nRemove += item.eCard == CItem::CCardOp::Remove;
        }
        // Puts the planned numbers where Done looks for them; nothing else has counted yet in a
        // dry run.
        m_nAdded = nAdd, m_nChanged = nSet, m_nDeleted = nDelete, m_nWritten = nWrite,
        m_nRemoved = nRemove;
        out += nBookOps + nCardOps == 0 && m_vConflicts.empty()
                   ? "nothing to do\n"
                   : "would do: " + Done() + " (--dry-run: nothing was changed)\n";
    } else {
        try {
            ApplyBook();
            // Saved once before the cards are touched. If the run is cut off while writing cards,
            // the contacts already added or changed are on record and are not taken for new ones
            // next time.
            if (nBookOps) SaveState();
            ApplyCards();
            SaveState();
        } catch (const CClientError& e) {
            // The messages gathered so far go out before the error, or they would be lost with the
            // exception.
            WriteStdout(Listed());
            std::string strDone = Done();
            try {
                // Saves what was finished before the error. A second failure is added to the
                // message, so that it does not hide the first one.
                SaveState();
            } catch (const CClientError& eState) {
                strDone +=
                    "; the sync state could not be written either: " + std::string(eState.what());
            }
            throw CClientError(std::string(e.what()) + "\nsync stopped part of the way (" +
                               strDone + "); run it again to finish");
        }
        out += Listed();
        if (nBookOps + nCardOps == 0 && m_vConflicts.empty())
            out += "nothing to do\n";
        else
            out += Done() + "\n";
    }
    const std::string strNotKept = DescribeNotStored(m_notKept, m_nReplaced);
    if (!strNotKept.empty())
        out += "kept only in the " + std::string(m_side.Name()) +
               " (the address book has no place for it): " + strNotKept + "\n";
    WriteStdout(out);
    // Skipped cards outrank conflicts in the exit code: a run with both returns EXIT_CODE_FAILURE.
    // A dry run returns the same codes.
    if (!m_vSkipped.empty()) return EXIT_CODE_FAILURE;
    return m_vConflicts.empty() ? 0 : EXIT_CODE_CONFLICTS;
}

}  // namespace

int SyncBook(CBookSession& book, CCardSide& side, CSyncState& state, const CSyncOptions& options)
{
    return CSync(book, side, state, options).Run();
}

int RunSync(const CCommandLine& line)
{
    RequireArguments(line, 1, 1,
                     "sync FOLDER|URL [--prefer book|folder|server] [--dry-run] [--force-delete] "
                     "[--accept-replacement] [--progress] [--user NAME]");
    const bool bServer = IsServerUrl(line.m_vArguments[0]);
    std::vector<std::string> vAllowed = {"prefer", "dry-run", "force-delete", "accept-replacement",
                                         "progress"};
    // These options are accepted with a URL only; with a folder RejectOptions gets a list without
    // them.
    if (bServer) vAllowed.insert(vAllowed.end(), {"user", "password-stdin", "insecure-http"});
    RejectOptions(line, vAllowed);
    CSyncOptions options;
    options.bDryRun = line.HasFlag("dry-run");
    options.bForceDelete = line.HasFlag("force-delete");
    options.bAcceptReplacement = line.HasFlag("accept-replacement");
    options.bProgress = line.HasFlag("progress");
    const char* pszSide = bServer ? "server" : "folder";
    // Goes through all options, so the last --prefer counts. The word must fit the kind of side:
    // "folder" with a URL is a usage error, as is "server" with a folder.
    for (const auto& [strName, strValue] : line.m_vOptions) {
        if (!EqualNoCase(strName, "prefer")) continue;
        if (EqualNoCase(strValue, "book"))
            options.ePrefer = CPrefer::Book;
        else if (EqualNoCase(strValue, pszSide))
            options.ePrefer = CPrefer::Side;
        else
            throw UsageError("sync: --prefer takes book or " + std::string(pszSide) + ", not '" +
                             strValue + "'");
    }
    if (bServer) return SyncWithServer(line, options);

    CFolderSide side(line.m_vArguments[0], !options.bDryRun);
    CSyncState state(BookIdentity(), side.Name(), side.Location());
    return SyncBookLocked(side, state, options);
}

// The common end of folder and server runs. Both locks are held before CSync loads the state and
// the book, so what is compared and what is saved belong to the same run; a dry run takes them
// too.
int SyncBookLocked(CCardSide& side, CSyncState& state, const CSyncOptions& options)
{
    // One run per pair refuses a second at once; one writer per book waits for the other.
    const CFileHandle pairLock = state.Lock();
    const CBookLock bookLock;
    // Opened after both locks and therefore closed first, as locals are destroyed in reverse
    // order: the book lock is still held while the session ends.
    CBookSession book;
    return SyncBook(book, side, state, options);
}

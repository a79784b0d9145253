#include "CardDav.h"

#include "ClientError.h"
#include "DavXml.h"
#include "Io.h"
#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

constexpr unsigned MULTI_STATUS = 207;
// A sync report may come in parts (507 on the collection itself); a bound on them.
constexpr int MAX_SYNC_PARTS = 1000;

const CHttpHeaders g_vXmlDepth0 = {{"Depth", "0"},
                                   {"Content-Type", "application/xml; charset=utf-8"}};
const CHttpHeaders g_vXmlDepth1 = {{"Depth", "1"},
                                   {"Content-Type", "application/xml; charset=utf-8"}};

CMultiStatus Propfind(CHttpClient& client, const CUrl& url, const CHttpHeaders& vHeaders,
                      const std::vector<const char*>& vProps, CUrl* lpAnswered = nullptr)
{
    const CHttpResponse response = client.Send("PROPFIND", url, vHeaders, PropfindBody(vProps));
    ExpectStatus(response, "PROPFIND", {MULTI_STATUS});
    if (lpAnswered) *lpAnswered = response.url;
    return ParseMultiStatus(response.strBody, DescribeRequest("PROPFIND", response.url));
}

std::string PercentDecoded(const std::string& strPath)
{
    std::string strOut;
    strOut.reserve(strPath.size());
    for (size_t i = 0; i < strPath.size(); ++i) {
        if (strPath[i] == '%' && i + 2 < strPath.size() &&
            std::isxdigit(static_cast<unsigned char>(strPath[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(strPath[i + 2]))) {
            strOut += static_cast<char>(std::stoi(strPath.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            strOut += strPath[i];
    }
    return strOut;
}

std::string WithoutTrailingSlash(std::string strPath)
{
    while (strPath.size() > 1 && strPath.back() == '/') strPath.pop_back();
    return strPath;
}

// The response about the resource asked for: with depth 0 there is one, and
// a server may add others.
const CDavResponse* ResponseFor(const CMultiStatus& status, const CUrl& url)
{
    for (const CDavResponse& response : status.vResponses)
        if (WithoutTrailingSlash(url.Resolve(response.strHref).strPath) ==
            WithoutTrailingSlash(url.strPath))
            return &response;
    return status.vResponses.size() == 1 ? &status.vResponses[0] : nullptr;
}

std::vector<CUrl> AddressBooksIn(CHttpClient& client, const CUrl& home)
{
    std::vector<CUrl> vBooks;
    for (const CDavResponse& response :
         Propfind(client, home, g_vXmlDepth1, {"D:resourcetype", "D:displayname"}).vResponses)
        if (response.bAddressBook) vBooks.push_back(home.Resolve(response.strHref));
    return vBooks;
}

// The principal's addressbook-home-set, asking the well-known address when the
// URL itself names no principal.
std::vector<CUrl> HomeSets(CHttpClient& client, const CUrl& url, const CDavResponse* lpAsked)
{
    std::vector<std::string> vPrincipal =
        lpAsked ? lpAsked->vPrincipal : std::vector<std::string>{};
    CUrl base = url;
    if (lpAsked && !lpAsked->vHomeSet.empty()) {
        std::vector<CUrl> vHomes;
        for (const std::string& strHref : lpAsked->vHomeSet) vHomes.push_back(url.Resolve(strHref));
        return vHomes;
    }
    if (vPrincipal.empty()) {
        const CMultiStatus status = Propfind(client, url.Resolve("/.well-known/carddav"),
                                             g_vXmlDepth0, {"D:current-user-principal"}, &base);
        if (const CDavResponse* lpWellKnown = ResponseFor(status, base))
            vPrincipal = lpWellKnown->vPrincipal;
    }
    if (vPrincipal.empty())
        throw CClientError("found no address book at " + url.ToString() +
                           ": the server names no user principal there (give the address "
                           "book's own URL)");
    const CUrl principal = base.Resolve(vPrincipal.front());
    const CMultiStatus status =
        Propfind(client, principal, g_vXmlDepth0, {"C:addressbook-home-set"});
    std::vector<CUrl> vHomes;
    if (const CDavResponse* lpPrincipal = ResponseFor(status, principal))
        for (const std::string& strHref : lpPrincipal->vHomeSet)
            vHomes.push_back(principal.Resolve(strHref));
    if (vHomes.empty())
        throw CClientError("found no address book at " + url.ToString() + ": the principal " +
                           principal.ToString() + " has no addressbook-home-set");
    return vHomes;
}

struct CCardListing
{
    std::string strToken;
    std::vector<CCardVersion> vCards;
};

constexpr char g_szListingHeader[] = "DOZA_ZOZuz CardDAV listing 1";

bool FitsOnALine(const std::string& str)
{
    return std::none_of(str.begin(), str.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
}

// Lines: the header, the token, then an id and its version per card, tab between.
// Anything else, or no file: no listing (the next List asks for everything).
std::optional<CCardListing> ReadListing(const std::string& strPath)
{
    std::string strText;
    try {
        strText = ReadInput(strPath);
    } catch (const CClientError&) {
        return std::nullopt;
    }
    std::vector<std::string> vLines;
    for (size_t nStart = 0; nStart < strText.size();) {
        const size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos) return std::nullopt;  // cut short
        vLines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    if (vLines.size() < 2 || vLines[0] != g_szListingHeader) return std::nullopt;
    CCardListing listing{vLines[1], {}};
    for (size_t i = 2; i < vLines.size(); ++i) {
        const size_t nTab = vLines[i].find('\t');
        if (nTab == std::string::npos) return std::nullopt;
        listing.vCards.push_back({vLines[i].substr(0, nTab), vLines[i].substr(nTab + 1)});
    }
    return listing;
}

// Temporary file and rename: a listing is whole or not there. One that cannot
// be kept is removed, so that a stale one is never used.
void WriteListing(const std::string& strPath, const CCardListing& listing)
{
    std::string strText = g_szListingHeader + std::string("\n") + listing.strToken + "\n";
    bool bFits = FitsOnALine(listing.strToken) && !listing.strToken.empty();
    for (const CCardVersion& card : listing.vCards) {
        bFits = bFits && FitsOnALine(card.strId) && FitsOnALine(card.strVersion) &&
                card.strId.find('\t') == std::string::npos;
        strText += card.strId + "\t" + card.strVersion + "\n";
    }
    const std::wstring wstrPath = Utf8ToWide(strPath), wstrTemporary = wstrPath + L".tmp";
    if (bFits) {
        try {
            WriteOutput(strPath + ".tmp", strText);
            if (MoveFileExW(wstrTemporary.c_str(), wstrPath.c_str(), MOVEFILE_REPLACE_EXISTING))
                return;
        } catch (const CClientError&) {}
        DeleteFileW(wstrTemporary.c_str());
    }
    DeleteFileW(wstrPath.c_str());
}

[[noreturn]] void ThrowConflict(const std::string& strMethod, const CHttpResponse& response,
                                const std::string& strWhy)
{
    throw CCardConflict(DescribeRequest(strMethod, response.url) + ": " + strWhy + " (" +
                        DescribeStatus(response) + ")");
}

}  // namespace

std::string CardResourceName(const std::string& strUid)
{
    std::string strName = strUid;
    for (char& ch : strName)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '_' || ch == '-'))
            ch = '_';
    return (strName.empty() ? "card" : strName) + ".vcf";
}

CUrl FindAddressBook(CHttpClient& client, const CUrl& url)
{
    CUrl answered = url;
    const CMultiStatus status = Propfind(
        client, url, g_vXmlDepth0,
        {"D:resourcetype", "D:current-user-principal", "C:addressbook-home-set"}, &answered);
    const CDavResponse* lpAsked = ResponseFor(status, answered);
    if (lpAsked && lpAsked->bAddressBook) return answered;

    std::vector<CUrl> vBooks;
    for (const CUrl& home : HomeSets(client, answered, lpAsked))
        for (CUrl& book : AddressBooksIn(client, home)) vBooks.push_back(std::move(book));
    if (vBooks.size() == 1) return vBooks.front();
    if (vBooks.empty())
        throw CClientError("the server at " + url.Origin() + " has no address book for this user");
    std::string strList;
    for (const CUrl& book : vBooks) strList += "\n  " + book.ToString();
    throw CClientError(url.ToString() + " leads to " + std::to_string(vBooks.size()) +
                       " address books; give the URL of the one to use:" + strList);
}

CCardDavSide::CCardDavSide(CHttpClient& client, const CUrl& collection)
    : m_client(client), m_collection(collection)
{
    if (m_collection.strPath.back() != '/') m_collection.strPath += '/';
}

CUrl CCardDavSide::CardUrl(const std::string& strId) const
{
    CUrl url = m_collection;
    url.strPath = strId;
    return url;
}

std::string CCardDavSide::IdOf(const std::string& strHref) const
{
    const CUrl url = m_collection.Resolve(strHref);
    if (!url.SameOrigin(m_collection))
        throw CClientError(m_collection.ToString() + ": the server lists '" + strHref +
                           "', which is on another server");
    return url.strPath;
}

bool CCardDavSide::IsCollectionItself(const std::string& strId) const
{
    return WithoutTrailingSlash(strId) == WithoutTrailingSlash(m_collection.strPath);
}

std::vector<CCardVersion> CCardDavSide::List()
{
    if (m_strListingFile.empty()) return ListAll();
    if (std::optional<std::vector<CCardVersion>> vCards = ListChangedSinceLastListing())
        return *vCards;
    // The token first: a change made while the listing is read comes again next time.
    const std::string strToken = SyncToken();
    std::vector<CCardVersion> vCards = ListAll();
    KeepListing(strToken, vCards);
    return vCards;
}

std::optional<std::vector<CCardVersion>> CCardDavSide::ListChangedSinceLastListing()
{
    std::optional<CCardListing> listing = ReadListing(m_strListingFile);
    if (!listing || listing->strToken.empty()) return std::nullopt;
    const std::optional<CCardChanges> changes = ChangesSince(listing->strToken);
    if (!changes) return std::nullopt;
    std::map<std::string, std::string> mCards;
    for (CCardVersion& card : listing->vCards)
        mCards[std::move(card.strId)] = std::move(card.strVersion);
    for (const std::string& strId : changes->vRemoved) mCards.erase(strId);
    for (const CCardVersion& card : changes->vChanged) mCards[card.strId] = card.strVersion;
    std::vector<CCardVersion> vCards;
    vCards.reserve(mCards.size());
    for (auto& [strId, strVersion] : mCards) vCards.push_back({strId, std::move(strVersion)});
    KeepListing(changes->strToken, vCards);
    return vCards;
}

void CCardDavSide::KeepListing(const std::string& strToken, const std::vector<CCardVersion>& vCards)
{
    WriteListing(m_strListingFile, {strToken, vCards});
}

std::vector<CCardVersion> CCardDavSide::ListAll()
{
    std::vector<CCardVersion> vCards;
    for (const CDavResponse& response :
         Propfind(m_client, m_collection, g_vXmlDepth1, {"D:getetag", "D:resourcetype"})
             .vResponses) {
        const std::string strId = IdOf(response.strHref);
        if (response.bCollection || IsCollectionItself(strId) ||
            (response.nStatus != 0 && response.nStatus != 200))
            continue;
        vCards.push_back({strId, response.strEtag});
    }
    return vCards;
}

std::vector<CCard> CCardDavSide::Read(const std::vector<std::string>& vIds)
{
    // A server may spell an href otherwise than it was asked for (%7E for ~):
    // each card comes back under the id it was asked by.
    std::map<std::string, const std::string*> mAsked;
    for (const std::string& strId : vIds) mAsked.emplace(PercentDecoded(strId), &strId);
    std::vector<CCard> vCards;
    vCards.reserve(vIds.size());
    for (size_t nFirst = 0; nFirst < vIds.size(); nFirst += READ_BATCH) {
        const std::vector<std::string> vBatch(
            vIds.begin() + static_cast<std::ptrdiff_t>(nFirst),
            vIds.begin() + static_cast<std::ptrdiff_t>(std::min(vIds.size(), nFirst + READ_BATCH)));
        const CHttpResponse response =
            m_client.Send("REPORT", m_collection, g_vXmlDepth0, MultigetBody(vBatch));
        ExpectStatus(response, "REPORT", {MULTI_STATUS});
        // A card removed since it was listed comes back as 404 and is left out.
        for (CDavResponse& card :
             ParseMultiStatus(response.strBody, DescribeRequest("REPORT", m_collection))
                 .vResponses) {
            const auto it = mAsked.find(PercentDecoded(IdOf(card.strHref)));
            if (it != mAsked.end() && it->second && (card.nStatus == 0 || card.nStatus == 200) &&
                !card.strAddressData.empty()) {
                vCards.push_back({*it->second, card.strEtag, std::move(card.strAddressData)});
                it->second = nullptr;  // once, should the server repeat itself
            }
        }
    }
    return vCards;
}

std::string CCardDavSide::VersionAfterWrite(const CHttpResponse& response, const std::string& strId)
{
    if (!response.strEtag.empty() && response.strEtag.compare(0, 2, "W/") != 0)
        return response.strEtag;
    // No (strong) ETag in the answer: ask for it.
    const CUrl url = CardUrl(strId);
    const CMultiStatus status = Propfind(m_client, url, g_vXmlDepth0, {"D:getetag"});
    const CDavResponse* lpCard = ResponseFor(status, url);
    if (!lpCard || lpCard->strEtag.empty())
        throw CClientError(DescribeRequest("PROPFIND", url) + ": the server gives no ETag");
    return lpCard->strEtag;
}

CCardVersion CCardDavSide::Create(const std::string& strUid, const std::string& strBytes)
{
    const std::string strId = m_collection.strPath + CardResourceName(strUid);
    const CUrl url = CardUrl(strId);
    const CHttpResponse response = m_client.Send(
        "PUT", url, {{"Content-Type", "text/vcard; charset=utf-8"}, {"If-None-Match", "*"}},
        strBytes);
    if (response.nStatus == 412)
        ThrowConflict("PUT", response, "a card of that name exists already");
    ExpectStatus(response, "PUT", {200, 201, 204});
    return {strId, VersionAfterWrite(response, strId)};
}

std::string CCardDavSide::Replace(const std::string& strId, const std::string& strExpectedVersion,
                                  const std::string& strBytes)
{
    const CUrl url = CardUrl(strId);
    const CHttpResponse response = m_client.Send(
        "PUT", url,
        {{"Content-Type", "text/vcard; charset=utf-8"}, {"If-Match", strExpectedVersion}},
        strBytes);
    if (response.nStatus == 412 || response.nStatus == 404)
        ThrowConflict("PUT", response, "the card was changed or removed meanwhile");
    ExpectStatus(response, "PUT", {200, 201, 204});
    return VersionAfterWrite(response, strId);
}

void CCardDavSide::Remove(const std::string& strId, const std::string& strExpectedVersion)
{
    const CUrl url = CardUrl(strId);
    const CHttpResponse response = m_client.Send("DELETE", url, {{"If-Match", strExpectedVersion}});
    if (response.nStatus == 404) return;
    if (response.nStatus == 412)
        ThrowConflict("DELETE", response, "the card was changed meanwhile");
    ExpectStatus(response, "DELETE", {200, 202, 204});
}

std::string CCardDavSide::SyncToken()
{
    const CMultiStatus status = Propfind(m_client, m_collection, g_vXmlDepth0, {"D:sync-token"});
    const CDavResponse* lpCollection = ResponseFor(status, m_collection);
    return lpCollection ? lpCollection->strSyncToken : std::string();
}

std::optional<CCardChanges> CCardDavSide::ChangesSince(const std::string& strToken)
{
    CCardChanges changes;
    changes.strToken = strToken;
    for (int nPart = 0; nPart < MAX_SYNC_PARTS; ++nPart) {
        const CHttpResponse response = m_client.Send("REPORT", m_collection, g_vXmlDepth0,
                                                     SyncCollectionBody(changes.strToken));
        // RFC 6578: a token the server no longer knows is refused with the
        // valid-sync-token precondition (403, some servers 409 or 412).
        if (!strToken.empty() &&
            (response.nStatus == 403 || response.nStatus == 409 || response.nStatus == 412) &&
            HasDavPrecondition(response.strBody, "valid-sync-token"))
            return std::nullopt;
        ExpectStatus(response, "REPORT", {MULTI_STATUS});
        const CMultiStatus status =
            ParseMultiStatus(response.strBody, DescribeRequest("REPORT", m_collection));
        bool bTruncated = false;
        for (const CDavResponse& item : status.vResponses) {
            const std::string strId = IdOf(item.strHref);
            if (IsCollectionItself(strId)) {
                bTruncated |= item.nStatus == 507;
                continue;
            }
            if (item.nStatus == 404)
                changes.vRemoved.push_back(strId);
            else if (!item.bCollection)
                changes.vChanged.push_back({strId, item.strEtag});
        }
        if (status.strSyncToken.empty())
            throw CClientError(DescribeRequest("REPORT", m_collection) +
                               ": the server's sync report has no sync-token");
        changes.strToken = status.strSyncToken;
        if (!bTruncated) return changes;
    }
    throw CClientError(DescribeRequest("REPORT", m_collection) +
                       ": the server's sync report does not end");
}

#pragma once
// A CardDAV address-book collection (RFC 6352) as one side of a sync: cards
// are resources known by their href path, versions are their ETags, writes
// are conditional (If-None-Match / If-Match), and a 412 is a conflict.
#include "CardSide.h"
#include "Http.h"

#include <optional>
#include <string>
#include <vector>

// The address-book collection that strUrl names: the URL itself when it is
// one, else the one found from it (RFC 6764 /.well-known/carddav, the
// principal, its addressbook-home-set). Several: CClientError listing them.
CUrl FindAddressBook(CHttpClient& client, const CUrl& url);

// What changed in a collection since a sync token (RFC 6578).
struct CCardChanges
{
    std::vector<CCardVersion> vChanged;  // added or changed
    std::vector<std::string> vRemoved;   // ids
    std::string strToken;                // the token to ask with next time
};

class CCardDavSide : public CCardSide
{
public:
    // Cards are read this many at a time.
    static constexpr size_t READ_BATCH = 100;

    CCardDavSide(CHttpClient& client, const CUrl& collection);
    // From now on List() keeps the listing in this file with the server's
    // sync token, and asks next time only for what changed since.
    void KeepListingIn(std::string strPath) { m_strListingFile = std::move(strPath); }

    const char* Name() const override { return "server"; }
    std::string Location() const override { return m_collection.ToString(); }
    std::vector<CCardVersion> List() override;
    std::vector<CCard> Read(const std::vector<std::string>& vIds) override;
    CCardVersion Create(const std::string& strUid, const std::string& strBytes) override;
    std::string Replace(const std::string& strId, const std::string& strExpectedVersion,
                        const std::string& strBytes) override;
    void Remove(const std::string& strId, const std::string& strExpectedVersion) override;

    // The collection's current sync token; empty when the server offers none.
    std::string SyncToken();
    // Changes since strToken; none when the server no longer knows the token
    // (then List() is the way to learn the collection).
    std::optional<CCardChanges> ChangesSince(const std::string& strToken);

private:
    std::vector<CCardVersion> ListAll();
    std::optional<std::vector<CCardVersion>> ListChangedSinceLastListing();
    void KeepListing(const std::string& strToken, const std::vector<CCardVersion>& vCards);
    CUrl CardUrl(const std::string& strId) const;
    std::string IdOf(const std::string& strHref) const;
    bool IsCollectionItself(const std::string& strId) const;
    std::string VersionAfterWrite(const CHttpResponse& response, const std::string& strId);

    CHttpClient& m_client;
    CUrl m_collection;  // its path ends in '/'
    std::string m_strListingFile;
};

// A resource name from a card's UID: characters outside [A-Za-z0-9._-] become '_'.
std::string CardResourceName(const std::string& strUid);

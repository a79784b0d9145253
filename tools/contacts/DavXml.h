#pragma once
// The WebDAV answers the client reads (RFC 4918 multistatus, with the CardDAV
// and sync-collection properties), parsed by the system's MSXML with its
// namespaces honoured, and the request bodies it sends.
#include <string>
#include <vector>

// One <response> of a multistatus, with the properties it was asked for that
// came back with a 2xx propstat.
struct CDavResponse
{
    std::string strHref;         // as the server wrote it (a path, percent-encoded)
    unsigned nStatus = 0;        // the response's own <status> (404 in a sync report), else 0
    std::string strEtag;         // DAV:getetag
    std::string strAddressData;  // CR:address-data: the card
    std::string strDisplayName;  // DAV:displayname
    bool bCollection = false;    // DAV:resourcetype holds DAV:collection
    bool bAddressBook = false;   // ... and CR:addressbook
    std::vector<std::string> vPrincipal;  // DAV:current-user-principal/DAV:href
    std::vector<std::string> vHomeSet;    // CR:addressbook-home-set/DAV:href
    std::string strSyncToken;             // DAV:sync-token as a property
};

struct CMultiStatus
{
    std::vector<CDavResponse> vResponses;
    std::string strSyncToken;  // the report's own DAV:sync-token (RFC 6578)
};

// Throws CClientError "<strWhat>: the server's answer is not ..." for a body
// that is no well-formed XML or no DAV:multistatus. Needs COM on this thread.
CMultiStatus ParseMultiStatus(const std::string& strBody, const std::string& strWhat);
// Whether strBody is a DAV:error naming the precondition DAV:<pszName>
// (RFC 4918 section 16); false for any other body.
bool HasDavPrecondition(const std::string& strBody, const char* pszName);

// Request bodies.
std::string PropfindBody(const std::vector<const char*>& vProps);  // "D:getetag", "C:address-data"
std::string MultigetBody(const std::vector<std::string>& vHrefs);
std::string SyncCollectionBody(const std::string& strToken);
// Text escaped for an XML element's content.
std::string XmlEscape(const std::string& strText);

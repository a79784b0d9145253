/*
 * Reads the XML answers of a CardDAV server through MSXML 6 and builds the XML bodies of the
 * requests. Both parsing functions load the text with LoadDocument, check the root element and
 * then walk its children with the helpers. ParseMultiStatus collects one CDavResponse per response
 * element and throws CClientError when the answer cannot be used, while HasDavPrecondition just
 * returns false. The body builders join strings and escape the hrefs and tokens they are given.
 */
#include "DavXml.h"

#include "ClientError.h"
#include "Utf8.h"
#include "support/Bstr.h"
#include "support/com_ptr.h"

#include <windows.h>
#include <msxml2.h>

namespace {

// msxml2.h declares MSXML 6's class without its GUID.
constexpr CLSID CLSID_DOMDOCUMENT60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr IID IID_XMLDOMDOCUMENT2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// This is the complete namespace name, colon included, and not a prefix.
constexpr wchar_t g_wszDav[] = L"DAV:";
constexpr wchar_t g_wszCardDav[] = L"urn:ietf:params:xml:ns:carddav";

// COM for the parse, whatever the thread already has: one that runs in the
// multithreaded apartment can use MSXML as it is.
class CComForParse
{
public:
    CComForParse() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~CComForParse()
    {
        // S_FALSE, for a thread where COM was already initialized, counts as success and needs its
        // own CoUninitialize. After a failure, such as RPC_E_CHANGED_MODE in a multithreaded
        // apartment, there is nothing to undo.
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one initialization.
    CComForParse(const CComForParse&) = delete;
    CComForParse& operator=(const CComForParse&) = delete;

private:
    HRESULT m_hr;
};

// The length comes from the view, so the text need not end in a null character.
CBstr Bstr(std::wstring_view wstr)
{
    return CBstr::Attach(AllocBstrLen(wstr.data(), static_cast<UINT>(wstr.size())));
}

std::wstring Wide(const CBstr& bstr)
{
    return std::wstring(bstr.get(), bstr.Length());
}

// Compares the namespace and the name without its prefix, so it does not matter which prefix the
// server picked or whether it used a default namespace. Case counts, as it does in XML.
bool IsElement(IXMLDOMNode* lpNode, const wchar_t* pszNamespace, const wchar_t* pszName)
{
    CBstr bstrNamespace, bstrName;
    return SUCCEEDED(lpNode->get_namespaceURI(bstrNamespace.put())) &&
           SUCCEEDED(lpNode->get_baseName(bstrName.put())) && Wide(bstrNamespace) == pszNamespace &&
           Wide(bstrName) == pszName;
}

// Leaves out text and comments. Since LoadDocument keeps white space, the indentation between
// elements shows up as text nodes.
std::vector<com_ptr<IXMLDOMNode>> ChildElements(IXMLDOMNode* lpParent)
{
    std::vector<com_ptr<IXMLDOMNode>> vChildren;
    com_ptr<IXMLDOMNode> lpChild;
    lpParent->get_firstChild(lpChild.put());
    while (lpChild) {
        DOMNodeType eType = NODE_INVALID;
        if (SUCCEEDED(lpChild->get_nodeType(&eType)) && eType == NODE_ELEMENT)
            vChildren.push_back(lpChild);
        // A second pointer keeps the current node alive during the call. It starts out empty, so a
        // missing sibling or a failed call ends the loop.
        com_ptr<IXMLDOMNode> lpNext;
        lpChild->get_nextSibling(lpNext.put());
        lpChild = lpNext;
    }
    return vChildren;
}

// Includes the text of nested elements. A failed call looks the same as an empty element.
std::string Text(IXMLDOMNode* lpNode)
{
    CBstr bstr;
    if (FAILED(lpNode->get_text(bstr.put()))) return {};
    return WideToUtf8(Wide(bstr));
}

// For hrefs, tags and status lines, where blanks around the value come only from the layout of the
// XML. Card data goes through Text instead, so that its own blanks and line ends survive.
std::string TrimmedText(IXMLDOMNode* lpNode)
{
    std::string str = Text(lpNode);
    const size_t nFirst = str.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos) return {};
    return str.substr(nFirst, str.find_last_not_of(" \t\r\n") - nFirst + 1);
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when it cannot be read.
unsigned StatusCode(const std::string& strLine)
{
    const size_t nSpace = strLine.find(' ');
    if (nSpace == std::string::npos) return 0;
    unsigned nCode = 0;
    // Takes at most three digits behind the first space: 4, 40, 404. ReadPropstat treats the 0 of
    // an unreadable line as no success.
    for (size_t i = nSpace + 1; i < strLine.size() && i < nSpace + 4; ++i) {
        if (strLine[i] < '0' || strLine[i] > '9') return 0;
        nCode = nCode * 10 + static_cast<unsigned>(strLine[i] - '0');
    }
    return nCode;
}

// XML turns every line end into LF (unless the server wrote &#13;); a card's
// lines end in CR LF as stored.
std::string WithCrLf(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size() + strText.size() / 32);
    for (size_t i = 0; i < strText.size(); ++i) {
        // An LF that already follows a CR is left alone, so mixed input does not end up with two
        // CRs.
        if (strText[i] == '\n' && (i == 0 || strText[i - 1] != '\r')) strOut += '\r';
        strOut += strText[i];
    }
    return strOut;
}

// Looks at direct children only and keeps their order.
std::vector<std::string> Hrefs(IXMLDOMNode* lpProperty)
{
    std::vector<std::string> vHrefs;
    for (const com_ptr<IXMLDOMNode>& lpChild : ChildElements(lpProperty))
        if (IsElement(lpChild.get(), g_wszDav, L"href"))
            vHrefs.push_back(TrimmedText(lpChild.get()));
    return vHrefs;
}

// Properties not listed here are passed over. A text or href property that occurs again replaces
// the earlier value.
void ReadProperty(IXMLDOMNode* lpProperty, CDavResponse& response)
{
    if (IsElement(lpProperty, g_wszDav, L"getetag"))
        response.strEtag = TrimmedText(lpProperty);
    else if (IsElement(lpProperty, g_wszCardDav, L"address-data"))
        response.strAddressData = WithCrLf(Text(lpProperty));
    else if (IsElement(lpProperty, g_wszDav, L"displayname"))
        response.strDisplayName = TrimmedText(lpProperty);
    else if (IsElement(lpProperty, g_wszDav, L"sync-token"))
        response.strSyncToken = TrimmedText(lpProperty);
    else if (IsElement(lpProperty, g_wszDav, L"current-user-principal"))
        response.vPrincipal = Hrefs(lpProperty);
    else if (IsElement(lpProperty, g_wszCardDav, L"addressbook-home-set"))
        response.vHomeSet = Hrefs(lpProperty);
    else if (IsElement(lpProperty, g_wszDav, L"resourcetype"))
        for (const com_ptr<IXMLDOMNode>& lpType : ChildElements(lpProperty)) {
            // Each type is a child element of its own, so the flags are gathered with |=; a plain
            // assignment would let the last child decide.
            response.bCollection |= IsElement(lpType.get(), g_wszDav, L"collection");
            response.bAddressBook |= IsElement(lpType.get(), g_wszCardDav, L"addressbook");
        }
}

// A propstat whose status is not 2xx (404 for a property the resource lacks) adds nothing.
void ReadPropstat(IXMLDOMNode* lpPropstat, CDavResponse& response)
{
    // The properties are held back until all children are seen, because the status that decides
    // about them usually follows them.
    std::vector<com_ptr<IXMLDOMNode>> vProps;
    unsigned nStatus = 0;
    for (const com_ptr<IXMLDOMNode>& lpChild : ChildElements(lpPropstat)) {
        if (IsElement(lpChild.get(), g_wszDav, L"prop")) vProps.push_back(lpChild);
        if (IsElement(lpChild.get(), g_wszDav, L"status"))
            nStatus = StatusCode(TrimmedText(lpChild.get()));
    }
    // A missing status leaves 0 and so drops the properties as well.
    if (nStatus < 200 || nStatus > 299) return;
    for (const com_ptr<IXMLDOMNode>& lpProp : vProps)
        for (const com_ptr<IXMLDOMNode>& lpProperty : ChildElements(lpProp.get()))
            ReadProperty(lpProperty.get(), response);
}

// nStatus is set only when the response has a status of its own, outside any propstat, as servers
// send for a removed resource in a sync answer.
CDavResponse ReadResponse(IXMLDOMNode* lpResponse)
{
    CDavResponse response;
    for (const com_ptr<IXMLDOMNode>& lpChild : ChildElements(lpResponse)) {
        if (IsElement(lpChild.get(), g_wszDav, L"href"))
            response.strHref = TrimmedText(lpChild.get());
        else if (IsElement(lpChild.get(), g_wszDav, L"status"))
            response.nStatus = StatusCode(TrimmedText(lpChild.get()));
        else if (IsElement(lpChild.get(), g_wszDav, L"propstat"))
            ReadPropstat(lpChild.get(), response);
    }
    return response;
}

// Needs COM ready on the calling thread, so callers create a CComForParse first. strWhat opens the
// messages about the server's answer.
com_ptr<IXMLDOMDocument2> LoadDocument(const std::string& strBody, const std::string& strWhat)
{
    // Checked before the conversion to UTF-16 below, so the error names the encoding and not some
    // later XML fault.
    if (FindInvalidUtf8(strBody))
        throw CClientError(strWhat + ": the server's answer is not UTF-8 text");
    com_ptr<IXMLDOMDocument2> lpDocument;
    const HRESULT hr = CoCreateInstance(CLSID_DOMDOCUMENT60, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_XMLDOMDOCUMENT2, lpDocument.put_as<void>());
    if (FAILED(hr))
        throw CClientError("cannot start the system's XML parser (MSXML 6): HRESULT " +
                           std::to_string(static_cast<unsigned long>(hr)));
    // No DTDs, no external entities: the answer is untrusted input.
    lpDocument->put_async(VARIANT_FALSE);
    lpDocument->put_validateOnParse(VARIANT_FALSE);
    lpDocument->put_resolveExternals(VARIANT_FALSE);
    // Without this MSXML may drop white space, which is part of the value in a card's text.
    lpDocument->put_preserveWhiteSpace(VARIANT_TRUE);
    VARIANT varTrue;
    varTrue.vt = VT_BOOL;
    varTrue.boolVal = VARIANT_TRUE;
    lpDocument->setProperty(Bstr(L"ProhibitDTD").get(), varTrue);

    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    const CBstr bstrBody = Bstr(Utf8ToWide(strBody));
    // loadXML returns S_FALSE for malformed text, which SUCCEEDED would let through, hence the
    // comparison with S_OK.
    if (lpDocument->loadXML(bstrBody.get(), &bLoaded) != S_OK || !bLoaded) {
        com_ptr<IXMLDOMParseError> lpError;
        CBstr bstrReason;
        long nLine = 0;
        std::string strReason;
        if (SUCCEEDED(lpDocument->get_parseError(lpError.put())) && lpError &&
            SUCCEEDED(lpError->get_reason(bstrReason.put())) && bstrReason.get()) {
            // If this fails, nLine stays 0 and the message leaves the line out.
            lpError->get_line(&nLine);
            strReason = WideToUtf8(Wide(bstrReason));
            while (!strReason.empty() && (strReason.back() == '\n' || strReason.back() == '\r'))
                strReason.pop_back();
        }
        throw CClientError(strWhat + ": the server's answer is not well-formed XML" +
                           (nLine > 0 ? " (line " + std::to_string(nLine) + ")" : "") +
                           (strReason.empty() ? "" : ": " + strReason));
    }
    return lpDocument;
}

}  // namespace

CMultiStatus ParseMultiStatus(const std::string& strBody, const std::string& strWhat)
{
    // Declared ahead of the COM pointers: locals are destroyed in reverse order, and the pointers
    // must be released before CoUninitialize runs.
    CComForParse com;
    const com_ptr<IXMLDOMDocument2> lpDocument = LoadDocument(strBody, strWhat);
    com_ptr<IXMLDOMElement> lpRoot;
    if (FAILED(lpDocument->get_documentElement(lpRoot.put())) || !lpRoot ||
        !IsElement(lpRoot.get(), g_wszDav, L"multistatus"))
        throw CClientError(strWhat + ": the server's answer is no WebDAV multistatus");
    CMultiStatus status;
    // A multistatus without any response is no error and gives an empty list.
    for (const com_ptr<IXMLDOMNode>& lpChild : ChildElements(lpRoot.get())) {
        if (IsElement(lpChild.get(), g_wszDav, L"response"))
            status.vResponses.push_back(ReadResponse(lpChild.get()));
        else if (IsElement(lpChild.get(), g_wszDav, L"sync-token"))
            status.strSyncToken = TrimmedText(lpChild.get());
    }
    return status;
}

// Tells whether the DAV: error element of an answer has a direct child pszName in the DAV:
// namespace.
bool HasDavPrecondition(const std::string& strBody, const char* pszName)
{
    CComForParse com;
    com_ptr<IXMLDOMDocument2> lpDocument;
    try {
        lpDocument = LoadDocument(strBody, "");
    } catch (const CClientError&) {
        // An error answer need not be XML at all, so this is an ordinary "no". It also covers a
        // parser that cannot be started; the message is dropped, which is why strWhat can be
        // empty.
        return false;
    }
    com_ptr<IXMLDOMElement> lpRoot;
    if (FAILED(lpDocument->get_documentElement(lpRoot.put())) || !lpRoot ||
        !IsElement(lpRoot.get(), g_wszDav, L"error"))
        return false;
    const std::wstring wstrName = Utf8ToWide(pszName);
    for (const com_ptr<IXMLDOMNode>& lpChild : ChildElements(lpRoot.get()))
        if (IsElement(lpChild.get(), g_wszDav, wstrName.c_str())) return true;
    return false;
}

// Meant for text between tags: quotes are left as they are, so the result does not suit an
// attribute value. Each character is looked at once, so an ampersand written here is not escaped
// again.
std::string XmlEscape(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    for (char ch : strText) {
        switch (ch) {
        case '&':
            strOut += "&amp;";
            break;
        case '<':
            strOut += "&lt;";
            break;
        case '>':
            strOut += "&gt;";
            break;
        default:
            strOut += ch;
        }
    }
    return strOut;
}

namespace {

const char g_szXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// Declares the prefixes D and C, which the property names given to PropElements have to use.
const char g_szNamespaces[] = " xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"";

// The names go in unescaped and must carry their prefix, as in "D:getetag".
std::string PropElements(const std::vector<const char*>& vProps)
{
    std::string str = "<D:prop>";
    for (const char* pszProp : vProps) str += "<" + std::string(pszProp) + "/>";
    return str + "</D:prop>";
}

}  // namespace

std::string PropfindBody(const std::vector<const char*>& vProps)
{
    // The std::string is needed because two character arrays cannot be added with +.
    return g_szXmlHead + std::string("<D:propfind") + g_szNamespaces + ">" + PropElements(vProps) +
           "</D:propfind>\n";
}

// Asks for the tag and the card of each listed href in one request. An empty list still gives a
// complete body, only without hrefs.
std::string MultigetBody(const std::vector<std::string>& vHrefs)
{
    std::string str = g_szXmlHead + std::string("<C:addressbook-multiget") + g_szNamespaces + ">" +
                      PropElements({"D:getetag", "C:address-data"});
    for (const std::string& strHref : vHrefs) str += "<D:href>" + XmlEscape(strHref) + "</D:href>";
    return str + "</C:addressbook-multiget>\n";
}

// An empty token asks the server for the full state instead of the changes since a token. Level 1
// limits the answer to direct members, and only their tags are requested, so the cards need a
// request of their own.
std::string SyncCollectionBody(const std::string& strToken)
{
    return g_szXmlHead + std::string("<D:sync-collection") + g_szNamespaces + "><D:sync-token>" +
           XmlEscape(strToken) + "</D:sync-token><D:sync-level>1</D:sync-level>" +
           PropElements({"D:getetag"}) + "</D:sync-collection>\n";
}

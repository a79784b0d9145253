#pragma once
// HTTP through WinHTTP, the system's stack (its proxy settings, certificate
// store and TLS). Answers are untrusted: bodies are bounded, redirects leave
// neither the scheme, the host nor the port, a certificate the system does not
// trust is refused.
#include "support/unique_any.h"

#include <windows.h>
#include <winhttp.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A password in memory: wiped when it goes, never copied by accident.
class CSecret
{
public:
    CSecret() = default;
    explicit CSecret(std::wstring wstrText) : m_wstrText(std::move(wstrText)) {}
    CSecret(CSecret&& other) noexcept : m_wstrText(std::move(other.m_wstrText)) { other.Wipe(); }
    CSecret& operator=(CSecret&& other) noexcept;
    CSecret(const CSecret&) = delete;
    CSecret& operator=(const CSecret&) = delete;
    ~CSecret() { Wipe(); }

    const std::wstring& Text() const noexcept { return m_wstrText; }

private:
    void Wipe() noexcept;
    std::wstring m_wstrText;
};

struct CUrl
{
    std::string strScheme;  // "http" or "https", lower case
    std::string strHost;    // lower case; an IPv6 address without its brackets
    unsigned short nPort = 0;
    std::string strPath;  // from the first '/', query included; "/" at least

    // Throws a usage error naming the URL when it is not http(s)://host[:port][/path].
    static CUrl Parse(const std::string& strUrl);
    // A reference found in an answer (an href, a Location): absolute, or a path on this origin.
    CUrl Resolve(const std::string& strReference) const;
    std::string Origin() const;  // "https://host:443"
    std::string ToString() const;
    bool SameOrigin(const CUrl& other) const;
    bool IsLoopback() const;  // localhost, 127.0.0.1, ::1
};

using CHttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct CHttpResponse
{
    unsigned nStatus = 0;
    std::string strReason;  // the status line's text
    std::string strEtag;    // the ETag header, as given
    std::string strBody;
    CUrl url;  // where the answer came from, after redirects
};

// At most this much of an answer's body is read into memory.
constexpr size_t MAX_HTTP_BODY = 64u << 20;

// One session with one origin. Every failure to get an answer raises
// CClientError naming the request; a status code of any kind is an answer.
class CHttpClient
{
public:
    // http:// is refused (a usage error, before any connection) unless the
    // host is a loopback address or bInsecureHttp is given.
    CHttpClient(const CUrl& origin, bool bInsecureHttp);

    void SetCredentials(const std::wstring& wstrUser, CSecret password);
    // Follows redirects within the origin, a few at most; one to another
    // origin is refused. 401 after the credentials were offered is an answer.
    CHttpResponse Send(const std::string& strMethod, const CUrl& url,
                       const CHttpHeaders& vHeaders = {}, const std::string& strBody = {});
    const CUrl& Origin() const noexcept { return m_origin; }

private:
    using CInternetHandle = unique_any<HINTERNET, close_with<WinHttpCloseHandle>>;

    CHttpResponse SendOnce(const std::string& strMethod, const CUrl& url,
                           const CHttpHeaders& vHeaders, const std::string& strBody,
                           std::string& strLocation);
    CInternetHandle OpenRequest(const std::string& strMethod, const CUrl& url);
    // The status code, or 0 with the error in nError when no answer came.
    unsigned Exchange(HINTERNET hRequest, const std::wstring& wstrHeaders,
                      const std::string& strBody, DWORD& nCertificateFlags, DWORD& nError);
    // After a 401: the credentials in the scheme the server asks for; false
    // when there is none to offer beyond the one already refused.
    bool OfferCredentials(HINTERNET hRequest);
    // Whether an OPTIONS without a body is refused with 401 when the Basic
    // credentials went with it; then hRequest becomes that answer.
    bool LoginRefused(const CUrl& url, CInternetHandle& hRequest);
    void ReadBody(HINTERNET hRequest, const std::string& strRequest, const CUrl& url,
                  DWORD nCertificateFlags, CHttpResponse& response);

    CUrl m_origin;
    CInternetHandle m_hSession;
    CInternetHandle m_hConnection;
    std::wstring m_wstrUser;
    CSecret m_password;
    DWORD m_nAuthScheme = 0;  // offered with every request; the one the server asked for last
};

// "PROPFIND https://host/path" for messages.
std::string DescribeRequest(const std::string& strMethod, const CUrl& url);
// "404 Not Found" for messages.
std::string DescribeStatus(const CHttpResponse& response);
// Any other status raises CClientError naming the request and saying what the status means.
void ExpectStatus(const CHttpResponse& response, const std::string& strMethod,
                  std::initializer_list<unsigned> vAccepted);

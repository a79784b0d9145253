#include "Http.h"

#include "ClientError.h"
#include "Io.h"
#include "Text.h"
#include "Utf8.h"
#include "support/SystemMessage.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr int MAX_REDIRECTS = 5;
// Resolving, connecting, sending, waiting for each part of the answer.
constexpr int TIMEOUT_RESOLVE_MS = 15000, TIMEOUT_CONNECT_MS = 15000, TIMEOUT_SEND_MS = 30000,
              TIMEOUT_RECEIVE_MS = 60000;

std::optional<CUrl> TryParse(const std::string& strUrl)
{
    CUrl url;
    const size_t nSchemeEnd = strUrl.find("://");
    if (nSchemeEnd == std::string::npos) return std::nullopt;
    url.strScheme = Lower(strUrl.substr(0, nSchemeEnd));
    if (url.strScheme != "http" && url.strScheme != "https") return std::nullopt;
    const size_t nAuthority = nSchemeEnd + 3;
    const size_t nPathStart = strUrl.find_first_of("/?#", nAuthority);
    const std::string strAuthority = strUrl.substr(nAuthority, nPathStart - nAuthority);
    if (strAuthority.empty() || strAuthority.find('@') != std::string::npos) return std::nullopt;

    std::string strPort;
    if (strAuthority[0] == '[') {
        const size_t nClose = strAuthority.find(']');
        if (nClose == std::string::npos) return std::nullopt;
        url.strHost = strAuthority.substr(1, nClose - 1);
        if (nClose + 1 < strAuthority.size()) {
            if (strAuthority[nClose + 1] != ':') return std::nullopt;
            strPort = strAuthority.substr(nClose + 2);
        }
    } else {
        const size_t nColon = strAuthority.find(':');
        url.strHost = strAuthority.substr(0, nColon);
        if (nColon != std::string::npos) strPort = strAuthority.substr(nColon + 1);
    }
    url.strHost = Lower(url.strHost);
    if (url.strHost.empty() || url.strHost.find_first_of(" \t\r\n\\") != std::string::npos)
        return std::nullopt;
    url.nPort = url.strScheme == "https" ? 443 : 80;
    if (!strPort.empty()) {
        if (strPort.size() > 5 || strPort.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const unsigned long nPort = std::stoul(strPort);
        if (nPort == 0 || nPort > 65535) return std::nullopt;
        url.nPort = static_cast<unsigned short>(nPort);
    }
    url.strPath = nPathStart == std::string::npos ? "/" : strUrl.substr(nPathStart);
    url.strPath = url.strPath.substr(0, url.strPath.find('#'));
    if (url.strPath.empty() || url.strPath[0] != '/') url.strPath = "/" + url.strPath;
    if (url.strPath.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return url;
}

std::wstring HeaderText(HINTERNET hRequest, DWORD nQuery)
{
    DWORD nBytes = 0;
    WinHttpQueryHeaders(hRequest, nQuery, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &nBytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || nBytes == 0) return {};
    std::wstring wstr(nBytes / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(hRequest, nQuery, WINHTTP_HEADER_NAME_BY_INDEX, wstr.data(), &nBytes,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    wstr.resize(nBytes / sizeof(wchar_t));
    return wstr;
}

std::optional<DWORD> HeaderNumber(HINTERNET hRequest, DWORD nQuery)
{
    DWORD nValue = 0, nBytes = sizeof nValue;
    if (!WinHttpQueryHeaders(hRequest, nQuery | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &nValue, &nBytes,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    return nValue;
}

// Why the system refused a server's certificate, from the flags WinHTTP reports.
std::string CertificateProblems(DWORD nFlags)
{
    static const std::pair<DWORD, const char*> s_rgProblems[] = {
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
         "issued by an authority the system does not trust"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "made out to another name"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "expired or not yet valid"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revoked"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid"},
        {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
    };
    std::string strOut;
    for (const auto& [nFlag, pszText] : s_rgProblems)
        if (nFlags & nFlag) strOut += (strOut.empty() ? "" : ", ") + std::string(pszText);
    return strOut.empty() ? "the system gave no reason" : strOut;
}

DWORD CertificateFlagOf(DWORD nError)
{
    switch (nError) {
    case ERROR_WINHTTP_SECURE_INVALID_CA:
        return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        return WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        return WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
    default:
        return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT;
    }
}

void CALLBACK OnSecureFailure(HINTERNET, DWORD_PTR nContext, DWORD nStatus, void* lpInfo,
                              DWORD nInfoLength)
{
    if (nStatus == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && nContext && lpInfo &&
        nInfoLength >= sizeof(DWORD))
        *reinterpret_cast<DWORD*>(nContext) |= *static_cast<DWORD*>(lpInfo);
}

std::string WinHttpMessage(DWORD nError)
{
    const std::string strText = WideToUtf8(
        SystemMessageText(nError, CMessageEnd::Phrase, GetModuleHandleW(L"winhttp.dll")));
    return (strText.empty() ? "WinHTTP error" : strText) + " (" + std::to_string(nError) + ")";
}

[[noreturn]] void ThrowTransportError(const std::string& strRequest, const CUrl& url, DWORD nError,
                                      DWORD nCertificateFlags)
{
    switch (nError) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
        throw CClientError(strRequest + ": cannot connect to " + url.Origin() +
                           " (is the server running, and is the address right?)");
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        throw CClientError(strRequest + ": cannot find the server '" + url.strHost + "'");
    case ERROR_WINHTTP_TIMEOUT:
        throw CClientError(strRequest + ": the server did not answer in time");
    case ERROR_WINHTTP_CONNECTION_ERROR:
        throw CClientError(strRequest + ": the connection to " + url.Origin() +
                           " broke off before the answer was complete");
    case ERROR_WINHTTP_SECURE_FAILURE:
        throw CClientError(strRequest + ": the certificate of " + url.strHost +
                           " is refused: " + CertificateProblems(nCertificateFlags));
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
        throw CClientError(strRequest + ": the certificate of " + url.strHost +
                           " is refused: " + CertificateProblems(CertificateFlagOf(nError)));
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        // Wine reports an untrusted certificate this way, without the reason.
        if (!nCertificateFlags)
            throw CClientError(strRequest + ": the secure connection to " + url.strHost +
                               " failed: its certificate is not trusted or no TLS version "
                               "could be agreed on (the system gave no reason); refused");
        throw CClientError(strRequest + ": the certificate of " + url.strHost +
                           " is refused: " + CertificateProblems(nCertificateFlags));
    default:
        throw CClientError(strRequest + ": " + WinHttpMessage(nError));
    }
}

bool IsConnectionDropped(DWORD nError)
{
    return nError == ERROR_WINHTTP_CONNECTION_ERROR || nError == WSAECONNRESET ||
           nError == WSAECONNABORTED || nError == ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

bool IsRedirect(unsigned nStatus)
{
    return nStatus == 301 || nStatus == 302 || nStatus == 303 || nStatus == 307 || nStatus == 308;
}

}  // namespace

CSecret& CSecret::operator=(CSecret&& other) noexcept
{
    if (this != &other) {
        Wipe();
        m_wstrText = std::move(other.m_wstrText);
        other.Wipe();
    }
    return *this;
}

void CSecret::Wipe() noexcept
{
    SecureZeroMemory(m_wstrText.data(), m_wstrText.size() * sizeof(wchar_t));
    m_wstrText.clear();
}

CUrl CUrl::Parse(const std::string& strUrl)
{
    if (std::optional<CUrl> url = TryParse(strUrl)) return *url;
    // Not echoed: the part before '@' may be a password.
    const size_t nAuthority = strUrl.find("://") == std::string::npos ? 0 : strUrl.find("://") + 3;
    const size_t nAt = strUrl.find('@', nAuthority);
    if (nAt != std::string::npos && nAt < strUrl.find_first_of("/?#", nAuthority))
        throw UsageError("a URL with a user name or password in it is refused: give the user "
                         "name with --user and the password to contacts login");
    throw UsageError("'" + strUrl + "' is not an http:// or https:// URL");
}

CUrl CUrl::Resolve(const std::string& strReference) const
{
    if (strReference.find("://") != std::string::npos) {
        if (std::optional<CUrl> url = TryParse(strReference)) return *url;
        throw CClientError("the server gave '" + strReference + "', which is no URL");
    }
    CUrl url = *this;
    if (strReference.compare(0, 2, "//") == 0) {
        if (std::optional<CUrl> other = TryParse(strScheme + ":" + strReference)) return *other;
        throw CClientError("the server gave '" + strReference + "', which is no URL");
    }
    if (!strReference.empty() && strReference[0] == '/')
        url.strPath = strReference;
    else
        url.strPath = strPath.substr(0, strPath.rfind('/') + 1) + strReference;
    if (url.strPath.find_first_of(" \t\r\n") != std::string::npos)
        throw CClientError("the server gave '" + strReference + "', which is no URL");
    return url;
}

std::string CUrl::Origin() const
{
    const bool bIpv6 = strHost.find(':') != std::string::npos;
    return strScheme + "://" + (bIpv6 ? "[" + strHost + "]" : strHost) + ":" +
           std::to_string(nPort);
}

std::string CUrl::ToString() const
{
    const bool bIpv6 = strHost.find(':') != std::string::npos;
    const bool bDefaultPort = nPort == (strScheme == "https" ? 443 : 80);
    return strScheme + "://" + (bIpv6 ? "[" + strHost + "]" : strHost) +
           (bDefaultPort ? "" : ":" + std::to_string(nPort)) + strPath;
}

bool CUrl::SameOrigin(const CUrl& other) const
{
    return strScheme == other.strScheme && strHost == other.strHost && nPort == other.nPort;
}

bool CUrl::IsLoopback() const
{
    return strHost == "localhost" || strHost == "127.0.0.1" || strHost == "::1";
}

std::string DescribeRequest(const std::string& strMethod, const CUrl& url)
{
    return strMethod + " " + url.ToString();
}

std::string DescribeStatus(const CHttpResponse& response)
{
    return std::to_string(response.nStatus) +
           (response.strReason.empty() ? "" : " " + response.strReason);
}

void ExpectStatus(const CHttpResponse& response, const std::string& strMethod,
                  std::initializer_list<unsigned> vAccepted)
{
    for (unsigned nStatus : vAccepted)
        if (response.nStatus == nStatus) return;
    const std::string strWhat = DescribeRequest(strMethod, response.url) + ": ";
    const std::string strStatus = " (" + DescribeStatus(response) + ")";
    const unsigned n = response.nStatus;
    if (n == 401)
        throw CClientError(strWhat + "the server did not accept the user name and password" +
                           strStatus + "; log in with 'contacts login URL --user NAME'");
    if (n == 403) throw CClientError(strWhat + "the server does not allow this" + strStatus);
    if (n == 404) throw CClientError(strWhat + "there is nothing at this address" + strStatus);
    if (n >= 500) throw CClientError(strWhat + "the server failed" + strStatus);
    throw CClientError(strWhat + "unexpected answer" + strStatus);
}

CHttpClient::CHttpClient(const CUrl& origin, bool bInsecureHttp) : m_origin(origin)
{
    if (origin.strScheme == "http" && !origin.IsLoopback() && !bInsecureHttp)
        throw UsageError(
            "'" + origin.ToString() +
            "' is plain HTTP: the password and the contacts would cross the network "
            "unencrypted. Use https://, or give --insecure-http if you really mean it");
    m_hSession.reset(WinHttpOpen(L"DOZA_ZOZuz-contacts/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!m_hSession) throw CClientError("cannot start WinHTTP: " + WinHttpMessage(GetLastError()));
    WinHttpSetTimeouts(m_hSession.get(), TIMEOUT_RESOLVE_MS, TIMEOUT_CONNECT_MS, TIMEOUT_SEND_MS,
                       TIMEOUT_RECEIVE_MS);
    m_hConnection.reset(
        WinHttpConnect(m_hSession.get(), Utf8ToWide(origin.strHost).c_str(), origin.nPort, 0));
    if (!m_hConnection)
        throw CClientError("cannot prepare a connection to " + origin.Origin() + ": " +
                           WinHttpMessage(GetLastError()));
}

void CHttpClient::SetCredentials(const std::wstring& wstrUser, CSecret password)
{
    m_wstrUser = wstrUser;
    m_password = std::move(password);
    // Basic at once where the wire is private (TLS, this computer): no round
    // trip to be told so. Elsewhere only when the server asks.
    m_nAuthScheme =
        m_origin.strScheme == "https" || m_origin.IsLoopback() ? WINHTTP_AUTH_SCHEME_BASIC : 0;
}

CHttpResponse CHttpClient::Send(const std::string& strMethod, const CUrl& url,
                                const CHttpHeaders& vHeaders, const std::string& strBody)
{
    CUrl target = url;
    for (int nHop = 0;; ++nHop) {
        if (!target.SameOrigin(m_origin))
            throw CClientError(DescribeRequest(strMethod, url) + ": the server sent it on to " +
                               target.ToString() +
                               ", another server; refused (give that URL if it is the right one)");
        std::string strLocation;
        CHttpResponse response = SendOnce(strMethod, target, vHeaders, strBody, strLocation);
        if (!IsRedirect(response.nStatus) || strLocation.empty()) return response;
        if (nHop == MAX_REDIRECTS)
            throw CClientError(DescribeRequest(strMethod, url) + ": more than " +
                               std::to_string(MAX_REDIRECTS) + " redirects");
        target = target.Resolve(strLocation);
    }
}

CHttpClient::CInternetHandle CHttpClient::OpenRequest(const std::string& strMethod, const CUrl& url)
{
    CInternetHandle hRequest(WinHttpOpenRequest(
        m_hConnection.get(), Utf8ToWide(strMethod).c_str(), Utf8ToWide(url.strPath).c_str(),
        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        url.strScheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (!hRequest) ThrowTransportError(DescribeRequest(strMethod, url), url, GetLastError(), 0);
    // Redirects are followed in Send, where their target is checked.
    DWORD nPolicy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_REDIRECT_POLICY, &nPolicy, sizeof nPolicy);
    DWORD nFeatures = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(hRequest.get(), WINHTTP_OPTION_DISABLE_FEATURE, &nFeatures, sizeof nFeatures);
    WinHttpSetStatusCallback(hRequest.get(), OnSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                             0);
    if (m_nAuthScheme)
        WinHttpSetCredentials(hRequest.get(), WINHTTP_AUTH_TARGET_SERVER, m_nAuthScheme,
                              m_wstrUser.c_str(), m_password.Text().c_str(), nullptr);
    return hRequest;
}

unsigned CHttpClient::Exchange(HINTERNET hRequest, const std::wstring& wstrHeaders,
                               const std::string& strBody, DWORD& nCertificateFlags, DWORD& nError)
{
    void* lpBody = strBody.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(strBody.data());
    const DWORD nBody = static_cast<DWORD>(strBody.size());
    if (!WinHttpSendRequest(
            hRequest, wstrHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wstrHeaders.c_str(),
            static_cast<DWORD>(-1L), lpBody, nBody, nBody,
            reinterpret_cast<DWORD_PTR>(&nCertificateFlags)) ||
        !WinHttpReceiveResponse(hRequest, nullptr)) {
        nError = GetLastError();
        return 0;
    }
    return HeaderNumber(hRequest, WINHTTP_QUERY_STATUS_CODE).value_or(0);
}

bool CHttpClient::OfferCredentials(HINTERNET hRequest)
{
    DWORD nSupported = 0, nFirst = 0, nTarget = 0;
    if (m_wstrUser.empty() || !WinHttpQueryAuthSchemes(hRequest, &nSupported, &nFirst, &nTarget))
        return false;
    // Digest keeps the password off the wire.
    const DWORD nScheme = (nSupported & WINHTTP_AUTH_SCHEME_DIGEST)  ? WINHTTP_AUTH_SCHEME_DIGEST
                          : (nSupported & WINHTTP_AUTH_SCHEME_BASIC) ? WINHTTP_AUTH_SCHEME_BASIC
                                                                     : 0;
    // A Digest challenge is new each time; Basic was refused already when it was sent.
    if (!nScheme || (nScheme == m_nAuthScheme && nScheme == WINHTTP_AUTH_SCHEME_BASIC))
        return false;
    m_nAuthScheme = nScheme;
    return WinHttpSetCredentials(hRequest, WINHTTP_AUTH_TARGET_SERVER, nScheme, m_wstrUser.c_str(),
                                 m_password.Text().c_str(), nullptr);
}

bool CHttpClient::LoginRefused(const CUrl& url, CInternetHandle& hRequest)
{
    // Basic goes with the first request; a Digest 401 could be a new challenge.
    if (m_nAuthScheme != WINHTTP_AUTH_SCHEME_BASIC) return false;
    CInternetHandle hProbe = OpenRequest("OPTIONS", url);
    DWORD nCertificateFlags = 0, nError = 0;
    if (Exchange(hProbe.get(), std::wstring(), std::string(), nCertificateFlags, nError) != 401)
        return false;
    hRequest = std::move(hProbe);
    return true;
}

CHttpResponse CHttpClient::SendOnce(const std::string& strMethod, const CUrl& url,
                                    const CHttpHeaders& vHeaders, const std::string& strBody,
                                    std::string& strLocation)
{
    const std::string strRequest = DescribeRequest(strMethod, url);
    std::wstring wstrHeaders;
    for (const auto& [strName, strValue] : vHeaders)
        wstrHeaders += Utf8ToWide(strName) + L": " + Utf8ToWide(strValue) + L"\r\n";

    CInternetHandle hRequest = OpenRequest(strMethod, url);
    DWORD nCertificateFlags = 0, nError = 0;
    CHttpResponse response;
    response.url = url;
    for (bool bAuthTried = false, bResent = false;;) {
        response.nStatus =
            Exchange(hRequest.get(), wstrHeaders, strBody, nCertificateFlags, nError);
        if (response.nStatus == 0) {
            if (!IsConnectionDropped(nError))
                ThrowTransportError(strRequest, url, nError, nCertificateFlags);
            if (bResent) {
                // A server refusing the login may answer before it has read the
                // body and reset the connection, which loses its 401: ask again
                // without a body to hear it.
                if (strBody.empty() || !LoginRefused(url, hRequest))
                    ThrowTransportError(strRequest, url, nError, nCertificateFlags);
                response.nStatus = 401;
                break;
            }
            // A kept-alive connection the server closed meanwhile: once more on a
            // new one (every method sent here is idempotent).
            bResent = true;
            hRequest = OpenRequest(strMethod, url);
            continue;
        }
        if (response.nStatus != 401 || bAuthTried || !OfferCredentials(hRequest.get())) break;
        bAuthTried = true;
    }
    response.strReason = WideToUtf8(HeaderText(hRequest.get(), WINHTTP_QUERY_STATUS_TEXT));
    response.strEtag = WideToUtf8(HeaderText(hRequest.get(), WINHTTP_QUERY_ETAG));
    strLocation = WideToUtf8(HeaderText(hRequest.get(), WINHTTP_QUERY_LOCATION));
    ReadBody(hRequest.get(), strRequest, url, nCertificateFlags, response);
    return response;
}

void CHttpClient::ReadBody(HINTERNET hRequest, const std::string& strRequest, const CUrl& url,
                           DWORD nCertificateFlags, CHttpResponse& response)
{
    const std::string strTooLarge = strRequest + ": the answer is larger than " +
                                    std::to_string(MAX_HTTP_BODY >> 20) + " MB; refused";
    const std::optional<DWORD> nLength = HeaderNumber(hRequest, WINHTTP_QUERY_CONTENT_LENGTH);
    if (nLength && *nLength > MAX_HTTP_BODY) throw CClientError(strTooLarge);
    if (nLength) response.strBody.reserve(*nLength);
    char buffer[65536];
    for (;;) {
        DWORD nRead = 0;
        if (!WinHttpReadData(hRequest, buffer, sizeof buffer, &nRead))
            ThrowTransportError(strRequest, url, GetLastError(), nCertificateFlags);
        if (nRead == 0) break;
        if (response.strBody.size() + nRead > MAX_HTTP_BODY) throw CClientError(strTooLarge);
        response.strBody.append(buffer, nRead);
    }
    if (nLength && response.strBody.size() != *nLength)
        throw CClientError(strRequest + ": the connection broke off after " +
                           std::to_string(response.strBody.size()) + " of " +
                           std::to_string(*nLength) + " bytes of the answer");
}

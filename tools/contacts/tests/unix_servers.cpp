#include "unix_servers.h"

#include "child_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr DWORD UNIX_COMMAND_TIMEOUT_MS = 180000, SERVER_START_TIMEOUT_MS = 60000;
// A server left behind by a crashed test ends by itself after this.
constexpr int SERVER_LIFETIME_S = 1200;

std::string ReadFileText(const std::string& strUnixPath)
{
    std::ifstream file(WinPath(strUnixPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFileText(const std::string& strUnixPath, const std::string& strText)
{
    std::ofstream(WinPath(strUnixPath), std::ios::binary) << strText;
}

class CWinsock
{
public:
    CWinsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~CWinsock() { WSACleanup(); }
};

bool Listening(unsigned short nPort)
{
    CWinsock winsock;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bConnected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(s);
    return bConnected;
}

// One folder per test process: Wine numbers processes per prefix, so two
// programs may well have the same process id.
const std::string& WorkRoot()
{
    static const std::string s_strRoot = [] {
        char szPath[MAX_PATH];
        GetModuleFileNameA(nullptr, szPath, MAX_PATH);
        std::string strName = szPath;
        strName = strName.substr(strName.find_last_of("\\/") + 1);
        return std::string(DOZA_DAV_WORK_DIR) + "/" + strName + "-" +
               std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    }();
    return s_strRoot;
}

}  // namespace

std::string ShellQuote(const std::string& strText)
{
    std::string strOut = "'";
    for (char ch : strText) strOut += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return strOut + "'";
}

CUnixResult RunUnix(const std::string& strCommand)
{
    static int s_nRun = 0;
    // Beside the work folder, not in it: a command may remove that.
    const std::string strBase = WorkRoot() + ".run-" + std::to_string(++s_nRun);
    CreateDirectoryA(WinPath(DOZA_DAV_WORK_DIR).c_str(), nullptr);
    WriteFileText(strBase + ".sh", "export PATH=/usr/sbin:/usr/bin:/sbin:/bin\n(\n" + strCommand +
                                       "\n) >" + strBase + ".out 2>" + strBase + ".err\necho $? >" +
                                       strBase + ".rc.tmp && mv " + strBase + ".rc.tmp " + strBase +
                                       ".rc\n");
    std::wstring wstrCommandLine = L"/bin/sh ";
    for (char ch : strBase + ".sh") wstrCommandLine += static_cast<wchar_t>(ch);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, wstrCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        throw std::runtime_error("cannot start /bin/sh: error " + std::to_string(GetLastError()));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string strRcFile = WinPath(strBase + ".rc");
    for (DWORD nStart = GetTickCount();
         GetFileAttributesA(strRcFile.c_str()) == INVALID_FILE_ATTRIBUTES; Sleep(20))
        if (GetTickCount() - nStart > UNIX_COMMAND_TIMEOUT_MS)
            throw std::runtime_error("a shell command did not end in time: " + strCommand);
    CUnixResult result;
    result.nExitCode = std::stoi(ReadFileText(strBase + ".rc"));
    result.strOut = ReadFileText(strBase + ".out");
    result.strErr = ReadFileText(strBase + ".err");
    for (const char* pszEnd : {".sh", ".out", ".err", ".rc"})
        DeleteFileA(WinPath(strBase + pszEnd).c_str());
    return result;
}

unsigned short FreePort()
{
    CWinsock winsock;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int nLength = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &nLength);
    closesocket(s);
    return ntohs(address.sin_port);
}

CWorkFolder::CWorkFolder(const std::string& strName)
    : m_strPath(WorkRoot() + "/" + strName + "-" + std::to_string(++s_nFolders))
{
    const CUnixResult result =
        RunUnix("rm -rf " + ShellQuote(m_strPath) + " && mkdir -p " + ShellQuote(m_strPath));
    if (result.nExitCode != 0) throw std::runtime_error("cannot make " + m_strPath);
    ++s_nLive;
}

CWorkFolder::~CWorkFolder()
{
    try {
        RunUnix("rm -rf " + ShellQuote(m_strPath));
    } catch (...) {}
}

CUnixServer::CUnixServer(const std::string& strName) : m_folder(strName), m_nPort(FreePort()) {}

CUnixServer::~CUnixServer()
{
    try {
        Stop();
    } catch (...) {}
}

std::string CUnixServer::Url(const std::string& strPath) const
{
    return m_strScheme + "://127.0.0.1:" + std::to_string(m_nPort) + strPath;
}

void CUnixServer::Start()
{
    const std::string& strDir = m_folder.Path();
    const CUnixResult result =
        RunUnix("nohup timeout " + std::to_string(SERVER_LIFETIME_S) + " " + m_strCommand + " >" +
                ShellQuote(strDir + "/server.log") + " 2>&1 </dev/null & echo $! >" +
                ShellQuote(strDir + "/server.pid"));
    if (result.nExitCode != 0) throw std::runtime_error("cannot start " + m_strCommand);
    m_bRunning = true;
    for (DWORD nStart = GetTickCount(); !Listening(m_nPort); Sleep(50))
        if (GetTickCount() - nStart > SERVER_START_TIMEOUT_MS)
            throw std::runtime_error("the server did not start: " +
                                     ReadFileText(strDir + "/server.log"));
}

void CUnixServer::Stop()
{
    if (!m_bRunning) return;
    m_bRunning = false;
    // timeout passes the signal on to the server.
    RunUnix("kill $(cat " + ShellQuote(m_folder.Path() + "/server.pid") + ")");
    for (DWORD nStart = GetTickCount(); Listening(m_nPort); Sleep(50))
        if (GetTickCount() - nStart > SERVER_START_TIMEOUT_MS)
            throw std::runtime_error("the server did not stop");
}

CRadicale::CRadicale(bool bTls) : CUnixServer("radicale")
{
    const std::string& strDir = m_folder.Path();
    std::string strTls;
    if (bTls) {
        const CUnixResult result = RunUnix(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
            ShellQuote(strDir + "/key.pem") + " -out " + ShellQuote(strDir + "/cert.pem"));
        if (result.nExitCode != 0) throw std::runtime_error("openssl failed: " + result.strErr);
        strTls =
            "ssl = True\ncertificate = " + strDir + "/cert.pem\nkey = " + strDir + "/key.pem\n";
        m_strScheme = "https";
    }
    WriteFileText(strDir + "/config",
                  "[server]\nhosts = 127.0.0.1:" + std::to_string(m_nPort) + "\n" + strTls +
                      "[auth]\ntype = htpasswd\nhtpasswd_filename = " + strDir +
                      "/users\nhtpasswd_encryption = md5\n[storage]\nfilesystem_folder = " +
                      strDir + "/storage\n[logging]\nlevel = warning\n");
    const CUnixResult result = RunUnix("htpasswd -bcm " + ShellQuote(strDir + "/users") + " " +
                                       USER + " " + ShellQuote(PASSWORD));
    if (result.nExitCode != 0) throw std::runtime_error("htpasswd failed: " + result.strErr);
    m_strCommand = "/usr/bin/radicale --config " + ShellQuote(strDir + "/config");
}

int CRadicale::Curl(const std::string& strMethod, const std::string& strUrl,
                    const std::string& strBody, const std::string& strHeader)
{
    const std::string strBodyFile = m_folder.Path() + "/curl-body";
    WriteFileText(strBodyFile, strBody);
    const CUnixResult result =
        RunUnix("curl -s -o /dev/null -w '%{http_code}' -u " +
                ShellQuote(std::string(USER) + ":" + PASSWORD) + " -X " + strMethod +
                (strHeader.empty() ? "" : " -H " + ShellQuote(strHeader)) +
                (strBody.empty() ? "" : " --data-binary @" + ShellQuote(strBodyFile)) + " " +
                ShellQuote(strUrl));
    if (result.nExitCode != 0)
        throw std::runtime_error("curl " + strMethod + " " + strUrl + " failed: " + result.strErr);
    return std::stoi(result.strOut);
}

std::string CRadicale::MakeAddressBook(const std::string& strName)
{
    const std::string strUrl = Url("/" + std::string(USER) + "/" + strName + "/");
    const int nStatus =
        Curl("MKCOL", strUrl,
             "<?xml version=\"1.0\"?>\n<D:mkcol xmlns:D=\"DAV:\" "
             "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype>"
             "<D:collection/><C:addressbook/></D:resourcetype><D:displayname>" +
                 strName + "</D:displayname></D:prop></D:set></D:mkcol>",
             "Content-Type: application/xml");
    if (nStatus != 201)
        throw std::runtime_error("MKCOL " + strUrl + ": " + std::to_string(nStatus));
    return strUrl;
}

CFaultServer::CFaultServer() : CUnixServer("faults")
{
    m_strCommand =
        "/usr/bin/python3 " + ShellQuote(DOZA_FAULT_SERVER) + " " + std::to_string(m_nPort);
}

CDavProxy::CDavProxy(unsigned short nServerPort, const std::string& strMode)
    : CUnixServer("proxy"), m_nServerPort(nServerPort)
{
    SetMode(strMode);
}

void CDavProxy::SetMode(const std::string& strMode)
{
    m_strCommand = "/usr/bin/python3 " + ShellQuote(DOZA_DAV_PROXY) + " " +
                   std::to_string(m_nPort) + " " + std::to_string(m_nServerPort) + " " +
                   ShellQuote(strMode);
}

#pragma once
// Linux programs the CardDAV tests talk to, started from under Wine on
// 127.0.0.1: Debian's radicale, curl as a second client, and a small scripted
// server for the faults a real server does not make. Wine starts a Unix
// program but cannot wait for it, so each command says it is done in a file.
#include <string>

struct CUnixResult
{
    int nExitCode = -1;
    std::string strOut;
    std::string strErr;
};

// Runs strCommand with /bin/sh in a folder of this test process, waiting at
// most a few minutes for it.
CUnixResult RunUnix(const std::string& strCommand);
// Quoted for the shell.
std::string ShellQuote(const std::string& strText);
// A TCP port on 127.0.0.1 that nothing listens on now.
unsigned short FreePort();

// A folder of its own under the test's work folder, as a Unix path; removed when the object goes.
class CWorkFolder
{
public:
    explicit CWorkFolder(const std::string& strName);
    ~CWorkFolder();
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    static inline int s_nFolders = 0, s_nLive = 0;
    std::string m_strPath;
};

// A server process on 127.0.0.1:Port(), stopped when the object goes (also
// when a test fails); it ends by itself after a while should the test crash.
class CUnixServer
{
public:
    ~CUnixServer();
    unsigned short Port() const { return m_nPort; }
    std::string Url(const std::string& strPath = "/") const;  // http:// unless told otherwise
    void Start();  // returns when the port takes connections
    void Stop();   // returns when it no longer does

protected:
    explicit CUnixServer(const std::string& strName);
    CWorkFolder m_folder;
    unsigned short m_nPort;
    std::string m_strCommand;  // the subclass's, set in its constructor
    std::string m_strScheme = "http";

private:
    bool m_bRunning = false;
};

// Radicale with a fresh storage folder and one htpasswd user; with bTls over
// https with a certificate of its own that no authority signed.
class CRadicale : public CUnixServer
{
public:
    static constexpr const char* USER = "ann";
    static constexpr const char* PASSWORD = "correct horse 7";
    explicit CRadicale(bool bTls = false);
    // Creates an address-book collection (extended MKCOL, with curl) and returns its URL.
    std::string MakeAddressBook(const std::string& strName);
    // curl with the user's login; returns the HTTP status.
    int Curl(const std::string& strMethod, const std::string& strUrl,
             const std::string& strBody = {}, const std::string& strHeader = {});
};

// dav_proxy.py in front of a server: passes everything on, and makes a
// change meanwhile or goes away at the moment strMode says (see there).
class CDavProxy : public CUnixServer
{
public:
    CDavProxy(unsigned short nServerPort, const std::string& strMode);
    void SetMode(const std::string& strMode);  // for the next Start()

private:
    unsigned short m_nServerPort;
};

// fault_server.py: one fault per path (see there).
class CFaultServer : public CUnixServer
{
public:
    CFaultServer();
};

// The framework's wrappers of the Windows Internet functions (WinINet): a session, an HTTP
// connection, a request or opened URL read and written as a file, and the URL parser.
//
// Failing calls throw a CInternetException* carrying the WinINet error (the catcher deletes it);
// only the header queries answer FALSE instead. Each object owns its handle and closes it in
// Close or its destructor; objects returned as pointers belong to the caller, who deletes them
// before the session that made them.
#pragma once

#include "framework/files.h"
#include "framework/scoped.h"

#include <wininet.h>

// WinINet's handles: sessions, connections, requests and opened URLs.
struct HxInternetHandleTraits {
    using type = HINTERNET;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { InternetCloseHandle(h); }
};
using HxInternetHandle = HxScopedHandle<HxInternetHandleTraits>;

class CHttpConnection;
class CHttpFile;
class CInternetFile;

class CInternetException : public CException {
    DECLARE_DYNAMIC(CInternetException)
public:
    explicit CInternetException(DWORD error, DWORD_PTR context = 1) : m_dwError(error), m_dwContext(context) {}

    // The system's text for the error; a fixed text naming the code when the system has none.
    BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const override;

    DWORD m_dwError;
    DWORD_PTR m_dwContext;
};

// Throws the given error, or the calling thread's last error when it is 0.
[[noreturn]] void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);

class CInternetSession : public CObject {
    DECLARE_DYNAMIC(CInternetSession)
public:
    // A null agent is the application's name (an empty one stays empty). Throws when the
    // session cannot be opened.
    explicit CInternetSession(LPCWSTR agent = nullptr, DWORD_PTR context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCWSTR proxyName = nullptr,
                              LPCWSTR proxyBypass = nullptr, DWORD flags = 0);
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;
    ~CInternetSession() override;

    // port 0 (INTERNET_INVALID_PORT_NUMBER) is the scheme's default. The caller deletes the result.
    CHttpConnection* GetHttpConnection(LPCWSTR server, DWORD flags, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
                                       LPCWSTR userName = nullptr, LPCWSTR password = nullptr);
    // The resource that URL names, opened for reading. The caller deletes the result.
    CInternetFile* OpenURL(LPCWSTR url, DWORD_PTR context = 1, DWORD flags = INTERNET_FLAG_TRANSFER_ASCII,
                           LPCWSTR headers = nullptr, DWORD headersLength = 0);

    virtual void Close();
    operator HINTERNET() const { return m_hSession.get(); }
    DWORD_PTR GetContext() const { return m_dwContext; }

private:
    HxInternetHandle m_hSession;
    DWORD_PTR m_dwContext;
};

class CHttpConnection : public CObject {
    DECLARE_DYNAMIC(CHttpConnection)
public:
    // Connects or throws; made by CInternetSession::GetHttpConnection.
    CHttpConnection(CInternetSession* session, LPCWSTR server, DWORD flags, INTERNET_PORT port,
                    LPCWSTR userName, LPCWSTR password, DWORD_PTR context);
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;
    ~CHttpConnection() override;

    // A null version is the system's default; the caller deletes the result.
    CHttpFile* OpenRequest(LPCWSTR verb, LPCWSTR objectName, LPCWSTR referer = nullptr, DWORD_PTR context = 1,
                           LPCWSTR* acceptTypes = nullptr, LPCWSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);

    virtual void Close();
    operator HINTERNET() const { return m_hConnection.get(); }
    DWORD_PTR GetContext() const { return m_dwContext; }

private:
    HxInternetHandle m_hConnection;
    DWORD_PTR m_dwContext;
};

// A WinINet data handle (a request or an opened URL) read and written through CFile's calls.
class CInternetFile : public CFile {
    DECLARE_DYNAMIC(CInternetFile)
public:
    // Takes the handle over; name is what GetFilePath reports.
    CInternetFile(HINTERNET file, LPCWSTR name, DWORD_PTR context);
    ~CInternetFile() override;

    UINT Read(void* buffer, UINT count) override;   // 0 at the end of the data
    void Write(const void* buffer, UINT count) override;
    void Abort() override;
    void Close() override;

    operator HINTERNET() const { return m_hInternet.get(); }
    DWORD_PTR GetContext() const { return m_dwContext; }

protected:
    HxInternetHandle m_hInternet;
    DWORD_PTR m_dwContext;
};

class CHttpFile : public CInternetFile {
    DECLARE_DYNAMIC(CHttpFile)
public:
    CHttpFile(HINTERNET request, LPCWSTR objectName, DWORD_PTR context) : CInternetFile(request, objectName, context) {}

    // length -1: the headers run to their terminating NUL.
    BOOL AddRequestHeaders(LPCWSTR headers, DWORD flags = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int length = -1);
    BOOL SendRequest(LPCWSTR headers = nullptr, DWORD headersLength = 0, LPVOID optional = nullptr,
                     DWORD optionalLength = 0);
    // Begins a request whose body of totalLength bytes follows through Write; EndRequest ends it.
    BOOL SendRequestEx(DWORD totalLength, DWORD flags = HSR_INITIATE, DWORD_PTR context = 1);
    BOOL EndRequest(DWORD flags = 0, LPINTERNET_BUFFERSW buffersOut = nullptr, DWORD_PTR context = 1);

    // FALSE when the response has no such header, or no status.
    BOOL QueryInfo(DWORD infoLevel, CString& value, LPDWORD index = nullptr) const;
    BOOL QueryInfoStatusCode(DWORD& statusCode) const;
};

// Service types that AfxParseURL reports.
const DWORD AFX_INET_SERVICE_FTP = INTERNET_SERVICE_FTP;
const DWORD AFX_INET_SERVICE_HTTP = INTERNET_SERVICE_HTTP;
const DWORD AFX_INET_SERVICE_HTTPS = 0x1007;
const DWORD AFX_INET_SERVICE_UNK = 0x1000;

// Splits an http:, https: or ftp: URL. The object is the path and query ("/" when empty); the port
// is the URL's own or the scheme's default. FALSE for any other scheme, an empty host, a port
// that is not a number from 1 to 65535, or a URL longer than INT_MAX characters.
BOOL AfxParseURL(LPCWSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port);

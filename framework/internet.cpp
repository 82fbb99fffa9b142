/*
 * Wraps WinINet handles in framework objects. A CInternetSession opens the root handle;
 * GetHttpConnection and OpenURL build connection and file objects on it, and OpenRequest on a
 * connection yields a CHttpFile whose request is sent, written and queried through its own handle.
 * Each object keeps its handle in an HxInternetHandle, so destruction closes it and keeps the
 * thread's last error. Most failing calls go through AfxThrowInternetException. AfxParseURL cracks
 * a URL with InternetCrackUrlW but reads the port from the text through PortText and ParsePort.
 */
#include "framework/internet.h"

#include "framework/executable.h"
#include "framework/scoped.h"

#include <climits>
#include <cwchar>

IMPLEMENT_DYNAMIC(CInternetException, CException)
IMPLEMENT_DYNAMIC(CInternetSession, CObject)
IMPLEMENT_DYNAMIC(CHttpConnection, CObject)
IMPLEMENT_DYNAMIC(CInternetFile, CFile)
IMPLEMENT_DYNAMIC(CHttpFile, CInternetFile)

namespace {

// WinINet's own errors have their texts in wininet.dll, the rest in the system's table.
CString SystemText(DWORD error)
{
    const bool wininets = error >= INTERNET_ERROR_BASE && error <= INTERNET_ERROR_LAST;
    return AfxGetSystemErrorText(error, wininets ? GetModuleHandleW(L"wininet.dll") : nullptr);
}

// The port text of the URL's authority: empty when it names none. Wine's cracker wraps or
// zeroes a port it cannot read, so the text itself is checked.
CString PortText(LPCWSTR url)
{
    LPCWSTR authority = wcsstr(url, L"//");
    if (!authority)
        return CString();
    authority += 2;
    size_t length = wcscspn(authority, L"/?#");
    CString host(authority, static_cast<int>(length));
    // Userinfo may hold ':' itself, so everything up to the last '@' is dropped; with no '@', at
    // is -1 and Mid(0) keeps the whole authority.
    int at = host.ReverseFind(L'@');
    host = host.Mid(at + 1);
    // A bracketed IPv6 literal has colons of its own, so the search starts at the closing bracket:
    // "[::1]:8080" finds ']' at 4 and the colon at 5, giving "8080". With no ']', Find gives -1
    // and the search starts at 0.
    int bracket = !host.IsEmpty() && host[0] == L'[' ? host.Find(L']') : 0;
    int colon = host.Find(L':', bracket < 0 ? 0 : bracket);
    // A colon with no digits after it, as in "host:/", gives empty text, which AfxParseURL treats
    // as no port.
    return colon < 0 ? CString() : host.Mid(colon + 1);
}

// 1 to 65535 written in at most 5 digits, else 0.
INTERNET_PORT ParsePort(const CString& text)
{
    // Five digits keep value at most 99999, so the loop cannot overflow. "65536" fails the last
    // check and "0" also yields 0, while "080" gives 80.
    if (text.IsEmpty() || text.GetLength() > 5)
        return 0;
    unsigned value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return 0;
        value = value * 10 + (text[i] - L'0');
    }
    return value <= 65535 ? static_cast<INTERNET_PORT>(value) : 0;
}

struct Scheme {
    LPCWSTR name;
    DWORD service;
    INTERNET_PORT defaultPort;
};

const Scheme kSchemes[] = {
    {L"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {L"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {L"ftp", AFX_INET_SERVICE_FTP, INTERNET_DEFAULT_FTP_PORT},
};

}  // namespace

BOOL CInternetException::GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext) const
{
    // Cleared before any check, so it is 0 even when FALSE is returned.
    if (helpContext)
        *helpContext = 0;
    if (!text || capacity == 0)
        return FALSE;
    CString message = SystemText(m_dwError);
    if (message.IsEmpty())
        message.Format(L"インターネット エラー %lu が発生しました。\r\n", m_dwError);
    // lstrcpynW copies at most capacity - 1 characters and then terminates, so a long message is
    // cut rather than overrun.
    lstrcpynW(text, message, static_cast<int>(capacity));
    return TRUE;
}

void AfxThrowInternetException(DWORD_PTR context, DWORD error)
{
    // Allocated with new and thrown by pointer. An error of 0 reads GetLastError here, before
    // anything else can change it.
    throw new CInternetException(error ? error : GetLastError(), context);
}

CInternetSession::CInternetSession(LPCWSTR agent, DWORD_PTR context, DWORD accessType, LPCWSTR proxyName,
                                   LPCWSTR proxyBypass, DWORD flags)
    : m_dwContext(context)
{
    CString name = agent ? CString(agent) : HxExecutableName();
    m_hSession.reset(InternetOpenW(name, accessType, proxyName, proxyBypass, flags));
    if (!m_hSession)
        AfxThrowInternetException(context);
}

// The qualified call runs this class's Close; an override would not be reached during destruction
// anyway.
CInternetSession::~CInternetSession() { CInternetSession::Close(); }

void CInternetSession::Close()
{
    m_hSession.reset();
}

CHttpConnection* CInternetSession::GetHttpConnection(LPCWSTR server, DWORD flags, INTERNET_PORT port,
                                                     LPCWSTR userName, LPCWSTR password)
{
    // The connection takes the session's context, not one from the caller.
    return new CHttpConnection(this, server, flags, port, userName, password, m_dwContext);
}

CInternetFile* CInternetSession::OpenURL(LPCWSTR url, DWORD_PTR context, DWORD flags, LPCWSTR headers,
                                         DWORD headersLength)
{
    HINTERNET file = InternetOpenUrlW(m_hSession.get(), url, headers, headersLength, flags, context);
    if (!file)
        AfxThrowInternetException(context);
    return new CInternetFile(file, url, context);
}

CHttpConnection::CHttpConnection(CInternetSession* session, LPCWSTR server, DWORD flags, INTERNET_PORT port,
                                 LPCWSTR userName, LPCWSTR password, DWORD_PTR context)
    : m_dwContext(context)
{
    // The session converts to its root handle through operator HINTERNET. The service is
    // INTERNET_SERVICE_HTTP whatever the flags.
    m_hConnection.reset(
        InternetConnectW(*session, server, port, userName, password, INTERNET_SERVICE_HTTP, flags, context));
    if (!m_hConnection)
        AfxThrowInternetException(context);
}

CHttpConnection::~CHttpConnection() { CHttpConnection::Close(); }

void CHttpConnection::Close()
{
    m_hConnection.reset();
}

CHttpFile* CHttpConnection::OpenRequest(LPCWSTR verb, LPCWSTR objectName, LPCWSTR referer, DWORD_PTR context,
                                        LPCWSTR* acceptTypes, LPCWSTR version, DWORD flags)
{
    HINTERNET request =
        HttpOpenRequestW(m_hConnection.get(), verb, objectName, version, referer, acceptTypes, flags, context);
    if (!request)
        AfxThrowInternetException(context);
    return new CHttpFile(request, objectName, context);
}

CInternetFile::CInternetFile(HINTERNET file, LPCWSTR name, DWORD_PTR context)
    : m_hInternet(file), m_dwContext(context)
{
    m_strFileName = name;
}

CInternetFile::~CInternetFile() { CInternetFile::Abort(); }

UINT CInternetFile::Read(void* buffer, UINT count)
{
    DWORD read = 0;
    // A zero count makes no call and returns 0. A successful read of 0 bytes means the data has
    // ended.
    if (count > 0 && !InternetReadFile(m_hInternet.get(), buffer, count, &read))
        AfxThrowInternetException(m_dwContext);
    return read;
}

void CInternetFile::Write(const void* buffer, UINT count)
{
    DWORD written = 0;
    if (count > 0 && !InternetWriteFile(m_hInternet.get(), buffer, count, &written))
        AfxThrowInternetException(m_dwContext);
}

void CInternetFile::Abort()
{
    // reset ignores InternetCloseHandle's result and restores the last error, so Abort never
    // throws and can serve the destructor.
    m_hInternet.reset();
    m_strFileName.Empty();
}

// Unlike Abort, a handle that will not close is reported; it is given up all the same.
void CInternetFile::Close()
{
    // Released first, so the object no longer holds the handle even if closing fails and the throw
    // leaves Close. A later Abort or the destructor then closes nothing twice.
    HINTERNET handle = m_hInternet.release();
    if (handle && !InternetCloseHandle(handle))
        AfxThrowInternetException(m_dwContext);
    m_strFileName.Empty();
}

BOOL CHttpFile::AddRequestHeaders(LPCWSTR headers, DWORD flags, int length)
{
    // The default -1 becomes 0xFFFFFFFF as a DWORD, which WinINet reads as NUL-terminated. A
    // failure is returned, not thrown.
    return HttpAddRequestHeadersW(m_hInternet.get(), headers, static_cast<DWORD>(length), flags);
}

BOOL CHttpFile::SendRequest(LPCWSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength)
{
    if (!HttpSendRequestW(m_hInternet.get(), headers, headersLength, optional, optionalLength))
        AfxThrowInternetException(m_dwContext);
    return TRUE;
}

BOOL CHttpFile::SendRequestEx(DWORD totalLength, DWORD flags, DWORD_PTR context)
{
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    buffers.dwBufferTotal = totalLength;
    if (!HttpSendRequestExW(m_hInternet.get(), &buffers, nullptr, flags, context))
        AfxThrowInternetException(context);
    return TRUE;
}

BOOL CHttpFile::EndRequest(DWORD flags, LPINTERNET_BUFFERSW buffersOut, DWORD_PTR context)
{
    if (!HttpEndRequestW(m_hInternet.get(), buffersOut, flags, context))
        AfxThrowInternetException(context);
    return TRUE;
}

BOOL CHttpFile::QueryInfo(DWORD infoLevel, CString& value, LPDWORD index) const
{
    DWORD bytes = 256 * sizeof(wchar_t);
    for (;;) {
        DWORD given = bytes;
        LPWSTR buffer = value.GetBuffer(static_cast<int>(bytes / sizeof(wchar_t)));
        BOOL ok = HttpQueryInfoW(m_hInternet.get(), infoLevel, buffer, &given, index);
        // On success, given counts the bytes written without the terminator. On failure the value
        // is emptied; ReleaseBuffer with a length of 0 makes no system call, so the last error
        // survives for the check below.
        value.ReleaseBuffer(ok ? static_cast<int>(given / sizeof(wchar_t)) : 0);
        if (ok)
            return TRUE;
        // Only a demand for more room retries, so a size that does not grow ends the loop. A
        // 300-character header fails at 512 bytes with given 602, and the next pass succeeds with
        // given 600, a length of 300.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || given <= bytes)
            return FALSE;
        bytes = given;   // the size the header needs, terminator included
    }
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& statusCode) const
{
    DWORD size = sizeof statusCode;
    // HTTP_QUERY_FLAG_NUMBER has WinINet write the status as a DWORD, not as text.
    return HttpQueryInfoW(m_hInternet.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &statusCode, &size,
                          nullptr);
}

BOOL AfxParseURL(LPCWSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port)
{
    // Set first, so every FALSE return leaves the service unknown; server, object and port are
    // written only on success.
    serviceType = AFX_INET_SERVICE_UNK;
    // The parts are strings counted in ints: the parts of a longer URL (only a 64-bit process
    // holds one) could be cut.
    if (!url || wcsnlen(url, size_t(INT_MAX) + 1) > INT_MAX)
        return FALSE;
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    // A length of 1 with no buffer asks for pointers into the URL and the length of each part.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    // A length of 0 tells the cracker the URL is NUL-terminated. A URL whose host is empty fails
    // here.
    if (!InternetCrackUrlW(url, 0, 0, &parts) || parts.dwHostNameLength == 0)
        return FALSE;
    CString scheme(parts.lpszScheme, static_cast<int>(parts.dwSchemeLength));
    const Scheme* known = nullptr;
    for (const Scheme& candidate : kSchemes)
        if (scheme.CompareNoCase(candidate.name) == 0)
            known = &candidate;
    if (!known)
        return FALSE;
    // The port is read from the text, not from parts.nPort. Empty text takes the scheme's default,
    // and text that ParsePort rejects fails the parse.
    CString portText = PortText(url);
    INTERNET_PORT number = portText.IsEmpty() ? known->defaultPort : ParsePort(portText);
    if (number == 0)
        return FALSE;
    serviceType = known->service;
    port = number;
    server = CString(parts.lpszHostName, static_cast<int>(parts.dwHostNameLength));
    object = CString(parts.lpszUrlPath, static_cast<int>(parts.dwUrlPathLength)) +
             CString(parts.lpszExtraInfo, static_cast<int>(parts.dwExtraInfoLength));
    if (object.IsEmpty())
        object = L"/";
    return TRUE;
}

#include "support/download.h"

#include <cwchar>
#include <memory>

namespace {

const UINT kReadBlock = 8192;
const UINT kGrowBytes = 1024;
const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE;

// The prefix, in any case, followed by at least one more character.
bool HasScheme(const wchar_t* url, const wchar_t* prefix)
{
    size_t length = wcslen(prefix);
    return wcslen(url) > length && _wcsnicmp(url, prefix, length) == 0;
}

// The application's wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor() : m_app(AfxGetApp())
    {
        if (m_app)
            m_app->BeginWaitCursor();
    }
    ~WaitCursor()
    {
        if (m_app)
            m_app->EndWaitCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    CWinApp* m_app;
};

// Runs the transfer; false when it fails with an Internet exception, which says no more here.
template <class Transfer>
bool Guarded(Transfer transfer)
{
    try {
        return transfer();
    } catch (CInternetException* e) {
        e->Delete();
        return false;
    }
}

// Everything the file gives, appended to memory; the number of bytes.
ULONGLONG CopyAll(CInternetFile& from, CMemFile& to)
{
    BYTE block[kReadBlock];
    ULONGLONG total = 0;
    for (UINT got; (got = from.Read(block, sizeof block)) > 0; total += got)
        to.Write(block, got);
    return total;
}

// WinINet ends a body that the connection cut short like a whole one; a declared length that did
// not arrive is a broken connection.
void CheckDeclaredLength(const CHttpFile& request, ULONGLONG received)
{
    CString text;
    if (!request.QueryInfo(HTTP_QUERY_CONTENT_LENGTH, text) || text.IsEmpty())
        return;
    wchar_t* end = nullptr;
    ULONGLONG declared = _wcstoui64(text, &end, 10);
    if (*end == 0 && received < declared)
        AfxThrowInternetException(request.GetContext(), ERROR_INTERNET_CONNECTION_ABORTED);
}

bool FetchHttp(CInternetSession& session, const wchar_t* url, CMemFile& memory)
{
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(url, service, server, object, port))
        return false;
    DWORD secure = service == AFX_INET_SERVICE_HTTPS ? INTERNET_FLAG_SECURE : 0;
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(server, secure, port));
    std::unique_ptr<CHttpFile> request(
        connection->OpenRequest(L"GET", object, nullptr, 1, nullptr, L"HTTP/1.0", kRequestFlags | secure));
    request->SendRequest();
    DWORD status = 0;
    if (!request->QueryInfoStatusCode(status) || status != HTTP_STATUS_OK)
        return false;
    CheckDeclaredLength(*request, CopyAll(*request, memory));
    memory.SeekToBegin();
    return true;
}

bool FetchFtp(CInternetSession& session, const wchar_t* url, CMemFile& memory)
{
    std::unique_ptr<CInternetFile> file(session.OpenURL(url, 1, INTERNET_FLAG_PASSIVE | FTP_TRANSFER_TYPE_BINARY));
    CopyAll(*file, memory);
    memory.SeekToBegin();
    return true;
}

using Fetch = bool (*)(CInternetSession&, const wchar_t*, CMemFile&);

CMemFile* Download(const wchar_t* url, Fetch fetch)
{
    WaitCursor cursor;
    CInternetSession session;
    std::unique_ptr<CMemFile> memory(new CMemFile(kGrowBytes));
    return Guarded([&] { return fetch(session, url, *memory); }) ? memory.release() : nullptr;
}

}  // namespace

CMemFile* HxDownloadHttp(const wchar_t* url)
{
    if (!url || !(HasScheme(url, L"http:") || HasScheme(url, L"https:")))
        return nullptr;
    return Download(url, FetchHttp);
}

CMemFile* HxDownloadFtp(const wchar_t* url)
{
    if (!url || !HasScheme(url, L"ftp:"))
        return nullptr;
    return Download(url, FetchFtp);
}

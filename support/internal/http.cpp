/*
 * Implements the shared HTTP steps: a URL parsed into an HttpTarget, one request on its own
 * connection, the status read, and the body read in blocks. ReadBody is the core loop, and
 * CopyBody wraps it for file sinks. DeclaredLength feeds ThrowIfShort, so a body shorter than its
 * header raises an internet exception. ErrorMessage turns such an exception into text.
 */
#include "support/internal/http.h"

#include <cwchar>

namespace hx::internal {
namespace {

constexpr int kErrorMessageCapacity = 4096;

}  // namespace

bool HasScheme(const wchar_t* url, const wchar_t* prefix)
{
    const size_t length = wcslen(prefix);
    return url && wcslen(url) > length && _wcsnicmp(url, prefix, length) == 0;
}

DWORD HttpTarget::SecureFlag() const
{
    return service == AFX_INET_SERVICE_HTTPS ? INTERNET_FLAG_SECURE : 0;
}

bool ParseUrl(const wchar_t* url, HttpTarget& target)
{
    return AfxParseURL(url, target.service, target.server, target.object, target.port);
}

bool ParseHttpUrl(const wchar_t* url, HttpTarget& target)
{
    if (!ParseUrl(url, target))
        return false;
    return target.service == AFX_INET_SERVICE_HTTP || target.service == AFX_INET_SERVICE_HTTPS;
}

HttpRequest::HttpRequest(CInternetSession& session, const HttpTarget& target, LPCWSTR verb, DWORD requestFlags)
    : m_connection(session.GetHttpConnection(target.server, target.SecureFlag(), target.port))
{
    m_request.reset(m_connection->OpenRequest(verb, target.object, nullptr, 1, nullptr, L"HTTP/1.0",
                                              requestFlags | target.SecureFlag()));
}

DWORD HttpRequest::Status() const
{
    DWORD status = 0;
    return m_request->QueryInfoStatusCode(status) ? status : 0;
}

bool HttpRequest::SendForOk()
{
    Send();
    return Status() == HTTP_STATUS_OK;
}

ULONGLONG DeclaredLength(const CHttpFile& request)
{
    CString text;
    if (!request.QueryInfo(HTTP_QUERY_CONTENT_LENGTH, text) || text.IsEmpty())
        return 0;
    wchar_t* end = nullptr;
    const ULONGLONG declared = _wcstoui64(text, &end, 10);
    // Trailing text makes the length unusable: "12abc" gives 0, not 12.
    return *end == 0 ? declared : 0;
}

ULONGLONG ReadBody(CInternetFile& from, BYTE* buffer, UINT capacity, ULONGLONG limit, const DeliverBlock& deliver)
{
    ULONGLONG total = 0;
    // Only the first read is capped. Later reads ask for the full capacity, so the total can pass
    // limit: with limit 100, a first read of 40 can be followed by one of up to 8192.
    UINT ask = limit != 0 && limit < capacity ? static_cast<UINT>(limit) : capacity;
    for (UINT got; (got = from.Read(buffer, ask)) > 0; ask = capacity) {
        deliver(buffer, got);
        total += got;
        if (limit != 0 && total >= limit)
            break;
    }
    return total;
}

ULONGLONG CopyBody(CInternetFile& from, CFile& sink, BYTE* buffer, UINT capacity, ULONGLONG limit)
{
    return ReadBody(from, buffer, capacity, limit, [&sink](const BYTE* bytes, UINT count) { sink.Write(bytes, count); });
}

void ThrowIfShort(const CHttpFile& request, ULONGLONG received)
{
    // A missing or unparsable Content-Length counts as 0, so such a response is never short.
    if (received < DeclaredLength(request))
        AfxThrowInternetException(request.GetContext(), ERROR_INTERNET_CONNECTION_ABORTED);
}

CString ErrorMessage(const CException& exception)
{
    CString text;
    // The text is cut to fit 4096 characters, terminator included.
    exception.GetErrorMessage(text.GetBuffer(kErrorMessageCapacity), kErrorMessageCapacity);
    text.ReleaseBuffer();
    return text;
}

}  // namespace hx::internal

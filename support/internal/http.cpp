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

bool ParseHttpUrl(const wchar_t* url, HttpTarget& target)
{
    if (!AfxParseURL(url, target.service, target.server, target.object, target.port))
        return false;
    return target.service == AFX_INET_SERVICE_HTTP || target.service == AFX_INET_SERVICE_HTTPS;
}

HttpGet::HttpGet(CInternetSession& session, const HttpTarget& target, DWORD requestFlags)
    : m_connection(session.GetHttpConnection(target.server, target.SecureFlag(), target.port))
{
    m_request.reset(m_connection->OpenRequest(L"GET", target.object, nullptr, 1, nullptr, L"HTTP/1.0",
                                              requestFlags | target.SecureFlag()));
}

bool HttpGet::SendForOk()
{
    m_request->SendRequest();
    DWORD status = 0;
    return m_request->QueryInfoStatusCode(status) && status == HTTP_STATUS_OK;
}

ULONGLONG DeclaredLength(const CHttpFile& request)
{
    CString text;
    if (!request.QueryInfo(HTTP_QUERY_CONTENT_LENGTH, text) || text.IsEmpty())
        return 0;
    wchar_t* end = nullptr;
    const ULONGLONG declared = _wcstoui64(text, &end, 10);
    return *end == 0 ? declared : 0;
}

ULONGLONG CopyBody(CInternetFile& from, CFile& sink, BYTE* buffer, UINT capacity, ULONGLONG limit)
{
    ULONGLONG total = 0;
    UINT ask = limit != 0 && limit < capacity ? static_cast<UINT>(limit) : capacity;
    for (UINT got; (got = from.Read(buffer, ask)) > 0; ask = capacity) {
        sink.Write(buffer, got);
        total += got;
        if (limit != 0 && total >= limit)
            break;
    }
    return total;
}

void ThrowIfShort(const CHttpFile& request, ULONGLONG received)
{
    if (received < DeclaredLength(request))
        AfxThrowInternetException(request.GetContext(), ERROR_INTERNET_CONNECTION_ABORTED);
}

CString ErrorMessage(const CException& exception)
{
    CString text;
    exception.GetErrorMessage(text.GetBuffer(kErrorMessageCapacity), kErrorMessageCapacity);
    text.ReleaseBuffer();
    return text;
}

}  // namespace hx::internal

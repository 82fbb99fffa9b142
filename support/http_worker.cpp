#include "support/http.h"

#include "support/internal/exceptions.h"
#include "support/internal/http.h"
#include "support/settings.h"
#include "support/text.h"

#include <climits>
#include <optional>
#include <stdexcept>

namespace {

using namespace hx::internal;

constexpr LPCWSTR kBadUrl = L"URL\u4E0D\u6B63\r\n";
constexpr LPCWSTR kFormHeaders = L"Content-Length: %d\r\nContent-Type: application/x-www-form-urlencoded\r\n";
constexpr UINT kReadBlock = 8192;
// A declared length is only a hint for reserving the array: a server cannot make the worker
// commit more than this before the bytes arrive.
constexpr ULONGLONG kReserveLimit = 16 * 1024 * 1024;

// The proxy list for the session; empty for the system's configured access.
CString ProxyList()
{
    if (!HxGetProfileInt(L"Proxy", L"Proxy", 0))
        return CString();
    CString name = HxGetProfileString(L"Proxy", L"Name", L"");
    const int port = HxGetProfileInt(L"Proxy", L"Port", 80);
    if (name.IsEmpty() || name.Find(L':') >= 0)
        return name;
    CString list;
    list.Format(L"%s:%d", static_cast<LPCWSTR>(name), port);
    return list;
}

// The URL as the text of a failure shows it: a password in its user information becomes "***".
CString Masked(LPCWSTR url)
{
    LPCWSTR authority = wcsstr(url, L"//");
    if (!authority)
        return CString(url);
    authority += 2;
    LPCWSTR end = authority + wcscspn(authority, L"/?#");
    LPCWSTR at = nullptr;
    for (LPCWSTR c = authority; c < end; ++c)
        at = *c == L'@' ? c : at;
    LPCWSTR colon = at ? wcschr(authority, L':') : nullptr;
    if (!colon || colon > at)
        return CString(url);
    return CString(url, static_cast<int>(colon + 1 - url)) + L"***" + at;
}

void SendForm(CHttpFile& request, const std::vector<BYTE>& form)
{
    // The header states the length as an int, and the body goes in one write.
    if (form.size() > INT_MAX)
        AfxThrowInternetException(request.GetContext(), ERROR_INVALID_PARAMETER);
    const int length = static_cast<int>(form.size());
    CString headers;
    headers.Format(kFormHeaders, length);
    request.AddRequestHeaders(headers, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    request.SendRequestEx(length, HSR_INITIATE);
    request.Write(form.data(), length);
    request.EndRequest();
}

// The array may hold more than a bounded reservation leaves room for; failing to reserve only
// costs the growth steps, so it is passed over.
void Reserve(std::vector<BYTE>& response, ULONGLONG declared)
{
    try {
        response.reserve(static_cast<size_t>(declared < kReserveLimit ? declared : kReserveLimit));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

void ReadResponse(CHttpFile& request, std::vector<BYTE>& response, CString& text)
{
    response.clear();
    Reserve(response, DeclaredLength(request));
    CString type;
    if (request.QueryInfo(HTTP_QUERY_CONTENT_TYPE, type))
        text = type;
    BYTE block[kReadBlock];
    const ULONGLONG received = ReadBody(request, block, sizeof block, 0, [&response](const BYTE* bytes, UINT count) {
        response.insert(response.end(), bytes, bytes + count);
    });
    ThrowIfShort(request, received);
}

DWORD Exchange(CInternetSession& session, const HttpTarget& target, HxHttpRequestJob& job)
{
    HttpRequest post(session, target, L"POST", kFromServerOnly);
    if (job.postData && !job.postData->empty())
        SendForm(post.Request(), *job.postData);
    else
        post.Send();
    const DWORD status = post.Status();
    if (status == HTTP_STATUS_OK && job.response)
        ReadResponse(post.Request(), *job.response, *job.text);
    return status;
}

void ReportFailure(HxHttpRequestJob& job, const CString& message)
{
    *job.text = Masked(job.url) + L"\r\n" + message;
}

// Opens the session (kept open for the caller, who posts before closing it) and runs the
// exchange. A failure of any kind is reported in the job's text and gives 0.
DWORD Run(HxHttpRequestJob& job, const HttpTarget& target, std::optional<CInternetSession>& session)
{
    try {
        DWORD status = 0;
        CString message;
        const bool completed = Guarded(
            [&] {
                const CString proxy = ProxyList();
                session.emplace(nullptr, 1, proxy.IsEmpty() ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_PROXY,
                                proxy.IsEmpty() ? nullptr : static_cast<LPCWSTR>(proxy));
                status = Exchange(*session, target, job);
                return true;
            },
            &message);
        if (!completed)
            ReportFailure(job, message);
        return status;
    } catch (CMemoryException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // A body (or a text) too large for memory ends the exchange like a broken connection. With no
    // memory left even for the report, the status 0 tells it alone; the message is posted all the
    // same.
    DiscardException<CMemoryException>([&] { ReportFailure(job, HxGetSystemErrorText(ERROR_NOT_ENOUGH_MEMORY)); });
    return 0;
}

DWORD RunJob(HxHttpRequestJob& request)
{
    if (!request.url || !*request.url)
        return 0;
    HttpTarget target;
    if (!ParseUrl(request.url, target)) {
        *request.text = kBadUrl;
        return 0;
    }
    std::optional<CInternetSession> session;
    const DWORD status = Run(request, target, session);
    if (request.window)
        PostMessageW(request.window, request.message, status, GetCurrentThreadId());
    return status;
}

}  // namespace

// Run's failures all end in it; only taking the URL apart, before anything is sent or posted, may
// still run out of memory: the worker then gives 0, and nothing leaves the thread.
DWORD WINAPI HxHttpRequestProc(LPVOID job)
{
    return AtBarrier(DWORD{0}, [job] { return RunJob(*static_cast<HxHttpRequestJob*>(job)); });
}

/*
 * Carries out the two downloads to a sink and the plain GET worker. Each call parses the URL first
 * and returns 0 on failure, before any session exists. It then opens its own CInternetSession and
 * runs the exchange inside Guarded, which is given errorText only by the downloads. DownloadBody
 * and GetIntoSink send the request, check for a 200, stream the body to the sink and finally call
 * ThrowIfShort to check its length.
 */
#include "support/http.h"

#include "support/internal/http.h"
#include "support/memfile.h"
#include "support/settings.h"

namespace {

using namespace hx::internal;

// What sets the two downloads to a sink apart.
struct SinkDownload {
    LPCWSTR agent;
    DWORD bufferBytes;
};

// The browser agent reads in blocks of 1048576 bytes (1024 × 1024, 1 MB).
constexpr SinkDownload kDownload = {
    L"Mozilla/4.0+(compatible;+MSIE+7.0;+Windows+NT+5.1;+.NET+CLR+1.1.4322;+InfoPath.1)", 1048576};
// An empty agent, with blocks of 16777216 bytes (16 × 1048576, 16 MB).
constexpr SinkDownload kDownloadLarge = {L"", 16777216};

constexpr LPCWSTR kGetAgent = L"VKR7";
constexpr UINT kGetBlock = 4096;

// Lets the request accept a certificate whose issuing authority is not trusted. The request goes
// ahead unrelaxed when the flags cannot be read or written: it is then held to the full check.
void IgnoreUnknownAuthority(CHttpFile& request)
{
    DWORD flags = 0;
    DWORD size = sizeof flags;
    // Reading the flags first keeps whatever security flags the request already has; only the
    // unknown-authority bit is added to them.
    if (InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size)) {
        flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
}

// A credential the system answers the server's challenge with. When it cannot be set the request
// goes without it, and a server that insists answers 401, which the caller sees.
void SetCredential(CHttpFile& request, DWORD option, const wchar_t* value)
{
    if (value && *value)
        InternetSetOptionW(request, option, const_cast<wchar_t*>(value), static_cast<DWORD>(wcslen(value)));
}

bool DownloadBody(CInternetSession& session, const HttpTarget& target, const SinkDownload& kind, CFile& sink,
                  const wchar_t* userName, const wchar_t* password, int relaxAuthority)
{
    HttpRequest get(session, target, L"GET", INTERNET_FLAG_EXISTING_CONNECT);
    // The relaxation is applied before sending, since the certificate is checked during the send.
    if (relaxAuthority)
        IgnoreUnknownAuthority(get.Request());
    SetCredential(get.Request(), INTERNET_OPTION_USERNAME, userName);
    SetCredential(get.Request(), INTERNET_OPTION_PASSWORD, password);
    if (!get.SendForOk())
        return false;
    HxHeapBuffer buffer;
    // The buffer is only taken after a 200, so a refused request allocates nothing; a failed
    // allocation returns false and leaves errorText as it was.
    if (!buffer.Alloc(kind.bufferBytes, 0))
        return false;
    const ULONGLONG declared = DeclaredLength(get.Request());
    ThrowIfShort(get.Request(), CopyBody(get.Request(), sink, buffer.data, buffer.size, declared));
    return true;
}

int DownloadToSink(const SinkDownload& kind, const wchar_t* url, CFile* sink, const wchar_t* userName,
                   const wchar_t* password, CString* errorText, const wchar_t* settingsSection)
{
    HttpTarget target;
    if (!ParseHttpUrl(url, target))
        return 0;
    // This is the only setting read here, taken before the session opens; a zero or missing value
    // keeps the full certificate check.
    const int relaxAuthority = HxGetProfileInt(settingsSection, L"EnableInvalidCert", 0);
    CInternetSession session(kind.agent);
    return Guarded([&] { return DownloadBody(session, target, kind, *sink, userName, password, relaxAuthority); },
                   errorText);
}

bool GetIntoSink(CInternetSession& session, const HttpTarget& target, HxHttpGetJob& job)
{
    HttpRequest get(session, target, L"GET", kFromServerOnly);
    get.Send();
    // The state is raised at each step, even if Status then throws, so its final value shows how
    // far the exchange got.
    job.state = HX_HTTP_GET_SENT;
    const DWORD status = get.Status();
    job.state = HX_HTTP_GET_ANSWERED;
    if (status != HTTP_STATUS_OK)
        return false;
    BYTE block[kGetBlock];
    const ULONGLONG received = ReadBody(get.Request(), block, sizeof block, 0, [&job](const BYTE* bytes, UINT count) {
        job.sink->Write(bytes, count);
        // The state is set after the Write returns, so if the first Write throws, the state stays
        // at HX_HTTP_GET_ANSWERED.
        job.state = HX_HTTP_GET_WRITING;
    });
    ThrowIfShort(get.Request(), received);
    return true;
}

}  // namespace

int HxHttpDownload(const wchar_t* url, CFile* sink, const wchar_t* userName, const wchar_t* password,
                   CString* errorText, const wchar_t* settingsSection)
{
    return DownloadToSink(kDownload, url, sink, userName, password, errorText, settingsSection);
}

int HxHttpDownloadLarge(const wchar_t* url, CFile* sink, const wchar_t* userName, const wchar_t* password,
                        CString* errorText, const wchar_t* settingsSection)
{
    return DownloadToSink(kDownloadLarge, url, sink, userName, password, errorText, settingsSection);
}

DWORD WINAPI HxHttpGetProc(LPVOID job)
{
    HxHttpGetJob& get = *static_cast<HxHttpGetJob*>(job);
    HttpTarget target;
    if (!ParseHttpUrl(get.url, target))
        return 0;
    CInternetSession session(kGetAgent);
    return Guarded([&] { return GetIntoSink(session, target, get); }) ? 1 : 0;
}

int HxHttpGet(const wchar_t* url, CFile* sink, int* state)
{
    // The state starts at 0, so a URL that does not parse reports HX_HTTP_GET_NOTHING_SENT.
    HxHttpGetJob job{url, sink, HX_HTTP_GET_NOTHING_SENT};
    HxHttpGetProc(&job);
    *state = job.state;
    return 1;
}

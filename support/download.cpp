/*
 * Fetches a URL's whole resource into a growing memory file over its own WinINet session. Each
 * public entry point checks the scheme before opening that session. The shared Download helper
 * passes in a fetch function for HTTP or FTP, and a fetch rewinds the file after copying the body.
 */
#include "support/download.h"

#include "framework/application.h"
#include "support/internal/http.h"

#include <memory>

namespace {

using namespace hx::internal;

constexpr UINT kReadBlock = 8192;
constexpr UINT kGrowBytes = 1024;

bool FetchHttp(CInternetSession& session, const wchar_t* url, CMemFile& memory)
{
    HttpTarget target;
    if (!ParseHttpUrl(url, target))
        return false;
    HttpRequest get(session, target, L"GET", kFromServerOnly);
    if (!get.SendForOk())
        return false;
    BYTE block[kReadBlock];
    // The body is copied in 8 KB blocks through the stack buffer; the copied count then goes to
    // ThrowIfShort with the request.
    ThrowIfShort(get.Request(), CopyBody(get.Request(), memory, block, sizeof block));
    memory.SeekToBegin();
    return true;
}

bool FetchFtp(CInternetSession& session, const wchar_t* url, CMemFile& memory)
{
    std::unique_ptr<CInternetFile> file(session.OpenURL(url, 1, INTERNET_FLAG_PASSIVE | FTP_TRANSFER_TYPE_BINARY));
    BYTE block[kReadBlock];
    CopyBody(*file, memory, block, sizeof block);
    memory.SeekToBegin();
    return true;
}

using Fetch = bool (*)(CInternetSession&, const wchar_t*, CMemFile&);

CMemFile* Download(const wchar_t* url, Fetch fetch)
{
    CWaitCursor cursor;
    CInternetSession session;
    std::unique_ptr<CMemFile> memory(new CMemFile(kGrowBytes));
    // The memory file leaves the unique_ptr only when Guarded reports success; on any other result
    // it is deleted here and null is returned.
    return Guarded([&] { return fetch(session, url, *memory); }) ? memory.release() : nullptr;
}

}  // namespace

CMemFile* HxDownloadHttp(const wchar_t* url)
{
    // Any other name is declined here, before the wait cursor or the session exists.
    if (!HasScheme(url, L"http:") && !HasScheme(url, L"https:"))
        return nullptr;
    return Download(url, FetchHttp);
}

CMemFile* HxDownloadFtp(const wchar_t* url)
{
    if (!HasScheme(url, L"ftp:"))
        return nullptr;
    return Download(url, FetchFtp);
}

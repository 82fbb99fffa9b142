// HTTP transfers to a sink from a loopback server into a sink that keeps nothing, against a raw
// WinINet loop reading into a buffer of the same size; and the request worker's 16 MB body against
// a raw loop appending to an array.
#include "harness.h"

#include "common/loopback.h"
#include "support/http.h"
#include "support/internal/http.h"

#include <memory>
#include <vector>

namespace {

using hxbench::Expect;

const int kTimeLimitSeconds = 900;
const UINT kMegabyte = 1024 * 1024;

hxtest::LoopbackServer g_http(L"http_server.py", {}, kTimeLimitSeconds);

// The last segment of the path is the byte count, so 16 MB gives "/data/16777216" and Expect
// checks that many bytes arrive.
std::wstring Path(UINT bytes) { return L"/data/" + std::to_wstring(bytes); }
const std::wstring g_path16 = Path(16 * kMegabyte);
const std::wstring g_path64 = Path(64 * kMegabyte);

// Overrides only Write, and only counts the bytes, so each case measures transfer and library work
// and stores nothing.
class NullSink : public CFile {
public:
    void Write(const void*, UINT count) override { written += count; }
    ULONGLONG written = 0;
};

// One GET (or a POST without a body) read to its end in blocks of `block` bytes; deliver gets
// each block. The bytes read.
template <class Deliver>
ULONGLONG RawRequest(LPCWSTR verb, const std::wstring& path, UINT block, DWORD flags, Deliver deliver)
{
    HxInternetHandle session(InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    // Connects to loopback at the server's port, and the request is sent as HTTP/1.0.
    HxInternetHandle connection(InternetConnectW(session.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(g_http.Port()),
                                                 nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1));
    HxInternetHandle request(
        HttpOpenRequestW(connection.get(), verb, path.c_str(), L"HTTP/1.0", nullptr, nullptr, flags, 1));
    // A failed open or send returns 0, which Expect then reports as a size mismatch.
    if (!request || !HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0))
        return 0;
    // On the heap, because block can be 16 MB.
    std::unique_ptr<BYTE[]> buffer(new BYTE[block]);
    ULONGLONG total = 0;
    DWORD got = 0;
    // Stops when a read fails or returns zero bytes, the end of the body.
    while (InternetReadFile(request.get(), buffer.get(), block, &got) && got > 0) {
        deliver(buffer.get(), got);
        total += got;
    }
    return total;
}

ULONGLONG RawGet(const std::wstring& path, UINT block, DWORD flags)
{
    // Delivers each block to a lambda that discards it, so only the read loop is timed.
    return RawRequest(L"GET", path, block, flags, [](const BYTE*, DWORD) {});
}

template <class Download>
void IntoNullSink(Download download, const char* what)
{
    NullSink sink;
    CString error;
    const int result = download(g_http.Url(g_path64).c_str(), &sink, nullptr, nullptr, &error, L"Bench");
    // A zero result counts as zero bytes written, so a failed download shows up as a mismatch, not
    // a pass.
    Expect(result ? sink.written : 0, 64ull * kMegabyte, what);
}

HX_BENCH("HxHttpDownload 64 MB into a null sink (vs raw, 1 MB buffer)", 1,
         [] { IntoNullSink(HxHttpDownload, "HxHttpDownload"); },
         [] { Expect(RawGet(g_path64, kMegabyte, INTERNET_FLAG_EXISTING_CONNECT), 64ull * kMegabyte, "raw"); });

HX_BENCH("HxHttpDownloadLarge 64 MB into a null sink (vs raw, 16 MB buffer)", 1,
         [] { IntoNullSink(HxHttpDownloadLarge, "HxHttpDownloadLarge"); },
         [] { Expect(RawGet(g_path64, 16 * kMegabyte, INTERNET_FLAG_EXISTING_CONNECT), 64ull * kMegabyte, "raw"); });

HX_BENCH("HxHttpGet 64 MB into a null sink (vs raw, 4 KB buffer)", 1,
         [] {
             NullSink sink;
             int state = 0;
             HxHttpGet(g_http.Url(g_path64).c_str(), &sink, &state);
             // Only the writing state is taken as success; any other state reports zero bytes.
             Expect(state == HX_HTTP_GET_WRITING ? sink.written : 0, 64ull * kMegabyte, "HxHttpGet");
         },
         [] { Expect(RawGet(g_path64, 4096, hx::internal::kFromServerOnly), 64ull * kMegabyte, "raw"); });

void WorkerBody()
{
    const std::wstring url = g_http.Url(g_path16);
    std::vector<BYTE> response;
    CString text;
    HxHttpRequestJob job{url.c_str(), nullptr, &response, &text, nullptr, 0};
    // Only status 200 counts; otherwise the size is reported as zero.
    Expect(HxHttpRequestProc(&job) == HTTP_STATUS_OK ? response.size() : 0, 16ull * kMegabyte, "worker");
}

void RawPostBody()
{
    std::vector<BYTE> response;
    // A bodiless POST read in 8 KB blocks, each appended to the vector.
    RawRequest(L"POST", g_path16, 8192, hx::internal::kFromServerOnly,
               [&response](const BYTE* bytes, DWORD count) { response.insert(response.end(), bytes, bytes + count); });
    Expect(response.size(), 16ull * kMegabyte, "raw POST");
}

HX_BENCH("HxHttpRequestProc 16 MB body (vs raw POST into an array)", 1, WorkerBody, RawPostBody);

}  // namespace

HX_BENCH_MAIN()

// Downloads into memory from loopback servers, against a raw WinINet loop into a std::vector.
// The memory file's capacity grows in 1024-byte steps, but its block doubles behind them, so the
// body is copied a logarithmic number of times: four times the body costs about four times as
// much. The last cases show that growth on its own.
#include "harness.h"

#include "common/loopback.h"
#include "support/download.h"
#include "support/internal/http.h"

#include <memory>
#include <vector>

namespace {

using hxbench::Expect;

const int kTimeLimitSeconds = 900;
const UINT kMegabyte = 1024 * 1024;

hxtest::LoopbackServer g_http(L"http_server.py", {}, kTimeLimitSeconds);
hxtest::LoopbackServer g_ftp(L"ftp_server.py", {L"--file", L"big.bin:16777216"}, kTimeLimitSeconds);

std::wstring HttpUrl(UINT bytes) { return g_http.Url(L"/data/" + std::to_wstring(bytes)); }
const std::wstring g_http1 = HttpUrl(kMegabyte);
const std::wstring g_http16 = HttpUrl(16 * kMegabyte);
const std::wstring g_http64 = HttpUrl(64 * kMegabyte);
const std::wstring g_ftp16 = g_ftp.Url(L"/big.bin", L"ftp");

size_t RawDownload(const std::wstring& url, DWORD flags)
{
    HxInternetHandle session(InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    HxInternetHandle file(InternetOpenUrlW(session.get(), url.c_str(), nullptr, 0, flags, 1));
    std::vector<BYTE> body;
    BYTE block[8192];
    DWORD got = 0;
    while (file && InternetReadFile(file.get(), block, sizeof block, &got) && got > 0)
        body.insert(body.end(), block, block + got);
    return body.size();
}

size_t LibraryDownload(CMemFile* (*download)(const wchar_t*), const std::wstring& url)
{
    std::unique_ptr<CMemFile> file(download(url.c_str()));
    return file ? static_cast<size_t>(file->GetLength()) : 0;
}

const DWORD kHttpFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
const DWORD kFtpFlags = INTERNET_FLAG_PASSIVE | FTP_TRANSFER_TYPE_BINARY;

HX_BENCH("HxDownloadHttp 1 MB, loopback", 4,
         [] { Expect(LibraryDownload(HxDownloadHttp, g_http1), kMegabyte, "HxDownloadHttp"); },
         [] { Expect(RawDownload(g_http1, kHttpFlags), kMegabyte, "raw HTTP"); });

HX_BENCH("HxDownloadHttp 16 MB, loopback", 1,
         [] { Expect(LibraryDownload(HxDownloadHttp, g_http16), 16 * kMegabyte, "HxDownloadHttp"); },
         [] { Expect(RawDownload(g_http16, kHttpFlags), 16 * kMegabyte, "raw HTTP"); });

HX_BENCH("HxDownloadHttp 64 MB, loopback", 1,
         [] { Expect(LibraryDownload(HxDownloadHttp, g_http64), 64 * kMegabyte, "HxDownloadHttp"); },
         [] { Expect(RawDownload(g_http64, kHttpFlags), 64 * kMegabyte, "raw HTTP"); });

// Against itself: four times the body should cost four times as much (a ratio near 1).
HX_BENCH("HxDownloadHttp 64 MB against 4 x 16 MB, loopback", 1,
         [] { Expect(LibraryDownload(HxDownloadHttp, g_http64), 64 * kMegabyte, "HxDownloadHttp"); },
         [] {
             for (int i = 0; i < 4; ++i)
                 Expect(LibraryDownload(HxDownloadHttp, g_http16), 16 * kMegabyte, "HxDownloadHttp");
         });

HX_BENCH("HxDownloadFtp 16 MB, loopback", 1,
         [] { Expect(LibraryDownload(HxDownloadFtp, g_ftp16), 16 * kMegabyte, "HxDownloadFtp"); },
         [] { Expect(RawDownload(g_ftp16, kFtpFlags), 16 * kMegabyte, "raw FTP"); });

// The growth alone, without the network: the body written in 8 KB blocks.
void FillMemFile(UINT bytes)
{
    static BYTE block[8192];
    CMemFile file(1024);
    for (UINT written = 0; written < bytes; written += sizeof block)
        file.Write(block, sizeof block);
}

void FillVector(UINT bytes)
{
    static BYTE block[8192];
    std::vector<BYTE> body;
    for (UINT written = 0; written < bytes; written += sizeof block)
        body.insert(body.end(), block, block + sizeof block);
}

HX_BENCH("CMemFile(1024) 4 MB in 8 KB writes vs std::vector", 1,
         [] { FillMemFile(4 * kMegabyte); }, [] { FillVector(4 * kMegabyte); });
HX_BENCH("CMemFile(1024) 16 MB in 8 KB writes vs std::vector", 1,
         [] { FillMemFile(16 * kMegabyte); }, [] { FillVector(16 * kMegabyte); });
HX_BENCH("CMemFile(1024) 64 MB in 8 KB writes vs std::vector", 1,
         [] { FillMemFile(64 * kMegabyte); }, [] { FillVector(64 * kMegabyte); });

}  // namespace

HX_BENCH_MAIN()

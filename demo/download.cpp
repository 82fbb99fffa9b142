// Downloads into memory: URL cracking, names declined before any traffic, and a live download
// from a small HTTP server on 127.0.0.1 that the demo starts with the host's Python.
#include "demo/demo.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

const char kGreeting[] = "こんにちは。メモリへのダウンロードです。\n";

const char* ServiceName(DWORD service)
{
    switch (service) {
    case AFX_INET_SERVICE_HTTP: return "HTTP";
    case AFX_INET_SERVICE_HTTPS: return "HTTPS";
    case AFX_INET_SERVICE_FTP: return "FTP";
    default: return "?";
    }
}

void ShowUrlCracking()
{
    std::printf("URLs taken apart (AfxParseURL):\n");
    for (LPCWSTR url : {L"https://example.jp:8443/資料/一覧.csv?年=2024", L"ftp://user@ftp.example.jp/pub/data.bin",
                        L"HTTP://example.jp", L"http://example.jp:65536/", L"http:///一覧.csv", L"example.jp/一覧.csv"}) {
        DWORD service = 0;
        CString server, object;
        INTERNET_PORT port = 0;
        if (AfxParseURL(url, service, server, object, port))
            std::printf("  %-44s -> %s, %s, port %u, %s\n", hxdemo::Utf8(url).c_str(), ServiceName(service),
                        hxdemo::Utf8(server).c_str(), port, hxdemo::Utf8(object).c_str());
        else
            std::printf("  %-44s -> refused\n", hxdemo::Utf8(url).c_str());
    }
}

void ShowDeclinedNames()
{
    std::printf("Names of another scheme give null without any traffic:\n");
    for (LPCWSTR name : {L"ftp://127.0.0.1/data.bin", L"C:\\データ\\一覧.csv", L"https:"}) {
        std::unique_ptr<CMemFile> file(HxDownloadHttp(name));
        std::printf("  HxDownloadHttp(\"%s\") -> %s\n", hxdemo::Utf8(name).c_str(), file ? "file" : "null");
    }
    for (LPCWSTR name : {L"http://127.0.0.1/data.bin", L"ftp:"}) {
        std::unique_ptr<CMemFile> file(HxDownloadFtp(name));
        std::printf("  HxDownloadFtp(\"%s\") -> %s\n", hxdemo::Utf8(name).c_str(), file ? "file" : "null");
    }
}

void ShowLiveDownload(int port)
{
    std::wstring base = L"http://127.0.0.1:" + std::to_wstring(port);
    std::unique_ptr<CMemFile> file(HxDownloadHttp((base + L"/hello.txt").c_str()));
    if (!file) {
        std::printf("  %s -> null\n", hxdemo::Utf8((base + L"/hello.txt").c_str()).c_str());
        return;
    }
    std::string body(size_t(file->GetLength()), '\0');
    std::printf("  %s -> length %u bytes, position %u\n", hxdemo::Utf8((base + L"/hello.txt").c_str()).c_str(),
                unsigned(file->GetLength()), unsigned(file->GetPosition()));
    body.resize(file->Read(&body[0], UINT(body.size())));
    std::printf("  body: %s", body.c_str());
    std::printf("  first bytes: %s\n", hxdemo::Hex(body.substr(0, 9)).c_str());
    std::unique_ptr<CMemFile> missing(HxDownloadHttp((base + L"/missing.txt").c_str()));
    std::printf("  %s (404) -> %s\n", hxdemo::Utf8((base + L"/missing.txt").c_str()).c_str(), missing ? "file" : "null");
}

}  // namespace

HX_DEMO_SECTION(50, "Downloads into memory")
{
    ShowUrlCracking();
    ShowDeclinedNames();

    std::printf("From an HTTP server on 127.0.0.1 into memory:\n");
    hxdemo::LoopbackFolder folder(L"hx-demo-download");
    int port = folder.Add(L"hello.txt", kGreeting) ? folder.Serve() : 0;
    if (port)
        ShowLiveDownload(port);
    else
        std::printf("  (left out: the host's Python cannot be started)\n");
}

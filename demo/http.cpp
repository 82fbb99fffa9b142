// HTTP transfers to a file and the request worker: a URL given on the command line (or a file of
// a loopback server the demo starts) downloaded into a file, and a form posted from a thread of its
// own whose completion arrives as a window message.
#include "demo/demo.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kTable[] = "品名,数量\r\nりんご,3\r\nみかん,12\r\n";
// "一覧.csv" and "ない.csv" as a URL carries them: their UTF-8 bytes percent-encoded.
const wchar_t kTablePath[] = L"/%E4%B8%80%E8%A6%A7.csv";
const wchar_t kMissingPath[] = L"/%E3%81%AA%E3%81%84.csv";
const UINT kDone = WM_APP + 1;

// The first argument that names an http: or https: URL, if the demo was given one.
std::wstring UrlFromCommandLine()
{
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    HxLocalMemory owner(words);
    for (int i = 1; words && i < count; ++i)
        if (_wcsnicmp(words[i], L"http://", 7) == 0 || _wcsnicmp(words[i], L"https://", 8) == 0)
            return words[i];
    return std::wstring();
}

void DownloadIntoFile(const std::wstring& url, const std::wstring& path)
{
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CString error;
    const int result = HxHttpDownload(url.c_str(), &file, nullptr, nullptr, &error, L"Demo");
    const ULONGLONG length = file.GetLength();
    file.Close();
    std::printf("  HxHttpDownload(\"%s\") -> %d, %llu bytes in %s\n", hxdemo::Utf8(url.c_str()).c_str(), result,
                length, hxdemo::Utf8(path.c_str()).c_str());
    if (!error.IsEmpty())
        std::printf("  error text: %s", hxdemo::Utf8(error).c_str());
}

void ShowLoopbackTransfers(const std::wstring& base, const std::wstring& path)
{
    DownloadIntoFile(base + kTablePath, path);
    std::printf("  the file holds: %s", hxdemo::ReadFileBytes(path, 200).c_str());
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CString error;
    const int missing = HxHttpDownload((base + kMissingPath).c_str(), &file, nullptr, nullptr, &error, L"Demo");
    std::printf("  a 404 -> %d, error text %s (a status other than 200 is no Internet failure)\n", missing,
                error.IsEmpty() ? "empty" : hxdemo::Utf8(error).c_str());
    error.Empty();
    const int closed = HxHttpDownload(L"http://127.0.0.1:1/一覧.csv", &file, nullptr, nullptr, &error, L"Demo");
    std::printf("  a closed port -> %d, error text: %s", closed, hxdemo::Utf8(error).c_str());
    for (LPCWSTR name : {kTablePath, kMissingPath}) {
        int state = 0;
        HxHttpGet((base + name).c_str(), &file, &state);
        std::printf("  HxHttpGet(\"%s\") -> state %d\n", hxdemo::Utf8(name).c_str(), state);
    }
}

// A message-only window of this thread, to which the worker posts.
struct MessageWindow {
    MessageWindow() : window(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~MessageWindow() { DestroyWindow(window); }
    HWND window;
};

// Runs the worker on a thread and waits for its message, as an application's window would.
void PostFromAThread(const std::wstring& url, const std::string& form)
{
    const std::vector<BYTE> postData(form.begin(), form.end());
    std::vector<BYTE> response;
    CString text;
    MessageWindow target;
    HxHttpRequestJob job{url.c_str(), form.empty() ? nullptr : &postData, &response, &text, target.window, kDone};
    DWORD threadId = 0;
    HxHandle thread(CreateThread(nullptr, 0, HxHttpRequestProc, &job, 0, &threadId));
    MSG message{};
    while (thread && GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kDone)
        DispatchMessageW(&message);
    WaitForSingleObject(thread.get(), INFINITE);
    std::printf("  POST %s\n    message: wParam %u, lParam %s the worker's thread\n", hxdemo::Utf8(url.c_str()).c_str(),
                unsigned(message.wParam), DWORD(message.lParam) == threadId ? "=" : "!=");
    std::printf("    text: %s\n", hxdemo::Utf8(text).c_str());
    if (!response.empty())
        std::printf("    body: %s\n", std::string(response.begin(), response.end()).c_str());
}

}  // namespace

HX_DEMO_SECTION(52, "HTTP transfers into a file")
{
    const std::wstring path = hxdemo::TempPath(L"ダウンロード結果.bin");
    const std::wstring given = UrlFromCommandLine();
    if (!given.empty()) {
        std::printf("The URL given on the command line, into a file:\n");
        DownloadIntoFile(given, path);
        return;
    }
    std::printf("No URL on the command line (give one to fetch it); from a server on 127.0.0.1 instead:\n");
    hxdemo::LoopbackFolder folder(L"hx-demo-http");
    const int port = folder.Add(L"一覧.csv", kTable) ? folder.Serve() : 0;
    if (port)
        ShowLoopbackTransfers(L"http://127.0.0.1:" + std::to_wstring(port), path);
    else
        std::printf("  (left out: the host's Python cannot be started)\n");
    DeleteFileW(path.c_str());
}

HX_DEMO_SECTION(54, "HTTP request worker")
{
    hxdemo::LoopbackFolder folder(L"hx-demo-worker");
    const int port = folder.Serve();
    if (!port) {
        std::printf("  (left out: the host's Python cannot be started)\n");
        return;
    }
    std::printf("A form posted from a thread of its own; the completion arrives as a window message:\n");
    PostFromAThread(L"http://127.0.0.1:" + std::to_wstring(port) + L"/受付", "name=%E5%B1%B1%E7%94%B0&count=3");
    std::printf("A server that cannot be reached; the password in the URL is masked in the text:\n");
    PostFromAThread(L"http://yamada:himitsu@127.0.0.1:1/受付", "");
}

// Downloads into memory: URL cracking, names declined before any traffic, and a live download
// from a small HTTP server on 127.0.0.1 that the demo starts with the host's Python.
#include "demo/demo.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// A static-file server on a port of its own choosing, which it writes to FOLDER/port. It ends when
// that file is gone, or after 30 seconds.
const char kServer[] =
    "import functools, http.server, os, sys, threading, time\n"
    "folder = sys.argv[1]\n"
    "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
    "    def log_message(self, *args): pass\n"
    "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=folder))\n"
    "with open(os.path.join(folder, 'port.tmp'), 'w') as f: f.write(str(server.server_address[1]))\n"
    "os.rename(os.path.join(folder, 'port.tmp'), os.path.join(folder, 'port'))\n"
    "def watch():\n"
    "    deadline = time.time() + 30\n"
    "    while os.path.exists(os.path.join(folder, 'port')) and time.time() < deadline: time.sleep(0.1)\n"
    "    os._exit(0)\n"
    "threading.Thread(target=watch, daemon=True).start()\n"
    "server.serve_forever()\n";

// Served as hello.txt, written as these bytes unchanged.
const char kGreeting[] = "こんにちは。メモリへのダウンロードです。\n";

// Two passes: the first sizes the output, the second fills it.
std::wstring Wide(const std::string& utf8)
{
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(needed, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], needed);
    return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    CFile file;
    // modeCreate truncates an earlier file; a failed open returns false instead of writing.
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite))
        return false;
    file.Write(bytes.data(), UINT(bytes.size()));
    return true;
}

std::string ReadFileBytes(const std::wstring& path)
{
    CFile file;
    // At most 16 bytes are read, enough for a port number; an absent file gives an empty string,
    // which the caller takes as not ready yet, and since the server renames port.tmp into place, a
    // port file found here already holds the whole number.
    std::string bytes(16, '\0');
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
        return std::string();
    bytes.resize(file.Read(&bytes[0], UINT(bytes.size())));
    return bytes;
}

// The host path of a Windows path, where Wine can tell it; empty elsewhere.
std::string HostPath(const std::wstring& path)
{
    using Convert = char*(CDECL*)(LPCWSTR);
    // The entry exists only under Wine; elsewhere GetProcAddress returns null and the result stays
    // empty.
    FARPROC entry = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(entry));
    char* host = convert ? convert(path.c_str()) : nullptr;
    // The returned name is copied, then freed on the process heap.
    std::string result = host ? host : "";
    if (host)
        HeapFree(GetProcessHeap(), 0, host);
    return result;
}

// Starts the server on FOLDER and waits up to 10 seconds for its port; 0 when it did not come up.
int StartServer(const std::wstring& folder)
{
    std::string hostFolder = HostPath(folder);
    // Without a host path the script cannot be handed to the host's Python, so nothing is started.
    if (hostFolder.empty() || !WriteFileBytes(folder + L"server.py", kServer))
        return 0;
    // The interpreter is run by its host path through the Z: drive, with script and folder in host
    // form since it is a host program; -B keeps Python from writing bytecode files beside the
    // script.
    std::wstring command = L"Z:\\usr\\bin\\python3 -B \"" + Wide(hostFolder + "/server.py") + L"\" \"" +
                           Wide(hostFolder) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 0;
    if (info.hProcess) {   // a host program has no process handle (and no thread handle to close)
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // Sleep sits in the increment, so the first read is immediate and each miss waits 100 ms: 100
    // tries make the 10 seconds.
    for (int i = 0; i < 100; ++i, Sleep(100)) {
        std::string port = ReadFileBytes(folder + L"port");
        if (!port.empty())
            return atoi(port.c_str());
    }
    return 0;
}

// Names the service codes AfxParseURL reports; any other code gives a question mark.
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
    // The last three lack, in turn, a port within 16 bits, a host, and a scheme, to show how the
    // parser treats each.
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
        // The unique_ptr deletes whatever file comes back; a null result needs nothing.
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
    // Sized from the file's reported length before reading; the resize after Read trims it to what
    // was actually read.
    std::string body(size_t(file->GetLength()), '\0');
    // The position is printed before the read, showing where the returned file stands.
    std::printf("  %s -> length %u bytes, position %u\n", hxdemo::Utf8((base + L"/hello.txt").c_str()).c_str(),
                unsigned(file->GetLength()), unsigned(file->GetPosition()));
    body.resize(file->Read(&body[0], UINT(body.size())));
    std::printf("  body: %s", body.c_str());
    std::printf("  first bytes: %s\n", hxdemo::Hex(body.substr(0, 9)).c_str());
    // No missing.txt is ever written to the folder, so the server answers this request with 404.
    std::unique_ptr<CMemFile> missing(HxDownloadHttp((base + L"/missing.txt").c_str()));
    std::printf("  %s (404) -> %s\n", hxdemo::Utf8((base + L"/missing.txt").c_str()).c_str(), missing ? "file" : "null");
}

}  // namespace

HX_DEMO_SECTION(50, "Downloads into memory")
{
    ShowUrlCracking();
    ShowDeclinedNames();

    std::printf("From an HTTP server on 127.0.0.1 into memory:\n");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The folder name is fixed, so a folder left by an earlier run is reused; CreateDirectoryW
    // failing on an existing folder is ignored.
    std::wstring folder = std::wstring(temp) + L"hx-demo-download\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    // The greeting is written before the server starts so it can be served; a failed write skips
    // the server and leaves port 0.
    int port = WriteFileBytes(folder + L"hello.txt", kGreeting) ? StartServer(folder) : 0;
    if (port)
        ShowLiveDownload(port);
    else
        std::printf("  (left out: the host's Python cannot be started)\n");
    for (LPCWSTR name : {L"port", L"server.py", L"hello.txt"})   // without its port file the server ends
        DeleteFileW((folder + name).c_str());
    // RemoveDirectoryW succeeds only on an empty folder, so it comes after the deletions.
    RemoveDirectoryW(folder.c_str());
}

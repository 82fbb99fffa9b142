// The demo's loopback server: the host's Python serving a folder on 127.0.0.1.
#include "demo/demo.h"

#include <string>

namespace hxdemo {
namespace {

// A static-file server on a port of its own choosing, which it writes to FOLDER/port; a POST is
// answered with the form it carried. It ends when that file is gone, or after 30 seconds.
const char kServer[] =
    "import functools, http.server, os, sys, threading, time\n"
    "folder = sys.argv[1]\n"
    "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
    "    def log_message(self, *args): pass\n"
    "    def do_POST(self):\n"
    "        form = self.rfile.read(int(self.headers.get('Content-Length', '0')))\n"
    "        body = '受け取ったフォーム: '.encode('utf-8') + form\n"
    "        self.send_response(200)\n"
    "        self.send_header('Content-Type', 'text/plain; charset=utf-8')\n"
    "        self.send_header('Content-Length', str(len(body)))\n"
    "        self.end_headers()\n"
    "        self.wfile.write(body)\n"
    "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=folder))\n"
    "with open(os.path.join(folder, 'port.tmp'), 'w') as f: f.write(str(server.server_address[1]))\n"
    "os.rename(os.path.join(folder, 'port.tmp'), os.path.join(folder, 'port'))\n"
    "def watch():\n"
    "    deadline = time.time() + 30\n"
    "    while os.path.exists(os.path.join(folder, 'port')) and time.time() < deadline: time.sleep(0.1)\n"
    "    os._exit(0)\n"
    "threading.Thread(target=watch, daemon=True).start()\n"
    "server.serve_forever()\n";

std::wstring Wide(const std::string& utf8)
{
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(needed, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], needed);
    return out;
}

// The host path of a Windows path, where Wine can tell it; empty elsewhere.
std::string HostPath(const std::wstring& path)
{
    using Convert = char*(CDECL*)(LPCWSTR);
    FARPROC entry = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(entry));
    char* host = convert ? convert(path.c_str()) : nullptr;
    std::string result = host ? host : "";
    if (host)
        HeapFree(GetProcessHeap(), 0, host);
    return result;
}

}  // namespace

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite))
        return false;
    file.Write(bytes.data(), UINT(bytes.size()));
    return true;
}

std::wstring TempPath(const std::wstring& name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

std::string ReadFileBytes(const std::wstring& path, size_t limit)
{
    CFile file;
    std::string bytes(limit, '\0');
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
        return std::string();
    bytes.resize(file.Read(&bytes[0], UINT(bytes.size())));
    return bytes;
}

LoopbackFolder::LoopbackFolder(const std::wstring& name) : m_folder(TempPath(name) + L"\\")
{
    CreateDirectoryW(m_folder.c_str(), nullptr);
}

LoopbackFolder::~LoopbackFolder()
{
    // Without its port file the server ends.
    for (const std::wstring& file : m_files)
        DeleteFileW((m_folder + file).c_str());
    DeleteFileW((m_folder + L"port").c_str());
    DeleteFileW((m_folder + L"server.py").c_str());
    RemoveDirectoryW(m_folder.c_str());
}

bool LoopbackFolder::Add(const std::wstring& name, const std::string& bytes)
{
    m_files.push_back(name);
    return WriteFileBytes(m_folder + name, bytes);
}

int LoopbackFolder::Serve()
{
    std::string hostFolder = HostPath(m_folder);
    if (hostFolder.empty() || !WriteFileBytes(m_folder + L"server.py", kServer))
        return 0;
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
    for (int i = 0; i < 100; ++i, Sleep(100)) {
        std::string port = ReadFileBytes(m_folder + L"port", 16);
        if (!port.empty())
            return atoi(port.c_str());
    }
    return 0;
}

}  // namespace hxdemo

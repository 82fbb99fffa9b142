// The log: two lines written by the application, then the file read back as it is on disk.
#include "demo/demo.h"

#include <cstdio>
#include <string>

HX_DEMO_SECTION(110, "Log file")
{
    const std::wstring path = hxdemo::TempPath(L"hxdemo-" + std::to_wstring(GetCurrentProcessId()) + L"-操作.log");
    wcscpy_s(g_LogPath, path.c_str());
    std::printf("g_LogPath = %s\n", hxdemo::Utf8(path.c_str()).c_str());

    CCriticalSection lock;
    g_LogLock = &lock;
    std::printf("HxLog: %d\n", HxLog(L"%s を開きました (%d 件)", L"顧客台帳.csv", 128));
    std::printf("HxLog: %d\n", HxLog(L"保存しました"));
    g_LogLevel = 0;
    std::printf("HxLog below the threshold: %d\n", HxLog(L"書かれない行"));
    g_LogLevel = 1;
    g_LogLock = nullptr;

    std::printf("the file (UTF-8, CR LF):\n");
    const std::string bytes = hxdemo::ReadFileBytes(path, 4096);
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        std::printf("  %s\n", bytes.substr(start, end - start).c_str());
    DeleteFileW(path.c_str());
    g_LogPath[0] = L'\0';
}

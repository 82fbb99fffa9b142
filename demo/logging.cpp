// The log: two lines written by the application, then the file read back as it is on disk.
#include "demo/demo.h"

#include <cstdio>
#include <string>

HX_DEMO_SECTION(110, "Log file")
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"hxdemo-" + std::to_wstring(GetCurrentProcessId()) + L"-操作.log";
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
    FILE* file = _wfopen(path.c_str(), L"rb");
    char line[512];
    while (file && std::fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::printf("  %s\n", text.c_str());
    }
    if (file)
        std::fclose(file);
    DeleteFileW(path.c_str());
    g_LogPath[0] = L'\0';
}

// The log: lines per call of HxLog (plain, under g_LogLock, with the lock files) against a raw
// _wfopen / fprintf / fclose of the same line. With the lock files every line pays the lock pair's
// 50 to 249 ms pause by design; a second case shows their cost with Sleep swapped out.
#include "harness.h"

#include "common/importhook.h"
#include "support/logging.h"

#include <cstdio>
#include <string>

namespace {

const std::wstring g_path = hxbench::TempPath(L"hx_bench_log.log");
CCriticalSection g_lock;

struct LogFile {
    LogFile() { wcscpy_s(g_LogPath, g_path.c_str()); }
    ~LogFile() { DeleteFileW(g_path.c_str()); }
} g_logFile;

void Raw()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    FILE* file = _wfopen(g_path.c_str(), L"at");
    fprintf(file, "[%05d] %04d/%02d/%02d %02d:%02d:%02d  %s\n", int(GetCurrentProcessId()), t.wYear, t.wMonth, t.wDay,
            t.wHour, t.wMinute, t.wSecond, "設定ファイルを保存しました 42");
    fclose(file);
}

void Plain() { HxLog(L"%s %d", L"設定ファイルを保存しました", 42); }

void Locked()
{
    g_LogLock = &g_lock;
    Plain();
    g_LogLock = nullptr;
}

void WithLockFiles()
{
    g_LogUseSemaphore = 1;
    Plain();
    g_LogUseSemaphore = 0;
}

void WINAPI NoSleep(DWORD) {}

void WithLockFilesNoSleep()
{
    hxtest::ImportHook noSleep(HX_IMPORTED(Sleep), NoSleep);
    WithLockFiles();
}

}  // namespace

HX_BENCH("HxLog, plain", 2000, Plain, Raw);
HX_BENCH("HxLog, under g_LogLock", 2000, Locked, Raw);
HX_BENCH("HxLog, lock files (the pair's pause on every line)", 10, WithLockFiles, Raw);
HX_BENCH("HxLog, lock files with Sleep swapped out", 500, WithLockFilesNoSleep, Raw);

HX_BENCH_MAIN()

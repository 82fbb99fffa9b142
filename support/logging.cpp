#include "support/logging.h"

#include "support/internal/retry.h"
#include "support/lockfile.h"
#include "support/scoped.h"
#include "support/text.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

wchar_t g_LogPath[4096] = L"";
int g_LogLevel = 1;
int g_LogThreshold = 1;
CCriticalSection* g_LogLock = nullptr;
int g_LogUseSemaphore = 0;

namespace {

using namespace hx::internal;

// The message is an argument of the line, never a format of its own.
constexpr char kLineFormat[] = "[%05d] %04d/%02d/%02d %02d:%02d:%02d  %s\n";

bool LoggingIsOn() { return g_LogPath[0] != L'\0' && g_LogLevel >= g_LogThreshold; }

DWORD TickPause(int) { return ShortTickPauseMs(); }

// The lock-file pair beside the log, or null when 200 attempts could not take it.
std::unique_ptr<HxSemaphore> TakeLogLockFiles()
{
    return Retry(kLogLockTries, PauseAfterLast::yes, TickPause, [] {
        auto lockFiles = std::make_unique<HxSemaphore>(g_LogPath);
        if (!lockFiles->IsLocked())
            lockFiles.reset();
        return lockFiles;
    });
}

FILE* OpenLogForAppending()
{
    return Retry(kLogOpenTries, PauseAfterLast::yes, TickPause, [] { return _wfopen(g_LogPath, L"at"); });
}

// 1 when the line and the close both succeeded: only the close shows that buffered bytes failed.
int WriteLine(HxCrtFile file, const SYSTEMTIME& time, const char* text)
{
    const bool written = fprintf(file.get(), kLineFormat, static_cast<int>(GetCurrentProcessId()), time.wYear,
                                 time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, text) >= 0;
    const bool closed = fclose(file.release()) == 0;
    return written && closed ? 1 : 0;
}

int64_t PerformanceCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t PerformanceFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

}  // namespace

int HxLog(LPCWSTR format, ...)
{
    if (!LoggingIsOn())
        return 0;
    CString message;
    va_list args;
    va_start(args, format);
    message.FormatV(format, args);
    va_end(args);
    return HxWriteLogLine(HxWideToMultiByteString(message, CP_UTF8).c_str());
}

int HxWriteLogLine(const char* utf8)
{
    if (!LoggingIsOn())
        return 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    CCriticalSection* const lock = g_LogLock;
    if (lock)
        lock->Lock();
    HxScopeExit unlock([lock] {
        if (lock)
            lock->Unlock();
    });
    // Declared after the unlock, so released before it.
    std::unique_ptr<HxSemaphore> lockFiles;
    if (g_LogUseSemaphore)
        lockFiles = TakeLogLockFiles();
    HxCrtFile file(OpenLogForAppending());
    if (!file)
        return 0;
    return WriteLine(std::move(file), now, utf8);
}

AppLog::~AppLog() = default;

HxLogHelper::~HxLogHelper() { delete owned; }

HxIntervalCounter::HxIntervalCounter() : frequency(PerformanceFrequency())
{
    start = PerformanceCounter();
}

HxIntervalCounter::~HxIntervalCounter() = default;

int HxIntervalCounter::Lap(LPCWSTR label, int value)
{
    if (frequency <= 0)
        return 0;
    // The product first, so a lap is exact to the millisecond (at 10 MHz it overflows only after
    // about 29 years of counting).
    const int64_t ms = (PerformanceCounter() - start) * 1000 / frequency;
    lapMs.push_back(ms);
    lapDeltaMs.push_back(ms - lastMs);
    lapValues.push_back(value);
    lapLabels.emplace_back(label ? label : L"");
    lastMs = ms;
    return static_cast<int>(static_cast<uint32_t>(ms) + 1u);
}

CString HxIntervalCounter::GetReport(int)
{
    CString report;
    for (size_t i = 0; i < lapMs.size(); ++i) {
        CString line;
        line.Format(L"%10d %6d   %s\r\n", static_cast<int>(static_cast<uint32_t>(lapMs[i])),
                    static_cast<int>(static_cast<uint32_t>(lapDeltaMs[i])), lapLabels[i].c_str());
        report += line;
    }
    return report;
}

// Bounded retries, shared by the families that wait for a file or a lock: fixed counts with
// sleeps, never unbounded. Not part of the public interface.
#pragma once

#include "support/fileutil.h"

namespace hx::internal {

// A file write: WriteFile up to 10 times, 10 ms apart.
constexpr int kWriteTries = 10;
constexpr DWORD kWritePauseMs = 10;

// Creating a file for writing once its read-only attribute is cleared: 10 tries 50 ms apart,
// then 10 more 100 ms apart.
constexpr int kCreateRetryTries = 20;
constexpr int kCreateRetryShortTries = 10;
constexpr DWORD kCreateRetryShortPauseMs = 50;
constexpr DWORD kCreateRetryLongPauseMs = 100;

// The network adapter list: asked again with the size the system names when it outgrew the
// buffer, which it can do again between two asks as adapters come.
constexpr int kAdapterListTries = 3;
// A log line: taking the log's lock files 200 times and opening the log 20 times, each failed try
// followed by ShortTickPauseMs().
constexpr int kLogLockTries = 200;
constexpr int kLogOpenTries = 20;

// Whether a retry loop also sleeps after its last failed try (a caller that goes on to something
// else after the loop expects the same spacing as between tries).
enum class PauseAfterLast { no, yes };

// Calls attempt() up to `tries` times, until one gives a result that tests true; returns that
// result, or the last one. After failed try n (counted from 0) it sleeps pause(n) milliseconds.
template <class Pause, class Attempt>
auto Retry(int tries, PauseAfterLast afterLast, Pause pause, Attempt attempt) -> decltype(attempt())
{
    for (int n = 0;; ++n) {
        auto result = attempt();
        if (result)
            return result;
        const bool last = n + 1 >= tries;
        if (!last || afterLast == PauseAfterLast::yes)
            Sleep(pause(n));
        if (last)
            return result;
    }
}

// attempt()'s result; when that fails and the application's retry hook answers non-zero for the
// path, the result of one more attempt. The hook is asked at most once.
template <class Attempt>
auto OnceMoreIfHookSays(LPCWSTR path, Attempt attempt) -> decltype(attempt())
{
    auto result = attempt();
    const HxFileRetryProc hook = g_FileRetryCallback;
    if (!result && hook && hook(path))
        result = attempt();
    return result;
}

// 1 to 64 ms, spread by the tick count so that processes retrying together drift apart.
inline DWORD ShortTickPauseMs() { return GetTickCount() % 64 + 1; }

// 50 to 249 ms, changing every 64 ticks: the pause between the two files of a lock-file pair.
inline DWORD LockPairPauseMs() { return (GetTickCount() / 64) % 200 + 50; }

}  // namespace hx::internal

// The progress sink and lap timing: KeepAlive and PollCancel between their gates against a raw
// tick-count comparison (no system call but the tick read), and a lap against a raw
// QueryPerformanceCounter.
#include "harness.h"

#include "support/logging.h"
#include "support/progress.h"

namespace {

// Called through a pointer, as an operation reporting to its sink does.
HxProgress g_sink;
HxProgress* volatile g_progress = &g_sink;

ULONGLONG g_lastTouch = GetTickCount64();

void RawGate()
{
    const ULONGLONG now = GetTickCount64();
    if (now - g_lastTouch > 2000)
        g_lastTouch = now;
}

HxIntervalCounter g_counter;
volatile LONGLONG g_sample;

// Laps are kept, so the counter starts afresh now and then.
void Lap()
{
    if (g_counter.lapMs.size() >= 100000)
        g_counter = HxIntervalCounter();
    g_counter.Lap(L"stage", 0);
}

void RawCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    g_sample = now.QuadPart;
}

}  // namespace

HX_BENCH("KeepAlive between gates", 10000000, [] { g_progress->KeepAlive(); }, RawGate);
HX_BENCH("PollCancel between gates", 10000000, [] { g_progress->PollCancel(); }, RawGate);
HX_BENCH("HxIntervalCounter::Lap", 1000000, Lap, RawCounter);

HX_BENCH_MAIN()

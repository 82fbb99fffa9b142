/*
 * Swaps the clock functions for fakes that answer process-wide atomics. Each constructor installs
 * its import hooks and seeds the values, and Set or Advance move them afterwards. The values are
 * globals, so all live hook objects of one kind read and write the same value.
 */
#include "common/clocks.h"

#include <atomic>

namespace hxtest {
namespace {

// These are atomic because any thread in this executable may read the faked clock while the test
// thread moves it.
std::atomic<ULONGLONG> g_tickCount{0};
std::atomic<LONGLONG> g_counter{0};
std::atomic<LONGLONG> g_frequency{0};

ULONGLONG WINAPI FakeGetTickCount64() { return g_tickCount; }

BOOL WINAPI FakeQueryPerformanceCounter(LARGE_INTEGER* now)
{
    now->QuadPart = g_counter;
    return TRUE;
}

BOOL WINAPI FakeQueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = g_frequency;
    return TRUE;
}

}  // namespace

FakeTickCount::FakeTickCount(ULONGLONG now) : m_hook(HX_IMPORTED(GetTickCount64), FakeGetTickCount64)
{
    g_tickCount = now;
}

void FakeTickCount::Set(ULONGLONG now) { g_tickCount = now; }
void FakeTickCount::Advance(ULONGLONG ms) { g_tickCount += ms; }

FakePerformanceCounter::FakePerformanceCounter(LONGLONG frequency, LONGLONG now)
    : m_counter(HX_IMPORTED(QueryPerformanceCounter), FakeQueryPerformanceCounter),
      m_frequency(HX_IMPORTED(QueryPerformanceFrequency), FakeQueryPerformanceFrequency)
{
    g_counter = now;
    g_frequency = frequency;
}

void FakePerformanceCounter::Set(LONGLONG now) { g_counter = now; }

}  // namespace hxtest

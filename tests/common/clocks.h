// Clocks that a test sets by hand: the tick count and the performance counter, swapped in this
// executable's import table for the life of the object, so that gates and laps fall on exact
// values without sleeping. Everything in this executable that reads the clock sees the fake one
// (std::chrono reads the performance counter too), so a hook lives for one case only.
#pragma once

#include "common/importhook.h"

namespace hxtest {

// GetTickCount64 answers the value set here.
class FakeTickCount {
public:
    explicit FakeTickCount(ULONGLONG now);
    bool installed() const { return m_hook.installed(); }
    void Set(ULONGLONG now);
    void Advance(ULONGLONG ms);

private:
    HX_IMPORT_HOOK(GetTickCount64) m_hook;
};

// QueryPerformanceFrequency and QueryPerformanceCounter answer the values set here.
class FakePerformanceCounter {
public:
    FakePerformanceCounter(LONGLONG frequency, LONGLONG now);
    bool installed() const { return m_counter.installed() && m_frequency.installed(); }
    void Set(LONGLONG now);

private:
    HX_IMPORT_HOOK(QueryPerformanceCounter) m_counter;
    HX_IMPORT_HOOK(QueryPerformanceFrequency) m_frequency;
};

}  // namespace hxtest

#include "support/logging.h"

namespace {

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

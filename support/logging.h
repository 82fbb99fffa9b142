// Logging and timing: lap timing of a long operation's stages on the performance counter.
//
// HxIntervalCounter reads the performance counter once at construction and once per lap, and keeps
// every lap in milliseconds; its report is one line "%10d %6d   %s\r\n" per lap (since the start,
// since the previous lap, the label). On a system without a usable performance counter (frequency
// 0) it records nothing and every lap returns 0. Nothing here throws but the allocator.
#pragma once

#include "framework/strings.h"

#include <cstdint>
#include <string>
#include <vector>

class HxIntervalCounter {
public:
    HxIntervalCounter();            // the start is now
    virtual ~HxIntervalCounter();

    // Records a lap (a null label is the empty one) and returns its milliseconds since the start
    // + 1, so that a lap in the first millisecond still gives 1; 0 when nothing was recorded.
    int Lap(LPCWSTR label, int value);
    // One line per lap, in order; the lap values are not printed. Empty without laps.
    CString GetReport(int unused);

    int64_t start;                  // performance counter at construction
    int64_t frequency;              // counts per second
    int64_t lastMs = 0;             // milliseconds since the start at the previous lap
    // One entry per lap in each, in the order of the laps.
    std::vector<int64_t> lapMs;             // since the start
    std::vector<int64_t> lapDeltaMs;        // since the previous lap (the start for the first)
    std::vector<int> lapValues;
    std::vector<std::wstring> lapLabels;
};

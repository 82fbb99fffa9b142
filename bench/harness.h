// A small benchmark harness: each case times the library's call and a raw baseline (the system or
// run-time call beneath it where there is one, else a plain way to the same result) in the same
// run, several rounds, and prints the ratio of the medians.
//
//     HX_BENCH("HxSplitPath, 60 characters", 20000,
//              [&] { HxSplitPath(path, d, p, n, e); },        // the library
//              [&] { _wsplitpath_s(path, ...); });            // the raw call
#pragma once

#include "framework/platform.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace hxbench {

struct Case {
    const char* title;
    int iterations;
    std::function<void()> library;
    std::function<void()> raw;
};

inline std::vector<Case>& Cases()
{
    static std::vector<Case> cases;
    return cases;
}

inline bool Register(Case c)
{
    Cases().push_back(std::move(c));
    return true;
}

inline double SecondsPerCall(const std::function<void()>& call, int iterations)
{
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < iterations; ++i)
        call();
    QueryPerformanceCounter(&stop);
    return double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart) / iterations;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A file of that name in the system's temporary folder, for a benchmark's fixtures.
inline std::wstring TempPath(LPCWSTR name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// A case that moved another number of bytes than it should measured something else: it says so.
inline void Expect(ULONGLONG bytes, ULONGLONG expected, const char* what)
{
    if (bytes != expected)
        std::printf("!! %s gave %llu bytes, not %llu\n", what, bytes, expected);
}

// Rounds alternate library and raw call so that drift in the machine hits both alike.
inline int RunAll(int rounds = 7)
{
    std::printf("%-58s %12s %12s %8s\n", "case", "library", "raw", "ratio");
    for (const Case& c : Cases()) {
        std::vector<double> library, raw;
        c.library();   // warm up
        c.raw();
        for (int round = 0; round < rounds; ++round) {
            library.push_back(SecondsPerCall(c.library, c.iterations));
            raw.push_back(SecondsPerCall(c.raw, c.iterations));
        }
        double l = Median(library), r = Median(raw);
        std::printf("%-58s %10.3fus %10.3fus %8.2f\n", c.title, l * 1e6, r * 1e6, r > 0 ? l / r : 0.0);
    }
    return 0;
}

}  // namespace hxbench

#define HX_BENCH_CAT2(a, b) a##b
#define HX_BENCH_CAT(a, b) HX_BENCH_CAT2(a, b)
#define HX_BENCH(title, iterations, library, raw)                                              \
    static const bool HX_BENCH_CAT(hx_bench_, __LINE__) =                                       \
        ::hxbench::Register({title, iterations, library, raw})

// Every benchmark executable ends with this.
#define HX_BENCH_MAIN() \
    int main() { return ::hxbench::RunAll(); }

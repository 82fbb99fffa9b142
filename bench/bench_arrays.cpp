// The typed array and the find-data comparator against the standard library.
#include "harness.h"

#include "support/arrays.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

// Volatile, so the timed results are not optimised away.
volatile int g_sink;

using IntArray = HxArray<int, int>;

// Both sides start empty and add one value at a time, so each container's growth policy is part of
// what is measured.
HX_BENCH("HxArray<int,int>::Add, 1,000,000 values", 3,
         [] {
             IntArray values;
             for (int i = 0; i < 1000000; ++i)
                 values.Add(i);
             g_sink = static_cast<int>(values.GetSize());
         },
         [] {
             std::vector<int> values;
             for (int i = 0; i < 1000000; ++i)
                 values.push_back(i);
             g_sink = static_cast<int>(values.size());
         });

// Each name is a fixed prefix, the LCG seed padded to at least eight digits, and ".txt"; the
// vector zeroes the other fields.
std::vector<WIN32_FIND_DATAW> Records(int count)
{
    std::vector<WIN32_FIND_DATAW> records(count);
    unsigned seed = 12345;
    for (WIN32_FIND_DATAW& r : records) {
        seed = seed * 1103515245u + 12345u;
        swprintf(r.cFileName, MAX_PATH, L"ファイル%08u.txt", seed);
    }
    return records;
}

const std::vector<WIN32_FIND_DATAW> g_records = Records(100000);

// The baseline comparator orders by raw wide code units with wcscmp.
int __cdecl InlineNames(const void* a, const void* b)
{
    return wcscmp(static_cast<const WIN32_FIND_DATAW*>(a)->cFileName,
                  static_cast<const WIN32_FIND_DATAW*>(b)->cFileName);
}

void SortWith(int(__cdecl* compare)(const void*, const void*))
{
    // Copies the shared records each round, so every sort starts from the same order; both sides
    // pay the copy.
    std::vector<WIN32_FIND_DATAW> records = g_records;
    qsort(records.data(), records.size(), sizeof(WIN32_FIND_DATAW), compare);
    // Reads one character of the result so the sort cannot be discarded.
    g_sink = records.front().cFileName[0];
}

HX_BENCH("qsort of 100,000 find records, HxCompareFindDataNames", 3, [] { SortWith(HxCompareFindDataNames); },
         [] { SortWith(InlineNames); });

}  // namespace

HX_BENCH_MAIN()

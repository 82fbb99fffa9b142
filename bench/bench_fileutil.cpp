// File utilities: the existence test with its drive cache against the raw shell test, on a file
// that is there and on a drive letter that is not (where the raw way asks the system each time).
#include "harness.h"

#include "support/fileutil.h"
#include "support/scoped.h"

#include <shlwapi.h>

#include <string>


namespace {

// The first letter from the end of the alphabet that nothing maps.
std::wstring UnmappedFile()
{
    const DWORD mapped = GetLogicalDrives();
    wchar_t letter = L'Y';
    while (letter > L'D' && (mapped & (1u << (letter - L'A'))))
        --letter;
    return std::wstring(1, letter) + L":\\data\\file.txt";
}

const std::wstring g_existing = hxbench::TempPath(L"hx_bench_fileutil.txt");
const std::wstring g_unavailable = UnmappedFile();

// The existing file is made once and removed at exit.
struct Files {
    Files() { HxHandle(CreateFileW(g_existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)); }
    ~Files() { DeleteFileW(g_existing.c_str()); }
} g_files;

volatile int g_sink;

BOOL RawDriveThenFile(LPCWSTR path)
{
    const wchar_t root[] = {path[0], L':', L'\\', 0};
    ULARGE_INTEGER available, total, free;
    return GetDiskFreeSpaceExW(root, &available, &total, &free) && PathFileExistsW(path);
}

HX_BENCH("HxFileExists, existing file", 20000,
         [] { g_sink = HxFileExists(g_existing.c_str()); },
         [] { g_sink = PathFileExistsW(g_existing.c_str()); });

HX_BENCH("HxFileExists, unavailable drive (cached)", 20000,
         [] { g_sink = HxFileExists(g_unavailable.c_str()); },
         [] { g_sink = RawDriveThenFile(g_unavailable.c_str()); });

}  // namespace

HX_BENCH_MAIN()

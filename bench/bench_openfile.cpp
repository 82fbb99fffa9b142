// Creating files and taking lock files, against the raw calls underneath.
//
// An uncontended lock costs one back-off sleep of 50 to 249 ms between its two files (it depends
// on the tick count): that sleep, not the file work, is what the take-and-release case measures.
// The steps case does the same file work without the sleep.
#include "harness.h"

#include "support/lockfile.h"
#include "support/openfile.h"
#include "support/scoped.h"

#include <string>

namespace {

// A folder of its own in the temporary folder, removed at exit.
struct BenchFolder {
    std::wstring path;
    BenchFolder()
    {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        path = std::wstring(temp) + L"hxbench-openfile-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~BenchFolder()
    {
        for (const wchar_t* name : {L"out.txt", L"raw.txt", L"lock.ini.sem1", L"lock.ini.sem2", L"raw.sem1",
                                    L"raw.sem2", L"held.ini.sem1"})
            DeleteFileW((path + name).c_str());
        RemoveDirectoryW(path.c_str());
    }
    std::wstring operator/(const wchar_t* name) const { return path + name; }
};

const BenchFolder folder;

const std::wstring writePath = folder / L"out.txt";
const std::wstring rawWritePath = folder / L"raw.txt";
const std::wstring lockPath = folder / L"lock.ini";
const std::wstring heldPath = folder / L"held.ini";
const std::wstring heldLockFile = heldPath + L".sem1";

void RawCreateEmpty(const std::wstring& path)
{
    DeleteFileW(path.c_str());
    CloseHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

void RawLockFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, "_semaphore\r\n", 12, &written, nullptr);
    CloseHandle(file);
    DeleteFileW(path.c_str());
}

// Lock file 1 of heldPath, held for the whole run: every attempt on it fails.
const HxHandle heldLock(CreateFileW(heldLockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                        0, nullptr));

}  // namespace

HX_BENCH("HxOpenWriteFile over an old file + delete", 300,
         [] { delete HxOpenWriteFile(writePath.c_str()); },
         [] { RawCreateEmpty(rawWritePath); });

HX_BENCH("HxSemaphore take + release, uncontended", 8,
         [] { HxSemaphore lock(lockPath.c_str()); },
         [] {
             RawLockFile(folder / L"raw.sem1");
             RawLockFile(folder / L"raw.sem2");
         });

HX_BENCH("HxSemaphore steps of a take + release, no back-off", 300,
         [] {
             HxSemaphore steps(nullptr);
             CString name1;
             CString name2;
             HxFile* first = steps.OpenLockFile(lockPath.c_str(), 1, name1);
             HxFile* second = steps.OpenLockFile(lockPath.c_str(), 2, name2);
             steps.CloseLockFile(first, name1);
             steps.CloseLockFile(second, name2);
         },
         [] {
             RawLockFile(folder / L"raw.sem1");
             RawLockFile(folder / L"raw.sem2");
         });

HX_BENCH("HxSemaphore refused, lock file 1 held", 300,
         [] { HxSemaphore lock(heldPath.c_str()); },
         [] {
             HANDLE file = CreateFileW(heldLockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);     // fails with 32
             if (file != INVALID_HANDLE_VALUE)
                 CloseHandle(file);
         });

HX_BENCH_MAIN()

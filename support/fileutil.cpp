#include "support/fileutil.h"

#include "support/internal/retry.h"
#include "support/internal/tempfolder.h"
#include "support/paths.h"
#include "support/scoped.h"
#include "support/text.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <string>

HxFileRetryProc g_FileRetryCallback = nullptr;

namespace {

using namespace hx::internal;

// Unique names --------------------------------------------------------------------------------

constexpr int kCounterCandidates = 10000;
constexpr int kRandomCandidates = 10000;

bool IsFreeName(const CString& candidate)
{
    return !HxFileExists(candidate) && !HxFileExists(candidate + L"-");
}

int RandomFiveDigits()
{
    return std::abs(rand()) % 10000;
}

// Drive availability --------------------------------------------------------------------------

// Shared by all threads without a lock. The relaxed atomics are plain aligned 32-bit loads and
// stores (no interlocked operation); a reader may pair a fresh result with an older tick, which
// at worst probes the drive once more.
struct DriveEntry {
    std::atomic<DWORD> result{0};
    std::atomic<DWORD> tick{0};
    std::atomic<DWORD> filled{0};
};
DriveEntry g_drives[26];

constexpr LONG kDriveCacheMs = 1000;

// The drive letter A..Z as 0..25, or -1 when the path does not begin with a letter and a colon.
// Only ASCII letters count: a wide letter is never folded onto one.
int DriveIndex(LPCWSTR path)
{
    wchar_t letter = path[0];
    if (letter >= L'a' && letter <= L'z')
        letter = wchar_t(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z' || path[1] != L':')
        return -1;
    return letter - L'A';
}

BOOL ProbeDrive(int index)
{
    const wchar_t root[] = {wchar_t(L'A' + index), L':', L'\\', 0};
    ULARGE_INTEGER available, total, free;
    return GetDiskFreeSpaceExW(root, &available, &total, &free);
}

// Deleting ------------------------------------------------------------------------------------

constexpr int kShellListCapacity = 4096;

void ClearProtectiveAttributes(LPCWSTR path)
{
    const DWORD attributes = GetFileAttributesW(path);
    const DWORD protective = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & protective))
        SetFileAttributesW(path, attributes & ~protective);
}

// The shell expands wildcards, takes whole folders and is not safe with long paths; "delete this
// file" must never turn into anything else, so only one plain existing file is handed to it.
bool IsSafeForShell(LPCWSTR path)
{
    if (wcslen(path) >= MAX_PATH || wcspbrk(path, L"*?"))
        return false;
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MoveToRecycleBin(LPCWSTR path)
{
    if (!IsSafeForShell(path))
        return false;
    // The zero fill gives the list's second terminator after the copied path.
    wchar_t list[kShellListCapacity] = {};
    HxCopyStringBounded(list, path, kShellListCapacity - 1);
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
    return SHFileOperationW(&operation) == 0;
}

// Dates ---------------------------------------------------------------------------------------

constexpr int kDateTimeFields = 6;
constexpr wchar_t kDateTimeDelimiters[] = L"/-: ";

}  // namespace

CString HxMakeUniqueFileName(LPCWSTR folder, LPCWSTR prefix, LPCWSTR ext)
{
    const CString dir = folder && *folder ? CString(folder) : SystemTempFolder();
    if (dir.IsEmpty())
        return CString();
    CString base;
    base.Format(L"%s%u", prefix ? prefix : L"vkr", GetCurrentProcessId() + GetCurrentThreadId());
    const LPCWSTR extension = ext ? ext : L".tmp";

    CString candidate;
    if (*extension) {
        candidate.Format(L"%s%s%s", static_cast<LPCWSTR>(dir), static_cast<LPCWSTR>(base), extension);
        if (IsFreeName(candidate))
            return candidate;
    }
    for (int i = 0; i < kCounterCandidates; ++i) {
        candidate.Format(L"%s%s%05d%s", static_cast<LPCWSTR>(dir), static_cast<LPCWSTR>(base), i, extension);
        if (IsFreeName(candidate))
            return candidate;
    }
    for (int i = 0; i < kRandomCandidates; ++i) {
        const int first = RandomFiveDigits();
        const int second = RandomFiveDigits();
        candidate.Format(L"%s%s%05d%05d%s", static_cast<LPCWSTR>(dir), static_cast<LPCWSTR>(base),
                         first, second, extension);
        if (IsFreeName(candidate))
            return candidate;
    }
    return CString();
}

CString HxMakeUniqueTempFileName(LPCWSTR prefix, LPCWSTR ext)
{
    return HxMakeUniqueFileName(nullptr, prefix, ext);
}

int HxIsTemporaryPath(LPCWSTR path)
{
    if (!path || !*path)
        return 0;
    wchar_t drive[HX_PATH_CAPACITY], dir[HX_PATH_CAPACITY], ext[HX_PATH_CAPACITY];
    HxSplitPath(path, drive, dir, nullptr, ext);
    if (_wcsicmp(ext, L".tmp") == 0)
        return 1;
    // Without a temporary folder only the extension can tell: an empty folder text would
    // otherwise match every bare file name.
    const CString temp = SystemTempFolder();
    if (temp.IsEmpty())
        return 0;
    const CString folder = CString(drive) + dir;
    return _wcsicmp(folder, temp) == 0 ? 1 : 0;
}

int HxDeleteFile(LPCWSTR path, int flags)
{
    if (!path || !*path)
        return 0;
    if (flags & HX_DELETE_CLEAR_ATTRIBUTES) {
        ClearProtectiveAttributes(path);
        flags &= ~HX_DELETE_CLEAR_ATTRIBUTES;
    }
    if (flags == HX_DELETE_PERMANENT)
        return DeleteFileW(path) ? 1 : 0;
    if (MoveToRecycleBin(path))
        return 1;
    if (flags == HX_DELETE_RECYCLE_OR_PERMANENT)
        return DeleteFileW(path) ? 2 : 0;
    return 0;
}

int HxIsDriveAvailable(LPCWSTR path)
{
    if (!path || !*path)
        return 0;
    const int index = DriveIndex(path);
    if (index < 0)
        return 1;
    DriveEntry& entry = g_drives[index];
    const DWORD now = GetTickCount();
    if (entry.filled.load(std::memory_order_relaxed)) {
        // A negative age means another thread probed after this one read the clock: its result
        // is fresher still.
        const LONG age = LONG(now - entry.tick.load(std::memory_order_relaxed));
        if (age > -kDriveCacheMs && age < kDriveCacheMs)
            return entry.result.load(std::memory_order_relaxed) ? 1 : 0;
    }
    const BOOL available = ProbeDrive(index);
    entry.result.store(available, std::memory_order_relaxed);
    entry.tick.store(now, std::memory_order_relaxed);
    entry.filled.store(1, std::memory_order_relaxed);
    return available ? 1 : 0;
}

int HxFileExists(LPCWSTR path)
{
    return HxIsDriveAvailable(path) && PathFileExistsW(path);
}

int HxFileExistsRetry(LPCWSTR path, int allowRetry)
{
    if (!allowRetry)
        return HxFileExists(path);
    return OnceMoreIfHookSays(path, [&] { return HxFileExists(path); });
}

COleDateTime HxParseDateTime(LPCWSTR text)
{
    int fields[kDateTimeFields] = {};   // a null or empty text leaves them 0: no valid date
    const std::wstring copy(text ? text : L"");
    size_t position = 0;
    for (int i = 0; i < kDateTimeFields; ++i) {
        position = copy.find_first_not_of(kDateTimeDelimiters, position);
        if (position == std::wstring::npos)
            break;
        const size_t end = copy.find_first_of(kDateTimeDelimiters, position);
        fields[i] = HxTokenToInt(copy.substr(position, end - position).c_str());
        position = end;
    }
    return COleDateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

int HxTokenToInt(LPCWSTR token)
{
    return token ? _wtoi(token) : 0;
}

DWORD HxGetSessionId()
{
    const HxModule kernel(LoadLibraryW(L"Kernel32.dll"));
    if (!kernel)
        return 0;
    using SessionIdProc = BOOL(WINAPI*)(DWORD, DWORD*);
    const auto processIdToSessionId = reinterpret_cast<SessionIdProc>(
        reinterpret_cast<void*>(GetProcAddress(kernel.get(), "ProcessIdToSessionId")));
    DWORD session = 0;
    if (processIdToSessionId && !processIdToSessionId(GetCurrentProcessId(), &session))
        return 0;
    return session;
}

// The start-up snapshot. Its strings are in statics.cpp; every value here is constant-initialised.
#include "support/machine.h"
#include "support/scoped.h"

#include <versionhelpers.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>

// The start-up snapshot: HxGatherSystemFacts runs the readers one after another and stores their
// answers in the globals defined here, each of which keeps the value it is given here until its
// reader changes it. The registry readers share OpenMachineKey, ReadValue and ReadText, so each
// text value is bounded by a byte limit and cut at its first terminator or at the bytes read. The
// version flags come from the version helpers, and GetVersionExW is asked just to tell Windows 11
// apart. A failed allocation of the version block leaves HxGatherSystemFacts as a
// CMemoryException*.
bool g_IsVistaOrGreater = true;
bool g_IsWin7OrGreater = true;
bool g_IsWin8OrGreater = true;
bool g_IsWin81OrGreater = true;
bool g_IsWin10OrGreater = true;
bool g_IsWindowsServer = false;
bool g_IsWin11OrGreater = false;
BOOL g_IsWow64 = 0;
int g_IsElevated = -1;
int g_ProcessorCount = 1;
DWORD g_CpuMHz = 0;
// Kept as it stands when Shell32.dll's fixed version record cannot be read.
int g_Shell32Version[4] = {5, 0, 0, 0};
DWORD g_DotNet11Install = 0, g_DotNet11SP = 0;
DWORD g_DotNet20Install = 0, g_DotNet20SP = 0;
DWORD g_DotNet30Install = 0, g_DotNet30SP = 0;
DWORD g_DotNet35Install = 0, g_DotNet35SP = 0;
DWORD g_DotNet4Install = 0, g_DotNet4SP = 0;
// Zero-filled, so it is an empty terminated text until the v4 Full read fills it.
wchar_t g_DotNet4Version[50] = {};

namespace {

constexpr wchar_t kCpuKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr wchar_t kBiosKey[] = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr wchar_t kBrowserKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr wchar_t kDotNetKey[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\";

// The largest text value each reader takes, in bytes; a longer one is not read at all.
constexpr DWORD kCpuTextLimit = 256;
constexpr DWORD kShortTextLimit = 100;      // BIOS, browser and .NET texts
// CopyTerminated keeps room for the terminator: at most 49 characters are copied.
constexpr int kDotNetVersionCapacity = 50;  // characters of g_DotNet4Version, terminator included

// Slack the version block gets beyond the size the system asks for.
constexpr size_t kVersionBlockSlack = 16;

// Windows 11 presents itself as version 10 from this build on.
constexpr DWORD kWindows11Build = 22000;
// Either test is enough: version 10.0 with build 22621 passes on the build.
constexpr DWORD kWindows11Major = 11;

static_assert(sizeof(OSVERSIONINFOEXW) == 284, "the extended version record the system expects");
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the fixed version record");

// An empty key on failure, so each caller tests it with !key and stops.
HxRegKey OpenMachineKey(LPCWSTR path)
{
    HxRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return HxRegKey();
    return key;
}

// Up to `limit` bytes of the value into `buffer`; the bytes read, 0 when the read failed.
DWORD ReadValue(const HxRegKey& key, LPCWSTR name, void* buffer, DWORD limit)
{
    // In, the most bytes to take; out, the bytes written. A larger value fails the read (more
    // data), so 0 comes back and nothing is taken.
    DWORD size = limit;
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return 0;
    return size;
}

// A text value of up to `limit` bytes: the text up to its first terminator, never beyond the
// bytes read (a value need not be terminated). None when the read failed or gave no bytes.
std::optional<CString> ReadText(const HxRegKey& key, LPCWSTR name, DWORD limit)
{
    // 129 units for at most 256 bytes (128 units): the unit after the largest read stays zero.
    wchar_t buffer[kCpuTextLimit / sizeof(wchar_t) + 1] = {};
    const DWORD size = ReadValue(key, name, buffer, limit);
    if (size == 0)
        return std::nullopt;
    // Rounds the byte count up: 7 bytes give 4 units, and the half-read last unit's other byte is
    // zero from the initialiser.
    const size_t units = (size + sizeof(wchar_t) - 1) / sizeof(wchar_t);
    return CString(buffer, static_cast<int>(wcsnlen(buffer, units)));
}

// A 4-byte value; 0 when it cannot be read.
DWORD ReadWord(const HxRegKey& key, LPCWSTR name)
{
    DWORD value = 0;
    // 0 also for a value longer than 4 bytes, since that read fails.
    return ReadValue(key, name, &value, sizeof value) ? value : 0;
}

void CopyTerminated(wchar_t* target, int capacity, const CString& text)
{
    // Text of 60 characters with capacity 50 copies 49 and terminates at index 49; text of 10
    // copies 10 and terminates at index 10.
    const int length = text.GetLength() < capacity ? text.GetLength() : capacity - 1;
    wmemcpy(target, text, length);
    target[length] = 0;
}

// The result of GetVersionExW is not tested: a record it leaves cleared says nothing.
bool IsWindows11()
{
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // The size field tells the system that the record is the extended one, so the cast is needed
    // for the plain signature.
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    return info.dwMajorVersion >= kWindows11Major || info.dwBuildNumber >= kWindows11Build;
}

// Looked up by name: the system may not have it. What it stores is kept whatever it returns.
BOOL Wow64Answer()
{
    using IsWow64ProcessProc = BOOL(WINAPI*)(HANDLE, PBOOL);
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    if (isWow64Process)
        isWow64Process(GetCurrentProcess(), &wow64);
    return wow64;
}

void ReadVersionFlags()
{
    g_IsVistaOrGreater = IsWindowsVistaOrGreater();
    g_IsWin7OrGreater = IsWindows7OrGreater();
    g_IsWin8OrGreater = IsWindows8OrGreater();
    g_IsWin81OrGreater = IsWindows8Point1OrGreater();
    g_IsWin10OrGreater = IsWindows10OrGreater();
    g_IsWindowsServer = IsWindowsServer();
    if (g_IsWin10OrGreater && IsWindows11())
        g_IsWin11OrGreater = true;
}

void ReadShellVersion()
{
    // Left uninitialised: read only after HxGetFileVersion returns 1.
    VS_FIXEDFILEINFO info;
    if (!HxGetFileVersion(L"Shell32.dll", &info))
        return;
    // The high and low words give two parts each: dwFileVersionMS 0x000A0000 gives 10 and 0.
    g_Shell32Version[0] = HIWORD(info.dwFileVersionMS);
    g_Shell32Version[1] = LOWORD(info.dwFileVersionMS);
    g_Shell32Version[2] = HIWORD(info.dwFileVersionLS);
    g_Shell32Version[3] = LOWORD(info.dwFileVersionLS);
}

std::unique_ptr<BYTE[]> AllocateVersionBlock(size_t bytes)
{
    try {
        // Turns bad_alloc into the framework's memory exception, so callers see one kind of
        // failure.
        return std::unique_ptr<BYTE[]>(new BYTE[bytes]);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

}  // namespace

void HxGatherSystemFacts()
{
    ReadVersionFlags();
    g_IsWow64 = Wow64Answer();
    g_IsElevated = HxIsProcessElevated();
    HxReadIEVersion(&g_IEVersion);
    g_ProcessorCount = HxGetProcessorCount();
    HxReadCpuDetails(&g_CpuIdentifier, &g_CpuVendor, &g_CpuName, &g_CpuMHz);
    ReadShellVersion();
    HxReadDotNetVersions();
    HxReadBiosDetails(&g_BiosProductName, &g_BiosManufacturer);
}

int HxIsProcessElevated()
{
    HxHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return 0;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Elevated only when the query succeeds and the flag is non-zero; the returned size is not
    // used.
    const BOOL queried = GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size);
    return queried && elevation.TokenIsElevated ? 1 : 0;
}

int HxGetProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

void HxReadCpuDetails(CString* identifier, CString* vendor, CString* name, DWORD* mhz)
{
    const HxRegKey key = OpenMachineKey(kCpuKey);
    if (!key)
        return;
    // A value that is missing, empty or over 256 bytes gives no text, so the target keeps what it
    // had.
    if (auto text = ReadText(key, L"Identifier", kCpuTextLimit))
        *identifier = *text;
    if (auto text = ReadText(key, L"VendorIdentifier", kCpuTextLimit))
        *vendor = *text;
    if (auto text = ReadText(key, L"ProcessorNameString", kCpuTextLimit))
        *name = *text;
    DWORD clock = 0;
    // The clock is written only when the read gives at least one byte.
    if (ReadValue(key, L"~MHz", &clock, sizeof clock))
        *mhz = clock;
}

void HxReadBiosDetails(CString* product, CString* maker)
{
    const HxRegKey key = OpenMachineKey(kBiosKey);
    if (!key)
        return;
    *product = ReadText(key, L"SystemProductName", kShortTextLimit).value_or(CString());
    *maker = ReadText(key, L"SystemManufacturer", kShortTextLimit).value_or(CString());
}

void HxReadIEVersion(CString* version)
{
    const HxRegKey key = OpenMachineKey(kBrowserKey);
    if (!key)
        return;
    // Both are read; svcVersion wins when present, Version is used otherwise.
    const std::optional<CString> plain = ReadText(key, L"Version", kShortTextLimit);
    const std::optional<CString> service = ReadText(key, L"svcVersion", kShortTextLimit);
    if (service)
        *version = *service;
    else if (plain)
        *version = *plain;
}

int HxReadDotNetVersion(LPCWSTR subkey, DWORD* install, DWORD* servicePack, wchar_t* version)
{
    *install = 0;
    *servicePack = 0;
    // Joins the setup key and subkey: "v4\\Full" opens "SOFTWARE\\Microsoft\\NET Framework
    // Setup\\NDP\\v4\\Full".
    const HxRegKey key = OpenMachineKey(CString(kDotNetKey) + subkey);
    if (!key)
        return 0;
    *install = ReadWord(key, L"Install");
    // Version is read only when a buffer is given; a missing or over-limit value stores the empty
    // text.
    if (version)
        CopyTerminated(version, kDotNetVersionCapacity,
                       ReadText(key, L"Version", kShortTextLimit).value_or(CString()));
    *servicePack = ReadWord(key, L"SP");
    return 1;
}

void HxReadDotNetVersions()
{
    HxReadDotNetVersion(L"v1.1.4322", &g_DotNet11Install, &g_DotNet11SP, nullptr);
    HxReadDotNetVersion(L"v2.0.50727", &g_DotNet20Install, &g_DotNet20SP, nullptr);
    HxReadDotNetVersion(L"v3.0", &g_DotNet30Install, &g_DotNet30SP, nullptr);
    HxReadDotNetVersion(L"v3.5", &g_DotNet35Install, &g_DotNet35SP, nullptr);
    HxReadDotNetVersion(L"v4\\Full", &g_DotNet4Install, &g_DotNet4SP, g_DotNet4Version);
    // The client profile overwrites Install and SP but not g_DotNet4Version, which keeps what the
    // Full key gave.
    if (g_DotNet4Install == 0)
        HxReadDotNetVersion(L"v4\\client", &g_DotNet4Install, &g_DotNet4SP, nullptr);
}

int HxGetFileVersion(LPCWSTR file, VS_FIXEDFILEINFO* out)
{
    if (!file)
        return 0;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0)
        return 0;
    // The block gets 16 bytes beyond the size asked for, but GetFileVersionInfoW is told only the
    // size.
    const std::unique_ptr<BYTE[]> block = AllocateVersionBlock(size + kVersionBlockSlack);
    if (!GetFileVersionInfoW(file, 0, size, block.get()))
        return 0;
    void* root = nullptr;
    UINT length = 0;
    // The root path "\\" names the fixed record; a zero length means the file has none.
    if (!VerQueryValueW(block.get(), L"\\", &root, &length) || length == 0)
        return 0;
    // Copies the 52-byte record straight from inside the block, which is freed when the function
    // returns.
    memcpy(out, root, sizeof *out);
    return 1;
}

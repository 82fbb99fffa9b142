// The machine snapshot and readers against the same system calls made inline.
#include "harness.h"

#include "support/machine.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <versionhelpers.h>

#include <memory>
#include <string>

namespace {

// Volatile, so each assigned status survives optimisation.
volatile int g_sink;

// One registry value of the snapshot, read the plain way.
void RawValue(HKEY key, LPCWSTR name, DWORD limit)
{
    // 256 wide characters are 512 bytes, more than the largest byte limit passed here (256), so a
    // value never overruns the buffer.
    wchar_t buffer[256] = {};
    DWORD size = limit;
    // Only the status is kept; the type and data are discarded.
    g_sink = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
}

void RawKey(LPCWSTR path, std::initializer_list<LPCWSTR> names, DWORD limit)
{
    HKEY key = nullptr;
    // A missing key returns at once, so on machines without it the raw side does less work than a
    // full read.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (LPCWSTR name : names)
        RawValue(key, name, limit);
    RegCloseKey(key);
}

// Every system call the snapshot makes, in its order, without keeping anything.
void RawSnapshot()
{
    // Summed into the sink so none of the version checks can be removed.
    g_sink = IsWindowsVistaOrGreater() + IsWindows7OrGreater() + IsWindows8OrGreater() +
             IsWindows8Point1OrGreater() + IsWindows10OrGreater() + IsWindowsServer();
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    using IsWow64ProcessProc = BOOL(WINAPI*)(HANDLE, PBOOL);
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    // Only the call is measured; the result is not used.
    isWow64Process(GetCurrentProcess(), &wow64);
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        g_sink = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
        CloseHandle(token);
    }
    RawKey(L"SOFTWARE\\Microsoft\\Internet Explorer", {L"Version", L"svcVersion"}, 100);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    RawKey(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
           {L"Identifier", L"VendorIdentifier", L"ProcessorNameString", L"~MHz"}, 256);
    DWORD ignored = 0;
    if (const DWORD size = GetFileVersionInfoSizeW(L"Shell32.dll", &ignored)) {
        std::unique_ptr<BYTE[]> block(new BYTE[size + 16]);
        void* root = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoW(L"Shell32.dll", 0, size, block.get()))
            g_sink = VerQueryValueW(block.get(), L"\\", &root, &length);
    }
    // Six subkeys with three values each make 18 value reads.
    for (LPCWSTR subkey : {L"v1.1.4322", L"v2.0.50727", L"v3.0", L"v3.5", L"v4\\Full", L"v4\\client"})
        RawKey((std::wstring(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\") + subkey).c_str(),
               {L"Install", L"Version", L"SP"}, 100);
    RawKey(L"HARDWARE\\DESCRIPTION\\System\\BIOS", {L"SystemProductName", L"SystemManufacturer"}, 100);
}

HX_BENCH("HxGatherSystemFacts, the whole snapshot", 20, [] { HxGatherSystemFacts(); }, RawSnapshot);

// The adapter addresses as texts against the one system call beneath them.
HX_BENCH("HxGetAdapterAddressTexts", 50,
         [] {
             CStringArray texts;
             g_sink = HxGetAdapterAddressTexts(&texts);
         },
         [] {
             // A fixed, zeroed buffer; if the adapters need more, the call returns its overflow
             // status instead of filling it, and that status is what the sink gets.
             std::unique_ptr<BYTE[]> buffer(new BYTE[41472]());
             ULONG size = 41472;
             g_sink = static_cast<int>(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size));
         });

// A kept serial number against copying a string.
const CString g_kept = L"SN-0123456789";
// Compared with a plain CString assignment, the least work that returning an already-read serial
// could cost.
HX_BENCH("HxReadBiosSerialNumber, kept", 20000,
         [] {
             CString serial;
             g_sink = HxReadBiosSerialNumber(&serial);
         },
         [] {
             CString serial;
             serial = g_kept;
             g_sink = !serial.IsEmpty();
         });

}  // namespace

HX_BENCH_MAIN()

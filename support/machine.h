// The machine: a snapshot of facts about it taken once at start-up, and readers that the
// application calls when it needs more (the BIOS serial number, the network adapters' hardware
// addresses).
//
// The application calls HxGatherSystemFacts once from its initialisation, on its main thread,
// after the framework's own start-up and before its first window. It fills the globals below in
// the order they are listed; until then each holds the initial value given beside it, and nothing
// changes them afterwards. The snapshot's six strings are built empty before the application
// starts and released at exit (support/statics.cpp).
//
// The readers show nothing, log nothing and report no error: what cannot be read leaves its
// target as each reader says. The one exception: when the version block cannot be allocated the
// framework's memory exception (CMemoryException*) passes out of HxGetFileVersion and so out of
// HxGatherSystemFacts.
//
// Registry keys are read under HKEY_LOCAL_MACHINE without a view flag (a 32-bit process on
// 64-bit Windows reads the 32-bit view of the software branch); value types are not checked.
// The version flags see the version that Windows presents to the process, which the executable's
// manifest decides: with no supported operating systems declared (the application's manifest),
// Windows 8.1 and later present themselves as 6.2, so the 8.1, 10 and 11 flags stay false.
#pragma once

#include "framework/collections.h"
#include "framework/strings.h"

// The snapshot, in the order HxGatherSystemFacts fills it.
extern bool g_IsVistaOrGreater;     // true
extern bool g_IsWin7OrGreater;      // true
extern bool g_IsWin8OrGreater;      // true
extern bool g_IsWin81OrGreater;     // true
extern bool g_IsWin10OrGreater;     // true
extern bool g_IsWindowsServer;      // false
extern bool g_IsWin11OrGreater;     // false; asked only when g_IsWin10OrGreater: major >= 11 or build >= 22000
extern BOOL g_IsWow64;              // 0; what IsWow64Process says for this process
extern int g_IsElevated;            // -1 (not yet known), then 1 or 0
extern CString g_IEVersion;         // empty
extern int g_ProcessorCount;        // 1
extern CString g_CpuIdentifier;     // empty
extern CString g_CpuVendor;         // empty
extern CString g_CpuName;           // empty
extern DWORD g_CpuMHz;              // 0
extern int g_Shell32Version[4];     // 5, 0, 0, 0: major, minor, build, revision of Shell32.dll
extern DWORD g_DotNet11Install, g_DotNet11SP;  // 0, 0 each: "Install" and "SP" of the setup key
extern DWORD g_DotNet20Install, g_DotNet20SP;
extern DWORD g_DotNet30Install, g_DotNet30SP;
extern DWORD g_DotNet35Install, g_DotNet35SP;
extern DWORD g_DotNet4Install, g_DotNet4SP;    // the full profile, or the client one when "Install" is 0
extern wchar_t g_DotNet4Version[50];           // empty; the full profile's "Version", always terminated
extern CString g_BiosProductName;   // empty
extern CString g_BiosManufacturer;  // empty

void HxGatherSystemFacts();

// The readers the snapshot uses, for the application to call too.

// 1 when the process's token is elevated; 0 when it is not or the token cannot be read.
int HxIsProcessElevated();
// The processor count GetSystemInfo reports.
int HxGetProcessorCount();
// From the first processor's key: "Identifier", "VendorIdentifier", "ProcessorNameString" (each
// up to 256 bytes) and "~MHz". A value that is missing, empty or longer leaves its target unchanged.
void HxReadCpuDetails(CString* identifier, CString* vendor, CString* name, DWORD* mhz);
// From the BIOS key, when it opens: "SystemProductName" and "SystemManufacturer" (up to 100
// bytes each); a value that is missing or longer makes its target empty.
void HxReadBiosDetails(CString* product, CString* maker);
// The browser's "svcVersion", else its "Version" (up to 100 bytes each); else unchanged.
void HxReadIEVersion(CString* version);

// Fills the .NET globals from the setup keys of 1.1, 2.0, 3.0, 3.5 and 4.
void HxReadDotNetVersions();
// One setup subkey under "SOFTWARE\Microsoft\NET Framework Setup\NDP\": "Install" and "SP"
// (0 when missing), and with a text buffer of 50 characters (may be null) "Version", truncated
// to 49 characters and always terminated (empty when missing). Both words are set to 0 first;
// the result is 0 when the subkey does not open, else 1.
int HxReadDotNetVersion(LPCWSTR subkey, DWORD* install, DWORD* servicePack, wchar_t* version);

// Copies the file's fixed version record; 1 when copied, else 0 with the record untouched
// (a null name, no version resource, no root block). The name is passed on unchanged, so the
// system's own rules for names apply (long names work where the system takes them).
int HxGetFileVersion(LPCWSTR file, VS_FIXEDFILEINFO* out);

// The BIOS serial number, asked of WMI ("ROOT\CIMV2", Win32_BIOS) once and kept for the run.
// 1 with the number in *out; 0 when it cannot be had, is empty or missing. The first call fills
// *out only when the query ran (with the empty text when it found nothing); a later call after a
// failure leaves *out untouched. Needs no set-up: when COM is not initialised on the calling
// thread the reader initialises it (apartment-threaded) and leaves it so. Not for two threads
// at once.
int HxReadBiosSerialNumber(CString* out);

// The first six bytes of each network adapter's address, in the system's order; adapters whose
// six bytes are all zero are left out. Both empty the array first and give an empty array when
// the system lists no adapter or cannot be asked.
int HxGetAdapterAddresses(CByteArray* addresses);        // the array's size: six bytes per address
int HxGetAdapterAddressTexts(CStringArray* addresses);   // the number of texts, "00-1A-2B-3C-4D-5E"

// The machine: the snapshot an application takes at start-up, the BIOS serial number and the
// network adapters' addresses.
#include "demo/demo.h"

#include <cstdio>

namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

HX_DEMO_SECTION(5, "Machine snapshot, taken at start-up")
{
    HxGatherSystemFacts();
    std::printf("Windows: Vista or later %s, 7 %s, 8 %s, 8.1 %s, 10 %s, 11 %s; server edition %s\n",
                YesNo(g_IsVistaOrGreater), YesNo(g_IsWin7OrGreater), YesNo(g_IsWin8OrGreater),
                YesNo(g_IsWin81OrGreater), YesNo(g_IsWin10OrGreater), YesNo(g_IsWin11OrGreater),
                YesNo(g_IsWindowsServer));
    std::printf("  (a program whose manifest declares no supported Windows sees 8.1 and later as 8)\n");
    std::printf("32-bit process on 64-bit Windows (WOW64): %s; elevated: %d\n", YesNo(g_IsWow64 != 0), g_IsElevated);
    std::printf("processors: %d; %s, %s, %s, %lu MHz\n", g_ProcessorCount, hxdemo::Utf8(g_CpuIdentifier).c_str(),
                hxdemo::Utf8(g_CpuVendor).c_str(), hxdemo::Utf8(g_CpuName).c_str(), g_CpuMHz);
    std::printf("Internet Explorer: %s; shell: %d.%d.%d.%d\n", hxdemo::Utf8(g_IEVersion).c_str(),
                g_Shell32Version[0], g_Shell32Version[1], g_Shell32Version[2], g_Shell32Version[3]);
    std::printf(".NET Framework 2.0: %lu (SP %lu), 3.5: %lu (SP %lu), 4: %lu (SP %lu) \"%s\"\n", g_DotNet20Install,
                g_DotNet20SP, g_DotNet35Install, g_DotNet35SP, g_DotNet4Install, g_DotNet4SP,
                hxdemo::Utf8(g_DotNet4Version).c_str());
    std::printf("BIOS: product \"%s\", maker \"%s\"\n", hxdemo::Utf8(g_BiosProductName).c_str(),
                hxdemo::Utf8(g_BiosManufacturer).c_str());
}

HX_DEMO_SECTION(6, "BIOS serial number and network adapters")
{
    CString serial;
    if (HxReadBiosSerialNumber(&serial))
        std::printf("BIOS serial number: %s\n", hxdemo::Utf8(serial).c_str());
    else
        std::printf("BIOS serial number: none could be read\n");

    CStringArray addresses;
    const int count = HxGetAdapterAddressTexts(&addresses);
    std::printf("network adapters with a hardware address: %d\n", count);
    for (INT_PTR i = 0; i < addresses.GetSize(); ++i)
        std::printf("  %s\n", hxdemo::Utf8(addresses[i]).c_str());
}

// Settings against the raw private-profile calls on the same 100-key file: reads without and
// with each override source, writes in each write mode.
#include "harness.h"

#include "support/settings.h"

#include <string>

namespace {

// The named INI and both override files are paths in the system's temporary folder; they are
// defined before g_files, so they are already built when its constructor writes them.
const std::wstring g_ini = hxbench::TempPath(L"hx_bench_settings.ini");
const std::wstring g_overrideIni = hxbench::TempPath(L"hx_bench_settings_override.ini");
const std::wstring g_defaultsIni = hxbench::TempPath(L"hx_bench_settings_defaults.ini");
// One section, Other, with one key: installed as the override or defaults map by the cases below,
// it never holds Section5/Key5, the key each string read asks for.
HxProfileSectionMap g_map{{L"Other", {{L"Key", L"value"}}}};
HxProfileSectionMap g_fileSections{{L"hx_bench_settings_@_Other", {{L"Key", L"value"}}}};

// 64 bytes as letter pairs.
const wchar_t kBinaryLetters[] = L"AAABACADAEAFAGAHAIAJAKALAMANAOAPBABBBCBDBEBFBGBHBIBJBKBLBMBNBOBP"
                                 L"CACBCCCDCECFCGCHCICJCKCLCMCNCOCPDADBDCDDDEDFDGDHDIDJDKDLDMDNDODP";

// The files: 100 keys in ten sections and a binary value, the override sources holding none of
// the keys read.
struct Files {
    // Runs during static initialisation, so the fixtures exist before HX_BENCH_MAIN runs any case:
    // 10 sections times 10 keys give the 100 keys, each holding the same Japanese value.
    Files()
    {
        for (int s = 0; s < 10; ++s)
            for (int k = 0; k < 10; ++k) {
                const std::wstring section = L"Section" + std::to_wstring(s);
                const std::wstring key = L"Key" + std::to_wstring(k);
                WritePrivateProfileStringW(section.c_str(), key.c_str(), L"設定の値です", g_ini.c_str());
            }
        WritePrivateProfileStringW(L"Binary", L"Key", kBinaryLetters, g_ini.c_str());
        WritePrivateProfileStringW(L"Other", L"Key", L"value", g_overrideIni.c_str());
        WritePrivateProfileStringW(L"Other", L"Key", L"value", g_defaultsIni.c_str());
    }
    // Besides the three files, tries names with .sem1 and .sem2 appended; DeleteFileW on an absent
    // file just fails, so each is tried regardless.
    ~Files()
    {
        for (const std::wstring& file : {g_ini, g_overrideIni, g_defaultsIni}) {
            DeleteFileW(file.c_str());
            DeleteFileW((file + L".sem1").c_str());
            DeleteFileW((file + L".sem2").c_str());
        }
    }
} g_files;

// Each timed call stores its result here; the volatile write keeps the compiler from dropping the
// call as unused.
volatile int g_sink;

// Baseline for the string reads: one GetPrivateProfileStringW of Section5/Key5 from the named
// file, storing the count of characters copied.
void RawRead()
{
    wchar_t buffer[HX_PROFILE_VALUE_CAPACITY];
    g_sink = static_cast<int>(
        GetPrivateProfileStringW(L"Section5", L"Key5", L"", buffer, HX_PROFILE_VALUE_CAPACITY, g_ini.c_str()));
}

void LibraryRead() { g_sink = HxGetProfileString(L"Section5", L"Key5", L"", g_ini.c_str()).GetLength(); }

// A read with one override source in front of the named file.
template <class Set, class Clear>
void ReadWith(Set set, Clear clear)
{
    // The flag and the source are both put back after the read, so the next case starts with
    // neither; the set and clear steps fall inside the timing, which RawRead does not pay for.
    g_ProfileOverrideAll = 1;
    set();
    LibraryRead();
    clear();
    g_ProfileOverrideAll = 0;
}

void LibraryBinaryRead()
{
    BYTE bytes[64];
    g_sink = HxGetProfileBinary(L"Binary", L"Key", bytes, sizeof bytes, g_ini.c_str());
}

void RawBinaryRead()
{
    // 4 * 64 + 256 = 512 characters, far more than the 128 letters stored, so the raw read never
    // truncates.
    wchar_t letters[4 * 64 + 256];
    g_sink = static_cast<int>(GetPrivateProfileStringW(L"Binary", L"Key", L"", letters, 4 * 64 + 256, g_ini.c_str()));
}

void RawWrite() { WritePrivateProfileStringW(L"Section5", L"Key5", L"書き込んだ値", g_ini.c_str()); }

template <int mode>
void LibraryWrite()
{
    // The write mode is global: saving and restoring it around the write keeps the cases that
    // follow under the mode they had.
    const int saved = g_ProfileWriteMode;
    g_ProfileWriteMode = mode;
    g_sink = HxWriteProfileString(L"Section5", L"Key5", L"書き込んだ値", g_ini.c_str());
    g_ProfileWriteMode = saved;
}

HX_BENCH("HxGetProfileString, named INI", 2000, LibraryRead, RawRead);
HX_BENCH("HxGetProfileString, override INI", 1000,
         [] { ReadWith([] { wcscpy(g_ProfileOverrideIni, g_overrideIni.c_str()); },
                       [] { g_ProfileOverrideIni[0] = 0; }); },
         RawRead);
HX_BENCH("HxGetProfileString, defaults INI", 1000,
         [] { ReadWith([] { wcscpy(g_ProfileDefaultsIni, g_defaultsIni.c_str()); },
                       [] { g_ProfileDefaultsIni[0] = 0; }); },
         RawRead);
HX_BENCH("HxGetProfileString, override map", 2000,
         [] { ReadWith([] { g_ProfileOverrideMap = &g_map; }, [] { g_ProfileOverrideMap = nullptr; }); }, RawRead);
HX_BENCH("HxGetProfileString, defaults map", 2000,
         [] { ReadWith([] { g_ProfileDefaultMap = &g_map; }, [] { g_ProfileDefaultMap = nullptr; }); }, RawRead);
HX_BENCH("HxGetProfileString, file-section map", 2000,
         [] { ReadWith([] { g_ProfileFileSectionMap = &g_fileSections; },
                       [] { g_ProfileFileSectionMap = nullptr; }); },
         RawRead);
HX_BENCH("HxGetProfileBinary, 64 bytes, named INI", 2000, LibraryBinaryRead, RawBinaryRead);
HX_BENCH("HxWriteProfileString, mode 2 (in-process lock)", 500, LibraryWrite<HX_PROFILE_WRITE_IN_PROCESS>,
         RawWrite);
HX_BENCH("HxWriteProfileString, mode 0 (no lock)", 500, LibraryWrite<0>, RawWrite);
// Only 3 calls per round here, against 500 for the other two modes; the harness compares per-call
// medians, so the ratios still line up.
HX_BENCH("HxWriteProfileString, mode 1 (lock files)", 3, LibraryWrite<HX_PROFILE_WRITE_LOCK_FILES>, RawWrite);

}  // namespace

HX_BENCH_MAIN()

// The machine snapshot and readers against the Wine prefix: registry fixtures behind
// RegOverridePredefKey, the Windows version set per executable (and the build faked in a prefix
// of its own), elevation through a child on the limited token, WMI for real and fake COM objects
// for what Wine's provider never gives, and the network adapters of the prefix, of fabricated
// lists and of a network namespace of its own.
#include "common/importhook.h"
#include "common/testkit.h"

#include "support/internal/biosserial.h"
#include "support/machine.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ole2.h>
#include <wbemidl.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using hxtest::BesideExe;
using hxtest::Narrow;
using hxtest::RunChild;

// A child checks what it is about and returns 0, or the line of the first check that failed.
constexpr char kChildLine[] = "a child's check failed at the line of test_machine.cpp given as its exit code";

// Bytes of a registry value: UTF-16 text with or without its terminator, a 4-byte word.
std::string Text(const std::wstring& text, bool terminated = true)
{
    // Bytes are the character count, plus one for the terminator when asked, times 2 for UTF-16:
    // Text(L"ab") is 6 bytes, Unterminated(L"ab") 4. c_str() always carries the terminator to
    // copy.
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + (terminated ? 1 : 0)) * 2);
}
std::string Unterminated(const std::wstring& text) { return Text(text, false); }
// The word's four bytes in memory order, as a REG_DWORD would hold them.
std::string Word(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// One value to plant: key path, value name and raw bytes.
struct Value {
    std::wstring key;   // under HKEY_LOCAL_MACHINE
    std::wstring name;
    std::string bytes;
};

// HKEY_LOCAL_MACHINE, for the scope of a reader call, is a fresh key under HKEY_CURRENT_USER that
// holds only what the test puts there. Values are written as REG_BINARY with their exact bytes:
// the readers never look at the type, and a text type may get a terminator added.
class MachineRegistry {
public:
    // The process id and a per-process counter make the key name unique across fixtures and across
    // test processes running at once.
    MachineRegistry()
    {
        static int counter = 0;
        m_path = L"Software\\HxTest\\machine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
        // A failure here is recorded but construction goes on; later puts then fail their own
        // checks.
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, m_root.put(), nullptr));
    }
    ~MachineRegistry()
    {
        // The root handle is closed before its tree is deleted.
        m_root.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    }
    MachineRegistry(const MachineRegistry&) = delete;
    MachineRegistry& operator=(const MachineRegistry&) = delete;

    // Creates the key without values, for cases where the key exists but is empty.
    void AddKey(const std::wstring& key) { Open(key); }
    void Put(const std::vector<Value>& values)
    {
        for (const Value& v : values) {
            // RegCreateKeyExW creates missing intermediate keys, so deep values need no AddKey
            // first.
            HxRegKey key = Open(v.key);
            EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), v.name.c_str(), 0, REG_BINARY,
                                                    reinterpret_cast<const BYTE*>(v.bytes.data()),
                                                    static_cast<DWORD>(v.bytes.size())));
        }
    }

    template <class Call>
    void Read(Call read)
    {
        // Until the override is removed, every use of HKEY_LOCAL_MACHINE in this process opens the
        // fixture key; if the override fails, the ASSERT returns before read() runs.
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_root.get()));
        read();
        // Passing null restores the real HKEY_LOCAL_MACHINE for later tests.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    }

private:
    HxRegKey Open(const std::wstring& path)
    {
        HxRegKey key;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(m_root.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
        return key;
    }

    std::wstring m_path;
    HxRegKey m_root;
};

// ---------------------------------------------------------------------------------------------
// Registry readers

const std::wstring kCpu = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
const std::wstring kBios = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
const std::wstring kBrowser = L"SOFTWARE\\Microsoft\\Internet Explorer";
const std::wstring kNdp = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\";

const std::wstring kBefore = L"before";
// Every target starts at "before" or 7, so a case can tell left alone from set, set to empty or
// zero included.
constexpr DWORD kBeforeWord = 7;

// Expected text: a value, or the target left as it was.
using Expected = std::optional<std::wstring>;
const Expected kUnchanged = std::nullopt;

void ExpectText(const Expected& expected, const CString& actual, const char* what)
{
    // value_or turns an expectation of no change into kBefore.
    EXPECT_EQ(Narrow(expected.value_or(kBefore)), Narrow(std::wstring(actual))) << what;
}

struct CpuCase {
    const char* name;
    bool key;
    std::vector<Value> values;
    Expected identifier, vendor, cpuName;
    std::optional<DWORD> mhz;
};

TEST(CpuDetailsTest, EachValueSetsItsTargetOnlyWhenReadWithBytes)
{
    // 128 UTF-16 characters are 256 bytes without a terminator: the longest name still read.
    const std::wstring name128(128, L'N');
    // In these cases 129 unterminated characters make 258 bytes and the name is not read while
    // ~MHz of 0 is; a 0-byte value leaves its target but a text holding only its terminator (2
    // bytes) sets it empty; the bytes 0x28 0x0A read little-endian are 0x0A28, the expected 2600.
    const CpuCase cases[] = {
        {"all four", true,
         {{kCpu, L"Identifier", Text(L"Intel64 Family 6 Model 167 Stepping 1")},
          {kCpu, L"VendorIdentifier", Text(L"GenuineIntel")},
          {kCpu, L"ProcessorNameString", Text(L"名前付きプロセッサ @ 2.60GHz")},
          {kCpu, L"~MHz", Word(2600)}},
         L"Intel64 Family 6 Model 167 Stepping 1", L"GenuineIntel", L"名前付きプロセッサ @ 2.60GHz", 2600},
        {"no processor key", false, {}, kUnchanged, kUnchanged, kUnchanged, std::nullopt},
        {"a key without values", true, {}, kUnchanged, kUnchanged, kUnchanged, std::nullopt},
        {"a name of 258 bytes is not read", true,
         {{kCpu, L"ProcessorNameString", Unterminated(std::wstring(129, L'N'))}, {kCpu, L"~MHz", Word(0)}},
         kUnchanged, kUnchanged, kUnchanged, 0},
        {"a name of exactly 256 bytes without terminator is whole", true,
         {{kCpu, L"ProcessorNameString", Unterminated(name128)}}, kUnchanged, kUnchanged, name128, std::nullopt},
        {"an empty value leaves, an empty text sets", true,
         {{kCpu, L"Identifier", ""}, {kCpu, L"VendorIdentifier", Text(L"")}}, kUnchanged, L"", kUnchanged,
         std::nullopt},
        {"a clock of two bytes", true, {{kCpu, L"~MHz", std::string("\x28\x0A", 2)}}, kUnchanged, kUnchanged,
         kUnchanged, 2600},
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineRegistry registry;
        // Without AddKey or values the processor key does not exist at all.
        if (c.key)
            registry.AddKey(kCpu);
        registry.Put(c.values);
        CString identifier = kBefore.c_str(), vendor = kBefore.c_str(), cpuName = kBefore.c_str();
        DWORD mhz = kBeforeWord;
        // HKLM points at the fixture only for this call.
        registry.Read([&] { HxReadCpuDetails(&identifier, &vendor, &cpuName, &mhz); });
        ExpectText(c.identifier, identifier, "identifier");
        ExpectText(c.vendor, vendor, "vendor");
        ExpectText(c.cpuName, cpuName, "name");
        EXPECT_EQ(c.mhz.value_or(kBeforeWord), mhz);
    }
}

struct TextPairCase {
    const char* name;
    bool key;
    std::vector<Value> values;
    Expected first, second;
};

TEST(BiosDetailsTest, AValueThatCannotBeReadMakesItsTargetEmpty)
{
    // 50 characters are exactly 100 bytes unterminated; 51 make 102 bytes, too many.
    const std::wstring fifty(50, L'P');
    // Unlike the CPU reader, a missing or unreadable value empties its target here; only a missing
    // BIOS key leaves both untouched.
    const TextPairCase cases[] = {
        {"both", true,
         {{kBios, L"SystemProductName", Text(L"PC-製品 01")}, {kBios, L"SystemManufacturer", Text(L"メーカー")}},
         L"PC-製品 01", L"メーカー"},
        {"no manufacturer", true, {{kBios, L"SystemProductName", Text(L"PC-01")}}, L"PC-01", L""},
        {"a product of 102 bytes is not read", true,
         {{kBios, L"SystemProductName", Unterminated(std::wstring(51, L'P'))},
          {kBios, L"SystemManufacturer", Text(L"M")}},
         L"", L"M"},
        {"a product of exactly 100 bytes without terminator is whole", true,
         {{kBios, L"SystemProductName", Unterminated(fifty)}}, fifty, L""},
        {"a key without values", true, {}, L"", L""},
        {"no BIOS key", false, {}, kUnchanged, kUnchanged},
    };
    for (const TextPairCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineRegistry registry;
        if (c.key)
            registry.AddKey(kBios);
        registry.Put(c.values);
        CString product = kBefore.c_str(), maker = kBefore.c_str();
        registry.Read([&] { HxReadBiosDetails(&product, &maker); });
        ExpectText(c.first, product, "product");
        ExpectText(c.second, maker, "maker");
    }
}

TEST(IEVersionTest, ServiceVersionFirstThenVersionThenUnchanged)
{
    const std::wstring fifty(50, L'9');
    // svcVersion wins when present and readable; when it is empty (0 bytes) or 102 bytes long,
    // Version is used instead. The second expectation is unused, since this reader fills one
    // target.
    const TextPairCase cases[] = {
        {"only Version", true, {{kBrowser, L"Version", Text(L"9.11.9600.18376")}}, L"9.11.9600.18376", {}},
        {"both", true,
         {{kBrowser, L"Version", Text(L"9.11.9600.18376")}, {kBrowser, L"svcVersion", Text(L"11.0.9600.18376")}},
         L"11.0.9600.18376", {}},
        {"an empty svcVersion", true, {{kBrowser, L"Version", Text(L"9.0")}, {kBrowser, L"svcVersion", ""}},
         L"9.0", {}},
        {"an svcVersion of 102 bytes", true,
         {{kBrowser, L"Version", Text(L"9.0")}, {kBrowser, L"svcVersion", Unterminated(std::wstring(51, L'1'))}},
         L"9.0", {}},
        // The 100 bytes read, and not a character more: the value has no terminator.
        {"an svcVersion of exactly 100 bytes without terminator", true,
         {{kBrowser, L"svcVersion", Unterminated(fifty)}}, fifty, {}},
        {"neither value", true, {}, kUnchanged, {}},
        {"no browser key", false, {}, kUnchanged, {}},
    };
    for (const TextPairCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineRegistry registry;
        if (c.key)
            registry.AddKey(kBrowser);
        registry.Put(c.values);
        CString version = kBefore.c_str();
        registry.Read([&] { HxReadIEVersion(&version); });
        ExpectText(c.first, version, "version");
    }
}

struct DotNetCase {
    const char* name;
    bool key;
    std::vector<Value> values;
    int result;
    DWORD install, servicePack;
    Expected text;
};

TEST(DotNetVersionTest, OneSubkeyWithWordsZeroedFirstAndTheTextAlwaysTerminated)
{
    // Built relative to kNdp for planting; the reader itself is given only L"v4\\Full".
    const std::wstring full = kNdp + L"v4\\Full";
    const std::wstring fortyNine(49, L'4');
    // Without the subkey the result is 0 and nothing is touched; with it both words are zeroed
    // before reading, so missing values read 0 and the text becomes empty. A 100-byte version
    // fills the 50-character buffer and the last character gives way to the terminator, leaving
    // 49; 102 bytes are not read and leave the text empty.
    const DotNetCase cases[] = {
        {"no subkey", false, {}, 0, 0, 0, kUnchanged},
        {"all three", true,
         {{full, L"Install", Word(1)}, {full, L"SP", Word(2)}, {full, L"Version", Text(L"4.8.09032")}}, 1, 1, 2,
         L"4.8.09032"},
        {"a subkey without values", true, {}, 1, 0, 0, L""},
        {"a version of 100 bytes keeps 49 characters", true,
         {{full, L"Install", Word(1)}, {full, L"Version", Unterminated(fortyNine + L"X")}}, 1, 1, 0, fortyNine},
        {"a version of 102 bytes is empty", true, {{full, L"Version", Unterminated(std::wstring(51, L'4'))}}, 1,
         0, 0, L""},
    };
    for (const DotNetCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineRegistry registry;
        if (c.key)
            registry.AddKey(full);
        registry.Put(c.values);
        DWORD install = kBeforeWord, servicePack = kBeforeWord;
        // Fifty characters, the 100 bytes the reader allows.
        wchar_t text[50];
        wcscpy(text, kBefore.c_str());
        int result = -1;
        registry.Read([&] { result = HxReadDotNetVersion(L"v4\\Full", &install, &servicePack, text); });
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.install, install);
        EXPECT_EQ(c.servicePack, servicePack);
        EXPECT_EQ(Narrow(c.text.value_or(kBefore)), Narrow(text));

        DWORD installOnly = kBeforeWord, servicePackOnly = kBeforeWord;
        // With a null text buffer the result and install word must come out the same, so the
        // reader must skip the text without failing.
        registry.Read([&] { result = HxReadDotNetVersion(L"v4\\Full", &installOnly, &servicePackOnly, nullptr); });
        EXPECT_EQ(c.result, result) << "without a text buffer";
        EXPECT_EQ(c.install, installOnly) << "without a text buffer";
    }
}

struct DotNetGlobals {
    // The install and service-pack words in the order ReadDotNetGlobals lists them: 1.1, 2.0, 3.0,
    // 3.5, then 4.
    DWORD words[10];
    std::wstring version;
};

DotNetGlobals ReadDotNetGlobals()
{
    return {{g_DotNet11Install, g_DotNet11SP, g_DotNet20Install, g_DotNet20SP, g_DotNet30Install, g_DotNet30SP,
             g_DotNet35Install, g_DotNet35SP, g_DotNet4Install, g_DotNet4SP},
            g_DotNet4Version};
}

void PresetDotNetGlobals()
{
    // Presets all ten words to 7 and the text to "before", so the test sees which ones
    // HxReadDotNetVersions writes.
    for (DWORD* word : {&g_DotNet11Install, &g_DotNet11SP, &g_DotNet20Install, &g_DotNet20SP, &g_DotNet30Install,
                        &g_DotNet30SP, &g_DotNet35Install, &g_DotNet35SP, &g_DotNet4Install, &g_DotNet4SP})
        *word = kBeforeWord;
    wcscpy(g_DotNet4Version, kBefore.c_str());
}

TEST(DotNetVersionTest, AllVersionsWithTheClientProfileOnlyWhenTheFullOneIsNotInstalled)
{
    const std::wstring full = kNdp + L"v4\\Full", client = kNdp + L"v4\\client";
    // With the full profile installed the client one is ignored, so v4's SP stays 0 though the
    // client has 5; with only the client, its install and SP are taken but the text stays; a full
    // profile with Install 0 still gives its version text while the words stay 0; with nothing
    // installed the words are 0 and the text untouched.
    struct Case {
        const char* name;
        std::vector<Value> values;
        DotNetGlobals expected;
    } cases[] = {
        {"every version",
         {{kNdp + L"v1.1.4322", L"Install", Word(1)}, {kNdp + L"v1.1.4322", L"SP", Word(1)},
          {kNdp + L"v2.0.50727", L"Install", Word(1)}, {kNdp + L"v2.0.50727", L"SP", Word(2)},
          {kNdp + L"v3.0", L"Install", Word(1)}, {kNdp + L"v3.0", L"SP", Word(2)},
          {kNdp + L"v3.5", L"Install", Word(1)}, {kNdp + L"v3.5", L"SP", Word(1)},
          {full, L"Install", Word(1)}, {full, L"Version", Text(L"4.8.09032")}, {client, L"Install", Word(1)},
          {client, L"SP", Word(5)}},
         {{1, 1, 1, 2, 1, 2, 1, 1, 1, 0}, L"4.8.09032"}},
        {"only the client profile",
         {{client, L"Install", Word(1)}, {client, L"SP", Word(3)}, {client, L"Version", Text(L"4.0.30319")}},
         {{0, 0, 0, 0, 0, 0, 0, 0, 1, 3}, kBefore}},
        {"a full profile not installed and no client one",
         {{full, L"Install", Word(0)}, {full, L"SP", Word(1)}, {full, L"Version", Text(L"4.0.30319")}},
         {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, L"4.0.30319"}},
        {"nothing installed", {}, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kBefore}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineRegistry registry;
        registry.Put(c.values);
        PresetDotNetGlobals();
        // Fills the globals in one call while HKLM is the fixture.
        registry.Read([] { HxReadDotNetVersions(); });
        const DotNetGlobals actual = ReadDotNetGlobals();
        // Compared as vectors so a failure prints all ten words at once.
        EXPECT_EQ(std::vector<DWORD>(std::begin(c.expected.words), std::end(c.expected.words)),
                  std::vector<DWORD>(std::begin(actual.words), std::end(actual.words)));
        EXPECT_EQ(Narrow(c.expected.version), Narrow(actual.version));
    }
}

// The readers open keys without a view flag: a process reads its own view of the software
// branch, so a 32-bit process on 64-bit Windows misses what only the 64-bit view holds.
TEST(DotNetVersionTest, ReadsThisProcessOwnViewOfTheSoftwareBranch)
{
#if defined(_WIN64)
    // own is the view a process of this bitness reaches without a view flag; other is the opposite
    // one.
    const REGSAM own = KEY_WOW64_64KEY, other = KEY_WOW64_32KEY;
#else
    const REGSAM own = KEY_WOW64_32KEY, other = KEY_WOW64_64KEY;
#endif
    const std::wstring subkey = L"hxtest-view-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring path = kNdp + subkey;
    // The other view first, where the value must not be seen, then this process's own view, where
    // it must be.
    for (REGSAM view : {other, own}) {
        SCOPED_TRACE(view == own ? "this process's view" : "the other view");
        HxRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | view, nullptr, key.put(), nullptr));
        const DWORD one = 1;
        RegSetValueExW(key.get(), L"Install", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        key.reset();
        DWORD install = kBeforeWord, servicePack = kBeforeWord;
        // No MachineRegistry here: this reads the real HKEY_LOCAL_MACHINE, so the key is deleted
        // right after the read whatever the result.
        const int result = HxReadDotNetVersion(subkey.c_str(), &install, &servicePack, nullptr);
        // The view flag makes the delete hit the view the key was created in.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
        EXPECT_EQ(view == own ? 1 : 0, result);
        EXPECT_EQ(view == own ? 1u : 0u, install);
    }
}

// ---------------------------------------------------------------------------------------------
// File versions

// The test DLL's version resource says 10.0.19041.1.
const std::wstring& VersionedFile()
{
    // Resolved once, next to the test executable.
    static const std::wstring path = BesideExe(L"hx_unload_recorder.dll");
    return path;
}

TEST(FileVersionTest, CopiesTheFixedRecord)
{
    VS_FIXEDFILEINFO info;
    // 0xCD filler shows any field the call left unwritten.
    memset(&info, 0xCD, sizeof info);
    ASSERT_EQ(1, HxGetFileVersion(VersionedFile().c_str(), &info));
    // 0xFEEF04BD is the fixed signature of a VS_FIXEDFILEINFO.
    EXPECT_EQ(0xFEEF04BDu, info.dwSignature);
    // Major 10 in the high word, minor 0 in the low; in dwFileVersionLS below, 0x4A61 is 19041 and
    // the low word 1.
    EXPECT_EQ(0x000A0000u, info.dwFileVersionMS);
    EXPECT_EQ(0x4A610001u, info.dwFileVersionLS);
}

TEST(FileVersionTest, NoNameOrNoVersionResourceLeavesTheRecord)
{
    hxtest::ScratchDir scratch;
    const std::wstring plain = scratch / L"版なし.txt";
    ASSERT_TRUE(hxtest::WriteBytes(plain, "no version here"));
    const std::wstring missing = scratch / L"missing.dll";
    // A null name, a file without a version resource and a missing file must each return 0 and
    // leave every byte of the record as it was.
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), plain.c_str(), missing.c_str()}) {
        SCOPED_TRACE(name ? Narrow(name) : "null");
        VS_FIXEDFILEINFO info;
        memset(&info, 0xCD, sizeof info);
        EXPECT_EQ(0, HxGetFileVersion(name, &info));
        EXPECT_EQ(std::string(sizeof info, '\xCD'), std::string(reinterpret_cast<const char*>(&info), sizeof info));
    }
}

TEST(FileVersionTest, NamesBeyondMaxPathArePassedOnToTheSystem)
{
    hxtest::ScratchDir scratch;
    std::wstring folder = scratch.path();
    // Each pass adds 41 characters (40 plus a separator) and creates that folder, until the path
    // passes 300 characters, beyond MAX_PATH's 260.
    while (folder.size() < 300) {
        folder += std::wstring(40, L'長') + L"\\";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
    }
    const std::wstring copy = L"\\\\?\\" + folder + L"fixture.dll";
    ASSERT_TRUE(CopyFileW(VersionedFile().c_str(), copy.c_str(), FALSE));
    VS_FIXEDFILEINFO info{};
    EXPECT_EQ(1, HxGetFileVersion(copy.c_str(), &info));
    EXPECT_EQ(0x4A610001u, info.dwFileVersionLS);
}

// ---------------------------------------------------------------------------------------------
// The snapshot

// Its initial values, then what it gathers, against the readers it uses.
HX_CHILD(snapshot)
{
    // Before HxGatherSystemFacts the globals hold their initial values: each flag from Vista to 10
    // set; server, 11 and WOW64 clear; elevation -1; one processor; no clock; empty texts; shell
    // version 5.0.0.0.
    for (bool flag : {g_IsVistaOrGreater, g_IsWin7OrGreater, g_IsWin8OrGreater, g_IsWin81OrGreater, g_IsWin10OrGreater})
        CHILD_CHECK(flag);
    CHILD_CHECK(!g_IsWindowsServer && !g_IsWin11OrGreater && g_IsWow64 == 0);
    CHILD_CHECK(g_IsElevated == -1 && g_ProcessorCount == 1 && g_CpuMHz == 0);
    for (const CString* text : {&g_IEVersion, &g_CpuIdentifier, &g_CpuVendor, &g_CpuName, &g_BiosProductName,
                                &g_BiosManufacturer})
        CHILD_CHECK(text->IsEmpty());
    CHILD_CHECK(g_Shell32Version[0] == 5 && g_Shell32Version[1] == 0 && g_Shell32Version[2] == 0 &&
                g_Shell32Version[3] == 0);
    CHILD_CHECK(g_DotNet4Install == 0 && g_DotNet4Version[0] == 0);

    // Afterwards each global must equal what its own reader returns now.
    HxGatherSystemFacts();

    // Elevation ends as 0 or 1, never the initial -1.
    CHILD_CHECK(g_IsElevated == HxIsProcessElevated() && (g_IsElevated == 0 || g_IsElevated == 1));
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    CHILD_CHECK(g_ProcessorCount == static_cast<int>(system.dwNumberOfProcessors) && g_ProcessorCount >= 1);
    CString identifier, vendor, name;
    DWORD mhz = 0;
    HxReadCpuDetails(&identifier, &vendor, &name, &mhz);
    CHILD_CHECK(g_CpuIdentifier == identifier && g_CpuVendor == vendor && g_CpuName == name && g_CpuMHz == mhz);
    CHILD_CHECK(!g_CpuIdentifier.IsEmpty());
    // Started non-empty, so an empty answer from the reader is also compared.
    CString product = L"x", maker = L"x";
    HxReadBiosDetails(&product, &maker);
    CHILD_CHECK(g_BiosProductName == product && g_BiosManufacturer == maker);
    CString browser;
    HxReadIEVersion(&browser);
    CHILD_CHECK(g_IEVersion == browser && !g_IEVersion.IsEmpty());
    VS_FIXEDFILEINFO shell;
    CHILD_CHECK(HxGetFileVersion(L"Shell32.dll", &shell));
    // The shell version's four parts are the high and low words of the fixed record's two version
    // fields.
    CHILD_CHECK(g_Shell32Version[0] == HIWORD(shell.dwFileVersionMS) &&
                g_Shell32Version[1] == LOWORD(shell.dwFileVersionMS) &&
                g_Shell32Version[2] == HIWORD(shell.dwFileVersionLS) &&
                g_Shell32Version[3] == LOWORD(shell.dwFileVersionLS));
    // The Windows 11 flag is never set without the Windows 10 one.
    CHILD_CHECK(g_IsWin10OrGreater || !g_IsWin11OrGreater);
    // This test runs in a 64-bit prefix: a 32-bit process is under WOW64, a 64-bit one is not.
#if defined(_WIN64)
    CHILD_CHECK(g_IsWow64 == 0);
#else
    CHILD_CHECK(g_IsWow64 != 0);
#endif
    return 0;
}

TEST(SnapshotTest, FillsEveryGlobalFromItsReader)
{
    EXPECT_EQ(0, RunChild(L"snapshot")) << kChildLine;
}

// The shell module's name, mapped by import hooks onto another file (or onto nothing).
const wchar_t* g_shellStandIn = nullptr;
// The real entry points, saved from the hooks so the mapped functions can forward to them.
decltype(&GetFileVersionInfoSizeW) g_realVersionSize;
decltype(&GetFileVersionInfoW) g_realVersionInfo;

// Only the shell module's name, in any case, is mapped; every other name passes through unchanged.
LPCWSTR StandIn(LPCWSTR name) { return _wcsicmp(name, L"Shell32.dll") == 0 ? g_shellStandIn : name; }

DWORD WINAPI MappedVersionSize(LPCWSTR name, LPDWORD handle)
{
    // With no mapping the size query fails at once, leaving ERROR_RESOURCE_TYPE_NOT_FOUND as the
    // last error.
    LPCWSTR mapped = StandIn(name);
    if (!mapped) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return g_realVersionSize(mapped, handle);
}

BOOL WINAPI MappedVersionInfo(LPCWSTR name, DWORD handle, DWORD size, LPVOID data)
{
    // Forwards with the same mapping as the size query.
    return g_realVersionInfo(StandIn(name), handle, size, data);
}

// Hooks both version calls, gathers the facts and compares the four shell parts; it returns 0 or,
// through CHILD_CHECK, the line of the failed check, so it belongs in a child.
int SnapshotWithShellStandIn(const wchar_t* standIn, const int (&expected)[4])
{
    hxtest::ImportHook size(HX_IMPORTED(GetFileVersionInfoSizeW), MappedVersionSize);
    hxtest::ImportHook info(HX_IMPORTED(GetFileVersionInfoW), MappedVersionInfo);
    CHILD_CHECK(size.installed() && info.installed());
    g_realVersionSize = size.original();
    g_realVersionInfo = info.original();
    g_shellStandIn = standIn;
    HxGatherSystemFacts();
    for (int i = 0; i < 4; ++i)
        CHILD_CHECK(g_Shell32Version[i] == expected[i]);
    return 0;
}

// The test DLL's 10.0.19041.1, read as the shell's four parts.
HX_CHILD(snapshot_shell_versioned) { return SnapshotWithShellStandIn(VersionedFile().c_str(), {10, 0, 19041, 1}); }
HX_CHILD(snapshot_shell_unversioned) { return SnapshotWithShellStandIn(nullptr, {5, 0, 0, 0}); }

TEST(SnapshotTest, ShellVersionInFourParts)
{
    EXPECT_EQ(0, RunChild(L"snapshot_shell_versioned")) << kChildLine;
}

TEST(SnapshotTest, AnUnversionedShellModuleLeavesFiveZeroZeroZero)
{
    EXPECT_EQ(0, RunChild(L"snapshot_shell_unversioned")) << kChildLine;
}

// Elevation: Wine gives every process a full (elevated) token, whose linked token is the limited
// one a child can be started on.
HX_CHILD(elevation) { return HxIsProcessElevated(); }

TEST(ElevationTest, ElevatedTokenGivesOneLimitedTokenZero)
{
    EXPECT_EQ(1, HxIsProcessElevated());
    // A child started normally inherits the elevated token and also answers 1.
    EXPECT_EQ(1, RunChild(L"elevation"));

    HxHandle self;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, self.put()));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    // The linked token of the elevated token is its limited counterpart.
    ASSERT_TRUE(GetTokenInformation(self.get(), TokenLinkedToken, &linked, sizeof linked, &size));
    const HxHandle limited(linked.LinkedToken);
    HxHandle primary;
    // A child process needs a primary token, so the linked token is duplicated into one.
    ASSERT_TRUE(DuplicateTokenEx(limited.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                                 primary.put()));
    // On the limited token HxIsProcessElevated returns 0, which the child gives back as its exit
    // code.
    EXPECT_EQ(0, hxtest::WaitChild(hxtest::StartChild(L"elevation", L"", primary.get())));
}

// ---------------------------------------------------------------------------------------------
// Version flags, seen by the snapshot probes: the application's manifest, and one that declares
// Windows 10.

enum VersionFlag : int {
    // One bit per flag, so a probe's exit code carries all of them at once.
    kVista = 1, kWin7 = 2, kWin8 = 4, kWin81 = 8, kWin10 = 16, kServer = 32, kWin11 = 64,
    kRan = 0x100    // the probe ran to its end
};

// A setting Wine takes per executable, for the scope: HKCU\Software\Wine\AppDefaults\EXE\SUBKEY,
// value NAME ("Version" = "win10", DllOverrides "wbemprox" = "" for disabled, ...).
class AppDefault {
public:
    // Creates HKCU\Software\Wine\AppDefaults\<exe>, or a subkey of it, and sets the value as
    // REG_SZ with its terminator counted in the size.
    AppDefault(const std::wstring& exe, const std::wstring& subkey, const wchar_t* name, const wchar_t* value)
        : m_key(L"Software\\Wine\\AppDefaults\\" + exe)
    {
        HxRegKey key;
        const std::wstring path = subkey.empty() ? m_key : m_key + L"\\" + subkey;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, key.put(), nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                                static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))));
    }
    // Deletes the whole per-executable key, with anything else under it.
    ~AppDefault() { RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str()); }
    AppDefault(const AppDefault&) = delete;
    AppDefault& operator=(const AppDefault&) = delete;

private:
    std::wstring m_key;
};

// The probe executable sits beside this one; its exit code is its flags.
int ProbeFlags(const std::wstring& exe) { return hxtest::RunProgram(BesideExe(exe)); }

// Turns a code into flag names so a failed comparison shows which flags differ: kRan | kVista |
// kWin7 reads "Vista 7"; a code without kRan is shown as a number.
std::string Flags(int code)
{
    if (!(code & kRan))
        return "did not run (" + std::to_string(code) + ")";
    std::string text;
    const char* names[] = {"Vista", "7", "8", "8.1", "10", "server", "11"};
    for (int bit = 0; bit < 7; ++bit)
        if (code & (1 << bit))
            text += std::string(text.empty() ? "" : " ") + names[bit];
    return text;
}

struct VersionCase {
    const char* name;
    const wchar_t* exe;
    const wchar_t* version;
    int flags;
};

TEST(VersionFlagsTest, TheManifestDecidesWhatTheFlagsSee)
{
    // Each case sets the version Wine reports for one executable only and expects the exact flag
    // set; under the application's manifest nothing past 8 is ever seen.
    const VersionCase cases[] = {
        // Windows 10 presents itself as 6.2 to the application's manifest.
        {"application's manifest on Windows 10", L"hx_snapshot_app.exe", L"win10", kVista | kWin7 | kWin8},
        {"Windows 10 manifest on Windows 10", L"hx_snapshot_win10.exe", L"win10",
         kVista | kWin7 | kWin8 | kWin81 | kWin10},
        {"application's manifest on Windows 8.1", L"hx_snapshot_app.exe", L"win81", kVista | kWin7 | kWin8},
        {"application's manifest on Windows 8", L"hx_snapshot_app.exe", L"win8", kVista | kWin7 | kWin8},
        // This Wine calls its Server 2008 (6.0) a server edition.
        {"a server edition", L"hx_snapshot_app.exe", L"win2008", kVista | kServer},
        {"Windows Vista under the Windows 10 manifest", L"hx_snapshot_win10.exe", L"vista", kVista},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting lasts for one pass of the loop, and the test process keeps its own version.
        AppDefault version(c.exe, L"", L"Version", c.version);
        EXPECT_EQ(Flags(kRan | c.flags), Flags(ProbeFlags(c.exe)));
    }
}

// The build number Wine reports comes from the registry when no version is set for the program:
// a change every process of the prefix would see, so this runs in a prefix of its own
// (test_machine_faked_build).
class FakedWindowsBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable marks the isolated prefix; elsewhere changing the build in the registry
        // would affect every process of the prefix.
        if (!GetEnvironmentVariableW(L"HX_ISOLATED_PREFIX", nullptr, 0))
            GTEST_SKIP() << "runs only in a prefix of its own (the test_machine_faked_build test)";
    }
};

// HKLM\Software\Microsoft\Windows NT\CurrentVersion's version values in both views, restored at
// the end of the scope.
class RegistryBuild {
public:
    RegistryBuild(const wchar_t* version, const wchar_t* build)
    {
        // Each view holds its own copy of the values, so both are saved and set.
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            HxRegKey key;
            EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS | view, key.put()));
            for (auto [name, text] : {std::pair{L"CurrentVersion", version}, std::pair{L"CurrentBuildNumber", build}}) {
                // Saved before being overwritten, as view and name pairs, so the destructor can
                // put each value back.
                m_saved.push_back({view, name, Get(key, name)});
                Set(key, name, text);
            }
        }
    }
    ~RegistryBuild()
    {
        for (const Saved& saved : m_saved) {
            HxRegKey key;
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS | saved.view, key.put());
            Set(key, saved.name, saved.text.c_str());
        }
    }
    RegistryBuild(const RegistryBuild&) = delete;
    RegistryBuild& operator=(const RegistryBuild&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    struct Saved {
        REGSAM view;
        const wchar_t* name;
        std::wstring text;
    };

    static std::wstring Get(const HxRegKey& key, const wchar_t* name)
    {
        // Zeroed and read with room for one character less than the buffer, so the text is always
        // terminated even when the stored value is not; a missing value gives an empty text.
        wchar_t text[64] = {};
        DWORD size = sizeof text - sizeof(wchar_t);
        RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        return text;
    }
    static void Set(const HxRegKey& key, const wchar_t* name, const wchar_t* text)
    {
        // The size counts the terminator.
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                                static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))));
    }

    std::vector<Saved> m_saved;
};

TEST_F(FakedWindowsBuildTest, Windows11IsBuild22000OnWithAWindows10Manifest)
{
    // Build 22631 under the Windows 10 manifest adds the Windows 11 flag to all the others; 19045
    // does not; under the application's manifest even 22631 shows nothing past 8.
    const struct {
        const char* name;
        const wchar_t* exe;
        const wchar_t* build;
        int flags;
    } cases[] = {
        {"Windows 11 under the Windows 10 manifest", L"hx_snapshot_win10.exe", L"22631",
         kVista | kWin7 | kWin8 | kWin81 | kWin10 | kWin11},
        {"Windows 10 22H2 under the Windows 10 manifest", L"hx_snapshot_win10.exe", L"19045",
         kVista | kWin7 | kWin8 | kWin81 | kWin10},
        {"Windows 11 under the application's manifest", L"hx_snapshot_app.exe", L"22631", kVista | kWin7 | kWin8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CurrentVersion 10.0 with the case's build, restored when the pass ends.
        RegistryBuild build(L"10.0", c.build);
        EXPECT_EQ(Flags(kRan | c.flags), Flags(ProbeFlags(c.exe)));
    }
}

// ---------------------------------------------------------------------------------------------
// BIOS serial number: fake WMI objects for what Wine's provider never gives

// COM objects that the test owns: each counts the references handed out and given back, and the
// reader must give back every one it took.
template <class Interface>
class Fake : public Interface {
public:
    // No other interface is offered, so the reader must use each object through the interface it
    // was given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Only counts: the objects belong to the test and never delete themselves, so a count back at
    // 0 shows every reference handed out was released.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_references); }

    LONG m_references = 0;
};

template <class Interface>
Interface* HandOut(Fake<Interface>* fake)
{
    // The reference is counted before the pointer leaves, as an out-parameter of COM requires.
    fake->AddRef();
    return fake;
}

// An override returning E_NOTIMPL for an interface method the reader is not expected to call.
#define HX_UNUSED_METHOD(name, params) \
    HRESULT STDMETHODCALLTYPE name params override { return E_NOTIMPL; }

// What the reader asked of the fakes, in order, and whether every argument was the expected one.
std::vector<std::string> g_wmiCalls;

// The WMI codes as the HRESULTs the interfaces return.
constexpr HRESULT kWbemFailed = static_cast<HRESULT>(WBEM_E_FAILED);
constexpr HRESULT kWbemInvalidQuery = static_cast<HRESULT>(WBEM_E_INVALID_QUERY);
constexpr HRESULT kWbemNotFound = static_cast<HRESULT>(WBEM_E_NOT_FOUND);
bool g_wmiArgumentsRight = true;

// Records the call in order and folds its argument check into one flag, so one wrong argument
// anywhere fails the case.
void Called(const char* what, bool argumentsRight)
{
    g_wmiCalls.push_back(what);
    g_wmiArgumentsRight = g_wmiArgumentsRight && argumentsRight;
}

// The calls joined by single spaces, in the form the scenario table uses.
std::string Calls()
{
    std::string text;
    for (const std::string& call : g_wmiCalls)
        text += (text.empty() ? "" : " ") + call;
    return text;
}

// A null BSTR never matches.
bool Is(BSTR text, const wchar_t* expected) { return text && wcscmp(text, expected) == 0; }

struct Property {
    std::wstring name;
    VARTYPE type;           // VT_BSTR, VT_NULL or VT_I4
    std::wstring text;
    HRESULT read = S_OK;    // Get's answer; a success other than S_OK still fills the value
};

// The values and names arrays handed out, and those the reader cleared and destroyed.
std::vector<BSTR> g_valuesGiven, g_valuesCleared;
std::vector<SAFEARRAY*> g_namesGiven, g_namesDestroyed;

class FakeObject : public Fake<IWbemClassObject> {
public:
    // names is GetNames' answer; a failure code makes the object refuse to list its properties.
    explicit FakeObject(std::vector<Property> properties, HRESULT names = S_OK)
        : m_properties(std::move(properties)), m_names(names)
    {
    }

    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifier, LONG flags, VARIANT* value, SAFEARRAY** names) override
    {
        Called("GetNames", !qualifier && flags == 0x70 && !value);
        *names = nullptr;
        if (FAILED(m_names))
            return m_names;
        // One BSTR element per property, in declaration order; SafeArrayPutElement copies the
        // string, so the local copy is freed at once.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(m_properties.size()));
        for (LONG i = 0; i < static_cast<LONG>(m_properties.size()); ++i) {
            BSTR name = SysAllocString(m_properties[i].name.c_str());
            SafeArrayPutElement(array, &i, name);
            SysFreeString(name);
        }
        // Recorded so AllReleased can require the reader to destroy exactly this array.
        g_namesGiven.push_back(array);
        *names = array;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE*, LONG*) override
    {
        // The VARIANT must arrive as VT_EMPTY, as VariantInit leaves it.
        g_wmiArgumentsRight = g_wmiArgumentsRight && flags == 0 && value && value->vt == VT_EMPTY;
        for (const Property& p : m_properties) {
            // Names compare case-sensitively, so "serialnumber" is not found.
            if (p.name != name)
                continue;
            // A failing read leaves the VARIANT untouched.
            if (FAILED(p.read))
                return p.read;
            value->vt = p.type;
            // Each string handed out is recorded, so the reader must clear it with VariantClear;
            // VT_NULL sets only the type and VT_I4 holds 5.
            if (p.type == VT_BSTR) {
                value->bstrVal = SysAllocString(p.text.c_str());
                g_valuesGiven.push_back(value->bstrVal);
            } else if (p.type == VT_I4) {
                value->lVal = 5;
            }
            // A success other than S_OK still hands out a filled value, so a reader that rejects
            // it must still clear it.
            return p.read;
        }
        // A name not in the list answers WBEM_E_NOT_FOUND.
        return kWbemNotFound;
    }

    HX_UNUSED_METHOD(GetQualifierSet, (IWbemQualifierSet**))
    HX_UNUSED_METHOD(Put, (LPCWSTR, LONG, VARIANT*, CIMTYPE))
    HX_UNUSED_METHOD(Delete, (LPCWSTR))
    HX_UNUSED_METHOD(BeginEnumeration, (LONG))
    HX_UNUSED_METHOD(Next, (LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*))
    HX_UNUSED_METHOD(EndEnumeration, ())
    HX_UNUSED_METHOD(GetPropertyQualifierSet, (LPCWSTR, IWbemQualifierSet**))
    HX_UNUSED_METHOD(Clone, (IWbemClassObject**))
    HX_UNUSED_METHOD(GetObjectText, (LONG, BSTR*))
    HX_UNUSED_METHOD(SpawnDerivedClass, (LONG, IWbemClassObject**))
    HX_UNUSED_METHOD(SpawnInstance, (LONG, IWbemClassObject**))
    HX_UNUSED_METHOD(CompareTo, (LONG, IWbemClassObject*))
    HX_UNUSED_METHOD(GetPropertyOrigin, (LPCWSTR, BSTR*))
    HX_UNUSED_METHOD(InheritsFrom, (LPCWSTR))
    HX_UNUSED_METHOD(GetMethod, (LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**))
    HX_UNUSED_METHOD(PutMethod, (LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*))
    HX_UNUSED_METHOD(DeleteMethod, (LPCWSTR))
    HX_UNUSED_METHOD(BeginMethodEnumeration, (LONG))
    HX_UNUSED_METHOD(NextMethod, (LONG, BSTR*, IWbemClassObject**, IWbemClassObject**))
    HX_UNUSED_METHOD(EndMethodEnumeration, ())
    HX_UNUSED_METHOD(GetMethodQualifierSet, (LPCWSTR, IWbemQualifierSet**))
    HX_UNUSED_METHOD(GetMethodOrigin, (LPCWSTR, BSTR*))

private:
    std::vector<Property> m_properties;
    HRESULT m_names;
};

class FakeResults : public Fake<IEnumWbemClassObject> {
public:
    // The objects stay owned by the caller; each Next hands out one reference.
    explicit FakeResults(std::vector<FakeObject*> objects) : m_objects(std::move(objects)) {}

    HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        // One object per call, waiting without a time limit.
        Called("Next", timeout == static_cast<LONG>(WBEM_INFINITE) && count == 1);
        // WBEM_S_FALSE with none returned marks the end of the results.
        if (m_next == m_objects.size()) {
            *returned = 0;
            return WBEM_S_FALSE;
        }
        objects[0] = HandOut(m_objects[m_next++]);
        *returned = 1;
        return WBEM_S_NO_ERROR;
    }

    HX_UNUSED_METHOD(Reset, ())
    HX_UNUSED_METHOD(NextAsync, (ULONG, IWbemObjectSink*))
    HX_UNUSED_METHOD(Clone, (IEnumWbemClassObject**))
    HX_UNUSED_METHOD(Skip, (LONG, ULONG))

private:
    std::vector<FakeObject*> m_objects;
    size_t m_next = 0;
};

class FakeServices : public Fake<IWbemServices> {
public:
    FakeServices(FakeResults* results, HRESULT query) : m_results(results), m_query(query) {}

    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext* context,
                                        IEnumWbemClassObject** results) override
    {
        // The exact WQL text of the BIOS query is part of the argument check.
        Called("ExecQuery", Is(language, L"WQL") && Is(query, L"SELECT * from Win32_BIOS") && flags == 0x30 &&
                                !context);
        *results = nullptr;
        if (FAILED(m_query))
            return m_query;
        *results = HandOut(m_results);
        return S_OK;
    }

    HX_UNUSED_METHOD(OpenNamespace, (const BSTR, LONG, IWbemContext*, IWbemServices**, IWbemCallResult**))
    HX_UNUSED_METHOD(CancelAsyncCall, (IWbemObjectSink*))
    HX_UNUSED_METHOD(QueryObjectSink, (LONG, IWbemObjectSink**))
    HX_UNUSED_METHOD(GetObject, (const BSTR, LONG, IWbemContext*, IWbemClassObject**, IWbemCallResult**))
    HX_UNUSED_METHOD(GetObjectAsync, (const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(PutClass, (IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**))
    HX_UNUSED_METHOD(PutClassAsync, (IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(DeleteClass, (const BSTR, LONG, IWbemContext*, IWbemCallResult**))
    HX_UNUSED_METHOD(DeleteClassAsync, (const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(CreateClassEnum, (const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**))
    HX_UNUSED_METHOD(CreateClassEnumAsync, (const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(PutInstance, (IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**))
    HX_UNUSED_METHOD(PutInstanceAsync, (IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(DeleteInstance, (const BSTR, LONG, IWbemContext*, IWbemCallResult**))
    HX_UNUSED_METHOD(DeleteInstanceAsync, (const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(CreateInstanceEnum, (const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**))
    HX_UNUSED_METHOD(CreateInstanceEnumAsync, (const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(ExecQueryAsync, (const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(ExecNotificationQuery, (const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**))
    HX_UNUSED_METHOD(ExecNotificationQueryAsync, (const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*))
    HX_UNUSED_METHOD(ExecMethod, (const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*, IWbemClassObject**,
                                  IWbemCallResult**))
    HX_UNUSED_METHOD(ExecMethodAsync, (const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                       IWbemObjectSink*))

private:
    FakeResults* m_results;
    HRESULT m_query;
};

class FakeLocator : public Fake<IWbemLocator> {
public:
    // failures counts the connects that fail before one succeeds.
    FakeLocator(FakeServices* services, int failures) : m_services(services), m_failures(failures) {}

    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR space, const BSTR user, const BSTR password, const BSTR locale,
                                            LONG flags, const BSTR authority, IWbemContext* context,
                                            IWbemServices** services) override
    {
        Called("ConnectServer", Is(space, L"ROOT\\CIMV2") && !user && !password && !locale && flags == 0x80 &&
                                    !authority && !context);
        *services = nullptr;
        // Post-decrement: with 2, the first two calls fail and the third succeeds.
        if (m_failures-- > 0)
            return kWbemFailed;
        *services = HandOut(m_services);
        return S_OK;
    }

private:
    FakeServices* m_services;
    int m_failures;
};

// Import hooks: the values the reader clears and the names arrays it destroys.
decltype(&VariantClear) g_realVariantClear;
decltype(&SafeArrayDestroy) g_realSafeArrayDestroy;

// Only string values are recorded, in the order cleared, for comparison with g_valuesGiven.
HRESULT WINAPI RecordingVariantClear(VARIANT* value)
{
    if (value->vt == VT_BSTR)
        g_valuesCleared.push_back(value->bstrVal);
    return g_realVariantClear(value);
}

// Recorded before the real call frees the array.
HRESULT WINAPI RecordingSafeArrayDestroy(SAFEARRAY* array)
{
    g_namesDestroyed.push_back(array);
    return g_realSafeArrayDestroy(array);
}

// For the scope: what the reader releases is recorded.
class ReleaseRecorder {
public:
    // Installs both hooks, then clears every record, so each case starts with no calls and every
    // argument counted right.
    ReleaseRecorder()
        : m_clear(HX_IMPORTED(VariantClear), RecordingVariantClear),
          m_destroy(HX_IMPORTED(SafeArrayDestroy), RecordingSafeArrayDestroy)
    {
        g_realVariantClear = m_clear.original();
        g_realSafeArrayDestroy = m_destroy.original();
        g_valuesGiven.clear();
        g_valuesCleared.clear();
        g_namesGiven.clear();
        g_namesDestroyed.clear();
        g_wmiCalls.clear();
        g_wmiArgumentsRight = true;
    }
    bool installed() const { return m_clear.installed() && m_destroy.installed(); }
    // Every value and names array handed out was released.
    static bool AllReleased() { return g_valuesGiven == g_valuesCleared && g_namesGiven == g_namesDestroyed; }

private:
    HX_IMPORT_HOOK(VariantClear) m_clear;
    HX_IMPORT_HOOK(SafeArrayDestroy) m_destroy;
};

// Present in most cases so the reader must pick SerialNumber out by name.
const Property kMaker{L"Manufacturer", VT_BSTR, L"メーカー"};
Property Serial(const std::wstring& text) { return {L"SerialNumber", VT_BSTR, text}; }

struct ScanCase {
    const char* name;
    std::vector<std::vector<Property>> objects;
    HRESULT firstNames;             // what the first object's GetNames answers
    bool found;
    std::wstring serial;            // "before" when nothing was found
    int namesAsked;                 // objects whose names were listed
};

TEST(BiosSerialScanTest, StringValueOfSerialNumberReadWithExactSuccess)
{
    // Only a VT_BSTR SerialNumber read with exactly S_OK counts, even when empty; VT_NULL, VT_I4,
    // S_FALSE and failures leave the output; among several objects the last serial found wins,
    // with each object's names listed; a names failure on the first object ends the scan before
    // the second.
    const ScanCase cases[] = {
        {"one object", {{kMaker, Serial(L"SN-0042")}}, S_OK, true, L"SN-0042", 1},
        {"an empty serial number", {{Serial(L""), kMaker}}, S_OK, true, L"", 1},
        {"a null serial number", {{{L"SerialNumber", VT_NULL, L""}}}, S_OK, false, L"before", 1},
        {"a number, not a string", {{{L"SerialNumber", VT_I4, L""}}}, S_OK, false, L"before", 1},
        {"no serial number", {{kMaker}}, S_OK, false, L"before", 1},
        {"a name in other case", {{{L"serialnumber", VT_BSTR, L"SN"}}}, S_OK, false, L"before", 1},
        {"a read with a success other than S_OK", {{{L"SerialNumber", VT_BSTR, L"SN", S_FALSE}}}, S_OK, false,
         L"before", 1},
        {"a failed read", {{{L"SerialNumber", VT_BSTR, L"SN", kWbemFailed}}}, S_OK, false, L"before", 1},
        {"the last of several wins", {{Serial(L"FIRST")}, {kMaker}, {Serial(L"LAST")}}, S_OK, true, L"LAST", 3},
        {"names that cannot be listed end the scan", {{kMaker}, {Serial(L"NEVER")}}, kWbemFailed, false,
         L"before", 1},
        {"no object", {}, S_OK, false, L"before", 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseRecorder recorder;
        ASSERT_TRUE(recorder.installed());
        std::vector<std::unique_ptr<FakeObject>> objects;
        for (size_t i = 0; i < c.objects.size(); ++i)
            objects.push_back(std::make_unique<FakeObject>(c.objects[i], i == 0 ? c.firstNames : S_OK));
        std::vector<FakeObject*> pointers;
        for (const auto& o : objects)
            pointers.push_back(o.get());
        FakeResults results(pointers);

        CString serial = L"before";
        // The scan is given the enumerator directly, without the COM start-up of the full reader.
        EXPECT_EQ(c.found, hx::internal::ScanBiosSerial(&results, &serial));
        EXPECT_EQ(Narrow(c.serial), Narrow(std::wstring(serial)));
        // Counts the objects whose names were listed.
        EXPECT_EQ(c.namesAsked, static_cast<int>(std::count(g_wmiCalls.begin(), g_wmiCalls.end(), "GetNames")));
        EXPECT_TRUE(g_wmiArgumentsRight);
        EXPECT_TRUE(ReleaseRecorder::AllReleased());
        // Every reference the scan took, on each object and on the results, must be back at 0.
        for (const auto& o : objects)
            EXPECT_EQ(0, o->m_references);
        EXPECT_EQ(0, results.m_references);
    }
}

// The whole reader against a fake chain, one scenario per process: its state is for the run.
struct BiosScenario {
    const char* name;
    int locatorFailures;        // CoCreateInstance gives no locator this many times
    int connectFailures;        // ConnectServer gives no services this many times
    // CoSetProxyBlanket's answer.
    HRESULT blanket;
    // ExecQuery's answer.
    HRESULT query;
    std::vector<Property> properties;
    // HxReadBiosSerialNumber's result on the first call; later is the result of a second call in
    // the same process.
    int first;
    const wchar_t* firstOut;    // null: left as the caller passed it
    int later;
    const wchar_t* laterOut;
    const char* calls;          // the COM calls of the first read
};

// A failed CoCreateInstance or ConnectServer is followed by CoInitialize and one more try, and a
// second failure ends the read; a refused blanket stops before the query. An empty serial returns
// 0 yet sets the output on both calls; with no serial the first call empties the output and a
// later one leaves it.
const BiosScenario kBiosScenarios[] = {
    {"a serial number", 0, 0, S_OK, S_OK, {kMaker, Serial(L"SN-0042")}, 1, L"SN-0042", 1, L"SN-0042",
     "CoCreateInstance ConnectServer CoSetProxyBlanket ExecQuery"},
    {"an empty serial number", 0, 0, S_OK, S_OK, {Serial(L"")}, 0, L"", 0, L"",
     "CoCreateInstance ConnectServer CoSetProxyBlanket ExecQuery"},
    {"no serial number", 0, 0, S_OK, S_OK, {kMaker}, 0, L"", 0, nullptr,
     "CoCreateInstance ConnectServer CoSetProxyBlanket ExecQuery"},
    {"no locator", 2, 0, S_OK, S_OK, {Serial(L"SN")}, 0, nullptr, 0, nullptr,
     "CoCreateInstance CoInitialize CoCreateInstance"},
    {"a locator once COM is initialised", 1, 0, S_OK, S_OK, {Serial(L"SN")}, 1, L"SN", 1, L"SN",
     "CoCreateInstance CoInitialize CoCreateInstance ConnectServer CoSetProxyBlanket ExecQuery"},
    {"no connection", 0, 2, S_OK, S_OK, {Serial(L"SN")}, 0, nullptr, 0, nullptr,
     "CoCreateInstance ConnectServer CoInitialize ConnectServer"},
    {"a connection once COM is initialised", 0, 1, S_OK, S_OK, {Serial(L"SN")}, 1, L"SN", 1, L"SN",
     "CoCreateInstance ConnectServer CoInitialize ConnectServer CoSetProxyBlanket ExecQuery"},
    {"proxy security refused", 0, 0, E_ACCESSDENIED, S_OK, {Serial(L"SN")}, 0, nullptr, 0, nullptr,
     "CoCreateInstance ConnectServer CoSetProxyBlanket"},
    {"the query refused", 0, 0, S_OK, kWbemInvalidQuery, {Serial(L"SN")}, 0, nullptr, 0, nullptr,
     "CoCreateInstance ConnectServer CoSetProxyBlanket ExecQuery"},
};

// Scenario state read by the free hook functions, one scenario per process.
const BiosScenario* g_scenario = nullptr;
FakeLocator* g_fakeLocator = nullptr;
int g_locatorFailures = 0;

HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out)
{
    // The locator must be asked for in-process, with no outer object.
    Called("CoCreateInstance", IsEqualCLSID(clsid, CLSID_WbemLocator) && !outer &&
                                   context == CLSCTX_INPROC_SERVER && IsEqualIID(iid, IID_IWbemLocator));
    *out = nullptr;
    // CO_E_NOTINITIALIZED for the first failures, after which the table expects CoInitialize and a
    // retry.
    if (g_locatorFailures-- > 0)
        return CO_E_NOTINITIALIZED;
    *out = HandOut(g_fakeLocator);
    return S_OK;
}

// Records the call and succeeds without initialising anything.
HRESULT WINAPI CountedCoInitialize(LPVOID reserved)
{
    Called("CoInitialize", !reserved);
    return S_OK;
}

HRESULT WINAPI FakeCoSetProxyBlanket(IUnknown* proxy, DWORD authentication, DWORD authorisation, OLECHAR* principal,
                                     DWORD level, DWORD impersonation, RPC_AUTH_IDENTITY_HANDLE identity,
                                     DWORD capabilities)
{
    Called("CoSetProxyBlanket", proxy && authentication == RPC_C_AUTHN_WINNT && authorisation == RPC_C_AUTHZ_NONE &&
                                    !principal && level == RPC_C_AUTHN_LEVEL_CALL &&
                                    impersonation == RPC_C_IMP_LEVEL_IMPERSONATE && !identity &&
                                    capabilities == EOAC_NONE);
    // The scenario decides, to test a refused blanket.
    return g_scenario->blanket;
}

HX_CHILD(bios_fake)
{
    // argv[0] is the scenario's index in kBiosScenarios.
    const BiosScenario& s = kBiosScenarios[_wtoi(argv[0])];
    g_scenario = &s;
    // Every fake lives on this stack for the whole run, through both reads.
    FakeObject object(s.properties);
    FakeResults results({&object});
    FakeServices services(&results, s.query);
    FakeLocator locator(&services, s.connectFailures);
    g_fakeLocator = &locator;
    g_locatorFailures = s.locatorFailures;
    hxtest::ImportHook create(HX_IMPORTED(CoCreateInstance), FakeCoCreateInstance);
    hxtest::ImportHook initialise(HX_IMPORTED(CoInitialize), CountedCoInitialize);
    hxtest::ImportHook blanket(HX_IMPORTED(CoSetProxyBlanket), FakeCoSetProxyBlanket);
    CHILD_CHECK(create.installed() && initialise.installed() && blanket.installed());

    CString out = L"before";
    CHILD_CHECK(HxReadBiosSerialNumber(&out) == s.first);
    CHILD_CHECK(out == (s.firstOut ? s.firstOut : L"before"));
    const std::string firstCalls = Calls();
    g_wmiCalls.clear();
    // Reset so the test sees whether the second call writes the output.
    out = L"before";
    CHILD_CHECK(HxReadBiosSerialNumber(&out) == s.later);
    CHILD_CHECK(out == (s.laterOut ? s.laterOut : L"before"));
    CHILD_CHECK(g_wmiCalls.empty());    // later calls ask nothing

    // The table lists only COM-level calls, so the per-object GetNames and Next are filtered out.
    std::string coCalls;
    std::istringstream words(firstCalls);
    for (std::string word; words >> word;)
        if (word != "GetNames" && word != "Next")
            coCalls += (coCalls.empty() ? "" : " ") + word;
    CHILD_CHECK(coCalls == s.calls);
    CHILD_CHECK(g_wmiArgumentsRight);
    // Each fake's reference count must be back at 0 after both reads.
    for (LONG references : {object.m_references, results.m_references, services.m_references, locator.m_references})
        CHILD_CHECK(references == 0);
    return 0;
}

TEST(BiosSerialNumberTest, EachStepOfTheFirstReadAndWhatLaterCallsSay)
{
    for (size_t i = 0; i < std::size(kBiosScenarios); ++i) {
        SCOPED_TRACE(kBiosScenarios[i].name);
        // Each scenario runs in a fresh process, because what the first read learns lasts for the
        // process.
        EXPECT_EQ(0, RunChild(L"bios_fake", std::to_wstring(i))) << kChildLine;
    }
}

// The real thing: Wine's WMI provider.
decltype(&CoCreateInstance) g_realCoCreateInstance;
// Counts locator creations over both reads.
int g_creations = 0;

HRESULT WINAPI CountingCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out)
{
    ++g_creations;
    return g_realCoCreateInstance(clsid, outer, context, iid, out);
}

HX_CHILD(bios_real)
{
    hxtest::ImportHook create(HX_IMPORTED(CoCreateInstance), CountingCoCreateInstance);
    CHILD_CHECK(create.installed());
    g_realCoCreateInstance = create.original();
    // As after the framework's OLE start-up: the locator comes at the first try.
    CHILD_CHECK(SUCCEEDED(CoInitialize(nullptr)));
    CString first, later;
    CHILD_CHECK(HxReadBiosSerialNumber(&first) == 1 && !first.IsEmpty());
    CHILD_CHECK(HxReadBiosSerialNumber(&later) == 1 && later == first);
    // One creation in all: the first try succeeded and the second read created nothing.
    CHILD_CHECK(g_creations == 1);
    return 0;
}

HX_CHILD(bios_real_thread)
{
    hxtest::ImportHook create(HX_IMPORTED(CoCreateInstance), CountingCoCreateInstance);
    CHILD_CHECK(create.installed());
    g_realCoCreateInstance = create.original();
    int result = -1;
    HRESULT again = E_FAIL;
    // A new thread has no COM; the expected count of 2 is a failed first creation and one more
    // after the reader initialises COM.
    std::thread reader([&] {
        CString serial;
        result = HxReadBiosSerialNumber(&serial);
        again = CoInitialize(nullptr);      // COM stays initialised on the thread
        CoUninitialize();
    });
    reader.join();
    CHILD_CHECK(result == 1);
    CHILD_CHECK(g_creations == 2);
    // S_FALSE means COM was already initialised on this thread, by the reader; CoUninitialize
    // balances the call that returned it.
    CHILD_CHECK(again == S_FALSE);
    return 0;
}

HX_CHILD(bios_unavailable)
{
    CString out = L"before";
    // With the provider disabled both calls return 0 and leave the output.
    CHILD_CHECK(HxReadBiosSerialNumber(&out) == 0 && out == L"before");
    CHILD_CHECK(HxReadBiosSerialNumber(&out) == 0 && out == L"before");
    return 0;
}

TEST(BiosSerialNumberTest, WineProviderOnceForTheRun)
{
    EXPECT_EQ(0, RunChild(L"bios_real")) << kChildLine;
}

TEST(BiosSerialNumberTest, InitialisesComOnAThreadWithoutIt)
{
    EXPECT_EQ(0, RunChild(L"bios_real_thread")) << kChildLine;
}

// Wine's WMI provider switched off for this executable while the child runs: no locator, COM or
// not.
TEST(BiosSerialNumberTest, NoProvider)
{
    // An empty DllOverrides entry disables wbemprox for test_machine.exe, the executable the child
    // runs as.
    AppDefault disabled(L"test_machine.exe", L"DllOverrides", L"wbemprox", L"");
    EXPECT_EQ(0, RunChild(L"bios_unavailable")) << kChildLine;
}

// ---------------------------------------------------------------------------------------------
// Adapter addresses

// mingw declares the adapter record with a 32-bit time_t on 32-bit Windows, 8 bytes shorter than
// the record the system writes there (64 of which fill the reader's first buffer of 41,472
// bytes); on 64-bit Windows both are 704 bytes, and the first buffer holds 58.
#if defined(_WIN64)
static_assert(sizeof(IP_ADAPTER_INFO) == 704, "mingw's adapter record, 64-bit");
constexpr size_t kSystemRecord = 704;
#else
static_assert(sizeof(IP_ADAPTER_INFO) == 640, "mingw's adapter record, 32-bit");
constexpr size_t kSystemRecord = 648;
#endif
// 41,472 = 64 × 648 exactly; with 704-byte records 58 fit, since 58 × 704 = 40,832 and 59 × 704 =
// 41,536.
constexpr ULONG kFirstBuffer = 41472;

// Eight address bytes as in the system record; length goes into AddressLength.
struct Adapter {
    BYTE address[8];
    UINT length;
};

// A fabricated list, laid out as the system lays it out and linked in order.
struct AdapterList {
    std::vector<Adapter> adapters;
    DWORD error = ERROR_SUCCESS;
    // Adds the offered size to what is needed, so every buffer is too small.
    bool growsOnEveryAsk = false;
};

const AdapterList* g_adapterList = nullptr;
std::vector<ULONG> g_sizesOffered;

// Records every size offered, then answers as GetAdaptersInfo does: the list's error, an overflow
// with the size needed, or records at the system's stride.
ULONG WINAPI FakeGetAdaptersInfo(PIP_ADAPTER_INFO buffer, PULONG size)
{
    g_sizesOffered.push_back(*size);
    if (g_adapterList->error != ERROR_SUCCESS)
        return g_adapterList->error;
    const size_t count = g_adapterList->adapters.size();
    // On 32-bit, 70 records of 648 bytes need 45,360, more than the first 41,472, so the reader is
    // told to ask again with that size.
    const ULONG needed = static_cast<ULONG>(count * kSystemRecord + (g_adapterList->growsOnEveryAsk ? *size : 0));
    if (*size < needed) {
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < count; ++i) {
        // Records lie kSystemRecord apart, not sizeof(IP_ADAPTER_INFO), so on 32-bit the reader
        // must follow the Next links rather than index an array.
        auto* record = reinterpret_cast<IP_ADAPTER_INFO*>(reinterpret_cast<BYTE*>(buffer) + i * kSystemRecord);
        memcpy(record->Address, g_adapterList->adapters[i].address, 8);
        record->AddressLength = g_adapterList->adapters[i].length;
        // Linked in order; the last record's Next is null.
        record->Next = i + 1 < count ? reinterpret_cast<IP_ADAPTER_INFO*>(reinterpret_cast<BYTE*>(record) + kSystemRecord)
                                     : nullptr;
    }
    return ERROR_SUCCESS;
}

std::vector<std::string> Texts(const CStringArray& texts)
{
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < texts.GetSize(); ++i)
        out.push_back(Narrow(std::wstring(texts[i])));
    return out;
}

// Numbers adapters from 1 into the last two address bytes, high byte first: adapter 300 gets
// 02-00-00-00-01-2C.
AdapterList Numbered(int count, bool growsOnEveryAsk = false)
{
    AdapterList list;
    list.growsOnEveryAsk = growsOnEveryAsk;
    for (int i = 1; i <= count; ++i)
        list.adapters.push_back({{2, 0, 0, 0, BYTE(i / 256), BYTE(i % 256)}, 6});
    return list;
}

std::vector<std::string> NumberedTexts(int count)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) {
        char text[32];
        snprintf(text, sizeof text, "02-00-00-00-%02X-%02X", i / 256, i % 256);
        texts.push_back(text);
    }
    return texts;
}

struct AdapterCase {
    const char* name;
    AdapterList list;
    std::vector<std::string> texts;
    size_t asks;
};

TEST(AdapterAddressesTest, FirstSixBytesOfEachAdapterWithAnAddress)
{
    const Adapter card{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6};
    const Adapter zero{{0, 0, 0, 0, 0, 0}, 0};
    // An all-zero address is skipped whatever its length, a non-zero one kept even with length 0,
    // and only the first six of eight bytes count; ERROR_NO_DATA and other errors give nothing; a
    // list that outgrows every buffer gives nothing after three asks.
    const AdapterCase cases[] = {
        {"a card and one without an address", {{card, zero}}, {"00-1A-2B-3C-4D-5E"}, 1},
        {"five zero bytes then one", {{{{0, 0, 0, 0, 0, 1}, 6}}}, {"00-00-00-00-00-01"}, 1},
        {"the six bytes whatever the length says", {{{{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 7, 8}, 0},
                                                     {{0, 0, 0, 0, 0, 0, 7, 8}, 8}}},
         {"AA-BB-CC-DD-EE-FF"}, 1},
        {"no adapter", {{}, ERROR_NO_DATA}, {}, 1},
        {"an error", {{}, ERROR_NOT_SUPPORTED}, {}, 1},
#if defined(_WIN64)
        {"64 adapters outgrow the first buffer", Numbered(64), NumberedTexts(64), 2},
#else
        {"64 adapters fill the first buffer", Numbered(64), NumberedTexts(64), 1},
#endif
        {"more than 64 adapters: asked again with the size named", Numbered(70), NumberedTexts(70), 2},
        {"a list that outgrows every buffer", Numbered(70, true), {}, 3},
    };
    hxtest::ImportHook hook(HX_IMPORTED(GetAdaptersInfo), FakeGetAdaptersInfo);
    ASSERT_TRUE(hook.installed());
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake reads the case through this pointer.
        g_adapterList = &c.list;
        g_sizesOffered.clear();
        CByteArray bytes;
        // Preset so an appended rather than replaced result shows as one byte too many.
        bytes.Add(0x99);
        EXPECT_EQ(static_cast<int>(c.texts.size() * 6), HxGetAdapterAddresses(&bytes));
        EXPECT_EQ(static_cast<INT_PTR>(c.texts.size() * 6), bytes.GetSize());
        // Each GetAdaptersInfo call is one ask; the text reader below asks again, after this count
        // is checked.
        EXPECT_EQ(c.asks, g_sizesOffered.size());
        ASSERT_FALSE(g_sizesOffered.empty());
        // The first ask offers 41,472 bytes in every case.
        EXPECT_EQ(kFirstBuffer, g_sizesOffered.front());

        CStringArray texts;
        // Preset so the texts must replace, not follow, what is there.
        texts.Add(L"old");
        EXPECT_EQ(static_cast<int>(c.texts.size()), HxGetAdapterAddressTexts(&texts));
        EXPECT_EQ(c.texts, Texts(texts));
    }
}

TEST(AdapterAddressesTest, ThePrefixAdaptersAsBytesAndTexts)
{
    CByteArray bytes;
    const int size = HxGetAdapterAddresses(&bytes);
    CStringArray texts;
    const int count = HxGetAdapterAddressTexts(&texts);
    // The prefix's adapters seen both ways must agree: six bytes per text.
    ASSERT_EQ(size, count * 6);
    for (int i = 0; i < count; ++i) {
        char expected[32];
        const BYTE* b = bytes.GetData() + i * 6;
        // Each text is its six bytes in upper-case hex joined by dashes.
        snprintf(expected, sizeof expected, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        EXPECT_EQ(expected, Narrow(std::wstring(texts[i])));
        // An all-zero address is never listed.
        EXPECT_NE("00-00-00-00-00-00", Narrow(std::wstring(texts[i])));
    }
}

// A network namespace of its own with a tun device (no address) and taps with known addresses
// (the test_machine_*_adapters tests).
class AdapterNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t expected[8192];
        // The expected addresses come as one comma-separated list; when it is absent or too long
        // for the buffer, the test is skipped.
        const DWORD length = GetEnvironmentVariableW(L"HX_TEST_ADAPTERS", expected, 8192);
        if (length == 0 || length >= 8192)
            GTEST_SKIP() << "runs only in a network namespace of its own (the test_machine_*_adapters tests)";
        std::wstringstream list(expected);
        for (std::wstring text; std::getline(list, text, L',');)
            m_expected.push_back(Narrow(text));
    }

    std::vector<std::string> m_expected;
};

TEST_F(AdapterNamespaceTest, EveryTapInTheSystemsOrder)
{
    CStringArray texts;
    EXPECT_EQ(static_cast<int>(m_expected.size()), HxGetAdapterAddressTexts(&texts));
    // The reader keeps the system's order.
    EXPECT_EQ(m_expected, Texts(texts));
    CByteArray bytes;
    EXPECT_EQ(static_cast<int>(m_expected.size() * 6), HxGetAdapterAddresses(&bytes));
}

}  // namespace

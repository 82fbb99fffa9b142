// Settings against real INI files, a real test key in the registry, real second processes that
// hold the lock files or race for them, and fresh processes for what only the first settings
// call of a process shows (the default settings file, the set-up of the locks).
//
// Wine's private-profile write rewrites the whole file (blank lines dropped, blanks around values
// trimmed), so exact bytes are checked only before the first such write; after it, values are
// read back.
#include "common/caught.h"
#include "common/constrained.h"
#include "common/importhook.h"
#include "common/lockholder.h"
#include "common/switches.h"
#include "common/testkit.h"
#include "framework/application.h"
#include "support/file.h"
#include "support/lockfile.h"
#include "support/paths.h"
#include "support/scrambler.h"
#include "support/settings.h"
#include "support/text.h"

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace hxtest;

namespace {

// Longest wait, in milliseconds, for a child's start event; the four-process test gives each child
// five times this.
constexpr DWORD kWaitMs = 60000;

// ---- Reading the store behind the library's back ----

std::wstring Raw(const std::wstring& ini, LPCWSTR section, LPCWSTR key, LPCWSTR missing = L"<missing>")
{
    // Reads straight through the private-profile API, without the library's overrides, defaults or
    // maps. 70,000 characters fit every value these tests store, and the missing text marks an
    // absent key.
    std::vector<wchar_t> buffer(70000);
    const DWORD count = GetPrivateProfileStringW(section, key, missing, buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), ini.c_str());
    // The count excludes the NUL, so the string is exactly the stored text.
    return std::wstring(buffer.data(), count);
}

// The buffer holds NUL-ended names followed by one more NUL. For example, "S\0T\0\0" with a count
// of 4 gives {"S", "T"}; the loop stops at the count or at an empty name.
std::vector<std::wstring> SplitAtNuls(const std::vector<wchar_t>& buffer, DWORD count)
{
    std::vector<std::wstring> items;
    for (DWORD i = 0; i < count && buffer[i];) {
        items.emplace_back(&buffer[i]);
        i += static_cast<DWORD>(items.back().size()) + 1;
    }
    return items;
}

std::vector<std::wstring> SectionNames(const std::wstring& ini)
{
    std::vector<wchar_t> buffer(70000);
    return SplitAtNuls(buffer, GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()),
                                                              ini.c_str()));
}

// Every "key=value" line of the section.
std::vector<std::wstring> SectionLines(const std::wstring& ini, const std::wstring& section)
{
    std::vector<wchar_t> buffer(70000);
    return SplitAtNuls(buffer, GetPrivateProfileSectionW(section.c_str(), buffer.data(),
                                                         static_cast<DWORD>(buffer.size()), ini.c_str()));
}

// The UTF-16 code units as raw bytes, two per character, for comparing with file and registry
// bytes.
std::string Utf16Bytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// What a new UTF-16 LE file holds before anything is written into it: the byte-order mark FF FE
// and one empty line.
const std::string kNewFileBytes("\xFF\xFE\r\0\n\0", 6);

// ---- The process-wide settings, put back after every test ----

// What is put back is kept when the fixture is made, not in SetUp, which a derived fixture that
// skips its test never reaches.
class SettingsTest : public ::testing::Test {
protected:
    // Puts back the paths and maps that a test may have set; the four switches are covered by the
    // SwitchScope members.
    void TearDown() override
    {
        wcscpy(g_ProfileOverrideIni, m_overrideIni.c_str());
        wcscpy(g_ProfileDefaultsIni, m_defaultsIni.c_str());
        // The maps point at objects local to a test, so the pointers must be cleared before those
        // objects go.
        g_ProfileOverrideMap = nullptr;
        g_ProfileDefaultMap = nullptr;
        g_ProfileFileSectionMap = nullptr;
    }

    // dir is declared before ini, whose initialiser names a file inside it; swapping them would
    // use dir before it is made.
    ScratchDir dir;
    std::wstring ini = dir / L"設定.ini";

private:
    SwitchScope m_readOnly{g_ProfileReadOnly};
    SwitchScope m_writeMode{g_ProfileWriteMode};
    SwitchScope m_overrideAll{g_ProfileOverrideAll};
    SwitchScope m_utf16{g_ProfileUtf16};
    // Copied when the fixture is made, for TearDown to restore.
    std::wstring m_overrideIni = g_ProfileOverrideIni;
    std::wstring m_defaultsIni = g_ProfileDefaultsIni;
};

// An application object whose profile is a test key of the registry, removed at the end.
class RegistryApp {
public:
    // The application's name "hxtest" is the key under the company key that Query reads.
    RegistryApp() : app(L"hxtest")
    {
        // The process id keeps this process's key apart from keys that other processes make under
        // the same name.
        company = L"hxtest-settings-" + std::to_wstring(GetCurrentProcessId());
        app.SetRegistryKey(company.c_str());
    }
    // Removes the whole company key, so that no test leaves values in the registry.
    ~RegistryApp() { RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + company).c_str()); }

    // The raw registry value: its type and its bytes.
    bool Query(LPCWSTR section, LPCWSTR entry, DWORD& type, std::string& bytes) const
    {
        // Where the application profile keeps a section: Software\company\hxtest\section.
        const std::wstring path = L"Software\\" + company + L"\\hxtest\\" + section;
        DWORD size = 0;
        // The first call asks only for the size; RRF_NOEXPAND keeps expandable strings as stored.
        if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), entry, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return false;
        bytes.assign(size, '\0');
        // The second call fills the bytes, with size set to what was copied.
        return RegGetValueW(HKEY_CURRENT_USER, path.c_str(), entry, RRF_RT_ANY | RRF_NOEXPAND, &type, &bytes[0],
                            &size) == ERROR_SUCCESS;
    }

    std::wstring company;
    CWinApp app;
};

// A child's checks: it exits with the line of the first check that failed, 0 when all held.
const char* const kChildFailure = "the child's exit code is the line of its failed check in test_settings.cpp";

}  // namespace

// ---- Targets and typed calls ----

TEST_F(SettingsTest, StringsAndIntegersRoundTripThroughANamedIni)
{
    // -5 is stored as its decimal text, as Raw shows below.
    EXPECT_NE(0, HxWriteProfileString(L"表示", L"名前", L"山田 太郎", ini.c_str()));
    EXPECT_STREQ(L"山田 太郎", HxGetProfileString(L"表示", L"名前", L"既定", ini.c_str()));
    EXPECT_NE(0, HxWriteProfileInt(L"表示", L"倍率", -5, ini.c_str()));
    EXPECT_EQ(L"-5", Raw(ini, L"表示", L"倍率"));
    EXPECT_EQ(-5, HxGetProfileInt(L"表示", L"倍率", 7, ini.c_str()));

    EXPECT_STREQ(L"既定", HxGetProfileString(L"表示", L"無い", L"既定", ini.c_str()));
    // A null default reads as an empty string.
    EXPECT_STREQ(L"", HxGetProfileString(L"表示", L"無い", nullptr, ini.c_str()));
    EXPECT_EQ(7, HxGetProfileInt(L"表示", L"無い", 7, ini.c_str()));
}

TEST_F(SettingsTest, NullValueRemovesTheKeyAndNullKeyTheSection)
{
    HxWriteProfileString(L"S", L"A", L"1", ini.c_str());
    HxWriteProfileString(L"S", L"B", L"2", ini.c_str());
    HxWriteProfileString(L"T", L"C", L"3", ini.c_str());
    // A null value removes one key. A null key with a null value removes the whole section, which
    // leaves only T.
    EXPECT_NE(0, HxWriteProfileString(L"S", L"A", nullptr, ini.c_str()));
    EXPECT_EQ(std::vector<std::wstring>{L"B=2"}, SectionLines(ini, L"S"));
    EXPECT_NE(0, HxWriteProfileString(L"S", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(std::vector<std::wstring>{L"T"}, SectionNames(ini));
}

TEST_F(SettingsTest, IntegersReadAsTheRunTimeParsesDecimalText)
{
    // Blanks before the number are skipped and parsing stops at the first non-digit. Values past
    // the int range clamp to INT_MAX or INT_MIN, and "0x10" gives 0 because the x ends the digits.
    const struct {
        const wchar_t* stored;
        int expected;
    } cases[] = {
        {L"abc", 0},
        {L" -12x", -12},
        {L"+42", 42},
        {L"2147483647", INT_MAX},
        {L"99999999999", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"-99999999999", INT_MIN},
        {L"0x10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.stored));
        // Written behind the library's back, so only the reading side is tested.
        ASSERT_TRUE(WritePrivateProfileStringW(L"N", L"K", c.stored, ini.c_str()));
        EXPECT_EQ(c.expected, HxGetProfileInt(L"N", L"K", 7, ini.c_str()));
    }
    // An empty text counts as missing.
    ASSERT_TRUE(WritePrivateProfileStringW(L"N", L"K", L"", ini.c_str()));
    EXPECT_EQ(7, HxGetProfileInt(L"N", L"K", 7, ini.c_str()));
}

TEST_F(SettingsTest, NoneStoresNothingAndReadsDefaultsInAnyCase)
{
    // "@None" is matched in any case. Writes succeed with 1 and store nothing; reads give the
    // caller's default, or an empty string for a null one.
    for (LPCWSTR none : {L"@None", L"@none", L"@NONE"}) {
        SCOPED_TRACE(Narrow(none));
        EXPECT_EQ(1, HxWriteProfileString(L"S", L"K", L"v", none));
        EXPECT_EQ(1, HxWriteProfileInt(L"S", L"K", 3, none));
        EXPECT_STREQ(L"", HxGetProfileString(L"S", L"K", nullptr, none));
        EXPECT_STREQ(L"d", HxGetProfileString(L"S", L"K", L"d", none));
        EXPECT_EQ(9, HxGetProfileInt(L"S", L"K", 9, none));
    }
    // Even while writes are refused.
    _csReadOnly readOnly(1);
    EXPECT_EQ(1, HxWriteProfileString(L"S", L"K", L"v", L"@None"));
}

TEST_F(SettingsTest, ValuesLongerThan8191CharactersReadCut)
{
    // 9000 characters, more than 8191.
    const std::wstring value(9000, L'長');
    ASSERT_NE(0, HxWriteProfileString(L"S", L"K", value.c_str(), ini.c_str()));
    // The store keeps all 9000; only the library's read stops at 8191.
    EXPECT_EQ(value, Raw(ini, L"S", L"K"));
    const CString read = HxGetProfileString(L"S", L"K", nullptr, ini.c_str());
    EXPECT_EQ(8191, read.GetLength());
    EXPECT_EQ(std::wstring(8191, L'長'), std::wstring(read));
}

TEST_F(SettingsTest, WriteModesTwoOneAndNoneAllWrite)
{
    // Lock-file mode, in-process mode, 0 and an unknown 7 all write.
    for (int mode : {int(HX_PROFILE_WRITE_IN_PROCESS), int(HX_PROFILE_WRITE_LOCK_FILES), 0, 7}) {
        SCOPED_TRACE(mode);
        g_ProfileWriteMode = mode;
        const std::wstring key = L"K" + std::to_wstring(mode);
        EXPECT_NE(0, HxWriteProfileInt(L"S", key.c_str(), mode, ini.c_str()));
        EXPECT_EQ(mode, HxGetProfileInt(L"S", key.c_str(), -1, ini.c_str()));
        // No lock file is left after a write, in lock-file mode included.
        EXPECT_FALSE(Exists(ini + L".sem1"));
    }
    // The writes have set up the process's write lock.
    EXPECT_EQ(1, g_ProfileWriteLockReady);
}

TEST_F(SettingsTest, RawWriteWithoutAFileNameWritesNothing)
{
    // A null or empty file name returns 0 instead of falling back to any file.
    EXPECT_EQ(0, HxWriteIniString(L"S", L"K", L"v", nullptr));
    EXPECT_EQ(0, HxWriteIniString(L"S", L"K", L"v", L""));
}

// ---- The read-only level ----

TEST_F(SettingsTest, ReadOnlyLevelRefusesIniWritesAndLeavesTheFileAlone)
{
    // Exact bytes are compared later, before any write has rewritten the file.
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nK=old\r\n"));
    {
        // _csReadOnly sets the level for its life, and the previous level comes back when it goes.
        _csReadOnly outer(1);
        // Every write form to an INI file is refused with HX_PROFILE_REFUSED, the raw write
        // included.
        EXPECT_EQ(HX_PROFILE_REFUSED, HxWriteProfileString(L"S", L"K", L"new", ini.c_str()));
        EXPECT_EQ(HX_PROFILE_REFUSED, HxWriteProfileInt(L"S", L"N", 1, ini.c_str()));
        EXPECT_EQ(HX_PROFILE_REFUSED, HxWriteIniString(L"S", L"K", L"new", ini.c_str()));
        {
            // Nested levels: inner lowers the level to 0 and innermost raises it to 5; leaving the
            // block brings back 1.
            _csReadOnly inner(0);
            EXPECT_EQ(0, g_ProfileReadOnly);
            _csReadOnly innermost(5);
            EXPECT_EQ(5, g_ProfileReadOnly);
        }
        EXPECT_EQ(1, g_ProfileReadOnly);
        EXPECT_EQ("[S]\r\nK=old\r\n", ReadBytes(ini));
    }
    // Leaving outer brought back the fixture's level of 0, and writes go through again.
    EXPECT_EQ(0, g_ProfileReadOnly);
    EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"new", ini.c_str()));
    EXPECT_EQ(L"new", Raw(ini, L"S", L"K"));
}

// ---- Lock files between processes ----

TEST_F(SettingsTest, ModeOneWriteWhileAnotherProcessHoldsTheLockFilesWritesNothing)
{
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nK=old\r\n"));
    g_ProfileWriteMode = HX_PROFILE_WRITE_LOCK_FILES;
    // Another process holds the lock files of ini until it is released or killed.
    LockHolder holder(ini);
    ASSERT_TRUE(holder.holding());
    // In lock-file mode a write that cannot get the lock files returns 0, and so does the raw
    // write; the file keeps its bytes.
    EXPECT_EQ(0, HxWriteProfileString(L"S", L"K", L"new", ini.c_str()));
    EXPECT_EQ(0, HxWriteIniString(L"S", L"N", L"1", ini.c_str()));
    EXPECT_EQ("[S]\r\nK=old\r\n", ReadBytes(ini));
    // In the other modes the lock files are no obstacle.
    g_ProfileWriteMode = HX_PROFILE_WRITE_IN_PROCESS;
    EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"mode2", ini.c_str()));
    EXPECT_EQ(0, holder.Release());
    g_ProfileWriteMode = HX_PROFILE_WRITE_LOCK_FILES;
    EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"new", ini.c_str()));
    EXPECT_EQ(L"new", Raw(ini, L"S", L"K"));
}

TEST_F(SettingsTest, KilledHolderOfTheLockFilesLeavesThemToTheNextWriter)
{
    g_ProfileWriteMode = HX_PROFILE_WRITE_LOCK_FILES;
    LockHolder holder(ini);
    ASSERT_TRUE(holder.holding());
    // Killed, the holder removes nothing, which is why .sem1 is still there.
    holder.Kill();
    EXPECT_TRUE(Exists(ini + L".sem1"));
    // The next writer gets through anyway and removes both lock files when done.
    EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"after", ini.c_str()));
    EXPECT_EQ(L"after", Raw(ini, L"S", L"K"));
    EXPECT_FALSE(Exists(ini + L".sem1"));
    EXPECT_FALSE(Exists(ini + L".sem2"));
}

// Writes count keys "<prefix><n>" = n in write mode 1, each retried until it is written.
HX_CHILD(write_keys_mode1)
{
    // Arguments: the INI file, the key prefix, the key count and the name of the start event; 90,
    // 91 and 92 tell which step failed.
    if (argc < 4)
        return 90;
    // Waiting on the shared event lets the parent start all the children before any of them
    // writes, so their writes overlap.
    HxHandle start(OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
    if (!start || WaitForSingleObject(start.get(), kWaitMs) != WAIT_OBJECT_0)
        return 91;
    g_ProfileWriteMode = HX_PROFILE_WRITE_LOCK_FILES;
    const int count = _wtoi(argv[2]);
    for (int n = 0; n < count; ++n) {
        const std::wstring key = std::wstring(argv[1]) + std::to_wstring(n);
        int tries = 0;
        // 0 means another writer held the lock files; the key is tried again, up to 10,000 times.
        while (HxWriteProfileInt(L"Shared", key.c_str(), n, argv[0]) == 0) {
            if (++tries == 10000)
                return 92;
            // Waits 1 to 16 ms, varied by the tick count, so that the children do not retry in
            // step.
            Sleep(GetTickCount() % 16 + 1);
        }
    }
    return 0;
}

TEST_F(SettingsTest, FourProcessesWritingFiftyKeysEachInModeOneLoseNone)
{
    constexpr int kProcesses = 4;
    constexpr int kKeys = 50;
    NamedEvent start;
    std::vector<HxHandle> children;
    // The prefixes P0_ to P3_ keep each process's keys apart: P1_ writes P1_0 to P1_49.
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(StartChild(L"write_keys_mode1", Quoted(ini) + L" P" + std::to_wstring(p) + L"_ " +
                                                              std::to_wstring(kKeys) + L" " + start.name));
    // All four children are waiting for this before their first write.
    SetEvent(start.handle.get());
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(0, WaitChild(children[p], 5 * kWaitMs)) << "process " << p;
    int readBack = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int n = 0; n < kKeys; ++n) {
            const std::wstring key = L"P" + std::to_wstring(p) + L"_" + std::to_wstring(n);
            // Each key that reads back its own number counts once; a lost write reads as -1.
            readBack += HxGetProfileInt(L"Shared", key.c_str(), -1, ini.c_str()) == n;
        }
    // 4 × 50 = 200 keys must all be there.
    EXPECT_EQ(kProcesses * kKeys, readBack);
    // Records the count in the test's output, whether or not the check passed.
    RecordProperty("keys_read_back", readBack);
}

// ---- One line per value ----

TEST_F(SettingsTest, LineBreaksNeverAddASectionOrKey)
{
    const struct {
        const char* name;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
        int written;                // 0: refused
        const wchar_t* stored;      // what the key reads back as when written
    } cases[] = {
        {"a value that opens a section", L"S", L"K", L"a\r\n[Inj]\r\nEnableInvalidCert=1", 1, L"a"},
        {"a value with a key after LF", L"S", L"K", L"a\nEnableInvalidCert=1", 1, L"a"},
        {"a value with a key after CR", L"S", L"K", L"a\rEnableInvalidCert=1", 1, L"a"},
        {"a value that begins with a line break", L"S", L"K", L"\r\nEnableInvalidCert=1", 1, L""},
        {"a value that ends in a line break", L"S", L"K", L"a\n", 1, L"a"},
        {"a section that closes itself", L"S]\r\nEnableInvalidCert=1\r\n[T", L"K", L"v", 0, nullptr},
        {"a section with a LF", L"S\n", L"K", L"v", 0, nullptr},
        {"a key that adds a key", L"S", L"K=1\r\nEnableInvalidCert", L"1", 0, nullptr},
        {"a key with a CR", L"S", L"\rK", L"1", 0, nullptr},
    };
    // "@Reg" reaches this application object, which must stay alive through both loops.
    RegistryApp registry;
    CWinApp* const application = &registry.app;
    for (const auto& c : cases) {
        for (LPCWSTR target : {L"ini", L"@Reg"}) {
            SCOPED_TRACE(std::string(c.name) + " via " + Narrow(target));
            // A fresh folder and file for each case, so each case starts from only [S] and Old=1.
            ScratchDir scratch;
            const std::wstring file = scratch / L"app.ini";
            ASSERT_TRUE(WriteBytes(file, "[S]\r\nOld=1\r\n"));
            // "@Reg" of an application that keeps its profile in an INI file.
            application->m_strRegistryKey.Empty();
            application->m_strProfileName = file.c_str();
            // "ini" picks the file itself; "@Reg" is passed on as it is.
            const std::wstring where = wcscmp(target, L"ini") == 0 ? file : target;
            // A value is cut at its first CR or LF, and a section or key holding one is refused.
            // Either way the file must still hold only section S, with Old=1 and at most the K
            // line.
            EXPECT_EQ(c.written, HxWriteProfileString(c.section, c.key, c.value, where.c_str()) != 0);
            EXPECT_EQ(std::vector<std::wstring>{L"S"}, SectionNames(file));
            std::vector<std::wstring> expected{L"Old=1"};
            if (c.written)
                expected.push_back(std::wstring(L"K=") + c.stored);
            EXPECT_EQ(expected, SectionLines(file, L"S"));
        }
    }
}

TEST_F(SettingsTest, RegistryKeepsLineBreaksInsideAValue)
{
    RegistryApp registry;
    // The registry keeps the CR LF inside the value, where an INI file cuts the value at it.
    EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"一行目\r\n二行目", L"@Reg"));
    EXPECT_STREQ(L"一行目\r\n二行目", HxGetProfileString(L"S", L"K", nullptr, L"@Reg"));
}

// ---- The application object's profile ----

TEST_F(SettingsTest, RegMeansTheApplicationProfileInAnyCase)
{
    RegistryApp registry;
    // "@REG" here and "@reg" below reach the same profile, so the case of the target does not
    // matter.
    EXPECT_NE(0, HxWriteProfileInt(L"表示", L"倍率", -5, L"@REG"));
    DWORD type = 0;
    std::string bytes;
    // The integer is stored as REG_SZ text, not as a DWORD.
    ASSERT_TRUE(registry.Query(L"表示", L"倍率", type, bytes));
    EXPECT_EQ(DWORD(REG_SZ), type);
    // Three characters: "-5" and the terminating NUL that the REG_SZ data includes.
    EXPECT_EQ(Utf16Bytes(std::wstring(L"-5", 3)), bytes);
    EXPECT_EQ(-5, HxGetProfileInt(L"表示", L"倍率", 7, L"@reg"));
    EXPECT_EQ(7, HxGetProfileInt(L"表示", L"無い", 7, L"@Reg"));

    EXPECT_NE(0, HxWriteProfileString(L"表示", L"名前", L"値", L"@Reg"));
    EXPECT_STREQ(L"値", HxGetProfileString(L"表示", L"名前", L"既定", L"@Reg"));
    EXPECT_STREQ(L"既定", HxGetProfileString(L"表示", L"無い", L"既定", L"@Reg"));
    // The read-only level is for INI files only.
    _csReadOnly readOnly(1);
    // Not refused: the write returns 1 and the registry really changes.
    EXPECT_EQ(1, HxWriteProfileString(L"表示", L"名前", L"新", L"@Reg"));
    EXPECT_STREQ(L"新", registry.app.GetProfileString(L"表示", L"名前"));
    // A null value deletes the registry value, so the read gets its default.
    EXPECT_EQ(1, HxWriteProfileString(L"表示", L"名前", nullptr, L"@Reg"));
    EXPECT_STREQ(L"無", registry.app.GetProfileString(L"表示", L"名前", L"無"));
}

TEST_F(SettingsTest, RegWithoutAnApplicationObjectIsAnIniFileInTheWindowsFolder)
{
    // No application object exists in this test, so "@Reg" is taken as an INI file name.
    ASSERT_EQ(nullptr, AfxGetApp());
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The private-profile API looks for a file name without a folder in the Windows folder.
    const std::wstring file = std::wstring(windows) + L"\\@Reg";
    // Removes any file that an earlier run left.
    DeleteFileW(file.c_str());
    EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"v", L"@Reg"));
    EXPECT_EQ(L"v", Raw(file, L"S", L"K"));
    EXPECT_STREQ(L"v", HxGetProfileString(L"S", L"K", nullptr, L"@Reg"));
    {
        _csReadOnly readOnly(1);
        // As an INI file, it is subject to the read-only level.
        EXPECT_EQ(HX_PROFILE_REFUSED, HxWriteProfileString(L"S", L"K", L"w", L"@Reg"));
    }
    // Deleting the file proves it was made there, and cleans up.
    EXPECT_TRUE(DeleteFileW(file.c_str()));
}

// ---- Override and defaults sources ----

TEST_F(SettingsTest, OverrideSourcesApplyToTheDefaultFileAndToNamedFilesOnlyWhenAskedTo)
{
    const std::wstring overrideIni = dir / L"override.ini";
    const std::wstring defaultsIni = dir / L"defaults.ini";
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nStored=file\r\nBoth=file\r\n"));
    ASSERT_TRUE(WriteBytes(overrideIni, "[S]\r\nBoth=override\r\nEmpty=\r\n"));
    ASSERT_TRUE(WriteBytes(defaultsIni, "[S]\r\nMissing=defaults\r\nStored=defaults\r\n"));
    // The fixture's TearDown puts both paths back.
    wcscpy(g_ProfileOverrideIni, overrideIni.c_str());
    wcscpy(g_ProfileDefaultsIni, defaultsIni.c_str());

    wchar_t buffer[64];
    // named is 0 for the default settings file and 1 for a named one. The count returned must
    // equal the length of what was placed.
    auto read = [&](LPCWSTR key, int named) {
        const int count = HxReadIniString(L"S", key, L"caller", buffer, 64, ini.c_str(), named);
        EXPECT_EQ(static_cast<int>(wcslen(buffer)), count) << Narrow(key);
        return std::wstring(buffer);
    };
    // The default settings file: every source applies.
    EXPECT_EQ(L"override", read(L"Both", 0));
    EXPECT_EQ(L"file", read(L"Stored", 0));
    EXPECT_EQ(L"defaults", read(L"Missing", 0));
    // An empty override counts as missing. The defaults file has no Empty key either, so the
    // caller's default wins.
    EXPECT_EQ(L"caller", read(L"Empty", 0));
    // A named file: none, until g_ProfileOverrideAll says so.
    EXPECT_EQ(L"file", read(L"Both", 1));
    EXPECT_EQ(L"caller", read(L"Missing", 1));
    g_ProfileOverrideAll = 1;
    EXPECT_EQ(L"override", read(L"Both", 1));
    EXPECT_EQ(L"defaults", read(L"Missing", 1));
    // The typed calls name their file.
    g_ProfileOverrideAll = 0;
    EXPECT_STREQ(L"file", HxGetProfileString(L"S", L"Both", nullptr, ini.c_str()));
}

TEST_F(SettingsTest, SectionMapsOverrideAndReplaceDefaults)
{
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nStored=file\r\nMapped=file\r\n"));
    // Section to key to value. The override map wins over the file, and the default map fills only
    // what the file lacks.
    HxProfileSectionMap overrides{{L"S", {{L"Mapped", L"map"}}}};
    // Stored is in the file, so its map default is never used.
    HxProfileSectionMap defaults{{L"S", {{L"Missing", L"map default"}, {L"Stored", L"unused"}}}};
    g_ProfileOverrideMap = &overrides;
    g_ProfileDefaultMap = &defaults;
    wchar_t buffer[64];
    auto read = [&](LPCWSTR section, LPCWSTR key, int named) {
        HxReadIniString(section, key, L"caller", buffer, 64, ini.c_str(), named);
        return std::wstring(buffer);
    };
    EXPECT_EQ(L"map", read(L"S", L"Mapped", 0));
    EXPECT_EQ(L"file", read(L"S", L"Stored", 0));
    EXPECT_EQ(L"map default", read(L"S", L"Missing", 0));
    EXPECT_EQ(L"caller", read(L"s", L"Missing", 0));        // maps compare exactly
    // For a named read the maps do not apply.
    EXPECT_EQ(L"file", read(L"S", L"Mapped", 1));
    // A null section or key goes to the store as it is: the names it holds.
    EXPECT_EQ(L"S", read(nullptr, nullptr, 0));
    EXPECT_EQ(L"Stored", read(L"S", nullptr, 0));
}

TEST_F(SettingsTest, FileSectionMapWinsForEveryIniOfItsNameNamedOrNot)
{
    ScratchDir other;
    const std::wstring sameName = other / L"app.ini";
    const std::wstring appIni = dir / L"app.ini";
    for (const std::wstring& file : {appIni, sameName, ini})
        ASSERT_TRUE(WriteBytes(file, "[View]\r\nZoom=file\r\n"));
    // The map key joins the file's base name and the section with "_@_": app.ini and section View
    // give "app_@_View", whatever folder the file is in.
    HxProfileSectionMap fileSections{{L"app_@_View", {{L"Zoom", L"150"}}}};
    g_ProfileFileSectionMap = &fileSections;
    EXPECT_STREQ(L"150", HxGetProfileString(L"View", L"Zoom", nullptr, appIni.c_str()));
    EXPECT_STREQ(L"150", HxGetProfileString(L"View", L"Zoom", nullptr, sameName.c_str()));
    EXPECT_EQ(150, HxGetProfileInt(L"View", L"Zoom", 0, sameName.c_str()));
    wchar_t buffer[16];
    // 3 characters, "150", are placed even for a raw read with named set to 0.
    EXPECT_EQ(3, HxReadIniString(L"View", L"Zoom", L"", buffer, 16, appIni.c_str(), 0));
    // 設定.ini has another base name, so that file's own value is read.
    EXPECT_STREQ(L"file", HxGetProfileString(L"View", L"Zoom", nullptr, ini.c_str()));
}

TEST_F(SettingsTest, OverrideLongerThanTheBufferIsCutAndCountedAsPlaced)
{
    const std::wstring overrideIni = dir / L"override.ini";
    ASSERT_TRUE(WriteBytes(overrideIni, "[S]\r\nK=0123456789\r\n"));
    HxProfileSectionMap overrides{{L"S", {{L"M", L"abcdefghij"}}}};
    g_ProfileOverrideMap = &overrides;
    wcscpy(g_ProfileOverrideIni, overrideIni.c_str());
    // Room for 4 characters and the NUL.
    wchar_t buffer[5];
    // The override file's value is cut to 4 characters, and 4 is returned: the count placed, not
    // the stored length of 10.
    EXPECT_EQ(4, HxReadIniString(L"S", L"K", L"", buffer, 5, ini.c_str(), 0));
    EXPECT_STREQ(L"0123", buffer);
    // The same holds for a value from the override map.
    EXPECT_EQ(4, HxReadIniString(L"S", L"M", L"", buffer, 5, ini.c_str(), 0));
    EXPECT_STREQ(L"abcd", buffer);
    // Read again into the buffer that already holds the text: still counted.
    EXPECT_EQ(4, HxReadIniString(L"S", L"M", L"", buffer, 5, ini.c_str(), 0));
    EXPECT_STREQ(L"abcd", buffer);
}

// ---- The locks ----

namespace {

// A critical section lets its owning thread enter again, so only another thread can show whether
// it is held. The thread leaves at once if it gets in.
bool OtherThreadCanEnter(CRITICAL_SECTION& section)
{
    bool entered = false;
    std::thread other([&] {
        entered = TryEnterCriticalSection(&section) != FALSE;
        if (entered)
            LeaveCriticalSection(&section);
    });
    other.join();
    return entered;
}

}  // namespace

TEST_F(SettingsTest, CsLockLeavesOnlyWhatItEntered)
{
    // The first settings call sets up g_ProfileLock.
    HxGetProfileInt(L"S", L"K", 0, ini.c_str());     // set up
    ASSERT_EQ(HX_PROFILE_LOCK_SET_UP, g_ProfileLockState);
    {
        _csLock held;
        EXPECT_FALSE(OtherThreadCanEnter(g_ProfileLock));
        // Switched off while held: the guard still leaves what it entered.
        g_ProfileLockState = HX_PROFILE_LOCK_OFF;
    }
    // After held went, another thread can enter: the guard left even though the state said off.
    EXPECT_TRUE(OtherThreadCanEnter(g_ProfileLock));
    {
        _csLock off;    // switched off: enters nothing, so leaves nothing
        EXPECT_TRUE(OtherThreadCanEnter(g_ProfileLock));
        // Turned back on before off goes, yet its destructor must still not leave, since it never
        // entered.
        g_ProfileLockState = HX_PROFILE_LOCK_SET_UP;
    }
    // 0 shows that no guard left more times than it entered.
    EXPECT_EQ(0, g_ProfileLock.RecursionCount);
    EXPECT_TRUE(OtherThreadCanEnter(g_ProfileLock));
}

TEST_F(SettingsTest, ProfileLockHoldsTheSettingsAndTheLockFilesForItsLife)
{
    g_ProfileWriteMode = HX_PROFILE_WRITE_LOCK_FILES;
    // A live application object, so that the lock's wait cursor can be counted.
    CWinApp app(L"hxtest");
    {
        // For the block, the lock holds the settings lock, the lock files of ini and a wait
        // cursor, and the write mode drops to 0.
        HxProfileLock lock(ini.c_str(), 1);
        EXPECT_EQ(1, lock.IsLocked());
        EXPECT_FALSE(OtherThreadCanEnter(g_ProfileLock));
        EXPECT_TRUE(Exists(ini + L".sem1"));
        EXPECT_EQ(1, app.WaitCursorDepth());
        // With the mode at 0, this process's own writes do not ask for the lock files it already
        // holds.
        EXPECT_EQ(0, g_ProfileWriteMode);
        // The holder's own writes go through; another process is kept out.
        EXPECT_NE(0, HxWriteProfileString(L"S", L"K", L"held", ini.c_str()));
        // 0 from the child means its lock-file write was kept out.
        EXPECT_EQ(0, RunChild(L"write_keys_mode1_once", Quoted(ini)));
    }
    // The lock's end restores lock-file mode, releases the settings lock and the lock file, and
    // ends the wait cursor.
    EXPECT_EQ(HX_PROFILE_WRITE_LOCK_FILES, g_ProfileWriteMode);
    EXPECT_TRUE(OtherThreadCanEnter(g_ProfileLock));
    EXPECT_FALSE(Exists(ini + L".sem1"));
    EXPECT_EQ(0, app.WaitCursorDepth());
    EXPECT_EQ(L"held", Raw(ini, L"S", L"K"));
    // Now the child's write gets through, giving 1.
    EXPECT_EQ(1, RunChild(L"write_keys_mode1_once", Quoted(ini)));
}

TEST_F(SettingsTest, ProfileLockWithoutLockFilesKeepsTheWriteMode)
{
    {
        // Without a file, the lock takes only the settings lock and leaves the write mode alone.
        HxProfileLock lock;
        EXPECT_EQ(1, lock.IsLocked());
        EXPECT_EQ(HX_PROFILE_WRITE_IN_PROCESS, g_ProfileWriteMode);
        LockHolder holder(ini);
        ASSERT_TRUE(holder.holding());
        // Another process holds the lock files, so this lock fails and IsLocked gives 0; the mode
        // is still untouched.
        HxProfileLock refused(ini.c_str());
        EXPECT_EQ(0, refused.IsLocked());
        EXPECT_EQ(HX_PROFILE_WRITE_IN_PROCESS, g_ProfileWriteMode);
    }
    // Both locks are gone, the outer one included: another thread can enter.
    EXPECT_TRUE(OtherThreadCanEnter(g_ProfileLock));
}

// 1 when one mode-1 write got through, 0 when it was kept out.
HX_CHILD(write_keys_mode1_once)
{
    // 90 when no file is given.
    if (argc < 1)
        return 90;
    // Set here because a child process starts with the switch at its own default.
    g_ProfileWriteMode = HX_PROFILE_WRITE_LOCK_FILES;
    return HxWriteProfileString(L"Other", L"K", L"other", argv[0]) != 0 ? 1 : 0;
}

namespace {

// Counts the set-ups of the settings locks, slowed down so that racing threads meet inside them.
LONG g_lockSetUps = 0;
// Set-ups of g_ProfileWriteLock.
LONG g_writeLockSetUps = 0;
LONG g_failSetUps = 0;      // how many set-ups of g_ProfileLock still fail
// These let the free hook functions call the real set-up calls.
HX_IMPORT_HOOK(InitializeCriticalSectionAndSpinCount)* g_setUpHook = nullptr;
HX_IMPORT_HOOK(InitializeCriticalSection)* g_writeSetUpHook = nullptr;

// Other critical sections are set up untouched. For g_ProfileLock the count goes up atomically,
// and the 50 ms sleep widens the window in which a second thread could start another set-up. While
// g_failSetUps is above 0, the call fails with ERROR_NOT_ENOUGH_MEMORY.
BOOL WINAPI CountingSetUp(LPCRITICAL_SECTION section, DWORD spinCount)
{
    if (section != &g_ProfileLock)
        return g_setUpHook->original()(section, spinCount);
    InterlockedIncrement(&g_lockSetUps);
    Sleep(50);
    if (g_failSetUps > 0) {
        --g_failSetUps;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return g_setUpHook->original()(section, spinCount);
}

// The same for g_ProfileWriteLock, whose set-up returns nothing and is never failed here.
void WINAPI CountingWriteSetUp(LPCRITICAL_SECTION section)
{
    if (section == &g_ProfileWriteLock) {
        InterlockedIncrement(&g_writeLockSetUps);
        Sleep(50);
    }
    g_writeSetUpHook->original()(section);
}

}  // namespace

// Sixteen threads make the process's first settings calls at once: half of them typed writes,
// which race for g_ProfileLock, half raw INI writes, which take no g_ProfileLock and race for
// g_ProfileWriteLock.
HX_CHILD(first_calls_race)
{
    if (argc < 1)
        return 90;
    // The hooks are installed before any settings call, since the locks are set up only on a
    // process's first calls.
    ImportHook setUp(HX_IMPORTED(InitializeCriticalSectionAndSpinCount), CountingSetUp);
    ImportHook writeSetUp(HX_IMPORTED(InitializeCriticalSection), CountingWriteSetUp);
    g_setUpHook = &setUp;
    g_writeSetUpHook = &writeSetUp;
    CHILD_CHECK(setUp.installed() && writeSetUp.installed());
    // Proves that no settings call has run in this child yet.
    CHILD_CHECK(g_ProfileLockState == HX_PROFILE_LOCK_NOT_SET_UP);
    constexpr int kThreads = 16;
    // Manual reset, so that one SetEvent frees all sixteen waiting threads together.
    HxHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // -1 stays for a thread whose write failed.
    std::vector<int> read(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            WaitForSingleObject(go.get(), INFINITE);
            const std::wstring key = L"T" + std::to_wstring(i);
            // Odd threads make raw INI writes and even ones typed writes; only written keys are
            // read back.
            const int written = i % 2 ? HxWriteIniString(L"Race", key.c_str(), std::to_wstring(i).c_str(), argv[0])
                                      : HxWriteProfileInt(L"Race", key.c_str(), i, argv[0]);
            if (written)
                read[i] = HxGetProfileInt(L"Race", key.c_str(), -1, argv[0]);
        });
    SetEvent(go.get());
    for (std::thread& t : threads)
        t.join();
    // Exactly one set-up of each lock, however many threads met inside the 50 ms sleep.
    CHILD_CHECK(g_lockSetUps == 1);
    CHILD_CHECK(g_writeLockSetUps == 1);
    CHILD_CHECK(g_ProfileLockState == HX_PROFILE_LOCK_SET_UP);
    CHILD_CHECK(g_ProfileWriteLockReady == 1);
    // Every thread's write must have landed and read back its own number.
    for (int i = 0; i < kThreads; ++i)
        CHILD_CHECK(read[i] == i);
    return 0;
}

TEST_F(SettingsTest, LocksAreSetUpExactlyOnceWhenThreadsRaceToTheFirstCall)
{
    // Run in a child, because the locks are set up only by a process's first settings calls.
    EXPECT_EQ(0, RunChild(L"first_calls_race", Quoted(ini))) << kChildFailure;
}

// The set-up of g_ProfileLock fails once: that call runs unlocked, the next one sets it up, and
// the guard that could not enter leaves nothing when it goes after the one that could.
HX_CHILD(lock_set_up_fails)
{
    if (argc < 1)
        return 90;
    ImportHook setUp(HX_IMPORTED(InitializeCriticalSectionAndSpinCount), CountingSetUp);
    g_setUpHook = &setUp;
    CHILD_CHECK(setUp.installed());
    // The first set-up of g_ProfileLock fails; the next one succeeds.
    g_failSetUps = 1;
    {
        // Made on the heap so that it can be destroyed inside the block, after the inner guard and
        // after the lock is set up.
        auto unlocked = std::make_unique<_csLock>();
        // Its set-up failed, so it entered nothing and the state is still not set up.
        CHILD_CHECK(g_ProfileLockState == HX_PROFILE_LOCK_NOT_SET_UP);
        {
            // This guard makes the second set-up, which succeeds, and enters once.
            _csLock locked;
            CHILD_CHECK(g_ProfileLockState == HX_PROFILE_LOCK_SET_UP);
            CHILD_CHECK(g_ProfileLock.RecursionCount == 1);
            // The write inside the guard enters the lock again on the same thread and leaves it
            // balanced.
            CHILD_CHECK(HxWriteProfileInt(L"S", L"K", 3, argv[0]) != 0);
        }
        CHILD_CHECK(g_ProfileLock.RecursionCount == 0);
        // Destroyed now that the lock is set up, it must still not leave, having never entered.
        unlocked.reset();
    }
    CHILD_CHECK(g_ProfileLock.RecursionCount == 0);
    // One failed set-up and one that worked.
    CHILD_CHECK(g_lockSetUps == 2);
    CHILD_CHECK(OtherThreadCanEnter(g_ProfileLock));
    // The value written under the lock reads back.
    CHILD_CHECK(HxGetProfileInt(L"S", L"K", 0, argv[0]) == 3);
    return 0;
}

TEST_F(SettingsTest, FailedLockSetUpRunsUnlockedAndIsTriedAgain)
{
    EXPECT_EQ(0, RunChild(L"lock_set_up_fails", Quoted(ini))) << kChildFailure;
}

// ---- The default settings file ----

namespace {

// The child passes for the executable folder\app.exe, whose default settings file is
// folder\app.ini; returns that file's path.
std::wstring ActAsExecutable(const std::wstring& exe)
{
    // The default settings file's name comes from g_ModuleBasePath. The 4-character ".exe" is
    // swapped for ".ini": folder\app.exe gives folder\app.ini.
    wcscpy(g_ModuleBasePath, exe.c_str());
    return exe.substr(0, exe.size() - 4) + L".ini";
}

// The child's single argument: dir\app.exe, quoted.
std::wstring ChildArgument(const ScratchDir& dir) { return Quoted(dir / L"app.exe"); }

// Bytes of the default settings file as the first private-profile write finds them.
std::string g_bytesAtFirstWrite;
// Only the first write with a file name is recorded.
bool g_sawFirstWrite = false;
HX_IMPORT_HOOK(WritePrivateProfileStringW)* g_writeHook = nullptr;

// Reads the file before passing the write on, so the bytes are those in place before the API's
// first rewrite.
BOOL WINAPI RecordingWrite(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file)
{
    if (!g_sawFirstWrite && file) {
        g_sawFirstWrite = true;
        g_bytesAtFirstWrite = ReadBytes(file);
    }
    return g_writeHook->original()(section, key, value, file);
}

}  // namespace

// Reads before the first write give defaults even though the file holds the keys.
HX_CHILD(reads_before_first_write)
{
    if (argc < 1)
        return 90;
    const std::wstring file = ActAsExecutable(argv[0]);
    CHILD_CHECK(WriteBytes(file, "[S]\r\nK=42\r\nText=stored\r\n"));
    // An empty and a null target both mean the default settings file. Until a write to it, reads
    // give the default, not the stored 42.
    CHILD_CHECK(HxGetProfileInt(L"S", L"K", 7, L"") == 7);
    CHILD_CHECK(HxGetProfileInt(L"S", L"K", 7, nullptr) == 7);
    CHILD_CHECK(HxGetProfileString(L"S", L"Text", L"default", L"") == CString(L"default"));
    CHILD_CHECK(HxGetProfileString(L"S", L"Text", nullptr, L"").IsEmpty());
    // Both escaped forms give the default back unchanged, its escapes included.
    CHILD_CHECK(HxGetProfileEscapedString(L"S", L"Text", 0, L"x\\ty", L"") == CString(L"x\\ty"));
    CHILD_CHECK(HxGetProfileEscapedString(L"S", L"Text", 1, L"x\\ty", L"") == CString(L"x\\ty"));
    BYTE untouched[4] = {9, 9, 9, 9};
    // 0 bytes, with the buffer untouched.
    CHILD_CHECK(HxGetProfileBinary(L"S", L"Text", untouched, 4, L"") == 0 && untouched[0] == 9);
    // No default file path is known yet.
    CHILD_CHECK(HxGetProfilePath(0).IsEmpty());
    // A named write does not set the default file up.
    CHILD_CHECK(HxWriteProfileInt(L"S", L"K", 1, (file + L".other.ini").c_str()) != 0);
    CHILD_CHECK(HxGetProfilePath(0).IsEmpty());
    // A write with the empty target sets up the default file; after it the path is known and the
    // stored keys read through.
    CHILD_CHECK(HxWriteProfileInt(L"S", L"W", 5, L"") != 0);
    CHILD_CHECK(HxGetProfilePath(0) == CString(file.c_str()));
    // The 42 that the file held all along now reads.
    CHILD_CHECK(HxGetProfileInt(L"S", L"K", 7, L"") == 42);
    CHILD_CHECK(HxGetProfileInt(L"S", L"W", 7, L"") == 5);
    return 0;
}

TEST_F(SettingsTest, ReadsBeforeTheFirstWriteGiveDefaultsEvenWhenTheFileHoldsTheKey)
{
    EXPECT_EQ(0, RunChild(L"reads_before_first_write", ChildArgument(dir))) << kChildFailure;
}

// The first write creates the missing default file as UTF-16 LE and then writes into it.
HX_CHILD(first_write_creates_file)
{
    if (argc < 1)
        return 90;
    const std::wstring file = ActAsExecutable(argv[0]);
    ImportHook hook(HX_IMPORTED(WritePrivateProfileStringW), RecordingWrite);
    g_writeHook = &hook;
    CHILD_CHECK(hook.installed());
    // The target is empty, so the write goes to the default file, which is missing until now.
    CHILD_CHECK(HxWriteProfileString(L"表示", L"名前", L"値", L"") != 0);
    CHILD_CHECK(g_sawFirstWrite);
    // The first API write found the byte-order mark and one empty line already there.
    CHILD_CHECK(g_bytesAtFirstWrite == kNewFileBytes);
    CHILD_CHECK(ReadBytes(file).compare(0, 2, "\xFF\xFE") == 0);
    CHILD_CHECK(Raw(file, L"表示", L"名前") == L"値");
    // Nothing was converted, so no copy was made.
    CHILD_CHECK(!Exists(file + L".bak"));
    return 0;
}

TEST_F(SettingsTest, FirstWriteCreatesTheDefaultFileBesideTheExecutableAsUtf16)
{
    EXPECT_EQ(0, RunChild(L"first_write_creates_file", ChildArgument(dir))) << kChildFailure;
}

// With g_ProfileUtf16 negative the missing default file is not created: the write makes it ANSI.
HX_CHILD(negative_utf16_creates_nothing)
{
    if (argc < 1)
        return 90;
    const std::wstring file = ActAsExecutable(argv[0]);
    g_ProfileUtf16 = -1;
    // A null path sets the default file's path without creating the file.
    HxSetProfilePath(nullptr);
    CHILD_CHECK(HxGetProfilePath(0) == CString(file.c_str()));
    CHILD_CHECK(!Exists(file));
    CHILD_CHECK(HxWriteProfileString(L"S", L"K", L"v", L"") != 0);
    // The file that the write made lacks the UTF-16 mark.
    CHILD_CHECK(ReadBytes(file).compare(0, 2, "\xFF\xFE") != 0);
    return 0;
}

TEST_F(SettingsTest, NegativeUtf16DefaultLeavesAMissingDefaultFileUncreated)
{
    EXPECT_EQ(0, RunChild(L"negative_utf16_creates_nothing", ChildArgument(dir))) << kChildFailure;
}

// An executable whose settings file would have a path of more than 2047 characters: there is no
// default settings file, so writes with an empty target store nothing and say so.
HX_CHILD(default_path_too_long)
{
    if (argc < 1)
        return 90;
    // argv[0] is a folder path ending in "long"; 2100 x's and ".exe" follow, so the INI path is
    // over 2047 characters.
    const std::wstring exe = std::wstring(argv[0]) + std::wstring(2100, L'x') + L".exe";
    ActAsExecutable(exe);
    // Each write form with an empty or null target returns 0.
    CHILD_CHECK(HxWriteProfileString(L"S", L"K", L"v", L"") == 0);
    CHILD_CHECK(HxWriteProfileInt(L"S", L"K", 1, nullptr) == 0);
    CHILD_CHECK(HxWriteProfileBinary(L"S", L"K", reinterpret_cast<const BYTE*>("v"), 1, L"") == 0);
    CHILD_CHECK(HxWriteProfileEscapedString(L"S", L"K", L"v", 1, L"") == 0);
    CHILD_CHECK(HxGetProfilePath(1).IsEmpty());
    // Reads fall back to the default.
    CHILD_CHECK(HxGetProfileInt(L"S", L"K", 7, L"") == 7);
    return 0;
}

TEST_F(SettingsTest, WithoutADefaultSettingsFileEmptyTargetWritesStoreNothing)
{
    EXPECT_EQ(0, RunChild(L"default_path_too_long", Quoted(dir.path() + L"long"))) << kChildFailure;
}

TEST_F(SettingsTest, SettingThePathReloadsTheWriteModeAndConvertsWhenAsked)
{
    // The [Profile] section has UTF16=1 and Semaphore=1, and the [表示] line ends in a bare LF.
    const std::string old = "; 設定\r\n[Profile]\r\nUTF16=1\r\nSemaphore=1\r\n\r\n[表示]\nK=値\r\n";
    std::string oldAnsi;
    {
        const std::wstring wide = Widen(old);
        // Stored in code page 932, so that the conversion has multibyte text to decode.
        oldAnsi = HxWideToMultiByteString(wide.c_str(), 932);
    }
    ASSERT_TRUE(WriteBytes(ini, oldAnsi));
    // Setting the path reads [Profile] again, which switches to lock-file mode and converts the
    // file.
    HxSetProfilePath(ini.c_str());
    EXPECT_STREQ(ini.c_str(), HxGetProfilePath(0));
    EXPECT_EQ(HX_PROFILE_WRITE_LOCK_FILES, g_ProfileWriteMode);
    // The converted file gains the mark and an empty first line, and the bare LF becomes CR LF.
    const std::wstring expected =
        L"\xFEFF\r\n; 設定\r\n[Profile]\r\nUTF16=1\r\nSemaphore=1\r\n\r\n[表示]\r\nK=値\r\n";
    EXPECT_EQ(Utf16Bytes(expected), ReadBytes(ini));
    // The .bak file keeps the original bytes.
    EXPECT_EQ(oldAnsi, ReadBytes(ini + L".bak"));
    // The conversion leaves no lock file behind.
    EXPECT_FALSE(Exists(ini + L".sem1"));

    // The same path in another case: nothing is reloaded.
    g_ProfileWriteMode = HX_PROFILE_WRITE_IN_PROCESS;
    std::wstring upper = ini;
    // Only ASCII letters are raised, so the Japanese file name stays as it is.
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    // Paths are compared without regard to case: the stored spelling stays, and the mode set above
    // is not reloaded.
    HxSetProfilePath(upper.c_str());
    EXPECT_STREQ(ini.c_str(), HxGetProfilePath(0));
    EXPECT_EQ(HX_PROFILE_WRITE_IN_PROCESS, g_ProfileWriteMode);
    // The empty target is that file now.
    EXPECT_STREQ(L"値", HxGetProfileString(L"表示", L"K", nullptr, L""));
}

TEST_F(SettingsTest, WithoutUtf16SetTheOldEncodingStaysAndNoCopyIsMade)
{
    // A missing UTF16 entry, 0 and 2 each leave the file alone.
    for (const char* utf16 : {"", "UTF16=0\r\n", "UTF16=2\r\n"}) {
        SCOPED_TRACE(utf16);
        ScratchDir scratch;
        const std::wstring file = scratch / L"app.ini";
        const std::string old = std::string("[Profile]\r\n") + utf16 + "[S]\r\nK=\x92\x6C\r\n";
        ASSERT_TRUE(WriteBytes(file, old));
        HxSetProfilePath(file.c_str());
        // Same bytes, and no .bak.
        EXPECT_EQ(old, ReadBytes(file));
        EXPECT_FALSE(Exists(file + L".bak"));
    }
}

TEST_F(SettingsTest, PathLongerThan2047CharactersIsRefused)
{
    HxSetProfilePath(ini.c_str());
    // 3 + 2040 + 6 = 2049 characters, above the limit of 2047.
    const std::wstring tooLong = L"C:\\" + std::wstring(2040, L'x') + L"\\a.ini";
    HxSetProfilePath(tooLong.c_str());
    // The earlier path stays.
    EXPECT_STREQ(ini.c_str(), HxGetProfilePath(0));
}

TEST_F(SettingsTest, ConversionTable)
{
    const struct {
        const char* name;
        const char* before;     // null: no file
        int beforeLength;
        int mode;
        int result;
        const wchar_t* after;   // null: the file is unchanged (or still missing)
        bool backup;
    } cases[] = {
        {"a missing file is created whatever the mode", nullptr, 0, 0, 1, L"", false},
        {"a file already marked FF FE", "\xFF\xFE[\0S\0]\0", 8, 1, 0, nullptr, false},
        {"a file already marked FF FE, mode 0", "\xFF\xFE", 2, 0, 0, nullptr, false},
        {"mode 0 leaves an ANSI file", "[S]\r\n", 5, 0, 0, nullptr, false},
        {"a one-byte file", "x", 1, 1, 1, L"x\r\n", true},
        {"an empty file", "", 0, 1, 1, L"", true},
        {"bare LF lines and empty lines", "a\n\nb\n", 5, 1, 1, L"a\r\n\r\nb\r\n", true},
        {"no line end at the end", "a\r\nb", 4, 1, 1, L"a\r\nb\r\n", true},
        {"a UTF-8 file with its mark", "\xEF\xBB\xBF\xE5\x80\xA4\r\n", 8, 1, 1, L"値\r\n", true},
        {"a UTF-16 BE file", "\xFE\xFF\x00\x61\x00\x0D\x00\x0A", 8, 1, 1, L"a\r\n", true},
        {"a last line of only the end-of-file mark", "a\r\n\x1A", 4, 1, 1, L"a\r\n", true},
        {"mode with more bits than bit 0", "k=v\r\n", 5, 3, 1, L"k=v\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::wstring file = scratch / L"app.ini";
        // before stays empty when there is no file.
        const std::string before = c.before ? std::string(c.before, c.beforeLength) : std::string();
        if (c.before) {
            ASSERT_TRUE(WriteBytes(file, before));
        }
        // 1 means the file was converted or created, 0 that it was left.
        EXPECT_EQ(c.result, HxConvertIniToUtf16(file.c_str(), c.mode));
        // A converted file is the mark, an empty line, and then the text with CR LF line ends.
        const std::string expected = c.after ? Utf16Bytes(std::wstring(L"\xFEFF\r\n") + c.after) : before;
        EXPECT_EQ(expected, ReadBytes(file));
        // Only a real conversion keeps the old bytes in .bak; creating a missing file makes no
        // copy.
        EXPECT_EQ(c.backup, Exists(file + L".bak"));
        EXPECT_EQ(c.backup ? before : std::string(), ReadBytes(file + L".bak"));
        EXPECT_FALSE(Exists(file + L".sem1"));
    }
}

TEST_F(SettingsTest, ConversionKeepsLinesLongerThanTheReadersBufferWhole)
{
    // The reader gives 79,998 bytes a piece: the second line's CR ends a piece, its LF comes alone.
    const std::string longLine = "K=" + std::string(200000, 'x');
    // 2 + 79,995 = 79,997 characters plus the CR make 79,998 bytes, so a read that starts at this
    // line ends on its CR.
    const std::string cutAtCr = "L=" + std::string(79995, 'y');
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\n" + longLine + "\r\n" + cutAtCr + "\r\nNext=1\r\n"));
    EXPECT_EQ(1, HxConvertIniToUtf16(ini.c_str(), 1));
    const std::wstring expected =
        L"\xFEFF\r\n[S]\r\n" + Widen(longLine) + L"\r\n" + Widen(cutAtCr) + L"\r\nNext=1\r\n";
    // Both long lines arrive whole, not split where the reads ended.
    EXPECT_EQ(Utf16Bytes(expected), ReadBytes(ini));
}

TEST_F(SettingsTest, ConversionWithoutTheLockFilesOrTheFileChangesNothing)
{
    g_ProfileUtf16 = 0;
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\n"));
    {
        LockHolder holder(ini);
        ASSERT_TRUE(holder.holding());
        // -1 while another process holds the lock files.
        EXPECT_EQ(-1, HxConvertIniToUtf16(ini.c_str(), 1));
    }
    {
        // Opened with no sharing, so the conversion cannot open it: 0, and nothing changes.
        HxHandle held(CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(0, HxConvertIniToUtf16(ini.c_str(), 1));
    }
    EXPECT_EQ("[S]\r\n", ReadBytes(ini));
    EXPECT_FALSE(Exists(ini + L".bak"));
    // Null and empty paths give 0.
    EXPECT_EQ(0, HxConvertIniToUtf16(nullptr, 1));
    EXPECT_EQ(0, HxConvertIniToUtf16(L"", 1));
    // With g_ProfileUtf16 at -1 no conversion runs, even with mode 1.
    g_ProfileUtf16 = -1;
    EXPECT_EQ(0, HxConvertIniToUtf16(ini.c_str(), 1));
    EXPECT_EQ("[S]\r\n", ReadBytes(ini));
}

namespace {

// As root, Wine lets a write-mode open replace a read-only file; as an ordinary user it refuses,
// as Windows does.
class ReadOnlyFileSettingsTest : public hxtest::UnprivilegedRun<SettingsTest> {
protected:
    // Windows refuses to delete a read-only file, so the attribute is cleared before the base
    // TearDown and the removal of the folder.
    void TearDown() override
    {
        SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
        SettingsTest::TearDown();
    }
};

// Under a file-size limit of 1 KB: lock files fit, the converted file does not.
using FileSizeLimitSettingsTest = hxtest::FileSizeLimitRun<SettingsTest>;

}  // namespace

TEST_F(ReadOnlyFileSettingsTest, ConversionOfAFileThatCannotBeReplacedKeepsTheCopy)
{
    ASSERT_TRUE(WriteBytes(ini, "[S]\r\nK=1\r\n"));
    ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY));
    // -1: the copy was made, but the file could not be replaced.
    EXPECT_EQ(-1, HxConvertIniToUtf16(ini.c_str(), 1));
    EXPECT_EQ("[S]\r\nK=1\r\n", ReadBytes(ini));
    // The copy is kept beside the unchanged file.
    EXPECT_EQ("[S]\r\nK=1\r\n", ReadBytes(ini + L".bak"));
    EXPECT_FALSE(Exists(ini + L".sem1"));
}

TEST_F(FileSizeLimitSettingsTest, ConversionWhoseWriteFailsPassesTheExceptionAndReleasesEverything)
{
    // 629 bytes fit under 1 KB, while the converted file, with the mark, an empty line and two
    // bytes a character, is 2 + 4 + 1,258 = 1,264 bytes.
    const std::string old = "[Profile]\r\nUTF16=1\r\n[S]\r\nK=" + std::string(600, 'x') + "\r\n";
    for (int buffered : {0, 1}) {
        SCOPED_TRACE(buffered ? "buffered" : "plain");
        ScratchDir scratch;
        const std::wstring file = scratch / L"app.ini";
        ASSERT_TRUE(WriteBytes(file, old));
        // Run with buffering 0 and 1, named plain and buffered in the trace.
        HxFile::OpenBuffMode buffering(buffered);
        // UTF16=1 makes setting the path convert the file, and the failing write throws out
        // through HxSetProfilePath.
        auto caught = CatchFileException([&] { HxSetProfilePath(file.c_str()); });
        ASSERT_TRUE(caught);
        EXPECT_EQ(old, ReadBytes(file + L".bak"));
        // The lock files, the settings lock and the new file are all released despite the
        // exception.
        EXPECT_FALSE(Exists(file + L".sem1"));
        EXPECT_FALSE(Exists(file + L".sem2"));
        EXPECT_TRUE(OtherThreadCanEnter(g_ProfileLock));
        // The new file was closed: it can be opened unshared.
        EXPECT_TRUE(HxHandle(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    }
}

// ---- Value forms ----

TEST_F(SettingsTest, EscapedValueIsStoredWithItsFourEscapesAndReadsBack)
{
    const wchar_t value[] = L"a b\\c\r\n";
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"K", value, 0, ini.c_str()));
    // Each of the four characters is stored as a backslash pair.
    EXPECT_EQ(L"a\\tb\\\\c\\r\\n", Raw(ini, L"S", L"K"));
    EXPECT_STREQ(value, HxGetProfileEscapedString(L"S", L"K", 0, L"default", ini.c_str()));

    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"Tab", L"a\tb", 0, ini.c_str()));
    EXPECT_EQ(L"a\tb", Raw(ini, L"S", L"Tab"));
    EXPECT_STREQ(L"a\tb", HxGetProfileEscapedString(L"S", L"Tab", 0, nullptr, ini.c_str()));
    // A null value removes the key.
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"K", nullptr, 0, ini.c_str()));
    EXPECT_EQ(L"<missing>", Raw(ini, L"S", L"K"));
}

TEST_F(SettingsTest, StoredEscapesReadAsTheFormSays)
{
    const struct {
        const wchar_t* stored;
        const wchar_t* read;
    } cases[] = {
        {L"x\\ty", L"x y"},
        {L"a\\", L"a\\"},                  // a backslash that ends the text stays
        {L"a\\xb", L"a\\xb"},              // an unknown escape keeps both characters
        {L"\\\\t", L"\\t"},              // pairs are taken from the start
        {L"\\r\\n\\\\", L"\r\n\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.stored));
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", c.stored, ini.c_str()));
        EXPECT_STREQ(c.read, HxGetProfileEscapedString(L"S", L"K", 0, L"default", ini.c_str()));
    }
    // A missing plain value gives the default with its escapes undone; a stored empty one, as it is.
    EXPECT_STREQ(L"x y", HxGetProfileEscapedString(L"S", L"Missing", 0, L"x\\ty", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"Empty", L"", ini.c_str()));
    EXPECT_STREQ(L"x\\ty", HxGetProfileEscapedString(L"S", L"Empty", 0, L"x\\ty", ini.c_str()));
    // The scrambled form gives the default as it is.
    EXPECT_STREQ(L"x\\ty", HxGetProfileEscapedString(L"S", L"Missing", 1, L"x\\ty", ini.c_str()));
    EXPECT_STREQ(L"", HxGetProfileEscapedString(L"S", L"Missing", 1, nullptr, ini.c_str()));
}

TEST_F(SettingsTest, EscapedValuesAreCutBetweenWholeCharacters)
{
    // The cut falls at 8190 characters, but a backslash pair or surrogate pair that begins before
    // it is kept whole. With 8189 'a's at 0–8188, a pair at 8189 stays, which makes 8191, and the
    // 'b' is dropped. A pair at 8188 ends at 8189, which makes 8190.
    const struct {
        const char* name;
        std::wstring value;
        std::wstring stored;
    } cases[] = {
        {"9000 plain characters", std::wstring(9000, L'a'), std::wstring(8190, L'a')},
        {"an escape begun at 8189", std::wstring(8189, L'a') + L"\\b", std::wstring(8189, L'a') + L"\\\\"},
        {"a surrogate pair begun at 8189", std::wstring(8189, L'a') + L"\xD842\xDFB7" L"b",
         std::wstring(8189, L'a') + L"\xD842\xDFB7"},
        {"a surrogate pair begun at 8188", std::wstring(8188, L'a') + L"\xD842\xDFB7" L"b",
         std::wstring(8188, L'a') + L"\xD842\xDFB7"},
    };
    // A file that holds UTF-16, so that the store keeps characters beyond the code page.
    ASSERT_TRUE(WriteBytes(ini, "\xFF\xFE"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(0, HxWriteProfileEscapedString(L"S", L"K", c.value.c_str(), 0, ini.c_str()));
        const std::wstring stored = Raw(ini, L"S", L"K");
        EXPECT_EQ(c.stored.size(), stored.size());
        // Compared as a boolean, so that a failure does not print two texts of over 8000
        // characters.
        EXPECT_TRUE(c.stored == stored) << "the stored text differs";
    }
}

TEST_F(SettingsTest, BinaryValuesAreLetterPairsOnOneLine)
{
    const BYTE data[] = {0x00, 0x7F, 0xFF};
    EXPECT_NE(0, HxWriteProfileBinary(L"S", L"B", data, 3, ini.c_str()));
    // Each byte is two letters counted from A, high half first: 00 gives AA, 7F gives HP, FF gives
    // PP.
    EXPECT_EQ(L"AAHPPP", Raw(ini, L"S", L"B"));
    BYTE buffer[3] = {9, 9, 9};
    // Three bytes do not fit a buffer of two: 0, with the buffer untouched.
    EXPECT_EQ(0, HxGetProfileBinary(L"S", L"B", buffer, 2, ini.c_str()));
    EXPECT_EQ(9, buffer[0]);
    EXPECT_EQ(3, HxGetProfileBinary(L"S", L"B", buffer, 3, ini.c_str()));
    EXPECT_EQ(0, memcmp(data, buffer, 3));
    EXPECT_EQ(0, HxGetProfileBinary(L"S", L"Missing", buffer, 3, ini.c_str()));

    const BYTE pair[] = {0x1F, 0xA0};
    EXPECT_NE(0, HxWriteProfileBinary(L"S", L"B", pair, 2, ini.c_str()));
    // 1F gives BP and A0 gives KA.
    EXPECT_EQ(L"BPKA", Raw(ini, L"S", L"B"));
    std::vector<BYTE> big(3000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 31);
    EXPECT_NE(0, HxWriteProfileBinary(L"S", L"Big", big.data(), 3000, ini.c_str()));
    std::vector<BYTE> back(3000);
    EXPECT_EQ(3000, HxGetProfileBinary(L"S", L"Big", back.data(), 3000, ini.c_str()));
    EXPECT_EQ(big, back);
    // "@None" accepts the write, and a read from it gives 0.
    EXPECT_EQ(1, HxWriteProfileBinary(L"S", L"B", data, 3, L"@None"));
    EXPECT_EQ(0, HxGetProfileBinary(L"S", L"B", buffer, 3, L"@None"));
}

// ---- Binary values read whole, wherever other characters spread their letters ----

namespace {

// Each read takes at first what its first buffer holds, less the NUL: a binary read asks for
// 4 x size + 256 characters, the application's own profile read (which the binary read leaves
// its values to) for 4,096. The values put the last letter at the last character of that first
// read, and at the first character past it, with '-' before the letters.
struct WindowEdge {
    const char* name;
    int lastLetterPastFirstRead;    // 0: the last character read at first; 1: the first past it
};
constexpr WindowEdge kWindowEdges[] = {{"last letter inside the first read", 0},
                                       {"last letter just past the first read", 1}};

// 4 × size + 256 characters, less the NUL: a size of 2 gives 263.
size_t BinaryFirstRead(int size) { return 4 * static_cast<size_t>(size) + 255; }
// 4,096 less the NUL, whatever the size.
size_t ApplicationFirstRead(int) { return 4095; }

// Dashes fill the front so that the last letter lands at the edge. "BPKA" with a first read of 263
// gives 259 dashes and the letters, 263 characters in all, or 260 dashes and 264 for the other
// edge.
std::wstring SpreadToEdge(const std::wstring& letters, size_t firstRead, const WindowEdge& edge)
{
    const size_t length = firstRead + static_cast<size_t>(edge.lastLetterPastFirstRead);
    return std::wstring(length - letters.size(), L'-') + letters;
}

// Every store a binary read serves, each with the way another program would leave a value there.
struct BinaryStore {
    const char* name;
    std::wstring target;
    std::function<void(const std::wstring&)> write;
    size_t (*firstRead)(int size);      // what the store's read takes at first for a binary read
};

std::vector<BinaryStore> BinaryStores(const ScratchDir& dir, RegistryApp& registry)
{
    const std::wstring named = dir / L"named.ini";
    const std::wstring byDefault = dir / L"default.ini";
    const std::wstring appIni = dir / L"app.ini";
    // From here on, the empty target reads default.ini.
    HxSetProfilePath(byDefault.c_str());
    CWinApp& app = registry.app;
    const std::wstring company = registry.company;
    auto raw = [](const std::wstring& file) {
        // The lambda copies the file name, since named and byDefault are gone once BinaryStores
        // returns.
        return [file](const std::wstring& value) {
            ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", value.c_str(), file.c_str()));
        };
    };
    // app is captured by reference, so the RegistryApp passed in must outlive the stores.
    return {
        {"a named INI file", named, raw(named), BinaryFirstRead},
        {"the default settings file", L"", raw(byDefault), BinaryFirstRead},
        {"the application's registry profile", L"@Reg",
         [&app, company](const std::wstring& value) {
             // The INI-profile store empties the registry key, so the key is set again before each
             // write.
             app.SetRegistryKey(company.c_str());
             ASSERT_TRUE(app.WriteProfileString(L"S", L"K", value.c_str()));
         },
         ApplicationFirstRead},
        {"the application's INI profile", L"@Reg",
         [&app, appIni](const std::wstring& value) {
             // Switches the same application to an INI profile: no registry key, and a profile
             // file name.
             app.m_strRegistryKey.Empty();
             app.m_strProfileName = appIni.c_str();
             ASSERT_TRUE(app.WriteProfileString(L"S", L"K", value.c_str()));
         },
         ApplicationFirstRead},
    };
}

}  // namespace

TEST_F(SettingsTest, BinaryReadsTakeTheWholeStoredValue)
{
    const struct {
        const wchar_t* letters;
        int size;
        int expected;       // 0: the buffer stays as it was
    } cases[] = {
        {L"BPKA", 2, 2},        // 1F A0 fits
        {L"BPKA", 1, 0},        // two bytes for a buffer of one
        {L"AAHPPP", 2, 0},      // three bytes for a buffer of two
    };
    RegistryApp registry;
    for (const BinaryStore& store : BinaryStores(dir, registry)) {
        for (const auto& c : cases) {
            for (const WindowEdge& edge : kWindowEdges) {
                SCOPED_TRACE(std::string(store.name) + ", " + Narrow(c.letters) + " read with size " +
                             std::to_string(c.size) + ", " + edge.name);
                store.write(SpreadToEdge(c.letters, store.firstRead(c.size), edge));
                // 9, 9 marks the bytes that a failed read must leave alone.
                BYTE buffer[2] = {9, 9};
                EXPECT_EQ(c.expected, HxGetProfileBinary(L"S", L"K", buffer, c.size, store.target.c_str()));
                const std::vector<BYTE> expected = c.expected ? std::vector<BYTE>{0x1F, 0xA0} : std::vector<BYTE>{9, 9};
                EXPECT_EQ(expected, std::vector<BYTE>(buffer, buffer + 2));
            }
        }
    }
}

// A scrambled read is a binary read of 16,384 bytes.
TEST_F(SettingsTest, ScrambledReadsTakeTheWholeStoredValue)
{
    RegistryApp registry;
    for (const BinaryStore& store : BinaryStores(dir, registry)) {
        for (const WindowEdge& edge : kWindowEdges) {
            SCOPED_TRACE(std::string(store.name) + ", " + edge.name);
            // 4 × 16,384 + 255 = 65,791 characters in the first read; the 20 letters are what
            // "hello" is stored as under the library key.
            store.write(SpreadToEdge(L"GIAFGMOOABIDBEOLOLFL", BinaryFirstRead(16384), edge));
            EXPECT_STREQ(L"hello", HxGetProfileEscapedString(L"S", L"K", 1, L"default", store.target.c_str()));
        }
    }
}

namespace {

size_t g_hugeRequest = 0;
void*(__cdecl* g_mallocOriginal)(size_t) = nullptr;

// Refuses the blocks of a gigabyte or more that a read asks for, and notes their size.
void* __cdecl RefusingHugeMalloc(size_t bytes)
{
    // Anything below 1 GiB passes through to malloc.
    if (bytes < (size_t(1) << 30))
        return g_mallocOriginal(bytes);
    g_hugeRequest = bytes;
    return nullptr;
}

}  // namespace

TEST_F(SettingsTest, BinaryReadsSizeTheirTextWithoutOverflow)
{
    const BYTE data[] = {1, 2, 3};
    ASSERT_NE(0, HxWriteProfileBinary(L"S", L"B", data, 3, ini.c_str()));
    ImportHook hook(HX_IMPORTED(malloc), RefusingHugeMalloc);
    ASSERT_TRUE(hook.installed());
    g_mallocOriginal = hook.original();
    // 4 x 0x40000000 would wrap to 0 in 32 bits, 4 x INT_MAX to a negative size.
    for (int size : {0x40000000, INT_MAX}) {
        SCOPED_TRACE(size);
        g_hugeRequest = 0;
        BYTE buffer[3] = {9, 9, 9};
        EXPECT_EQ(0, HxGetProfileBinary(L"S", L"B", buffer, size, ini.c_str()));
        // Both sizes ask for INT_MAX characters, 4,294,967,294 bytes: the character count stops at
        // INT_MAX for each.
        EXPECT_EQ(size_t(INT_MAX) * sizeof(wchar_t), g_hugeRequest);
        // The refused block gives 0, with the buffer untouched.
        EXPECT_EQ(9, buffer[0]);
    }
}

TEST_F(SettingsTest, ScrambledValuesAreFourLettersACharacterAndReadOnlyAsScrambled)
{
    // 5 characters give 20 letters: each UTF-16 unit is 2 bytes, and each byte 2 letters.
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"K", L"hello", 1, ini.c_str()));
    // The keystream of the library's key begins 00 05 09 EE: the low byte of the first character
    // shows through, which is why the form protects nothing.
    EXPECT_EQ(L"GIAFGMOOABIDBEOLOLFL", Raw(ini, L"S", L"K"));
    EXPECT_STREQ(L"hello", HxGetProfileEscapedString(L"S", L"K", 1, L"default", ini.c_str()));
    // A plain read gives the letters as stored.
    EXPECT_STREQ(L"GIAFGMOOABIDBEOLOLFL", HxGetProfileEscapedString(L"S", L"K", 0, L"default", ini.c_str()));

    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"J", L"日本語 テキスト", 1, ini.c_str()));
    EXPECT_EQ(L"OFGACFIJPDAJCEOLPAFLOLDPEHINNJMJPFDC", Raw(ini, L"S", L"J"));
    EXPECT_STREQ(L"日本語 テキスト", HxGetProfileEscapedString(L"S", L"J", 1, nullptr, ini.c_str()));
}

TEST_F(SettingsTest, ScrambledValuesReadBackAfterAFeedbackRun)
{
    BYTE chained[8] = {};
    // The feedback run leaves its last scrambled byte in g_ScrambleFeedback.
    HxScrambler feedback("key", 3, HX_SCRAMBLE, HX_SCRAMBLE_FEEDBACK);
    feedback.Process(chained, 8);
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"K", L"hello", 1, ini.c_str()));
    g_ScrambleFeedback = g_UnscrambleFeedback = 0;
    // The same letters as with zero feedback, so the settings write does not chain on that byte.
    EXPECT_EQ(L"GIAFGMOOABIDBEOLOLFL", Raw(ini, L"S", L"K"));
}

TEST_F(SettingsTest, TheScrambleKeyIsAProcessWideSetting)
{
    // Kept so that the key can be put back. Only EXPECT checks come between, so the restore always
    // runs.
    const char* const libraryKey = g_ProfileScrambleKey;
    const int libraryKeyLength = g_ProfileScrambleKeyLength;
    EXPECT_EQ(std::string("%QuLendrix!"), std::string(libraryKey, libraryKeyLength));
    g_ProfileScrambleKey = "会社の鍵";
    g_ProfileScrambleKeyLength = static_cast<int>(strlen(g_ProfileScrambleKey));
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"K", L"hello", 1, ini.c_str()));
    EXPECT_NE(L"GIAFGMOOABIDBEOLOLFL", Raw(ini, L"S", L"K"));
    EXPECT_STREQ(L"hello", HxGetProfileEscapedString(L"S", L"K", 1, nullptr, ini.c_str()));
    g_ProfileScrambleKey = libraryKey;
    g_ProfileScrambleKeyLength = libraryKeyLength;
    // With the library key back, the value no longer reads as "hello".
    EXPECT_STRNE(L"hello", HxGetProfileEscapedString(L"S", L"K", 1, nullptr, ini.c_str()));
}

TEST_F(SettingsTest, ValueFormsThroughTheApplicationProfile)
{
    RegistryApp registry;
    const BYTE data[] = {0x00, 0x7F, 0xFF};
    EXPECT_NE(0, HxWriteProfileBinary(L"S", L"B", data, 3, L"@Reg"));
    // Binary letters are stored as a registry string.
    EXPECT_STREQ(L"AAHPPP", registry.app.GetProfileString(L"S", L"B"));
    BYTE buffer[3] = {};
    EXPECT_EQ(3, HxGetProfileBinary(L"S", L"B", buffer, 3, L"@Reg"));
    EXPECT_EQ(0, memcmp(data, buffer, 3));
    // A buffer that is too small gives 0 through the registry as well.
    EXPECT_EQ(0, HxGetProfileBinary(L"S", L"B", buffer, 2, L"@Reg"));

    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"E", L"a b\r\n", 0, L"@Reg"));
    EXPECT_STREQ(L"a\\tb\\r\\n", registry.app.GetProfileString(L"S", L"E"));
    EXPECT_STREQ(L"a b\r\n", HxGetProfileEscapedString(L"S", L"E", 0, nullptr, L"@Reg"));
    EXPECT_STREQ(L"x y", HxGetProfileEscapedString(L"S", L"Missing", 0, L"x\\ty", L"@Reg"));
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"X", L"hello", 1, L"@Reg"));
    EXPECT_STREQ(L"GIAFGMOOABIDBEOLOLFL", registry.app.GetProfileString(L"S", L"X"));
    EXPECT_STREQ(L"hello", HxGetProfileEscapedString(L"S", L"X", 1, nullptr, L"@Reg"));
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"X", nullptr, 1, L"@Reg"));
    EXPECT_STREQ(L"gone", registry.app.GetProfileString(L"S", L"X", L"gone"));
    // The read-only level is for INI files only.
    _csReadOnly readOnly(1);
    // Not refused for "@Reg", while the two INI writes below are.
    EXPECT_EQ(1, HxWriteProfileBinary(L"S", L"B", data, 1, L"@Reg"));
    EXPECT_EQ(HX_PROFILE_REFUSED, HxWriteProfileBinary(L"S", L"B", data, 1, ini.c_str()));
    EXPECT_EQ(HX_PROFILE_REFUSED, HxWriteProfileEscapedString(L"S", L"E", L"v", 1, ini.c_str()));
}

TEST_F(SettingsTest, ValueFormsOfNoneAndTheDefaultFile)
{
    EXPECT_EQ(1, HxWriteProfileEscapedString(L"S", L"K", L"v", 0, L"@None"));
    EXPECT_EQ(1, HxWriteProfileEscapedString(L"S", L"K", nullptr, 1, L"@none"));
    EXPECT_STREQ(L"x\\ty", HxGetProfileEscapedString(L"S", L"K", 0, L"x\\ty", L"@None"));
    EXPECT_STREQ(L"", HxGetProfileEscapedString(L"S", L"K", 1, nullptr, L"@None"));

    HxSetProfilePath(ini.c_str());
    EXPECT_NE(0, HxWriteProfileEscapedString(L"S", L"K", L"既定 ファイル", 1, L""));
    // A null target reads the default file set above.
    EXPECT_STREQ(L"既定 ファイル", HxGetProfileEscapedString(L"S", L"K", 1, nullptr, nullptr));
    const BYTE data[] = {5, 6};
    EXPECT_NE(0, HxWriteProfileBinary(L"S", L"B", data, 2, nullptr));
    // 05 and 06 give AF and AG.
    EXPECT_EQ(L"AFAG", Raw(ini, L"S", L"B"));
}

TEST_F(SettingsTest, ScrambledReadsOfTheDefaultFileCountAsNamed)
{
    HxSetProfilePath(ini.c_str());
    const std::wstring overrideIni = dir / L"override.ini";
    ASSERT_TRUE(WriteBytes(overrideIni, "[S]\r\nPlain=override\r\nScrambled=GIAFGMOOABIDBEOLOLFL\r\n"));
    wcscpy(g_ProfileOverrideIni, overrideIni.c_str());
    // A plain read of the default file takes the override.
    EXPECT_STREQ(L"override", HxGetProfileEscapedString(L"S", L"Plain", 0, nullptr, L""));
    // The override's scrambled letters are passed over, and the default comes back.
    EXPECT_STREQ(L"default", HxGetProfileEscapedString(L"S", L"Scrambled", 1, L"default", L""));
    g_ProfileOverrideAll = 1;
    // With g_ProfileOverrideAll set, they are read and unscrambled.
    EXPECT_STREQ(L"hello", HxGetProfileEscapedString(L"S", L"Scrambled", 1, L"default", L""));
}

TEST_F(SettingsTest, MalformedStoredFormsGiveTheFailureResults)
{
    // B is letter 1, so each pair BB is 0x11; 16,383 bytes take 32,766 letters.
    const std::wstring letters16383(16383 * 2, L'B');     // 16,383 bytes of 0x11
    const std::wstring letters16384(16384 * 2, L'B');
    const struct {
        const char* name;
        const wchar_t* stored;          // null: the long value of the row
        const std::wstring* longValue;
        int binarySize;                 // what a 4-byte binary read gives
        const wchar_t* escaped;         // what a plain escaped read gives
        const wchar_t* scrambled;       // what a scrambled read gives; null: not the default
    } cases[] = {
        {"odd number of letters", L"AAB", nullptr, 1, L"AAB", L"default"},
        {"letters among other characters", L"zz AA!!BP", nullptr, 2, L"zz AA!!BP", nullptr},
        {"no letters at all", L"hello", nullptr, 0, L"hello", L"default"},
        {"more bytes than the buffer", L"AAAAAAAAAA", nullptr, 0, L"AAAAAAAAAA", nullptr},
        {"bad escapes", L"\\q\\", nullptr, 0, L"\\q\\", L"default"},
        {"a scrambled value cut inside a character", L"GIAFGMOOABIDBEOLOLF", nullptr, 0,
         L"GIAFGMOOABIDBEOLOLF", L"hell"},
        {"a scrambled value of an odd byte count", L"GIAFGM", nullptr, 3, L"GIAFGM", L"h"},
        {"a scrambled value of one byte", L"GI", nullptr, 1, L"GI", L"default"},
        {"scrambled data of 16,384 bytes", nullptr, &letters16384, 0, nullptr, L"default"},
        {"scrambled data of 16,383 bytes", nullptr, &letters16383, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring stored = c.stored ? std::wstring(c.stored) : *c.longValue;
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", stored.c_str(), ini.c_str()));
        BYTE buffer[4] = {};
        // A 4-byte binary read: "AAB" holds one whole pair, and "zz AA!!BP" holds two among other
        // characters.
        EXPECT_EQ(c.binarySize, HxGetProfileBinary(L"S", L"K", buffer, 4, ini.c_str()));
        // A plain read gives at most 8191 characters.
        const CString escaped = HxGetProfileEscapedString(L"S", L"K", 0, L"default", ini.c_str());
        EXPECT_TRUE((c.escaped ? std::wstring(c.escaped) : stored.substr(0, 8191)) == std::wstring(escaped))
            << "the plain read differs";
        // A scrambled read decodes whole characters only. 19 letters are 9 bytes, which make 4
        // characters, "hell"; 6 letters are 3 bytes, "h"; 2 letters are 1 byte, less than a
        // character, so the default.
        const CString scrambled = HxGetProfileEscapedString(L"S", L"K", 1, L"default", ini.c_str());
        // When scrambled is null, the result only has to differ from the default.
        EXPECT_EQ(c.scrambled != nullptr, scrambled == CString(c.scrambled ? c.scrambled : L"default"));
        if (c.scrambled) {
            EXPECT_STREQ(c.scrambled, scrambled);
        }
    }
}

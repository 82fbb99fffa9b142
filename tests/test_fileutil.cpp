// File utilities against the real file system, drives and recycle bin of the Wine prefix.
#include "common/importhook.h"
#include "common/switches.h"
#include "common/testkit.h"

#include "support/fileutil.h"

#include <optional>
#include <thread>

namespace {

using hxtest::Exists;
using hxtest::FakeRetryHook;
using hxtest::Narrow;
using hxtest::ScratchDir;
using hxtest::TrashFolder;
using hxtest::WriteBytes;

using hxtest::EnvironmentVariable;
using hxtest::TempFolderScope;

// A Unix folder as Wine's drive Z: shows it.
std::wstring FromUnix(const std::wstring& path)
{
    // The drive letter goes in front and each slash becomes a backslash, so "/tmp/q" becomes
    // "Z:\tmp\q".
    std::wstring windows = L"Z:" + path;
    for (wchar_t& ch : windows)
        if (ch == L'/')
            ch = L'\\';
    return windows;
}

// The decimal sum of process and thread id that every unique name of this thread carries.
std::wstring IdSum()
{
    // Both ids are DWORDs, so the sum is unsigned and wraps rather than overflowing; process 32
    // and thread 36 give "68".
    return std::to_wstring(GetCurrentProcessId() + GetCurrentThreadId());
}

// A drive letter that nothing maps in this prefix.
std::wstring UnmappedDrive()
{
    // Bit n of the mask stands for letter 'A' + n. The search runs from Y down to D and skips Q,
    // which the build maps itself; A, B, C and Z are never offered.
    const DWORD mapped = GetLogicalDrives();
    for (int letter = 'Y'; letter > 'C'; --letter)
        if (letter != 'Q' && !(mapped & (1u << (letter - 'A'))))
            return std::wstring(1, wchar_t(letter)) + L":\\";
    // The failure is recorded, and Y is still returned so that the caller goes on, with its result
    // already marked wrong.
    ADD_FAILURE() << "every drive letter is mapped";
    return L"Y:\\";
}

// Moves the system's temporary folder for the scope, the way the system reads it: through TMP.
bool Touch(const std::wstring& path) { return WriteBytes(path, "x"); }

// Wine's name for a folder in its Unix namespace (\\?\unix\...), where names are taken as they
// stand. Elsewhere Wine looks every missing name up without regard to case by reading the whole
// folder, which makes filling one folder with ten thousand files take half a minute. The
// folder itself when the system has no such namespace.
std::wstring ExactNameFolder(const std::wstring& folder)
{
    using UnixNameProc = char*(CDECL*)(LPCWSTR);
    // The export is looked up at run time, and it is missing when the code is not running under
    // Wine; the folder is then used as it is.
    const auto unixName = hxtest::SystemFunction<UnixNameProc>(L"kernel32.dll", "wine_get_unix_file_name");
    char* name = unixName ? unixName(folder.c_str()) : nullptr;
    if (!name)
        return folder;
    std::wstring exact = L"\\\\?\\unix" + hxtest::Widen(name);
    // The narrow name is handed back in a buffer that is released on the process heap once it has
    // been widened.
    HeapFree(GetProcessHeap(), 0, name);
    for (wchar_t& ch : exact)
        if (ch == L'/')
            ch = L'\\';
    // A trailing separator lets callers append a bare file name.
    if (exact.back() != L'\\')
        exact += L'\\';
    return exact;
}

// Unique names ---------------------------------------------------------------------------------

TEST(UniqueNameTest, DefaultsAreTempFolderVkrIdSumAndTmp)
{
    ScratchDir temp;
    // With TMP pointing at the scratch folder, the default folder of both functions is a place
    // that this test owns.
    TempFolderScope moved(temp.path());
    const std::wstring expected = temp / (L"vkr" + IdSum() + L".tmp");
    // A null folder and an empty folder both mean the temporary folder, and a null prefix and a
    // null extension mean "vkr" and ".tmp".
    EXPECT_STREQ(expected.c_str(), HxMakeUniqueFileName(nullptr, nullptr, nullptr));
    EXPECT_STREQ(expected.c_str(), HxMakeUniqueFileName(L"", nullptr, nullptr));
    EXPECT_STREQ(expected.c_str(), HxMakeUniqueTempFileName(nullptr, nullptr));
    // An empty prefix drops "vkr" here, while a null prefix keeps it.
    EXPECT_STREQ((temp / (IdSum() + L".tmp")).c_str(), HxMakeUniqueTempFileName(L"", nullptr));
    EXPECT_FALSE(Exists(expected)) << "nothing is created on disk";
}

TEST(UniqueNameTest, TakenCandidatesMoveToTheCounter)
{
    // In each row the last entry is the expected name and the ones before it are created first.
    // The "-" twin of a name blocks that name, so in the fourth row "00000.dat-" pushes the answer
    // past 00000 to 00002, once 00001 is taken as well.
    const std::vector<std::wstring> cases[] = {   // names after the base: taken; expected
        {L".dat", L"00000.dat"},
        {L".dat-", L"00000.dat"},                   // the "-" twin of the plain name
        {L".dat", L"00000.dat", L"00001.dat"},
        {L".dat", L"00000.dat-", L"00001.dat", L"00002.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("expected " + Narrow(c.back()));
        ScratchDir dir;
        const std::wstring base = dir / (L"n" + IdSum());
        // Every entry but the last is created, so a one-entry row would create nothing.
        for (size_t i = 0; i + 1 < c.size(); ++i)
            ASSERT_TRUE(Touch(base + c[i]));
        // The prefix "n" plus the id sum rebuilds base, so each expected name is base plus its
        // suffix.
        EXPECT_STREQ((base + c.back()).c_str(), HxMakeUniqueFileName(dir.path().c_str(), L"n", L".dat"));
    }
}

TEST(UniqueNameTest, EmptyExtensionNeverTriesThePlainName)
{
    ScratchDir dir;
    // With an empty extension the first candidate is already the counted name 00000, even though
    // the plain name is free.
    EXPECT_STREQ((dir / (L"vkr" + IdSum() + L"00000")).c_str(), HxMakeUniqueFileName(dir.path().c_str(), nullptr, L""));
}

TEST(UniqueNameTest, CallersFolderIsJoinedUnchanged)
{
    // No separator is added, so "C:\x" and "vkr..." join as "C:\xvkr...". The folder does not have
    // to exist.
    EXPECT_STREQ((L"C:\\xvkr" + IdSum() + L".tmp").c_str(), HxMakeUniqueFileName(L"C:\\x", nullptr, nullptr));
    EXPECT_STREQ((L"C:\\x\\一時" + IdSum() + L".dat").c_str(), HxMakeUniqueFileName(L"C:\\x\\", L"一時", L".dat"));
}

TEST(UniqueNameTest, FolderOnUnavailableDriveGivesFirstCandidate)
{
    const std::wstring drive = UnmappedDrive();
    // A drive that cannot be read still gives the plain first candidate, not an empty name.
    EXPECT_STREQ((drive + L"p" + IdSum() + L".x").c_str(), HxMakeUniqueFileName(drive.c_str(), L"p", L".x"));
}

// The C run time's generator as a fresh thread sees it (seed 1): 41, 18467, ...
std::vector<int> FreshThreadRandoms(int count)
{
    std::vector<int> values;
    // The run time keeps the generator's state per thread, and every new thread starts from seed
    // 1. Drawing in a thread of its own leaves the test thread's sequence as it was, and gives the
    // same numbers that the fresh thread below will see.
    std::thread([&] {
        for (int i = 0; i < count; ++i)
            values.push_back(rand());
    }).join();
    return values;
}

// With the plain name and all 10,000 counted names taken, the names come from the generator,
// which the library never seeds; when those 10,000 are taken too, there is no name.
TEST(UniqueNameTest, RandomNamesFollowTheCounterAndTheSearchEnds)
{
    // Two draws make up one random name. The first pair is used by the first call, and the 10,000
    // pairs after it are used by the second call.
    const std::vector<int> randoms = FreshThreadRandoms(2 + 2 * 10000);
    ASSERT_EQ(41, randoms[0]);
    ASSERT_EQ(18467, randoms[1]);
    ScratchDir dir;
    std::wstring base, first, second;
    bool created = true;
    std::thread fresh([&] {
        // Files are created through the exact-name folder to keep creating ten thousand of them
        // fast, while base keeps the ordinary spelling that the library returns.
        const std::wstring name = L"r" + IdSum(), exact = ExactNameFolder(dir.path()) + name;
        base = dir / name;
        auto take = [&](LPCWSTR format, int a, int b) {
            wchar_t digits[16];
            // The empty format ignores its arguments and gives no digits, so the first take
            // creates the plain name "r<ids>.t".
            _snwprintf(digits, 16, format, a, b);
            // After the first failed create, created stays false and the remaining creates are
            // skipped.
            created = created && Touch(exact + digits + L".t");
        };
        take(L"", 0, 0);
        for (int i = 0; i < 10000; ++i)
            take(L"%05d", i, 0);
        // The result is copied into a std::wstring before the next call is made.
        first = static_cast<LPCWSTR>(HxMakeUniqueFileName(dir.path().c_str(), L"r", L".t"));
        // Each pair becomes a file: 41 % 10000 and 18467 % 10000 give "00041" and "08467". This
        // covers the first name and every name that the second call will draw.
        for (size_t i = 0; i + 1 < randoms.size(); i += 2)
            take(L"%05d%05d", randoms[i] % 10000, randoms[i + 1] % 10000);
        second = static_cast<LPCWSTR>(HxMakeUniqueFileName(dir.path().c_str(), L"r", L".t"));
    });
    fresh.join();
    ASSERT_TRUE(created);
    // "00041" and "08467" together make the ten digits of the first random name.
    EXPECT_EQ(base + L"0004108467.t", first);
    // The second call continues this thread's sequence from draw three, finds all of its 10,000
    // names taken, and gives up with an empty name.
    EXPECT_EQ(L"", second);
}

// A TMP too long for the 260 characters in which the folder is read: no name, rather than a name
// relative to the current folder; and the temporary-file test falls back to the extension.
TEST(UniqueNameTest, UnreadableTempFolderGivesNoName)
{
    // "C:\" followed by 300 letters is far beyond the MAX_PATH characters that the folder is read
    // into.
    TempFolderScope moved(L"C:\\" + std::wstring(300, L'a'));
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // GetTempPathW returns either 0 or the size it would need, and that size is at least the
    // buffer here. This shows that the system cannot read the folder either.
    ASSERT_TRUE(length == 0 || length >= MAX_PATH);
    EXPECT_STREQ(L"", HxMakeUniqueTempFileName(nullptr, nullptr));
    EXPECT_STREQ(L"", HxMakeUniqueFileName(L"", L"p", L".x"));
    EXPECT_EQ(0, HxIsTemporaryPath(L"x.dat"));
    // The extension test ignores case and does not depend on the folder being readable.
    EXPECT_EQ(1, HxIsTemporaryPath(L"x.TMP"));
}

// Temporary paths ------------------------------------------------------------------------------

TEST(TemporaryPathTest, ExtensionOrTheTempFolderItself)
{
    ScratchDir temp;
    TempFolderScope moved(temp.path());
    std::wstring upper = temp.path(), slashes = temp.path();
    // The upper-case copy shows that the folder is compared without regard to case, and the copy
    // with forward slashes shows that the separators are compared as written.
    CharUpperW(&upper[0]);
    for (wchar_t& ch : slashes)
        if (ch == L'\\')
            ch = L'/';
    struct Case {
        std::wstring path;
        int expected;
    };
    // A .tmp extension in any case counts anywhere, but only as the last extension. Any other file
    // counts only when it sits directly in the temporary folder, not in a subfolder of it.
    const Case cases[] = {
        {L"D:\\work\\file.TMP", 1},
        {L"file.tmp", 1},
        {temp / L"a.dat", 1},
        {upper + L"a.dat", 1},
        {temp / L"sub\\a.dat", 0},
        {slashes + L"a.dat", 0},
        {L"C:\\other\\a.dat", 0},
        {L"C:\\other\\a.tmp.bak", 0},
        {L"x.dat", 0},
        {L"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, HxIsTemporaryPath(c.path.c_str())) << Narrow(c.path);
    EXPECT_EQ(0, HxIsTemporaryPath(nullptr));
}

// Deleting -------------------------------------------------------------------------------------

// A file name no earlier run has left in the recycle bin.
std::wstring FreshName(LPCWSTR stem)
{
    // Process id, tick count and a running counter keep names apart from files that earlier runs
    // left in the shared bin.
    static int counter = 0;
    return std::wstring(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter) + L".txt";
}

class DeleteTest : public testing::Test {
protected:
    // The recycle-bin folder comes from XDG_DATA_HOME, and without it no recycling can be checked.
    void SetUp() override { ASSERT_FALSE(TrashFolder().empty()) << "XDG_DATA_HOME is not set"; }

    // True when the name landed in the recycle bin; the bin is emptied of it.
    static bool Recycled(const std::wstring& name)
    {
        const std::wstring trashed = TrashFolder() + name;
        // Whether the file is there is read first, because the cleanup below removes it either
        // way.
        const bool found = Exists(trashed);
        // Read-only is cleared so that the delete of the bin's copy can succeed.
        SetFileAttributesW(trashed.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(trashed.c_str());
        // The bin keeps a .trashinfo record in the info folder next to its files folder, and that
        // record goes as well.
        DeleteFileW((TrashFolder() + L"..\\info\\" + name + L".trashinfo").c_str());
        return found;
    }

    ScratchDir dir;
};

TEST_F(DeleteTest, NullOrEmptyPathDeletesNothing)
{
    // The flags are cast to int so that the single enumerators and the combinations fit one list,
    // and a null path gives 0 under every one of them.
    for (int flags : {int(HX_DELETE_PERMANENT), int(HX_DELETE_RECYCLE_ONLY), int(HX_DELETE_RECYCLE_OR_PERMANENT),
                      int(HX_DELETE_CLEAR_ATTRIBUTES), HX_DELETE_CLEAR_ATTRIBUTES | HX_DELETE_RECYCLE_ONLY})
        EXPECT_EQ(0, HxDeleteFile(nullptr, flags)) << "flags 0x" << std::hex << flags;
    EXPECT_EQ(0, HxDeleteFile(L"", HX_DELETE_RECYCLE_OR_PERMANENT));
}

TEST_F(DeleteTest, PermanentDeleteRefusesReadOnlyUnlessAttributesAreCleared)
{
    const std::wstring name = FreshName(L"読み取り専用");
    const std::wstring file = dir / name;
    ASSERT_TRUE(Touch(file));
    // Hidden is added beside read-only so that clearing the attributes is shown to cover more than
    // one bit.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // A plain permanent delete leaves a read-only file in place and returns 0.
    EXPECT_EQ(0, HxDeleteFile(file.c_str(), HX_DELETE_PERMANENT));
    EXPECT_TRUE(Exists(file));
    // Clearing the attributes alone deletes for good and returns 1.
    EXPECT_EQ(1, HxDeleteFile(file.c_str(), HX_DELETE_CLEAR_ATTRIBUTES));
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Recycled(name)) << "deleted for good";
    // Once the file is gone, both flag sets report 0 rather than success.
    EXPECT_EQ(0, HxDeleteFile(file.c_str(), HX_DELETE_PERMANENT)) << "already gone";
    EXPECT_EQ(0, HxDeleteFile(file.c_str(), HX_DELETE_CLEAR_ATTRIBUTES));
}

TEST_F(DeleteTest, ShellFlagsMoveTheFileToTheRecycleBin)
{
    for (int flags : {int(HX_DELETE_RECYCLE_ONLY), int(HX_DELETE_RECYCLE_OR_PERMANENT), HX_DELETE_CLEAR_ATTRIBUTES | HX_DELETE_RECYCLE_ONLY,
                      HX_DELETE_CLEAR_ATTRIBUTES | HX_DELETE_RECYCLE_OR_PERMANENT}) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
        const std::wstring name = FreshName(L"ごみ箱");
        const std::wstring file = dir / name;
        ASSERT_TRUE(Touch(file));
        // Read-only is set only under the clearing flags. The file must still reach the bin, and
        // these flags show that.
        if (flags & HX_DELETE_CLEAR_ATTRIBUTES)
            SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(1, HxDeleteFile(file.c_str(), flags));
        EXPECT_FALSE(Exists(file));
        EXPECT_TRUE(Recycled(name));
    }
}

// What the shell must not be given (a pattern, a folder, a long path) or cannot do (a file held
// open without sharing) is a shell failure: flags 2 fall back to DeleteFileW, other flags give 0.
TEST_F(DeleteTest, ShellFailuresFallBackOnlyUnderFlagsTwo)
{
    ASSERT_TRUE(Touch(dir / L"w1.txt") && Touch(dir / L"w2.txt"));
    for (int flags :
         {int(HX_DELETE_RECYCLE_ONLY), int(HX_DELETE_RECYCLE_OR_PERMANENT), HX_DELETE_RECYCLE_OR_PERMANENT | HX_DELETE_RECYCLE_ONLY}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        // Wildcard names are refused under every flag set, and even the DeleteFileW fallback
        // deletes nothing, so both files stay.
        EXPECT_EQ(0, HxDeleteFile((dir / L"w*.txt").c_str(), flags));
        EXPECT_EQ(0, HxDeleteFile((dir / L"w?.txt").c_str(), flags));
    }
    EXPECT_TRUE(Exists(dir / L"w1.txt") && Exists(dir / L"w2.txt"));

    const std::wstring folder = dir / L"folder";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) && Touch(folder + L"\\inside.txt"));
    // A folder that holds a file is not deleted, with or without the fallback.
    for (int flags : {int(HX_DELETE_RECYCLE_ONLY), int(HX_DELETE_RECYCLE_OR_PERMANENT)})
        EXPECT_EQ(0, HxDeleteFile(folder.c_str(), flags)) << "flags " << flags;
    EXPECT_TRUE(Exists(folder + L"\\inside.txt"));

    const std::wstring held = dir / L"held.txt";
    ASSERT_TRUE(Touch(held));
    SetFileAttributesW(held.c_str(), FILE_ATTRIBUTE_READONLY);
    {
        // A share mode of 0 keeps every other open out while this handle lives, so the shell and
        // DeleteFileW both fail.
        HxHandle open(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(open);
        EXPECT_EQ(0, HxDeleteFile(held.c_str(), HX_DELETE_CLEAR_ATTRIBUTES | HX_DELETE_RECYCLE_OR_PERMANENT));
        EXPECT_EQ(0, HxDeleteFile(held.c_str(), HX_DELETE_RECYCLE_ONLY));
    }
    EXPECT_TRUE(Exists(held));
    // The attribute clearing is done before the delete fails, and it is not undone afterwards.
    EXPECT_EQ(0u, GetFileAttributesW(held.c_str()) & FILE_ATTRIBUTE_READONLY) << "cleared, and left so";
    // A missing file gives 0 even when the fallback is allowed.
    EXPECT_EQ(0, HxDeleteFile((dir / L"missing.txt").c_str(), HX_DELETE_RECYCLE_OR_PERMANENT));
}

// The shell takes paths of fewer than MAX_PATH characters; from MAX_PATH on they skip it.
TEST_F(DeleteTest, ShellTakesPathsBelowMaxPath)
{
    struct Case { size_t length; int expected; bool recycled; };
    // 259 characters still go to the shell and are recycled with result 1. At 260 characters the
    // shell is skipped, so a recycle-only delete gives 0 and leaves the file in place.
    for (const Case& c : {Case{MAX_PATH - 1, 1, true}, Case{MAX_PATH, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        const std::wstring stem = FreshName(L"境界");
        // There must be room for at least one 'f' of padding between the folder and the stem.
        ASSERT_LT(dir.path().size() + stem.size(), c.length);
        const std::wstring name = std::wstring(c.length - dir.path().size() - stem.size(), L'f') + stem;
        const std::wstring file = dir / name;
        ASSERT_EQ(c.length, file.size());
        ASSERT_TRUE(Touch(file));
        EXPECT_EQ(c.expected, HxDeleteFile(file.c_str(), HX_DELETE_RECYCLE_ONLY));
        EXPECT_EQ(c.recycled, !Exists(file));
        EXPECT_EQ(c.recycled, Recycled(name));
    }
}

TEST_F(DeleteTest, LongPathsSkipTheShell)
{
    // 615 characters through real folders (each name within the 255 of one component).
    std::wstring folder = dir.path();
    while (folder.size() < 560) {
        // Components are at most 200 characters long and are added until the folder reaches 560. A
        // 40-character scratch path grows to 241, then 442, then 561.
        folder += std::wstring(std::min<size_t>(200, 560 - folder.size()), L'd') + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    // The file name fills the path up to exactly 615 characters, 50 'f's plus ".txt" after 561.
    const std::wstring deep = folder + std::wstring(615 - folder.size() - 4, L'f') + L".txt";
    ASSERT_EQ(615u, deep.size());
    ASSERT_TRUE(Touch(deep));
    // Without the shell, a recycle-only delete does nothing.
    EXPECT_EQ(0, HxDeleteFile(deep.c_str(), HX_DELETE_RECYCLE_ONLY));
    EXPECT_TRUE(Exists(deep));
    // A result of 2 means the fallback deleted the file for good.
    EXPECT_EQ(2, HxDeleteFile(deep.c_str(), HX_DELETE_RECYCLE_OR_PERMANENT));
    EXPECT_FALSE(Exists(deep));

    // Over the shell list's 4094 characters: a cut copy would name another file.
    const std::wstring target = dir / L"target.txt";
    ASSERT_TRUE(Touch(target));
    std::wstring padded = dir.path();
    // The ".\" steps keep naming the same folder while pushing the text past 4100 characters.
    while (padded.size() <= 4100)
        padded += L".\\";
    padded += L"target.txt";
    EXPECT_EQ(0, HxDeleteFile(padded.c_str(), HX_DELETE_RECYCLE_ONLY));
    EXPECT_TRUE(Exists(target));
    // The fallback resolves the whole path and deletes the real target.
    EXPECT_EQ(2, HxDeleteFile(padded.c_str(), HX_DELETE_RECYCLE_OR_PERMANENT));
    EXPECT_FALSE(Exists(target));
}

// Drives and existence -------------------------------------------------------------------------

TEST(DriveTest, PathsWithoutADriveLetterAreAvailable)
{
    // Null and empty give 0, but a path without an ASCII letter and a colon at its start is taken
    // as available. That covers relative, UNC, digit and fullwidth forms, and a lone letter.
    EXPECT_EQ(0, HxIsDriveAvailable(nullptr));
    EXPECT_EQ(0, HxIsDriveAvailable(L""));
    for (LPCWSTR path : {L"relative\\file.txt", L"\\\\server\\share\\f", L"1:\\x", L"C", L"ｑ:\\x", L"Ｑ:\\x"})
        EXPECT_EQ(1, HxIsDriveAvailable(path)) << Narrow(path);
    EXPECT_EQ(1, HxIsDriveAvailable(L"c:\\"));
    EXPECT_EQ(0, HxFileExists(nullptr));
}

TEST(DriveTest, UnmappedLetterIsUnavailable)
{
    std::wstring drive = UnmappedDrive();
    EXPECT_EQ(0, HxIsDriveAvailable(drive.c_str()));
    EXPECT_EQ(0, HxFileExists((drive + L"file.txt").c_str()));
    // The lower-case spelling of the same letter is just as unavailable.
    drive[0] = wchar_t(drive[0] - L'A' + L'a');
    EXPECT_EQ(0, HxIsDriveAvailable(drive.c_str()));
}

TEST(DriveTest, ExistenceOfFilesAndFolders)
{
    ScratchDir dir;
    ASSERT_TRUE(Touch(dir / L"ある.txt"));
    // Existence is reported as any nonzero value, and folders count as existing too.
    EXPECT_NE(0, HxFileExists((dir / L"ある.txt").c_str()));
    EXPECT_NE(0, HxFileExists(dir.path().c_str()));
    EXPECT_EQ(0, HxFileExists((dir / L"ない.txt").c_str()));
}

// Drive Q: is a folder of the build (HXTEST_DRIVE_Q); renaming that folder takes the drive away.
// The probe's answer holds for a second, then the next call probes again.
TEST(DriveTest, AnswerIsCachedForASecondPerLetter)
{
    const std::wstring unixFolder = EnvironmentVariable(L"HXTEST_DRIVE_Q");
    ASSERT_FALSE(unixFolder.empty()) << "run under cmake/wine-run, which maps drive Q:";
    // The Unix folder is reached through drive Z:, so it can be renamed from the Windows side.
    const std::wstring folder = FromUnix(unixFolder), away = folder + L".away";
    ASSERT_TRUE(Touch(folder + L"\\probe.txt"));

    const DWORD beforeProbe = GetTickCount();
    // This probe stores Q:'s answer and starts the one-second window.
    ASSERT_NE(0, HxFileExists(L"Q:\\probe.txt"));
    DWORD probed = GetTickCount();
    ASSERT_TRUE(MoveFileW(folder.c_str(), away.c_str()));
    // If an assertion stops the test, the scope guard puts the folder back.
    HxScopeExit restore([&] { MoveFileW(away.c_str(), folder.c_str()); });
    ULARGE_INTEGER a, b, c;
    ASSERT_FALSE(GetDiskFreeSpaceExW(L"Q:\\", &a, &b, &c)) << "the drive is gone";
    // The cached answer is checked only within 900 ms of the probe, which leaves room for a slow
    // machine before the second runs out.
    if (GetTickCount() - beforeProbe < 900) {
        // The lower-case letter and a different path on the same drive hit the same cached entry.
        EXPECT_EQ(1, HxIsDriveAvailable(L"q:\\probe.txt")) << "still the cached answer";
    }

    while (GetTickCount() - probed < 1100)
        Sleep(50);
    // After the window this probes again, sees the drive gone, and starts a new window.
    EXPECT_EQ(0, HxIsDriveAvailable(L"Q:\\"));
    probed = GetTickCount();
    EXPECT_EQ(0, HxFileExists(L"Q:\\probe.txt"));

    // The guard is dismissed because the folder is put back by hand, and a second move back would
    // fail.
    restore.dismiss();
    ASSERT_TRUE(MoveFileW(away.c_str(), folder.c_str()));
    if (GetTickCount() - probed < 900) {
        // A negative answer is cached for its second just like a positive one.
        EXPECT_EQ(0, HxFileExists(L"Q:\\probe.txt")) << "still the cached answer";
    }
    while (GetTickCount() - probed < 1100)
        Sleep(50);
    EXPECT_NE(0, HxFileExists(L"Q:\\probe.txt"));
    DeleteFileW((folder + L"\\probe.txt").c_str());
}

// The hook creates the missing file, as an application would after asking the user to insert a disk.
FakeRetryHook::Action CreateTheFile()
{
    // The action creates the file at the path it is given and ignores the second argument.
    return [](const std::wstring& path, size_t) { Touch(path); };
}

TEST(RetryTest, HookIsAskedOnceAndOnlyWhenAllowed)
{
    // The hook is a global, so a hook left set by an earlier test would change every case here.
    ASSERT_EQ(nullptr, g_FileRetryCallback) << "a hook was left set";
    ScratchDir dir;
    struct Case {
        const char* name;
        bool hooked;
        int allowRetry, answer;
        int expectedExists;
        size_t expectedCalls;
    };
    // The hook is asked only when there is one and retrying is allowed. The file is looked at
    // again only when the hook answers 1, so a file the hook created still counts as missing after
    // an answer of 0.
    const Case cases[] = {
        {"no hook", false, 1, 1, 0, 0},
        {"retry not allowed", true, 0, 1, 0, 0},
        {"the hook made the file but said no: no second look", true, 1, 0, 0, 1},
        {"the hook made the file and said yes", true, 1, 1, 1, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring file = dir / (L"retry" + std::to_wstring(index++) + L".txt");
        std::optional<FakeRetryHook> hook;
        if (c.hooked)
            hook.emplace(std::vector<int>{c.answer}, CreateTheFile());
        EXPECT_EQ(c.expectedExists, HxFileExistsRetry(file.c_str(), c.allowRetry) != 0);
        EXPECT_EQ(c.expectedCalls, hook ? hook->calls() : 0);
    }
    FakeRetryHook hook({1}, CreateTheFile());
    ASSERT_TRUE(Touch(dir / L"there.txt"));
    // An existing file is found on the first look, so the hook is never asked.
    EXPECT_NE(0, HxFileExistsRetry((dir / L"there.txt").c_str(), 1));
    EXPECT_EQ(0u, hook.calls());
}

// Dates ----------------------------------------------------------------------------------------

// The fields of a moment as a test names them.
std::string Fields(int y, int mo, int d, int h, int mi, int s)
{
    // The fields are turned into "y-mo-d h:mi:s" for the trace of each case.
    return (testing::Message() << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s).GetString();
}

TEST(DateTimeTest, KnownSerialsAndFields)
{
    struct Case {
        int y, mo, d, h, mi, s;
        double serial;
    };
    // A serial counts days from 1899-12-30, and its fraction is the time of day. For negative
    // serials the fraction still counts forward, so -1.25 is 1899-12-29 at 06:00. 1900-01-01 is 2.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},
        {1899, 12, 29, 6, 0, 0, -1.25},
        {1900, 1, 1, 0, 0, 0, 2.0},
        {2000, 1, 1, 0, 0, 0, 36526.0},
        {2024, 2, 29, 12, 0, 0, 45351.5},
        {2024, 5, 6, 7, 8, 9, 45418.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0},
        {100, 1, 1, 0, 0, 0, -657434.0},
        {9999, 12, 31, 23, 59, 59, 2958465.0 + 86399 / 86400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Fields(c.y, c.mo, c.d, c.h, c.mi, c.s));
        const COleDateTime moment(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_EQ(COleDateTime::valid, moment.GetStatus());
        EXPECT_DOUBLE_EQ(c.serial, moment.m_dt);
        EXPECT_EQ(c.y, moment.GetYear());
        EXPECT_EQ(c.mo, moment.GetMonth());
        EXPECT_EQ(c.d, moment.GetDay());
        EXPECT_EQ(c.h, moment.GetHour());
        EXPECT_EQ(c.mi, moment.GetMinute());
        EXPECT_EQ(c.s, moment.GetSecond());
        SYSTEMTIME system = {WORD(c.y), WORD(c.mo), 0, WORD(c.d), WORD(c.h), WORD(c.mi), WORD(c.s), 0};
        double variant = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&system, &variant));
        // The system's own conversion must agree with the class to within rounding.
        EXPECT_NEAR(variant, moment.m_dt, 1e-9) << "the system's serial";
    }
    // A default-constructed moment is valid and sits at serial 0, the origin on 1899-12-30.
    const COleDateTime origin;
    EXPECT_EQ(COleDateTime::valid, origin.GetStatus());
    EXPECT_EQ(0.0, origin.m_dt);
    EXPECT_EQ(1899, origin.GetYear());
}

TEST(DateTimeTest, FieldsOutOfRangeAreInvalid)
{
    // 1900 is not a leap year because a century is a leap year only when it is divisible by 400.
    // The year has to be between 100 and 9999, and every time field must stay below its limit.
    const int cases[][6] = {
        {2023, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2024, 4, 31, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
        {2024, 0, 1, 0, 0, 0},  {2024, 1, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
        {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, -1, 0, 0}, {99, 1, 1, 0, 0, 0},    {10000, 1, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(Fields(f[0], f[1], f[2], f[3], f[4], f[5]));
        const COleDateTime moment(f[0], f[1], f[2], f[3], f[4], f[5]);
        EXPECT_EQ(COleDateTime::invalid, moment.GetStatus());
        // An invalid moment answers -1 for its fields.
        EXPECT_EQ(-1, moment.GetYear());
        EXPECT_EQ(-1, moment.GetSecond());
    }
    EXPECT_EQ(COleDateTime::valid, COleDateTime(2000, 2, 29, 0, 0, 0).GetStatus()) << "400-year leap";
}

TEST(DateTimeTest, ParsesTheFirstSixNumbers)
{
    struct Case {
        LPCWSTR text;
        int y, mo, d, h, mi, s;
    };
    // Runs of separators collapse and leading separators are skipped. Fields that are missing
    // become 0, and numbers after the sixth are ignored. In "6T07" the 'T' does not split the
    // token, so the day reads as 6 and "08" becomes the hour.
    const Case cases[] = {
        {L"2024/02/29", 2024, 2, 29, 0, 0, 0},
        {L"2024/05/06 07:08:09", 2024, 5, 6, 7, 8, 9},
        {L"2024-05-06 07:08:09", 2024, 5, 6, 7, 8, 9},
        {L"2024/05/06", 2024, 5, 6, 0, 0, 0},
        {L"  //2024//5--6 :: 7:8:9", 2024, 5, 6, 7, 8, 9},
        {L"2024/5/6 7:8:9 10:11", 2024, 5, 6, 7, 8, 9},
        {L"2024/5/6T07:08", 2024, 5, 6, 8, 0, 0},
        {L"2024/5/6 7", 2024, 5, 6, 7, 0, 0},
    };
    for (const Case& c : cases) {
        const COleDateTime moment = HxParseDateTime(c.text);
        ASSERT_EQ(COleDateTime::valid, moment.GetStatus()) << Narrow(c.text);
        EXPECT_EQ(COleDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s).m_dt, moment.m_dt) << Narrow(c.text);
    }
    // Empty text, text with only blanks, and fields out of range all give an invalid moment rather
    // than a default one.
    for (LPCWSTR text : {L"", L"   ", L"2023/13/01", L"2023/02/29", L"2024/02/29 24:00:00", L"2024年5月6日"})
        EXPECT_EQ(COleDateTime::invalid, HxParseDateTime(text).GetStatus()) << Narrow(text);
    EXPECT_EQ(COleDateTime::invalid, HxParseDateTime(nullptr).GetStatus());
    EXPECT_EQ(HxParseDateTime(L"2024/05/06 07:08:09").m_dt, HxParseDateTime(L"2024-05-06 07:08:09").m_dt);
}

TEST(DateTimeTest, TokensReadAsTheRunTimeReadsThem)
{
    struct Case {
        LPCWSTR token;
        int expected;
    };
    const Case cases[] = {
        {nullptr, 0}, {L"", 0}, {L"  42", 42}, {L"-7", -7}, {L"+5", 5},
        {L"15T12", 15}, {L"abc", 0}, {L"0012", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, HxTokenToInt(c.token)) << (c.token ? Narrow(c.token) : "null");
}

TEST(SessionTest, SessionOfThisProcess)
{
    DWORD expected = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &expected));
    // The process runs outside session 0, and the answer matches the system's own session id for
    // this process.
    EXPECT_NE(0u, HxGetSessionId());
    EXPECT_EQ(expected, HxGetSessionId());
}

}  // namespace

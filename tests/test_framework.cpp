// The framework stand-in: the behaviour the library leans on.
#include "common/caught.h"
#include "common/executablepath.h"
#include "common/fakedispatch.h"
#include "common/hugetext.h"
#include "common/testkit.h"
#include "support/scoped.h"

#include <climits>
#include <string>
#include <type_traits>

namespace {

// Static storage is zero before its constructor runs. The zero-filled case below checks that such
// a CString reads as empty.
CString g_beforeMain;   // used by a static constructor that may run before this one

// %s in a wide format takes wide text and %S takes narrow text. %05d pads 7 to 00007, and %I64d
// takes a 64-bit value.
TEST(CStringTest, FormatReadsPercentSAsWideText)
{
    CString name;
    name.Format(L"%s%s%05d%s", L"C:\\x\\", L"vkr", 7, L".tmp");
    EXPECT_STREQ(L"C:\\x\\vkr00007.tmp", name);
    name.Format(L"%S|%u|%I64d", "narrow", 42u, 1234567890123LL);
    EXPECT_STREQ(L"narrow|42|1234567890123", name);
}

// 100000 characters plus the two brackets give 100002. The formatted result is not truncated.
TEST(CStringTest, FormatOfLongTextIsWhole)
{
    std::wstring big(100000, L'あ');
    CString text;
    text.Format(L"[%s]", big.c_str());
    ASSERT_EQ(100002, text.GetLength());
    EXPECT_EQ(L'あ', text[99999]);
}

TEST(CStringTest, NullGivesEmptyAndZeroFilledIsEmpty)
{
    CString fromNull(static_cast<LPCWSTR>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_STREQ(L"", fromNull);
    // The bytes are aligned for CString and all zero, as a static CString is before construction.
    alignas(CString) unsigned char raw[sizeof(CString)] = {};
    const CString& zeroFilled = *reinterpret_cast<const CString*>(raw);
    EXPECT_EQ(0, zeroFilled.GetLength());
    EXPECT_STREQ(L"", zeroFilled);
    EXPECT_TRUE(g_beforeMain.IsEmpty());
}

// After Trim the text is C:\data\map.old.txt. The last dot sits at index 15, the first backslash
// at 2, and "data" starts at 3. Mid past the end gives an empty string.
TEST(CStringTest, PiecesSearchAndTrim)
{
    CString text(L"  C:\\data\\map.old.txt \t");
    text.Trim();
    EXPECT_STREQ(L"C:\\data\\map.old.txt", text);
    EXPECT_EQ(15, text.ReverseFind(L'.'));
    EXPECT_EQ(2, text.Find(L'\\'));
    EXPECT_EQ(3, text.Find(L"data"));
    EXPECT_STREQ(L"C:", text.Left(2));
    EXPECT_STREQ(L"txt", text.Right(3));
    EXPECT_STREQ(L"data", text.Mid(3, 4));
    EXPECT_STREQ(L"", text.Mid(100));
    EXPECT_EQ(0, CString(L"ABC").CompareNoCase(L"abc"));
}

TEST(CStringTest, ConcatenatesWideAndAnsiText)
{
    CString text(L"日本");
    text += "\x8c\xea";     // "語" in code page 932
    text += L'!';
    EXPECT_STREQ(L"日本語!", text);
    EXPECT_STREQ(L"日本語!x", text + L"x");
    // The appended pointer points into the string's own buffer, which may move while growing, yet
    // the doubled text must come out whole.
    text += static_cast<LPCWSTR>(text);   // appending itself
    EXPECT_STREQ(L"日本語!日本語!", text);
}

TEST(CStringTest, BufferRoundTrip)
{
    CString text;
    // ReleaseBuffer with no length takes the length from the terminator, giving 3.
    wchar_t* buffer = text.GetBuffer(10);
    wcscpy(buffer, L"abc");
    text.ReleaseBuffer();
    EXPECT_EQ(3, text.GetLength());
    // The buffer keeps "abc", so setting index 1 gives "aXc", and ReleaseBuffer(2) cuts it to
    // "aX".
    text.GetBuffer(4)[1] = L'X';
    text.ReleaseBuffer(2);
    EXPECT_STREQ(L"aX", text);
}

// Lengths are ints. A 32-bit process has no room for INT_MAX characters, whose bytes and
// terminator do not even fit its size type.
TEST(CStringTest, IntMaxCharactersCannotBeHadIn32Bits)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "holds on i686 only: a 64-bit process has room for INT_MAX characters";
    CString text(L"kept");
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { text.GetBuffer(INT_MAX); }));
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { text.GetBufferSetLength(INT_MAX - 5); }));
    // Both failed requests leave the earlier contents in place.
    EXPECT_STREQ(L"kept", text);
}

TEST(CStringTest, ALengthBeyondIntMaxThrowsAndKeepsTheString)
{
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "holds on x86_64 only: a 32-bit process has no room for nearly INT_MAX characters";
    CString text;
    // Appending 10 characters would make INT_MAX + 5, past the int length, so each of the three
    // append forms must throw and leave the length at INT_MAX - 5.
    text.GetBufferSetLength(INT_MAX - 5);      // 4 GB of address space, untouched but for the end
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { text += L"0123456789"; }));
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { text += CString(L"0123456789"); }));
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { text.Append(L"0123456789", 10); }));
    EXPECT_EQ(INT_MAX - 5, text.GetLength());
}

using CStringBeyondIntMax = hxtest::HugeTextTest;

TEST_F(CStringBeyondIntMax, ATextLongerThanIntMaxThrowsAndKeepsTheString)
{
    // The fixture's Wide and Narrow texts are longer than INT_MAX. Building a CString from either
    // one throws, and so does appending one.
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { CString text(Wide()); }));
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { CString text(Narrow()); }));
    CString text(L"kept");
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { text += Wide(); }));
    EXPECT_STREQ(L"kept", text);
}

TEST(CStringTest, BufferOfAnEmptyStringIsTheEmptyText)
{
    // 0, 1 and 300 are tried. The buffer reads as empty text, and releasing it leaves the string
    // empty.
    for (int minLength : {0, 1, 300}) {
        SCOPED_TRACE(minLength);
        CString text;
        EXPECT_STREQ(L"", text.GetBuffer(minLength));
        text.ReleaseBuffer();
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(ExceptionTest, FileExceptionsMapSystemErrors)
{
    struct Case { LONG os; int cause; } cases[] = {
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_HANDLE_EOF, CFileException::endOfFile},
        {ERROR_GEN_FAILURE, CFileException::genericException},
    };
    // Each system error maps to its cause. ERROR_GEN_FAILURE stands for codes that fall to
    // genericException.
    for (const Case& c : cases)
        EXPECT_EQ(c.cause, CFileException::OsErrorToException(c.os)) << c.os;
    try {
        // ThrowOsError throws a heap CFileException by pointer, carrying the cause, the system
        // error and the file name. The catcher frees it with Delete.
        CFileException::ThrowOsError(ERROR_SHARING_VIOLATION, L"a.txt");
        FAIL();
    } catch (CFileException* e) {
        EXPECT_EQ(CFileException::sharingViolation, e->m_cause);
        EXPECT_EQ(ERROR_SHARING_VIOLATION, e->m_lOsError);
        EXPECT_STREQ(L"a.txt", e->m_strFileName);
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
        e->Delete();
    }
}

TEST(ExceptionTest, MemoryExceptionIsStaticAndSurvivesDelete)
{
    // Two rounds. The second throw must still work after the first exception was "deleted",
    // because the object has m_bAutoDelete false.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        try {
            AfxThrowMemoryException();
        } catch (CMemoryException* e) {
            EXPECT_FALSE(e->m_bAutoDelete);
            e->Delete();
        }
    }
}

// The system's text for an error, asked of FormatMessageW here; empty when it has none.
std::wstring SystemsOwnText(DWORD error, HMODULE messages = nullptr)
{
    // FORMAT_MESSAGE_IGNORE_INSERTS keeps placeholders such as %1 as written. A failed lookup
    // returns length 0 and so an empty string.
    wchar_t text[2048] = {};
    const DWORD source = messages ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
    const DWORD length =
        FormatMessageW(source | FORMAT_MESSAGE_IGNORE_INSERTS, messages, error, 0, text, 2048, nullptr);
    return std::wstring(text, length);
}

TEST(ExceptionTest, SystemErrorTextsAreTheSystemsWhole)
{
    // wininet.dll is loaded for its message table, so errors from a module as well as from the
    // system are covered.
    const HxModule wininetModule(LoadLibraryW(L"wininet.dll"));
    ASSERT_TRUE(wininetModule);
    const HMODULE wininet = wininetModule.get();
    const struct {
        DWORD error;
        HMODULE messages;
        bool hasText;
    } cases[] = {
        {ERROR_DISK_FULL, nullptr, true},
        {ERROR_BAD_EXE_FORMAT, nullptr, true},          // "%1 ..." kept as it stands
        {ERROR_INTERNET_CANNOT_CONNECT, wininet, true},
        {0x7FFFFFF0, nullptr, false},
    };
    // Each case compares AfxGetSystemErrorText with FormatMessageW's own text. 0x7FFFFFF0 is
    // expected to have none.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << (c.messages ? " from wininet" : ""));
        const std::wstring expected = SystemsOwnText(c.error, c.messages);
        EXPECT_EQ(c.hasText, !expected.empty());
        EXPECT_EQ(expected, std::wstring(AfxGetSystemErrorText(c.error, c.messages)));
    }
}

// What a barrier's default tells the user about a failure.
TEST(ExceptionTest, MessagesNameTheFileAndTheSystemsText)
{
    const std::wstring diskFull = SystemsOwnText(ERROR_DISK_FULL);
    ASSERT_FALSE(diskFull.empty());
    const struct {
        LONG os;
        LPCWSTR file;
        std::wstring expected;
    } cases[] = {
        {ERROR_DISK_FULL, L"C:\\data\\a.txt", L"C:\\data\\a.txt\r\n" + diskFull},
        {ERROR_DISK_FULL, nullptr, diskFull},
        {-1, L"b.txt", L"b.txt\r\nファイルを読み書きできませんでした。"},
        {0x7FFFFFF0, nullptr, L"ファイルを読み書きできませんでした。"},   // no text in the system's table
    };
    // With a file name the message is the name, CRLF and the system's text; without one it is the
    // text alone. Where the system has no text, the Japanese fallback is used. The help id is set
    // to 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        // The text is prefilled with "?" and the help id with 99, so writes to both are detected.
        wchar_t text[512] = L"?";
        UINT help = 99;
        EXPECT_TRUE(CFileException(CFileException::genericException, c.os, c.file).GetErrorMessage(text, 512, &help));
        EXPECT_EQ(c.expected, text);
        EXPECT_EQ(0u, help);
    }
    wchar_t cut[6] = L"";
    // A 6-character buffer holds 5 characters and the terminator, so the message is cut to
    // "long-".
    EXPECT_TRUE(CFileException(CFileException::diskFull, ERROR_DISK_FULL, L"long-name.txt").GetErrorMessage(cut, 6));
    EXPECT_STREQ(L"long-", cut);
    wchar_t memory[64] = L"";
    EXPECT_TRUE(CMemoryException().GetErrorMessage(memory, 64));
    EXPECT_STREQ(L"メモリが不足しています。", memory);
    wchar_t none[8] = L"?";
    // A plain CException has no message. It returns false but still empties the buffer.
    EXPECT_FALSE(CException().GetErrorMessage(none, 8));
    EXPECT_STREQ(L"", none);
}

TEST(CArrayTest, GrowsAndRemoves)
{
    CStringArray names;
    for (int i = 0; i < 1000; ++i) {
        CString name;
        name.Format(L"n%d", i);
        names.Add(name);
    }
    EXPECT_EQ(1000, names.GetSize());
    // Removing 10 leaves 990 entries; inserting one makes 991. SetAtGrow(2000) then fills indices
    // 991 to 1999 with empty strings, giving a size of 2001.
    names.RemoveAt(0, 10);
    EXPECT_STREQ(L"n10", names[0]);
    names.InsertAt(0, L"first");
    EXPECT_STREQ(L"first", names.GetAt(0));
    names.SetAtGrow(2000, L"last");
    EXPECT_EQ(2001, names.GetSize());
    EXPECT_TRUE(names[1999].IsEmpty());
    CByteArray bytes;
    bytes.SetSize(3);
    bytes[2] = 7;
    EXPECT_EQ(7, bytes.GetData()[2]);
}

TEST(CObjectTest, NotCopiedAndSerializesNothing)
{
    static_assert(!std::is_copy_constructible_v<CObject> && !std::is_copy_assignable_v<CObject>);
    static_assert(!std::is_copy_constructible_v<CByteArray> && !std::is_copy_assignable_v<CStringArray>);
    CByteArray bytes;
    // A CByteArray reports CObject's runtime class.
    EXPECT_EQ(RUNTIME_CLASS(CObject), bytes.GetRuntimeClass());
}

// AttachDispatch owns the pointer by default. Attaching another one releases the owned pointer,
// recorded as id 1. A borrowed pointer is only forgotten, and a second ReleaseDispatch on an empty
// driver does nothing.
TEST(COleDispatchDriverTest, ReleasesOnlyWhatItOwnsAndForgetsEitherWay)
{
    std::vector<int> releases;
    hxtest::FakeDispatch owned(1, &releases), borrowed(2, &releases);
    {
        COleDispatchDriver driver;
        EXPECT_EQ(nullptr, driver.m_lpDispatch);
        driver.AttachDispatch(owned.HandOut());
        EXPECT_EQ(&owned, driver.m_lpDispatch);
        EXPECT_TRUE(driver.m_bAutoRelease);
        driver.AttachDispatch(&borrowed, FALSE);    // lets go of the first one
        EXPECT_EQ(std::vector<int>{1}, releases);
        driver.ReleaseDispatch();
        EXPECT_EQ(nullptr, driver.m_lpDispatch);
        EXPECT_EQ(std::vector<int>{1}, releases) << "a borrowed pointer is only forgotten";
        driver.ReleaseDispatch();
    }
    EXPECT_EQ(std::vector<int>{1}, releases);
    // The owned object's reference count is back to 0 once the driver is gone.
    EXPECT_EQ(0, owned.m_references);
}

TEST(COleDispatchDriverTest, DestructionReleasesAndDetachHandsOver)
{
    std::vector<int> releases;
    hxtest::FakeDispatch first(1, &releases), second(2, &releases);
    {
        COleDispatchDriver kept(first.HandOut());
        COleDispatchDriver handed(second.HandOut());
        // DetachDispatch hands the pointer back without releasing it, so destroying `handed`
        // releases nothing.
        EXPECT_EQ(&second, handed.DetachDispatch());
        EXPECT_EQ(nullptr, handed.m_lpDispatch);
    }
    EXPECT_EQ(std::vector<int>{1}, releases);
    // The reference the test still holds is dropped by hand.
    EXPECT_EQ(1, second.m_references) << "the detached reference is the caller's";
    second.Release();
}

TEST(ApplicationTest, NoApplicationObjectByDefault)
{
    // AfxGetApp points at a CWinApp only while one exists.
    EXPECT_EQ(nullptr, AfxGetApp());
    {
        CWinApp app;
        EXPECT_EQ(&app, AfxGetApp());
        app.BeginWaitCursor();
        // Wait cursors nest. Two Begins and one End leave a depth of 1.
        app.BeginWaitCursor();
        app.EndWaitCursor();
        EXPECT_EQ(1, app.WaitCursorDepth());
        app.EndWaitCursor();
        EXPECT_EQ(0, app.WaitCursorDepth());
    }
    EXPECT_EQ(nullptr, AfxGetApp());
}

TEST(ApplicationTest, MainWindowComesFromTheApplicationObject)
{
    EXPECT_EQ(nullptr, AfxGetMainWnd());
    CWinApp app;
    EXPECT_EQ(nullptr, AfxGetMainWnd());
    // The handle is never used as a window; only its value is read back through GetSafeHwnd.
    CWnd window(reinterpret_cast<HWND>(0x1234));
    app.m_pMainWnd = &window;
    EXPECT_EQ(&window, AfxGetMainWnd());
    EXPECT_EQ(reinterpret_cast<HWND>(0x1234), AfxGetMainWnd()->GetSafeHwnd());
}

TEST(ExecutableTest, PathIsTheSystemsAndNameIsItsFileNameWithoutExtension)
{
    // 32768 characters covers the longest extended-length path. The size returned sets the final
    // length.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, std::wstring(HxExecutablePath()));
    EXPECT_STREQ(L"test_framework", HxExecutableName());
}

// Paths on either side of MAX_PATH, and far past it, come back whole.
TEST(ExecutableTest, LongPathsAreReadWhole)
{
    // folderOf(n) makes an n-character folder path: C:\, then n - 4 d's, then a backslash. Adding
    // tool.exe gives n + 8 characters, for example 258 for 250.
    const auto folderOf = [](size_t length) { return L"C:\\" + std::wstring(length - 4, L'd') + L"\\"; };
    const struct {
        std::wstring path;
        LPCWSTR name;
    } cases[] = {
        {folderOf(250) + L"tool.exe", L"tool"},                                 // 258 characters
        {folderOf(251) + L"tool.exe", L"tool"},                                 // 259: MAX_PATH with the terminator
        {folderOf(252) + L"tool.exe", L"tool"},                                 // 260: does not fit
        {L"\\\\?\\" + folderOf(20000) + L"長い名前.v2.exe", L"長い名前.v2"},
        {L"C:\\App.v2\\tool", L"tool"},
        {L"", L""},
    };
    // Only the last extension is removed, so 長い名前.v2.exe gives 長い名前.v2. A dot in a folder name is
    // not an extension, and an empty path gives an empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.size() << " characters");
        hxtest::FakeExecutablePath executable(c.path);
        ASSERT_TRUE(executable.installed());
        EXPECT_EQ(c.path, std::wstring(HxExecutablePath()));
        EXPECT_STREQ(c.name, HxExecutableName());
    }
}

// Four threads add without atomics; only the section keeps their read-modify-writes apart.
struct SharedCount {
    // The section guarding value. It is shared by all four threads.
    CCriticalSection lock;
    volatile long value = 0;
};

DWORD WINAPI AddUnderLock(LPVOID parameter)
{
    auto* shared = static_cast<SharedCount*>(parameter);
    for (int i = 0; i < 100000; ++i) {
        shared->lock.Lock();
        // A separate read and write. Without the lock, concurrent increments would be lost and the
        // total would fall short of 4 × 100000 = 400000.
        shared->value = shared->value + 1;
        shared->lock.Unlock();
    }
    return 0;
}

TEST(CriticalSectionTest, KeepsThreadsApartAndLetsTheHolderEnterAgain)
{
    SharedCount shared;
    HxHandle threads[4];
    for (HxHandle& thread : threads)
        thread.reset(CreateThread(nullptr, 0, AddUnderLock, &shared, 0, nullptr));
    for (HxHandle& thread : threads)
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 60000));
    EXPECT_EQ(400000, shared.value);

    // The holder may enter again: two Locks and a TryEnter on the same thread succeed, and each
    // entry is matched by its own leave.
    EXPECT_TRUE(shared.lock.Lock());
    EXPECT_TRUE(shared.lock.Lock());
    EXPECT_TRUE(TryEnterCriticalSection(shared.lock));
    LeaveCriticalSection(shared.lock);
    EXPECT_TRUE(shared.lock.Unlock());
    EXPECT_TRUE(shared.lock.Unlock());
}

// The profile in the registry under a test key, and in a private INI file.
class ApplicationProfileTest : public ::testing::Test {
protected:
    // The registry company name includes the process id, so concurrent test processes use separate
    // keys. The destructor deletes the whole tree.
    ApplicationProfileTest()
    {
        company = L"hxtest-framework-" + std::to_wstring(GetCurrentProcessId());
        ini = dir / L"プロファイル.ini";
    }
    ~ApplicationProfileTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + company).c_str()); }

    // Registry path of a section: Software, then the company, then the app name hxtest, then the
    // section.
    std::wstring SectionKey(LPCWSTR section) const { return L"Software\\" + company + L"\\hxtest\\" + section; }

    hxtest::ScratchDir dir;
    std::wstring company;
    std::wstring ini;
};

TEST_F(ApplicationProfileTest, DefaultsToAnIniFileNamedAfterTheExecutable)
{
    CWinApp app;
    // Without arguments, the app name is the executable's name and the profile is an INI file
    // named after it. With SetRegistryKey, the profile name becomes the app name.
    EXPECT_STREQ(L"test_framework", app.m_strAppName);
    EXPECT_STREQ(L"test_framework.INI", app.m_strProfileName);
    EXPECT_TRUE(app.m_strRegistryKey.IsEmpty());
    CWinApp named(L"hxtest");
    named.SetRegistryKey(L"会社");
    EXPECT_STREQ(L"会社", named.m_strRegistryKey);
    EXPECT_STREQ(L"hxtest", named.m_strProfileName);
}

TEST_F(ApplicationProfileTest, RegistryKeepsTextAsStringsAndNumbersAsDwords)
{
    CWinApp app(L"hxtest");
    app.SetRegistryKey(company.c_str());
    EXPECT_TRUE(app.WriteProfileString(L"表示", L"名前", L"値\r\n二行目"));
    EXPECT_TRUE(app.WriteProfileInt(L"表示", L"倍率", -5));
    DWORD type = 0;
    DWORD number = 0;
    DWORD size = sizeof number;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, SectionKey(L"表示").c_str(), L"倍率", RRF_RT_ANY, &type,
                                          &number, &size));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    // -5 is stored as a DWORD holding the same bits and read back as UINT(-5).
    EXPECT_EQ(DWORD(-5), number);
    EXPECT_STREQ(L"値\r\n二行目", app.GetProfileString(L"表示", L"名前", L"既定"));
    EXPECT_EQ(UINT(-5), app.GetProfileInt(L"表示", L"倍率", 7));
    // Missing, or of the other kind: the default.
    EXPECT_STREQ(L"既定", app.GetProfileString(L"表示", L"倍率", L"既定"));
    EXPECT_EQ(7u, app.GetProfileInt(L"表示", L"名前", 7));
    EXPECT_STREQ(L"", app.GetProfileString(L"無い", L"名前"));
    EXPECT_EQ(7u, app.GetProfileInt(L"無い", L"倍率", 7));

    // A null value deletes the entry, and deleting it again still succeeds. The integer beside it
    // stays in place.
    EXPECT_TRUE(app.WriteProfileString(L"表示", L"名前", nullptr));
    EXPECT_TRUE(app.WriteProfileString(L"表示", L"名前", nullptr));     // gone already
    EXPECT_STREQ(L"既定", app.GetProfileString(L"表示", L"名前", L"既定"));
    EXPECT_EQ(UINT(-5), app.GetProfileInt(L"表示", L"倍率", 7));
    // A null entry deletes the section's key itself, as RegOpenKeyExW then confirms. Deleting a
    // missing section succeeds, and a null section fails.
    EXPECT_TRUE(app.WriteProfileString(L"表示", nullptr, nullptr));
    EXPECT_EQ(7u, app.GetProfileInt(L"表示", L"倍率", 7));
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, SectionKey(L"表示").c_str(), 0, KEY_READ, &key));
    EXPECT_TRUE(app.WriteProfileString(L"無い", nullptr, nullptr));
    EXPECT_FALSE(app.WriteProfileString(nullptr, L"名前", L"値"));
}

TEST_F(ApplicationProfileTest, RegistryTextOfAnyLengthComesBackWhole)
{
    CWinApp app(L"hxtest");
    app.SetRegistryKey(company.c_str());
    const std::wstring value(20000, L'長');
    // 20000 characters come back whole from the registry.
    ASSERT_TRUE(app.WriteProfileString(L"S", L"K", value.c_str()));
    EXPECT_EQ(value, std::wstring(app.GetProfileString(L"S", L"K")));
}

TEST_F(ApplicationProfileTest, IniFileKeepsEverythingAsText)
{
    CWinApp app(L"hxtest");
    app.m_strProfileName = ini.c_str();
    EXPECT_TRUE(app.WriteProfileString(L"表示", L"名前", L"値"));
    EXPECT_TRUE(app.WriteProfileInt(L"表示", L"倍率", -5));
    wchar_t raw[16];
    // In an INI file the integer is kept as the decimal text -5.
    GetPrivateProfileStringW(L"表示", L"倍率", L"", raw, 16, ini.c_str());
    EXPECT_STREQ(L"-5", raw);
    EXPECT_STREQ(L"値", app.GetProfileString(L"表示", L"名前", L"既定"));
    EXPECT_EQ(UINT(-5), app.GetProfileInt(L"表示", L"倍率", 7));
    EXPECT_STREQ(L"既定", app.GetProfileString(L"表示", L"無い", L"既定"));
    const std::wstring value(20000, L'長');
    ASSERT_TRUE(app.WriteProfileString(L"S", L"K", value.c_str()));
    EXPECT_EQ(value, std::wstring(app.GetProfileString(L"S", L"K")));
    // Deleting the section takes the integer with it, so the default 7 is read.
    EXPECT_TRUE(app.WriteProfileString(L"表示", nullptr, nullptr));
    EXPECT_EQ(7u, app.GetProfileInt(L"表示", L"倍率", 7));
}

// The INI read stops growing at 16M characters; a value it would have to cut reads as missing
// rather than pass for the stored one.
TEST_F(ApplicationProfileTest, IniTextTooLongToReadWholeReadsAsMissing)
{
    // 16M characters less the two last places, which mark a cut, and the terminator.
    constexpr size_t kLongestWhole = (size_t(1) << 24) - 3;
    const std::string longest(kLongestWhole, 'a');
    // The file is written as plain bytes. Cut is the longest whole value plus three letters,
    // 16777216 characters, which is more than the read can hold.
    ASSERT_TRUE(hxtest::WriteBytes(ini, "[S]\r\nWhole=" + longest + "\r\nCut=" + longest + "bbb\r\n"));
    CWinApp app(L"hxtest");
    app.m_strProfileName = ini.c_str();
    const CString whole = app.GetProfileString(L"S", L"Whole", L"既定");
    EXPECT_EQ(static_cast<int>(kLongestWhole), whole.GetLength());
    const CString cut = app.GetProfileString(L"S", L"Cut", L"既定");
    // The cut value must come back as the default, not as a shortened copy of the stored one.
    EXPECT_TRUE(cut == CString(L"既定")) << "not the default but " << cut.GetLength() << " characters";
}

}  // namespace

// File opening helpers on real files: sharing, replacement under the write-mode switch (the
// recycle bin is the XDG trash that the runner points at), buffered or plain creation, temporary
// and delete-on-close files, the retry hook, and URLs served by loopback servers.
#include "common/constrained.h"
#include "common/loopback.h"
#include "common/switches.h"
#include "common/testkit.h"
#include "support/openfile.h"
#include "support/fileutil.h"
#include "support/memfile.h"

#include <memory>
#include <string>

using namespace hxtest;

namespace {

// Opens path directly through CreateFileW, outside the library, so a test can probe which access
// and sharing the library's own handle still allows; the tests treat a failed open as a false
// HxHandle.
HxHandle OpenRaw(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING)
{
    return HxHandle(CreateFileW(path.c_str(), access, share, nullptr, disposition, 0, nullptr));
}

// Opens the file, or creates it, with no sharing at all, so every other open of path fails until
// the returned handle is reset or destroyed.
HxHandle HoldExclusively(const std::wstring& path)
{
    return OpenRaw(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
}

// Creates path anew with the given flags and closes it at once.
bool Recreate(const std::wstring& path, int flags)
{
    // The unique_ptr closes the new file at once, so callers see only whether the open succeeded
    // and then inspect what the replacement did to the old file.
    std::unique_ptr<HxFile> file(HxOpenFileForWrite(path.c_str(), HX_FILE_PLAIN, flags));
    return file != nullptr;
}

// Process id, tick count and a per-process counter keep names apart across runs and within one
// run, which matters because the trash folder lives outside the scratch directory; the third call
// with stem "plain" and ext ".txt" gives "plain-<pid>-<ticks>-3.txt".
std::wstring UniqueName(const std::wstring& stem, const std::wstring& ext)
{
    static int counter = 0;
    return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L"-" +
           std::to_wstring(++counter) + ext;
}

// Points the system's temporary folder somewhere else for one test.
class TempFolderScope {
public:
    // GetEnvironmentVariableW returns 0 when TMP is unset, so m_had tells the destructor whether
    // to put the saved text back or remove the variable.
    explicit TempFolderScope(const std::wstring& folder)
    {
        m_had = GetEnvironmentVariableW(L"TMP", m_saved, MAX_PATH) != 0;
        SetEnvironmentVariableW(L"TMP", folder.c_str());
    }
    ~TempFolderScope() { SetEnvironmentVariableW(L"TMP", m_had ? m_saved : nullptr); }

private:
    wchar_t m_saved[MAX_PATH] = {};
    bool m_had;
};

}  // namespace

// --- Reading local files ---

TEST(HxOpenFileForRead, SharesForReadingOrOpensExclusively)
{
    ScratchDir dir;
    const std::wstring path = dir / L"データ.bin";
    ASSERT_TRUE(WriteBytes(path, "contents"));
    // Each mode is paired with whether a second reader, itself offering read and write sharing,
    // can get in while the library's handle is open.
    struct Case {
        int mode;
        bool othersMayRead;
    } cases[] = {{HX_FILE_PLAIN, true},
                 {HX_FILE_BUFFERED, true},
                 {HX_FILE_PLAIN | HX_READ_EXCLUSIVE, false},
                 {HX_FILE_BUFFERED | HX_READ_EXCLUSIVE, false}};
    // The file goes out of scope at the end of each pass, so every case starts with nobody holding
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        std::unique_ptr<HxFile> file(HxOpenFileForRead(path.c_str(), c.mode));
        ASSERT_TRUE(file);
        EXPECT_EQ("contents", ReadAll(*file));
        // This raw open asks only for read access, so it succeeds exactly when the library's
        // handle shares reading.
        EXPECT_EQ(c.othersMayRead, bool(OpenRaw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE)));
        // Nobody writes while it is open, whatever the mode.
        EXPECT_FALSE(OpenRaw(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    }
}

// With a hook that leaves the file missing, the open fails after one call to it; a hook that
// creates the file during its single call lets the attempt that follows succeed.
TEST(HxOpenFileForRead, MissingFileAsksTheHookOnceForOneMoreAttempt)
{
    ScratchDir dir;
    const std::wstring path = dir / L"later.txt";
    EXPECT_EQ(nullptr, HxOpenFileForRead(path.c_str(), HX_FILE_PLAIN));     // no hook set: one attempt, null
    {
        FakeRetryHook hook;
        EXPECT_EQ(nullptr, HxOpenFileForRead(path.c_str(), HX_FILE_BUFFERED));
        ASSERT_EQ(1u, hook.calls());
        EXPECT_EQ(path, hook.paths()[0]);
    }
    // The action runs inside the hook's call, before the next attempt, so the file exists by the
    // time that attempt is made.
    FakeRetryHook hook({1}, [&](const std::wstring&, size_t) { EXPECT_TRUE(WriteBytes(path, "arrived")); });
    std::unique_ptr<HxFile> file(HxOpenFileForRead(path.c_str(), HX_FILE_BUFFERED));
    ASSERT_TRUE(file);
    EXPECT_EQ("arrived", ReadAll(*file));
    EXPECT_EQ(1u, hook.calls());
}

TEST(HxOpenExistingForRead, MissingFileIsNullWithoutAskingTheHook)
{
    ScratchDir dir;
    // This hook would allow a retry, so its zero calls show that this function never consults it.
    FakeRetryHook hook({1});
    EXPECT_EQ(nullptr, HxOpenExistingForRead((dir / L"none.txt").c_str()));
    EXPECT_EQ(0u, hook.calls());
    ASSERT_TRUE(WriteBytes(dir / L"some.txt", "x"));
    std::unique_ptr<HxFile> file(HxOpenExistingForRead((dir / L"some.txt").c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ("x", ReadAll(*file));
}

TEST(HxOpenReadFile, EmptyTextOrMissingFileGivesNull)
{
    ScratchDir dir;
    FakeRetryHook hook({1});
    // Null, empty and missing names all give null, and none of them reaches the hook.
    EXPECT_EQ(nullptr, HxOpenReadFile(nullptr));
    EXPECT_EQ(nullptr, HxOpenReadFile(L""));
    EXPECT_EQ(nullptr, HxOpenReadFile((dir / L"none.txt").c_str()));
    EXPECT_EQ(0u, hook.calls());
    ASSERT_TRUE(WriteBytes(dir / L"local.txt", "local"));
    std::unique_ptr<CFile> file(HxOpenReadFile((dir / L"local.txt").c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ("local", ReadAll(*file));
}

// --- Creating files ---

TEST(HxOpenWriteFile, ReplacesAFileThatNobodyHoldsWithAnEmptyUnsharedOne)
{
    ScratchDir dir;
    const std::wstring path = dir / L"out.txt";
    ASSERT_TRUE(WriteBytes(path, "old contents"));
    std::unique_ptr<HxFile> file(HxOpenWriteFile(path.c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(0, SizeOnDisk(path));
    // Even offering every kind of sharing, a raw reader is refused with a sharing violation, so
    // the replacement handle shares nothing.
    EXPECT_FALSE(OpenRaw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    file->Write("new", 3);
    // Writing then seeking back works through the one handle, which therefore has both read and
    // write access.
    file->Seek(0, CFile::begin);
    EXPECT_EQ("new", ReadAll(*file));     // opened for reading too
    // Closing the file is what leaves the three new bytes on disk in place of the old twelve.
    file.reset();
    EXPECT_EQ("new", ReadBytes(path));
}

TEST(HxOpenWriteFile, NullOrEmptyNameGivesNull)
{
    // The scoped switch holds only for this test; null and empty names still give null under it.
    HxFile::OpenWriteMode mode(HX_DELETE_RECYCLE_OR_PERMANENT);
    EXPECT_EQ(nullptr, HxOpenWriteFile(nullptr));
    EXPECT_EQ(nullptr, HxOpenWriteFile(L""));
}

TEST(HxOpenWriteFile, FileHeldOpenElsewhereIsNotReplaced)
{
    ScratchDir dir;
    const std::wstring path = dir / L"held.txt";
    ASSERT_TRUE(WriteBytes(path, "kept"));
    {
        // This holder shares reading and writing, yet the replacement is refused, the hook is
        // asked once, and the old text stays.
        HxHandle other = OpenRaw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(other);
        FakeRetryHook hook;
        EXPECT_EQ(nullptr, HxOpenWriteFile(path.c_str()));
        EXPECT_EQ(1u, hook.calls());
    }
    EXPECT_EQ("kept", ReadBytes(path));
    // Once the inner scope has closed the other handle, the same call replaces the file.
    std::unique_ptr<HxFile> file(HxOpenWriteFile(path.c_str()));
    EXPECT_TRUE(file);
}

TEST(HxOpenWriteFile, BufferedOnlyWhenOpenBuffModeIsOne)
{
    ScratchDir dir;
    // Only g_OpenBuffMode 1 buffers; 0 and 2 write straight through.
    struct Case {
        int mode;
        bool buffered;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "g_OpenBuffMode " << c.mode);
        HxFile::OpenBuffMode mode(c.mode);
        const std::wstring path = dir / (L"buffered" + std::to_wstring(c.mode) + L".txt");
        std::unique_ptr<HxFile> file(HxOpenWriteFile(path.c_str()));
        ASSERT_TRUE(file);
        file->Write(std::string(100, 'b').data(), 100);
        // GetLength counts the 100 bytes in every mode; only the size on disk shows whether they
        // were held back.
        EXPECT_EQ(100u, file->GetLength());
        // A buffered file keeps small writes until it is closed.
        EXPECT_EQ(c.buffered ? 0 : 100, SizeOnDisk(path));
        // Closing writes out anything held, so every mode ends with 100 bytes on disk.
        file.reset();
        EXPECT_EQ(100, SizeOnDisk(path));
    }
}

TEST(HxOpenFileForWrite, WriteModeTwoRecyclesOldFilesButDeletesTemporaryOnes)
{
    // The runner sets XDG_DATA_HOME, and a recycled file lands directly in this folder under its
    // own name.
    const std::wstring trash = TrashFolder();
    ASSERT_FALSE(trash.empty()) << "XDG_DATA_HOME is not set";
    ScratchDir dir;
    HxFile::OpenWriteMode mode(HX_DELETE_RECYCLE_OR_PERMANENT);

    const std::wstring name = UniqueName(L"recycled", L".txt");
    ASSERT_TRUE(WriteBytes(dir / name, "to the bin"));
    // The old text moves to the trash and an empty file takes its place; the copy in the trash is
    // deleted straight afterwards so it does not build up across runs.
    EXPECT_TRUE(Recreate(dir / name, 0));
    EXPECT_EQ("to the bin", ReadBytes(trash + name));
    EXPECT_EQ(0, SizeOnDisk(dir / name));
    DeleteFileW((trash + name).c_str());

    // The ".tmp" extension marks a temporary file, which is deleted outright even under the
    // recycle switch.
    const std::wstring tmpName = UniqueName(L"scratch", L".tmp");
    ASSERT_TRUE(WriteBytes(dir / tmpName, "gone for good"));
    EXPECT_TRUE(Recreate(dir / tmpName, 0));
    EXPECT_FALSE(Exists(trash + tmpName));
    EXPECT_EQ(0, SizeOnDisk(dir / tmpName));

    // The caller's flags win over the switch: 0x8000 is a plain delete.
    const std::wstring plainName = UniqueName(L"plain", L".txt");
    ASSERT_TRUE(WriteBytes(dir / plainName, "plain"));
    // HX_WRITE_PLAIN_DELETE, passed as the caller's flags, overrides the switch, so nothing
    // reaches the trash.
    EXPECT_TRUE(Recreate(dir / plainName, HX_WRITE_PLAIN_DELETE));
    EXPECT_FALSE(Exists(trash + plainName));
    EXPECT_EQ(0, SizeOnDisk(dir / plainName));
}

TEST(HxOpenFileForWrite, ClearAttributesFlagReplacesAHiddenReadOnlyFile)
{
    ScratchDir dir;
    const std::wstring path = dir / L"locked.txt";
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The file mode here is 0; the flag alone lets the create get past the read-only and hidden
    // attributes, and the new file keeps neither of them.
    std::unique_ptr<HxFile> file(HxOpenFileForWrite(path.c_str(), 0, HX_DELETE_CLEAR_ATTRIBUTES));
    ASSERT_TRUE(file);
    file.reset();
    DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_EQ(0u, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(0, SizeOnDisk(path));
}

TEST(HxOpenWriteFileRetry, GivesUpAfterTwentyOneAttemptsOnAFileHeldOpen)
{
    ScratchDir dir;
    const std::wstring path = dir / L"busy.txt";
    // The file is held with no sharing for the whole test, so every attempt fails.
    HxHandle other = HoldExclusively(path);
    ASSERT_TRUE(other);
    FakeRetryHook hook;     // asked once after every failed attempt: it counts them
    DWORD start = GetTickCount();
    EXPECT_EQ(nullptr, HxOpenWriteFileRetry(path.c_str()));
    // The DWORD subtraction gives the right interval even if the tick count wraps between the two
    // reads.
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(21u, hook.calls());
    // Twenty-one attempts leave twenty sleeps between them, 10 × 50 + 10 × 100 = 1500 ms; the
    // bound sits a little lower to allow for the tick counter's coarse steps.
    EXPECT_GE(elapsed, 1400u) << "10 sleeps of 50 ms and 10 of 100 ms";
}

TEST(HxOpenWriteFileRetry, SucceedsOnceTheHolderLetsGo)
{
    ScratchDir dir;
    const std::wstring path = dir / L"busy.txt";
    HxHandle other = HoldExclusively(path);
    ASSERT_TRUE(other);
    // The hook numbers its calls from one: on the fifth call it releases the file, the sixth
    // attempt succeeds, and the hook is not called again, so the count stays at five.
    FakeRetryHook hook({0}, [&](const std::wstring&, size_t call) {
        if (call == 5)
            other.reset();
    });
    std::unique_ptr<HxFile> file(HxOpenWriteFileRetry(path.c_str()));
    EXPECT_TRUE(file);
    EXPECT_EQ(5u, hook.calls());
}

// Read-only files refuse a create only to an ordinary user (the test_openfile_unprivileged test).
using ReadOnlyFileOpenTest = ReadOnlyFileRun;

TEST_F(ReadOnlyFileOpenTest, PlainCreateIsRefusedAndTheFileKept)
{
    // The fixture's file holds "old"; a plain create fails and leaves that text in place.
    EXPECT_EQ(nullptr, HxOpenWriteFile(path.c_str()));
    EXPECT_EQ("old", ReadBytes(path));
}

TEST_F(ReadOnlyFileOpenTest, RetryClearsTheAttributeAndSucceedsOnItsSecondAttempt)
{
    FakeRetryHook hook;     // asked once after every failed attempt
    std::unique_ptr<HxFile> file(HxOpenWriteFileRetry(path.c_str()));
    ASSERT_TRUE(file);
    // One call means the first attempt failed on the read-only attribute and the second, made
    // after the attribute was cleared, succeeded.
    EXPECT_EQ(1u, hook.calls());
    file->Write("new", 3);
    file.reset();
    EXPECT_EQ("new", ReadBytes(path));
    EXPECT_EQ(0u, GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
}

// --- Temporary files ---

TEST(HxOpenTempFile, FileThatVanishesWhenDeleted)
{
    std::unique_ptr<HxFile> file(HxOpenTempFile(HX_TEMP_DELETE_ON_CLOSE));
    ASSERT_TRUE(file);
    // The path is taken while the file is still open, so it can be checked both before and after
    // the close.
    const std::wstring path = static_cast<LPCWSTR>(file->GetFilePath());
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(Exists(path));
    file->Write("abc", 3);
    file.reset();
    EXPECT_FALSE(Exists(path));
}

TEST(HxOpenDeleteOnCloseFile, HiddenUnsharedAndGoneAtClose)
{
    ScratchDir dir;
    const std::wstring path = dir / L"一時.dat";
    std::unique_ptr<HxFile> file(HxOpenDeleteOnCloseFile(path.c_str()));
    ASSERT_TRUE(file);
    // The new file carries the hidden attribute, and even a raw open offering every kind of
    // sharing is refused.
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(OpenRaw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    file->Write("abc", 3);
    file.reset();
    EXPECT_FALSE(Exists(path));
}

TEST(HxOpenDeleteOnCloseFile, TruncatesAnOldFileAndRemovesItAtClose)
{
    ScratchDir dir;
    const std::wstring path = dir / L"old.dat";
    ASSERT_TRUE(WriteBytes(path, "replaced"));
    std::unique_ptr<HxFile> file(HxOpenDeleteOnCloseFile(path.c_str()));
    ASSERT_TRUE(file);
    // An existing file is cut to zero bytes at the open, not at the close.
    EXPECT_EQ(0, SizeOnDisk(path));
    file.reset();
    EXPECT_FALSE(Exists(path));
}

TEST(HxCreateUniqueTempFile, DeleteOnCloseFlagOrAKeptFile)
{
    CString name;
    // The osTemporary flag makes the file vanish at close, and its name counts as a temporary
    // path.
    std::unique_ptr<CFile> file(HxCreateUniqueTempFile(L"hxo", L".dat", name, int(HxFile::osTemporary)));
    ASSERT_TRUE(file);
    const std::wstring vanishing = static_cast<LPCWSTR>(name);
    ASSERT_FALSE(vanishing.empty());
    EXPECT_EQ(1, HxIsTemporaryPath(name));
    EXPECT_TRUE(Exists(vanishing));
    file.reset();
    EXPECT_FALSE(Exists(vanishing));

    // With flags 0 the file survives the close, so the test deletes it itself.
    file.reset(HxCreateUniqueTempFile(L"hxo", L".dat", name, 0));
    ASSERT_TRUE(file);
    const std::wstring kept = static_cast<LPCWSTR>(name);
    ASSERT_FALSE(kept.empty());
    file->Write("kept", 4);
    file.reset();
    EXPECT_EQ("kept", ReadBytes(kept));
    DeleteFileW(kept.c_str());
}

TEST(HxCreateUniqueTempFile, MissingTemporaryFolderGivesAMemoryFileAndAnEmptyName)
{
    // No such folder exists, so the library cannot create a file on disk; TempFolderScope restores
    // TMP when the test ends.
    TempFolderScope missing(L"Z:\\nonexistent-hxtest\\dir\\");
    for (int flags : {0, int(HxFile::osTemporary)}) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
        // The name starts out non-empty so that clearing it can be seen.
        CString name = L"something";
        std::unique_ptr<CFile> file(HxCreateUniqueTempFile(nullptr, nullptr, name, flags));
        ASSERT_TRUE(file);
        // With both flag values the fallback is an in-memory file that still accepts writes.
        EXPECT_TRUE(dynamic_cast<HxMemFile*>(file.get()));
        EXPECT_TRUE(name.IsEmpty());
        file->Write("in memory", 9);
        EXPECT_EQ(9u, file->GetLength());
    }
}

// --- URLs, served on the loopback ---

namespace {

// A URL read in mode 0: a temporary copy of the download at its start, gone when deleted.
void ExpectTemporaryCopy(const std::wstring& url, size_t size)
{
    std::unique_ptr<HxFile> file(HxOpenFileForRead(url.c_str(), 0));
    ASSERT_TRUE(file) << Narrow(url);
    const std::wstring path = static_cast<LPCWSTR>(file->GetFilePath());
    EXPECT_TRUE(Exists(path)) << Narrow(url);
    // The copy is returned rewound to its start, so reading begins at the first downloaded byte.
    EXPECT_EQ(0u, file->GetPosition()) << Narrow(url);
    EXPECT_EQ(size, file->GetLength()) << Narrow(url);
    EXPECT_EQ(PatternBytes(size), ReadAll(*file)) << Narrow(url);
    file.reset();
    // Closing the file removes the temporary copy from disk.
    EXPECT_FALSE(Exists(path)) << Narrow(url);
}

}  // namespace

TEST(HxOpenFileForRead, HttpUrlInModeZeroGivesATemporaryCopy)
{
    LoopbackServer http(L"http_server.py");
    ASSERT_TRUE(http.Ready());
    ExpectTemporaryCopy(http.Url(L"/data/20000"), 20000);
    // An empty download still gives a file, of length zero.
    ExpectTemporaryCopy(http.Url(L"/empty"), 0);
}

TEST(HxOpenFileForRead, FtpUrlInModeZeroGivesATemporaryCopy)
{
    // The server publishes data.bin with 20486 bytes, and the copy must match that length.
    LoopbackServer ftp(L"ftp_server.py", {L"--file", L"data.bin:20486"});
    ASSERT_TRUE(ftp.Ready());
    ExpectTemporaryCopy(ftp.Url(L"/data.bin", L"ftp"), 20486);
}

TEST(HxOpenFileForRead, OtherModesNeverTryAUrl)
{
    LoopbackServer http(L"http_server.py");
    ASSERT_TRUE(http.Ready());
    const std::wstring url = http.Url(L"/data/100");
    for (int mode : {int(HX_FILE_BUFFERED), HX_FILE_PLAIN | HX_READ_EXCLUSIVE, HX_FILE_BUFFERED | HX_READ_EXCLUSIVE})
        EXPECT_EQ(nullptr, HxOpenFileForRead(url.c_str(), mode)) << "mode 0x" << std::hex << mode;
    // The server logged no request at all, so these modes never touched the network.
    EXPECT_EQ(0, http.Count("request"));
}

TEST(HxOpenFileForRead, FailedOrTruncatedDownloadGivesNull)
{
    LoopbackServer http(L"http_server.py");
    ASSERT_TRUE(http.Ready());
    // A cut-off transfer, a missing resource and a port where nothing listens all give null,
    // through both entry points.
    const std::wstring urls[] = {http.Url(L"/cut/20000/5000"), http.Url(L"/missing"),
                                 L"http://127.0.0.1:" + std::to_wstring(UnusedPort()) + L"/data/10"};
    for (const std::wstring& url : urls) {
        EXPECT_EQ(nullptr, HxOpenFileForRead(url.c_str(), 0)) << Narrow(url);
        EXPECT_EQ(nullptr, HxOpenReadFile(url.c_str())) << Narrow(url);
    }
}

TEST(HxOpenReadFile, UrlGivesTheDownloadItselfAtItsStart)
{
    LoopbackServer http(L"http_server.py");
    ASSERT_TRUE(http.Ready());
    std::unique_ptr<CFile> file(HxOpenReadFile(http.Url(L"/data/20000").c_str()));
    ASSERT_TRUE(file);
    // HxOpenReadFile keeps the download in memory as a CMemFile, whereas mode 0 of
    // HxOpenFileForRead writes it to a temporary file.
    EXPECT_TRUE(dynamic_cast<CMemFile*>(file.get()));
    EXPECT_EQ(0u, file->GetPosition());
    EXPECT_EQ(PatternBytes(20000), ReadAll(*file));
    // The download is fetched once only.
    EXPECT_EQ(1, http.Count("request"));
}

// A download whose temporary copy cannot be written whole: the copy goes to a disk file under a
// Unix file-size limit (the test_openfile_size_limit test), which stops it short.
using FileSizeLimitOpenTest = FileSizeLimitRun;

TEST_F(FileSizeLimitOpenTest, UrlWhoseCopyComesOutShortGivesNull)
{
    // Half the limit fits in the copy; three times the limit is cut off partway through.
    const size_t fits = size_t(limit) / 2;
    const size_t tooLong = size_t(limit) * 3;
    LoopbackServer http(L"http_server.py");
    ASSERT_TRUE(http.Ready());
    // The outcome is the same whether or not a write error throws: the full copy is returned and
    // the cut one gives null.
    for (int throwOnWriteError : {1, 0}) {
        SCOPED_TRACE(throwOnWriteError);
        HxFile::ThrowException mode(throwOnWriteError);
        const std::wstring whole = http.Url(L"/data/" + std::to_wstring(fits));
        ExpectTemporaryCopy(whole, fits);
        const std::wstring cut = http.Url(L"/data/" + std::to_wstring(tooLong));
        EXPECT_EQ(nullptr, HxOpenFileForRead(cut.c_str(), 0));
    }
    // Two passes with two URLs each come to four requests.
    EXPECT_EQ(4, http.Count("request"));
}

// The framework's files: CFile on real files, CMemFile on the heap and on the caller's bytes.
#include "common/caught.h"
#include "common/importhook.h"
#include "common/loopback.h"
#include "common/testkit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hxtest::PatternBytes;
using hxtest::ScratchDir;
using hxtest::ThrowsMemoryException;

TEST(CFileTest, WritesSeeksAndReadsARealFile)
{
    ScratchDir dir;
    std::wstring path = dir / L"データ.bin";
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_EQ(path, std::wstring(file.GetFilePath()));
    file.Write("hello, world", 12);
    EXPECT_EQ(12u, file.GetPosition());
    EXPECT_EQ(12u, file.GetLength());
    // Seeking 5 back from the end of the 12-byte file lands at 12 - 5 = 7, the first byte of
    // "world", and Seek returns that new position.
    EXPECT_EQ(7u, file.Seek(-5, CFile::end));
    char text[16] = {};
    // The read asks for 16 bytes but gets only the 5 that are left; the buffer was zeroed, so the
    // text stays terminated for the string check.
    EXPECT_EQ(5u, file.Read(text, sizeof text));
    EXPECT_STREQ("world", text);
    // At the end of the file a read returns 0 rather than throwing.
    EXPECT_EQ(0u, file.Read(text, sizeof text));
    // Truncates the file to its first 5 bytes, "hello", which is what is read back from the disk
    // after Close.
    file.SetLength(5);
    EXPECT_EQ(5u, file.GetLength());
    file.SeekToBegin();
    // SeekToEnd returns the new position, which is the new length of 5.
    EXPECT_EQ(5u, file.SeekToEnd());
    file.Flush();
    // After Close the object holds no handle, no longer owns one and has no path, so it can be
    // opened again.
    file.Close();
    EXPECT_EQ(CFile::hFileNull, file.m_hFile);
    EXPECT_FALSE(file.m_bCloseOnDelete);
    EXPECT_TRUE(file.GetFilePath().IsEmpty());
    // Reading the file with the helper after Close shows that the truncation reached the disk.
    EXPECT_EQ("hello", hxtest::ReadBytes(path));
}

TEST(CFileTest, OpenFlagsChooseCreationAndTruncation)
{
    ScratchDir dir;
    std::wstring path = dir / L"x.txt";
    // The file already exists with 4 bytes, so the two opens below show which flags truncate it.
    ASSERT_TRUE(hxtest::WriteBytes(path, "keep"));
    {
        CFile file;
        // modeCreate together with modeNoTruncate opens the existing file as it is, so its 4 bytes
        // remain.
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
        EXPECT_EQ(4u, file.GetLength());
    }
    {
        // modeCreate alone truncates an existing file to 0 bytes. This constructor form reports
        // failure by throwing, as the Z: path below shows.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(0u, file.GetLength());
    }
    CFileException error;
    CFile missing;
    // Given an error object, Open returns FALSE instead of throwing and fills in the cause, the
    // system error code and the name it tried; the handle stays null.
    EXPECT_FALSE(missing.Open((dir / L"none.txt").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, error.m_lOsError);
    EXPECT_EQ(dir / L"none.txt", std::wstring(error.m_strFileName));
    EXPECT_EQ(CFile::hFileNull, missing.m_hFile);

    // The constructor has no error object to fill, so it throws a CFileException; a path through
    // folders that do not exist maps to badPath rather than fileNotFound.
    auto thrown = hxtest::CatchFileException([&] { CFile(L"Z:\\no\\such\\dir\\f.txt", CFile::modeRead); });
    ASSERT_TRUE(thrown);
    EXPECT_EQ(CFileException::badPath, thrown->m_cause);
}

TEST(CFileTest, ShareModesAreHonoured)
{
    ScratchDir dir;
    std::wstring path = dir / L"held.txt";
    // The holder denies others write access while it is open, so the reader below succeeds and the
    // writer fails.
    CFile holder(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
    CFile reader;
    EXPECT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    CFileException error;
    CFile writer;
    // The writer itself allows any sharing, yet it still fails, because the holder's
    // shareDenyWrite rules out a second open for writing.
    EXPECT_FALSE(writer.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyNone, &error));
    EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
}

TEST(CFileTest, FailuresThrowWithTheSystemError)
{
    ScratchDir dir;
    std::wstring path = dir / L"f.bin";
    // shareDenyNone lets the read-only open further down reach the same file while this one is
    // still open.
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone);
    // A seek to before the start throws badSeek, and the exception carries the name of the file it
    // happened on.
    auto badSeek = hxtest::CatchFileException([&] { file.Seek(-1, CFile::begin); });
    ASSERT_TRUE(badSeek);
    EXPECT_EQ(CFileException::badSeek, badSeek->m_cause);
    EXPECT_EQ(path, std::wstring(badSeek->m_strFileName));

    // The test expects a write through this path to fail with the disk-full cause and the system's
    // ERROR_DISK_FULL code.
    CFile full(L"Z:\\dev\\full", CFile::modeWrite);
    auto diskFull = hxtest::CatchFileException([&] { full.Write("x", 1); });
    ASSERT_TRUE(diskFull);
    EXPECT_EQ(CFileException::diskFull, diskFull->m_cause);
    EXPECT_EQ(ERROR_DISK_FULL, diskFull->m_lOsError);

    CFile readOnly(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    // Writing to a file opened only for reading throws; the cause is not checked here.
    EXPECT_TRUE(hxtest::CatchFileException([&] { readOnly.Write("x", 1); }));
}

TEST(CFileTest, AbortNeverThrowsAndCloseReportsABadHandle)
{
    CFile closed;
    // On a file that was never opened, Abort, Close and Flush all return without throwing.
    closed.Abort();
    closed.Close();
    closed.Flush();

    // A CFile built on a handle value that Close cannot close: Close throws, but it still resets
    // the handle to hFileNull first, so the destructor does not try again.
    CFile stale(reinterpret_cast<HANDLE>(0x1234));
    auto error = hxtest::CatchFileException([&] { stale.Close(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFile::hFileNull, stale.m_hFile);
}

TEST(CFileTest, DestructorClosesOnlyWhatItOwns)
{
    ScratchDir dir;
    std::wstring path = dir / L"owned.txt";
    // The raw handle is opened with no sharing, so the exclusive opens below succeed only once it
    // has been closed.
    HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, raw);
    {
        // Built on a handle it did not open, the CFile does not own it and leaves it open when it
        // is destroyed; the WriteFile call below depends on that.
        CFile wrapped(raw);
        wrapped.Write("ab", 2);
    }
    DWORD written = 0;
    // This write continues at the file pointer the wrapped write left behind, so "cd" follows
    // "ab".
    EXPECT_TRUE(WriteFile(raw, "cd", 2, &written, nullptr));     // still open
    CloseHandle(raw);
    {
        // Opened from a path, the object owns its handle; its destructor must close it, otherwise
        // the exclusive open below would fail with a sharing violation.
        CFile owned(path.c_str(), CFile::modeWrite | CFile::shareExclusive);
    }
    {
        CFile again;
        EXPECT_TRUE(again.Open(path.c_str(), CFile::modeWrite | CFile::shareExclusive));
    }
    // "ab" from the wrapped CFile followed by "cd" from the raw handle.
    EXPECT_EQ("abcd", hxtest::ReadBytes(path));
}

TEST(CFileTest, StatusReadsAndWritesTheAttributeByte)
{
    ScratchDir dir;
    std::wstring path = dir / L"status.txt";
    ASSERT_TRUE(hxtest::WriteBytes(path, "12345"));
    CFileStatus status;
    // GetStatus fills in the size, the full path, the attribute byte and the modification time
    // without opening the file.
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), status));
    EXPECT_EQ(5u, status.m_size);
    EXPECT_EQ(path, std::wstring(status.m_szFullName));
    EXPECT_NE(0u, status.m_mtime.dwLowDateTime | status.m_mtime.dwHighDateTime);

    // SetStatus writes the attribute byte back to the file; setting and then clearing the
    // read-only bit shows both directions.
    status.m_attribute |= FILE_ATTRIBUTE_READONLY;
    CFile::SetStatus(path.c_str(), status);
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    status.m_attribute &= ~FILE_ATTRIBUTE_READONLY;
    CFile::SetStatus(path.c_str(), status);
    EXPECT_FALSE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);

    CFileStatus times;
    // A fresh status that carries only an attribute byte and a modification time: SetStatus
    // applies that time, and the high part is read back.
    times.m_attribute = FILE_ATTRIBUTE_ARCHIVE;
    times.m_mtime = {0x12345678, 0x01D00000};
    CFile::SetStatus(path.c_str(), times);
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), status));
    EXPECT_EQ(0x01D00000u, status.m_mtime.dwHighDateTime);

    std::wstring missing = dir / L"missing.txt";
    // For a missing file GetStatus returns FALSE and resets the size that the earlier call had
    // left at 5 to 0.
    EXPECT_FALSE(CFile::GetStatus(missing.c_str(), status));
    EXPECT_EQ(0u, status.m_size);
    // SetStatus reports a missing file by throwing fileNotFound rather than by a return value.
    auto error = hxtest::CatchFileException([&] { CFile::SetStatus(missing.c_str(), times); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::fileNotFound, error->m_cause);
}

// Shows the protected capacity and counts the blocks asked for, which the framework's own
// allocation gives.
class ProbeMemFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    // The protected size of the block as the file counts it, which grows in whole steps.
    SIZE_T Capacity() const { return m_nBufferSize; }
    // The current block, or null while the file holds none.
    BYTE* Block() const { return m_lpBuffer; }

    // Counts of the calls to Alloc and Realloc; each still goes to the framework's own version, so
    // only the count changes.
    int allocs = 0;
    int reallocs = 0;

protected:
    BYTE* Alloc(SIZE_T bytes) override
    {
        ++allocs;
        return CMemFile::Alloc(bytes);
    }
    BYTE* Realloc(BYTE* block, SIZE_T bytes) override
    {
        ++reallocs;
        return CMemFile::Realloc(block, bytes);
    }
};

// Blocks of exactly the sizes asked for, from the process heap rather than the C run time's.
class ProcessHeapMemFile : public CMemFile {
public:
    // A grow step of 1024 bytes, so every block size requested is a multiple of 1024.
    ProcessHeapMemFile() : CMemFile(1024) {}
    // Closing here lets the Free override below release the block: once the base destructor is
    // running, a virtual call no longer reaches this class's overrides, and the block would go to
    // the framework's own Free though it came from HeapAlloc.
    ~ProcessHeapMemFile() override { Close(); }
    SIZE_T Capacity() const { return m_nBufferSize; }
    BYTE* Block() const { return m_lpBuffer; }

    // Every size asked of Alloc or Realloc, in order.
    std::vector<SIZE_T> requests;
    // Every block handed to Free, in order.
    std::vector<BYTE*> freed;

protected:
    BYTE* Alloc(SIZE_T bytes) override
    {
        requests.push_back(bytes);
        // HeapAlloc with no flags returns null when it fails instead of throwing, so the file
        // itself has to turn that into a memory exception.
        return static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    }
    BYTE* Realloc(BYTE* block, SIZE_T bytes) override
    {
        requests.push_back(bytes);
        // With no flags HeapReAlloc may move the block; when it fails it returns null and leaves
        // the old block as it was, which the refusal test relies on.
        return static_cast<BYTE*>(HeapReAlloc(GetProcessHeap(), 0, block, bytes));
    }
    void Free(BYTE* block) override
    {
        freed.push_back(block);
        HeapFree(GetProcessHeap(), 0, block);
    }
};

// Writes the bytes in pieces of the given size, the last piece taking whatever remains; 4000 bytes
// in pieces of 1000 are four writes, 12 KB in pieces of 1024 are twelve.
void WriteInPieces(CFile& file, const std::string& bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size(); at += piece)
        file.Write(bytes.data() + at, static_cast<UINT>(std::min(piece, bytes.size() - at)));
}

TEST(CMemFileTest, GrowsInStepsAndReadsBack)
{
    ProbeMemFile file;
    file.Write("abc", 3);
    // Three bytes take one step of the default 1024.
    EXPECT_EQ(1024u, file.Capacity());
    std::string big(3000, 'z');
    file.Write(big.data(), static_cast<UINT>(big.size()));
    // 3003 bytes round up to the next multiple of the 1024-byte step: 3 × 1024 = 3072.
    EXPECT_EQ(3072u, file.Capacity());
    EXPECT_EQ(3003u, file.GetLength());
    EXPECT_EQ(1u, file.Seek(1, CFile::begin));
    char text[3] = {};
    EXPECT_EQ(2u, file.Read(text, 2));
    EXPECT_STREQ("bc", text);
    // 2 back from the end of 3003 bytes is 3001; a read of 3 there gets the last 2 bytes, and the
    // next read gets nothing.
    EXPECT_EQ(3001u, file.Seek(-2, CFile::end));
    EXPECT_EQ(2u, file.Read(text, 3));
    EXPECT_EQ(0u, file.Read(text, 3));
}

// 16 MB in 1 KB steps is 16,000 steps; a block that doubles behind them is copied 14 times.
TEST(CMemFileTest, AppendsReallocateALogarithmicNumberOfTimesWhileTheStepStaysTheCapacity)
{
    const std::string bytes = PatternBytes(16000 * 1024);
    ProbeMemFile file(1024);
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        file.Write(bytes.data() + at, 1000);
        // After every write the capacity is the length rounded up to whole steps: 1000 bytes give
        // 1024, 2000 give 2048 and 3000 give 3072.
        ASSERT_EQ((file.GetLength() + 1023) / 1024 * 1024, file.Capacity()) << at;
    }
    // The 16,000 capacity changes cost only 15 calls to the allocator in all, so most of them are
    // met without Alloc or Realloc being asked at all.
    EXPECT_EQ(1, file.allocs);
    EXPECT_EQ(14, file.reallocs);
    file.SeekToBegin();
    EXPECT_TRUE(hxtest::ReadAll(file) == bytes);
}

TEST(CMemFileTest, AnAllocatorOfItsOwnIsAskedForEachStepAndFreesItsBlock)
{
    const std::string bytes = PatternBytes(4000);
    ProcessHeapMemFile file;
    WriteInPieces(file, bytes, 1000);
    // When a file brings its own allocator, each step is requested at exactly its size, with no
    // slack: four 1000-byte writes ask for 1024, 2048, 3072 and then 4096.
    EXPECT_EQ((std::vector<SIZE_T>{1024, 2048, 3072, 4096}), file.requests);
    EXPECT_EQ(4096u, file.Capacity());
    // The process heap confirms that the block is exactly 4096 bytes.
    EXPECT_EQ(4096u, HeapSize(GetProcessHeap(), 0, file.Block()));
    file.SeekToBegin();
    EXPECT_TRUE(hxtest::ReadAll(file) == bytes);
    BYTE* block = file.Block();
    file.Close();
    // Close hands the last block to Free once, and to no other call.
    EXPECT_EQ(std::vector<BYTE*>{block}, file.freed);
}

TEST(CMemFileTest, AnAllocatorOfItsOwnThatRefusesLeavesTheFileAsItWas)
{
    ProcessHeapMemFile file;
    file.Write("keep", 4);
    BYTE* block = file.Block();
    // The process heap refuses a block this large; the file throws a memory exception and keeps
    // its old block, its capacity and its 4 bytes, as the checks below show.
    EXPECT_TRUE(ThrowsMemoryException([&] { file.SetLength(SIZE_MAX - 4096); }));
    EXPECT_EQ(block, file.Block());
    EXPECT_EQ(1024u, file.Capacity());
    file.SeekToBegin();
    EXPECT_EQ("keep", hxtest::ReadAll(file));
}

// The C run time's realloc, refusing every block larger than a limit.
size_t g_reallocLimit = SIZE_MAX;
// Set from the hook before the first call, since every request the limit allows is passed on to
// it.
void*(__cdecl* g_realRealloc)(void*, size_t) = nullptr;

void* __cdecl LimitedRealloc(void* block, size_t bytes)
{
    // A refused request returns null, as a failing realloc does, and leaves the caller's block
    // untouched.
    return bytes > g_reallocLimit ? nullptr : g_realRealloc(block, bytes);
}

// The slack is a bonus: memory runs out only when the step itself cannot be had.
TEST(CMemFileTest, WithoutRoomForSlackTheFileStillGrowsStepByStep)
{
    const std::string bytes = PatternBytes(12 * 1024);
    // Routes the C run time's realloc, as imported by the code under test, through LimitedRealloc
    // for as long as the hook exists.
    hxtest::ImportHook hook(HX_IMPORTED(realloc), LimitedRealloc);
    ASSERT_TRUE(hook.installed());
    g_realRealloc = hook.original();
    // The limit is exactly the 12 KB written below, so twelve 1024-byte steps can be had but a
    // thirteenth cannot.
    g_reallocLimit = bytes.size();
    ProbeMemFile file(1024);
    WriteInPieces(file, bytes, 1024);
    EXPECT_EQ(12u * 1024, file.Capacity());
    // One more byte needs 13 × 1024 = 13,312 bytes, more than the limit, so the write throws and
    // the file keeps its 12 KB.
    EXPECT_TRUE(ThrowsMemoryException([&] { file.Write("!", 1); }));
    // Lifted before the checks below so that nothing else that runs under the hook is refused.
    g_reallocLimit = SIZE_MAX;
    EXPECT_EQ(12u * 1024, file.Capacity());
    EXPECT_EQ(bytes.size(), file.GetLength());
    file.SeekToBegin();
    EXPECT_TRUE(hxtest::ReadAll(file) == bytes);
}

TEST(CMemFileTest, SeekBeforeTheStartThrowsAndBeyondTheEndLeavesZeros)
{
    CMemFile file;
    file.Write("ab", 2);
    // From position 2, an offset of -3 would land at -1, before the start: badSeek, and the
    // position stays where it was.
    auto error = hxtest::CatchFileException([&] { file.Seek(-3, CFile::current); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::badSeek, error->m_cause);
    EXPECT_EQ(2u, file.GetPosition());
    // Seeking past the end allocates nothing; the write at 5 then fills the gap between 2 and 5
    // with zero bytes.
    file.Seek(5, CFile::begin);
    file.Write("c", 1);
    // Lengthening the file adds zero bytes after the "c", giving 8 bytes in all.
    file.SetLength(8);
    file.SeekToBegin();
    char bytes[8];
    ASSERT_EQ(8u, file.Read(bytes, 8));
    EXPECT_EQ(0, memcmp("ab\0\0\0c\0\0", bytes, 8));
    // Shortening the file to 1 byte pulls the position, which the read left at 8, back to the new
    // end.
    file.SetLength(1);
    EXPECT_EQ(1u, file.GetPosition());
}

TEST(CMemFileTest, CallerBytesAreAFixedFile)
{
    BYTE bytes[4] = {'w', 'x', 'y', 'z'};
    // Caller bytes with no grow step: the whole 4-byte array counts as the file's content from the
    // start.
    CMemFile file(bytes, sizeof bytes);
    EXPECT_EQ(4u, file.GetLength());
    // Writes go straight into the caller's array.
    file.Write("AB", 2);
    EXPECT_EQ('A', bytes[0]);
    // From position 2, three bytes would need 5 bytes, and a file without a grow step cannot have
    // them; the write throws without storing any of its bytes, so bytes[2] is still 'y'.
    EXPECT_TRUE(ThrowsMemoryException([&] { file.Write("CDE", 3); }));
    EXPECT_EQ('y', bytes[2]);
    // Detach hands the caller's array back and leaves the file empty.
    EXPECT_EQ(bytes, file.Detach());
    EXPECT_EQ(0u, file.GetLength());
}

TEST(CMemFileTest, GrowableCallerBytesAreCopiedNotReallocated)
{
    BYTE bytes[4] = {'w', 'x', 'y', 'z'};
    ProbeMemFile file;
    // Attached with a grow step of 16, the file starts empty, whatever the array holds.
    file.Attach(bytes, sizeof bytes, 16);
    EXPECT_EQ(0u, file.GetLength());
    // Ten bytes do not fit the 4-byte array, so the file moves to a block of its own; the caller's
    // array is neither resized nor written, as bytes[0] shows.
    file.Write("0123456789", 10);
    EXPECT_NE(bytes, file.Block());
    EXPECT_EQ('w', bytes[0]);
    BYTE* block = file.Detach();
    EXPECT_EQ(0, memcmp("0123456789", block, 10));
    // The detached block came from the framework's own Alloc, which uses the C run time's
    // allocator, so the caller releases it with free.
    free(block);
}

// Seeks to a position from the start in as many steps as one LONGLONG offset needs: on 64-bit
// targets the last positions of the size type lie beyond LLONG_MAX.
ULONGLONG SeekFromStart(CFile& file, ULONGLONG position)
{
    // Starts from the beginning, so the result is 0 when the position asked for is 0.
    ULONGLONG reached = file.Seek(0, CFile::begin);
    while (position > 0) {
        // On a 64-bit target SIZE_MAX - 1 is 2 × LLONG_MAX, so it is reached in two steps of
        // LLONG_MAX each; on a 32-bit target one step is enough.
        ULONGLONG step = std::min<ULONGLONG>(position, LLONG_MAX);
        reached = file.Seek(static_cast<LONGLONG>(step), CFile::current);
        position -= step;
    }
    return reached;
}

TEST(CMemFileTest, SeeksFromEveryOrigin)
{
    struct Case {
        const char* name;
        LONGLONG offset;
        UINT from;
        ULONGLONG position;
        const char* rest;       // what reads from there
    };
    const Case cases[] = {
        {"forward from the start", 3, CFile::begin, 3, "3456789"},
        {"forward from the current position", 2, CFile::current, 5, "56789"},
        {"back from the current position", -4, CFile::current, 1, "123456789"},
        {"back from the end", -2, CFile::end, 8, "89"},
        {"to the end", 0, CFile::end, 10, ""},
        {"beyond the end", 6, CFile::end, 16, ""},
        {"back to the start", 0, CFile::begin, 0, "0123456789"},
    };
    CMemFile file;
    file.Write("0123456789", 10);
    file.Seek(3, CFile::begin);
    // Each row starts from the position the row before it ended at, because the loop seeks back
    // there after reading; "back from the current position" goes from 5 to 5 - 4 = 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.position, file.Seek(c.offset, c.from));
        EXPECT_EQ(c.position, file.GetPosition());
        // Reading the rest moves the position to the end, which is why the next line puts it back.
        EXPECT_EQ(c.rest, hxtest::ReadAll(file));
        file.Seek(static_cast<LONGLONG>(c.position), CFile::begin);
    }
    // Seeking to 16, beyond the end, did not lengthen the file.
    EXPECT_EQ(10u, file.GetLength());
}

TEST(CMemFileTest, ASeekOutsideTheSizeTypeIsBadAndMovesNothing)
{
    struct Case {
        const char* name;
        LONGLONG offset;
        UINT from;
    };
    // From the end of the 10-byte file -11 lands at -1; LLONG_MIN cannot be added to any position
    // without leaving the signed range; 3 is none of the three origins.
    const Case cases[] = {
        {"before the start", -1, CFile::begin},
        {"before the start from the end", -11, CFile::end},
        {"the most negative offset", LLONG_MIN, CFile::current},
        {"no such origin", 0, 3},
    };
    CMemFile file;
    file.Write("0123456789", 10);
    file.Seek(4, CFile::begin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = hxtest::CatchFileException([&] { file.Seek(c.offset, c.from); });
        ASSERT_TRUE(error);
        EXPECT_EQ(CFileException::badSeek, error->m_cause);
        // No failing seek moves the position from the 4 it was given beforehand.
        EXPECT_EQ(4u, file.GetPosition());
    }
}

// The last position of the size type: beyond LLONG_MAX on 64-bit targets.
TEST(CMemFileTest, AWriteBeyondTheAddressSpaceThrows)
{
    CMemFile file;
    // Gets there with no block at all: a seek alone allocates nothing.
    ASSERT_EQ(SIZE_MAX - 1, SeekFromStart(file, SIZE_MAX - 1));
    // Three bytes from SIZE_MAX - 1 would end past SIZE_MAX, which the size type cannot hold, so
    // the file throws a file exception; its cause is not checked.
    auto error = hxtest::CatchFileException([&] { file.Write("abc", 3); });
    EXPECT_TRUE(error);
    // One byte ends exactly at SIZE_MAX, a length the size type can hold, but no block that large
    // can be had, so this failure is a memory exception instead.
    EXPECT_TRUE(ThrowsMemoryException([&] { file.Write("a", 1); }));
    EXPECT_EQ(0u, file.GetLength());
    EXPECT_EQ(SIZE_MAX, file.Seek(1, CFile::current));
    // A seek past SIZE_MAX throws and leaves the position at SIZE_MAX.
    EXPECT_TRUE(hxtest::CatchFileException([&] { file.Seek(1, CFile::current); }));
    EXPECT_EQ(SIZE_MAX, file.GetPosition());
    char none[4];
    // Reading at a position beyond the length returns 0 bytes.
    EXPECT_EQ(0u, file.Read(none, sizeof none));
}

// One offset from the start reaches past a 32-bit size type; a 64-bit one holds every offset.
TEST(CMemFileTest, AnOffsetBeyondA32BitAddressSpaceIsABadSeek)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "holds on i686 only: a 64-bit size type holds every non-negative offset";
    CMemFile file;
    // SIZE_MAX + 1 is 2^32 on a 32-bit target: a valid LONGLONG, but beyond every position the
    // size type can hold.
    EXPECT_TRUE(hxtest::CatchFileException([&] { file.Seek(static_cast<LONGLONG>(SIZE_MAX) + 1, CFile::begin); }));
    EXPECT_EQ(0u, file.GetPosition());
}

TEST(CMemFileTest, PositionsBeyond32BitsNeedNoBlock)
{
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "holds on x86_64 only: a 32-bit size type ends at 4 GB";
    // Five bytes past 4 GB, a position that only a 64-bit size type can hold.
    const ULONGLONG beyond = 0x100000005ULL;
    CMemFile file;
    file.Write("ab", 2);
    EXPECT_EQ(beyond, file.Seek(static_cast<LONGLONG>(beyond), CFile::begin));
    EXPECT_EQ(beyond, file.GetPosition());
    EXPECT_EQ("", hxtest::ReadAll(file));
    // A negative offset from the current position brings the file back from past 4 GB to 1, where
    // the last byte, "b", is read.
    EXPECT_EQ(1u, file.Seek(1 - static_cast<LONGLONG>(beyond), CFile::current));
    EXPECT_EQ("b", hxtest::ReadAll(file));
    EXPECT_EQ(2u, file.GetLength());
}

TEST(CMemFileTest, CloseFreesAndEmpties)
{
    ProbeMemFile file(64);
    file.Write("abc", 3);
    file.Close();
    // Close frees the block and resets both the length and the position to 0.
    EXPECT_EQ(nullptr, file.Block());
    EXPECT_EQ(0u, file.GetLength());
    EXPECT_EQ(0u, file.GetPosition());
    CFileException error;
    // A memory file has no path to open, so Open returns FALSE.
    EXPECT_FALSE(file.Open(L"x", CFile::modeRead, &error));
}

}  // namespace

// The file class on real files in all four modes, its faults (a full disk, a file-size limit,
// sharing, read-only files), temporary and long-named files, and the file-layer switches.
#include "common/caught.h"
#include "common/constrained.h"
#include "common/importhook.h"
#include "common/switches.h"
#include "common/testkit.h"
#include "support/file.h"
#include "support/memfile.h"
#include "support/text.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using hxtest::CatchFileException;
using hxtest::ScratchDir;

// Creates the file, truncating it because modeNoTruncate is absent, opens it for reading and
// writing, and lets other handles open it meanwhile, so a test can check the bytes on disk while
// its own handle is still open.
const UINT kCreate = CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone;

// Repeats the 23 letters 'a' to 'w' without any zero byte, so a byte out of place or a zero-filled
// gap changes the comparison. Byte 25, for example, is 'a' + 25 % 23 = 'c'. Because 65536 is not a
// multiple of 23 (65536 = 23 * 2849 + 9), a buffer-sized block written at the wrong offset cannot
// match by chance.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// Computes the absolute form of a name from the current directory with the same system call, so
// the expected values of relative names do not depend on where the tests run. On success the
// returned length excludes the terminator.
std::wstring FullPath(LPCWSTR name)
{
    WCHAR full[4096];
    DWORD length = GetFullPathNameW(name, 4096, full, nullptr);
    return std::wstring(full, length);
}

// The record of the last failed write, cleared for a test and restored after it.
class WriteErrorRecord {
public:
    // Clears the name, code and time of the last failed write, so a test sees only a failure that
    // its own code causes.
    WriteErrorRecord()
    {
        g_LastWriteErrorFile.Empty();
        g_LastWriteErrorCode = 0;
        g_LastWriteErrorTime = 0;
    }
    // Empties only the name. Other tests check that name to tell whether anything was recorded;
    // the code and time keep their last values.
    ~WriteErrorRecord() { g_LastWriteErrorFile.Empty(); }
};

// The switches start at these values and their stacks are empty. Each test below that changes a
// switch puts it back through a guard or a SwitchScope, so the values still hold when this test
// runs after them.
TEST(FileSwitchesTest, StartValues)
{
    EXPECT_EQ(1, g_ThrowOnWriteError);
    EXPECT_EQ(0, g_OpenBuffMode);
    EXPECT_EQ(0, g_OpenWriteMode);
    EXPECT_EQ(0, g_Utf8CodeCheck);
    EXPECT_TRUE(g_ThrowOnWriteErrorStack.empty());
    EXPECT_TRUE(g_OpenBuffModeStack.empty());
    EXPECT_TRUE(g_OpenWriteModeStack.empty());
}

// For each switch, popping an empty stack leaves the value alone (7 stays 7), and popping the
// stack {0, 1} takes values from the back: first 1, then 0.
TEST(FileSwitchesTest, PopRestoresTheLastSavedValueAndAnEmptyStackNothing)
{
    // Binds each global, its saved-value stack and its pop function by reference, so one loop can
    // check all three switches.
    struct Switch {
        const char* name;
        int& value;
        std::vector<int>& stack;
        void (*pop)();
    };
    const Switch switches[] = {
        {"g_ThrowOnWriteError", g_ThrowOnWriteError, g_ThrowOnWriteErrorStack, HxPopThrowException},
        {"g_OpenBuffMode", g_OpenBuffMode, g_OpenBuffModeStack, HxPopOpenBuffMode},
        {"g_OpenWriteMode", g_OpenWriteMode, g_OpenWriteModeStack, HxPopOpenWriteMode},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        // Puts the real value back at the end of each pass; the pops below leave the stack empty
        // themselves.
        hxtest::SwitchScope restore(s.value);
        s.value = 7;
        s.pop();
        EXPECT_EQ(7, s.value);
        s.stack = {0, 1};
        s.pop();
        EXPECT_EQ(1, s.value);
        s.pop();
        EXPECT_EQ(0, s.value);
        EXPECT_TRUE(s.stack.empty());
    }
    // A guard whose saved value has been taken off its stack has nothing to pop at destruction, so
    // the value it set (0) stays. SwitchScope then restores the real value when the test ends.
    hxtest::SwitchScope restore(g_ThrowOnWriteError);
    {
        HxFile::ThrowException guard(0);
        g_ThrowOnWriteErrorStack.clear();
    }
    EXPECT_EQ(0, g_ThrowOnWriteError);      // nothing saved, nothing restored
}

// Guards push the old value when they are made and pop it when they are destroyed, so nesting
// unwinds in reverse order, and the same happens on the way out of a throw.
TEST(FileSwitchesTest, GuardsRestoreInReverseOrderAlsoWhenUnwinding)
{
    try {
        // Pushes 1 and sets 0. The guard without an argument on the next lines pushes 0 and
        // changes nothing, which gives the stack {1, 0} checked below.
        HxFile::ThrowException outer(0);
        EXPECT_EQ(0, g_ThrowOnWriteError);
        {
            HxFile::ThrowException keep;
            HxFile::OpenBuffMode buffered(1);
            HxFile::OpenWriteMode recycle(2);
            // Anything assigned under a guard is lost at its end: keep pops its saved 0 over this
            // 5.
            g_ThrowOnWriteError = 5;
            EXPECT_EQ(1, g_OpenBuffMode);
            EXPECT_EQ(2, g_OpenWriteMode);
            EXPECT_EQ((std::vector<int>{1, 0}), g_ThrowOnWriteErrorStack);
        }
        EXPECT_EQ(0, g_ThrowOnWriteError);
        EXPECT_EQ(0, g_OpenBuffMode);
        EXPECT_EQ(0, g_OpenWriteMode);
        // When the throw leaves the scope, pending puts 0 back into g_OpenBuffMode and outer puts
        // 1 back into g_ThrowOnWriteError, as the checks after the catch show.
        HxFile::OpenBuffMode pending(1);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(1, g_ThrowOnWriteError);
    EXPECT_EQ(0, g_OpenBuffMode);
    EXPECT_TRUE(g_ThrowOnWriteErrorStack.empty());
    EXPECT_TRUE(g_OpenBuffModeStack.empty());
}

// Each Utf8CodeCheck guard restores the value it saw at construction. other(4) returns the value
// to 3, not to the 1 set earlier. inner then restores 1 and sniff restores 0.
TEST(FileSwitchesTest, Utf8CodeCheckRestoresItsOwnValue)
{
    {
        HxFile::Utf8CodeCheck sniff(1);
        EXPECT_EQ(1, g_Utf8CodeCheck);
        HxFile::Utf8CodeCheck inner;
        g_Utf8CodeCheck = 3;
        {
            HxFile::Utf8CodeCheck other(4);
        }
        EXPECT_EQ(3, g_Utf8CodeCheck);
    }
    EXPECT_EQ(0, g_Utf8CodeCheck);
}

}  // namespace

namespace {

TEST(HxMakeLongPathTest, NamesOfEveryLength)
{
    std::wstring longDir = L"C:\\" + std::wstring(296, L'd');                  // 299 characters
    std::wstring longUnc = L"\\\\server\\share\\" + std::wstring(290, L'u');
    std::wstring longRelative(300, L'r');
    std::wstring at259 = L"C:\\" + std::wstring(256, L'x');
    std::wstring at260 = at259 + L"y";
    std::wstring beyondFullPath = L"C:\\a\\..\\" + std::wstring(4100, L'z');   // no 4096-character form
    struct Case {
        std::wstring input, expected;
    };
    const Case cases[] = {
        {L"", L""},
        {L"\\\\?\\C:\\x\\..\\y", L"\\\\?\\C:\\x\\..\\y"},
        {L"\\\\?x", L"\\\\?x"},
        {L"\\\\UNC\\a\\..\\b", L"\\\\UNC\\a\\..\\b"},
        {L"C:/x/../y.txt", L"C:\\y.txt"},
        {L"\\\\unc\\srv\\..\\x", L"\\\\unc\\srv\\x"},
        {L"a.txt", FullPath(L"a.txt")},
        {at259, at259},
        {at260, L"\\\\?\\" + at260},
        {beyondFullPath, L"\\\\?\\" + beyondFullPath},
        {L"\\\\server\\share\\f.txt", L"\\\\server\\share\\f.txt"},
        {longDir, L"\\\\?\\" + longDir},
        {longDir + L"\\sub\\..\\f.txt", L"\\\\?\\" + longDir + L"\\f.txt"},
        {longDir + L"/f.txt", L"\\\\?\\" + longDir + L"\\f.txt"},
        {longUnc, L"\\\\?\\UNC" + longUnc.substr(1)},
        {longRelative, L"\\\\?\\" + FullPath(longRelative.c_str())},
    };
    // Narrow prints the failing input next to the comparison.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, std::wstring(HxMakeLongPath(c.input.c_str()))) << hxtest::Narrow(c.input);
    EXPECT_TRUE(HxMakeLongPath(nullptr).IsEmpty());
}

// Open stores the absolute name of a relative path, both on success and in the exception of a
// failed open. The current directory is moved to the scratch folder and set back at the end.
TEST(HxFileTest, KeepsTheAbsoluteNameAlsoInAFailedOpensRecord)
{
    ScratchDir dir;
    WCHAR saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    HxFile file;
    EXPECT_TRUE(file.Open(L"相対.txt", kCreate));
    EXPECT_EQ(dir / L"相対.txt", std::wstring(file.GetFilePath()));
    HxFile missing;
    CFileException error;
    EXPECT_FALSE(missing.Open(L"missing\\x.txt", CFile::modeRead, &error));
    EXPECT_EQ(CFileException::badPath, error.m_cause);
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, error.m_lOsError);
    EXPECT_EQ(dir / L"missing\\x.txt", std::wstring(error.m_strFileName));
    SetCurrentDirectoryW(saved);
}

// What Open asks the system for, seen through a CreateFileW that records its arguments and fails.
struct CreateCall {
    // The creation arguments that Open derives from its flags. The name and the template handle
    // are left out.
    DWORD access, share, disposition, flagsAndAttributes;
    BOOL inherit;
    bool operator==(const CreateCall& other) const
    {
        return access == other.access && share == other.share && disposition == other.disposition &&
               flagsAndAttributes == other.flagsAndAttributes && inherit == other.inherit;
    }
};
// Global because the replacement is a plain function pointer that has no other place for its
// record.
std::vector<CreateCall> g_createCalls;

// Fails every call with ERROR_FILE_NOT_FOUND, so Open returns false and leaves no handle to close.
HANDLE WINAPI RecordingCreateFileW(LPCWSTR, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flagsAndAttributes, HANDLE)
{
    // Records -1 when no security attributes are passed or when they carry a descriptor, so a case
    // expecting TRUE or FALSE fails unless Open passes bare attributes with the inherit flag set.
    BOOL inherit = security && !security->lpSecurityDescriptor ? security->bInheritHandle : -1;
    g_createCalls.push_back({access, share, disposition, flagsAndAttributes, inherit});
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// The expectations give the mapping. Access 3 asks for both read and write and gets no access at
// all, and 0x50 and 0x70 open with no sharing. modeNoInherit makes the handle non-inheritable.
// modeCreate gives CREATE_ALWAYS, and OPEN_ALWAYS with modeNoTruncate; modeNoTruncate alone and
// the text and binary types change nothing. osTemporary replaces the normal attribute with
// temporary, hidden and delete-on-close.
TEST(HxFileTest, OpenFlagsMapToTheSystemsArguments)
{
    const DWORD kNormal = FILE_ATTRIBUTE_NORMAL;
    const DWORD kRW = GENERIC_READ | GENERIC_WRITE;
    const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        UINT flags;
        CreateCall expected;
    };
    const Case cases[] = {
        {CFile::modeRead, {GENERIC_READ, 0, OPEN_EXISTING, kNormal, TRUE}},
        {CFile::modeWrite | CFile::shareExclusive, {GENERIC_WRITE, 0, OPEN_EXISTING, kNormal, TRUE}},
        {CFile::modeReadWrite | CFile::shareDenyWrite, {kRW, FILE_SHARE_READ, OPEN_EXISTING, kNormal, TRUE}},
        {3 | CFile::shareDenyRead, {0, FILE_SHARE_WRITE, OPEN_EXISTING, kNormal, TRUE}},
        {CFile::shareDenyNone | CFile::modeNoInherit, {GENERIC_READ, kShareAll, OPEN_EXISTING, kNormal, FALSE}},
        {0x50, {GENERIC_READ, 0, OPEN_EXISTING, kNormal, TRUE}},
        {0x70, {GENERIC_READ, 0, OPEN_EXISTING, kNormal, TRUE}},
        {CFile::modeCreate, {GENERIC_READ, 0, CREATE_ALWAYS, kNormal, TRUE}},
        {CFile::modeCreate | CFile::modeNoTruncate, {GENERIC_READ, 0, OPEN_ALWAYS, kNormal, TRUE}},
        {CFile::modeNoTruncate | CFile::typeText | CFile::typeBinary, {GENERIC_READ, 0, OPEN_EXISTING, kNormal, TRUE}},
        {CFile::osNoBuffer | CFile::osWriteThrough | CFile::osRandomAccess | CFile::osSequentialScan,
         {GENERIC_READ, 0, OPEN_EXISTING,
          kNormal | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS |
              FILE_FLAG_SEQUENTIAL_SCAN,
          TRUE}},
        {HxFile::osTemporary,
         {GENERIC_READ, 0, OPEN_EXISTING,
          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, TRUE}},
        {HxFile::osOverlapped, {GENERIC_READ, 0, OPEN_EXISTING, kNormal | FILE_FLAG_OVERLAPPED, TRUE}},
    };
    // Replaces the imported CreateFileW until the hook is destroyed at the end of the test.
    hxtest::ImportHook hook(HX_IMPORTED(CreateFileW), RecordingCreateFileW);
    ASSERT_TRUE(hook.installed());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        g_createCalls.clear();
        HxFile file;
        EXPECT_FALSE(file.Open(L"C:\\mapped.bin", c.flags));
        // Exactly one call per Open: a refused open is not retried with other arguments.
        ASSERT_EQ(1u, g_createCalls.size());
        const CreateCall& call = g_createCalls.front();
        EXPECT_TRUE(c.expected == call)
            << std::hex << "flags " << c.flags << ": access " << call.access << " share " << call.share
            << " disposition " << call.disposition << " attributes " << call.flagsAndAttributes
            << " inherit " << call.inherit;
    }
}

// In plain mode each write reaches the disk at once: 10 bytes are there before Close.
TEST(HxFileTest, PlainModeGoesStraightToTheFile)
{
    ScratchDir dir;
    std::wstring path = dir / L"plain.bin";
    HxFile file;
    EXPECT_EQ(RUNTIME_CLASS(CFile), file.GetRuntimeClass());     // callers see a framework file
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    file.Write("0123456789", 10);
    EXPECT_EQ(10, hxtest::SizeOnDisk(path));
    EXPECT_EQ(10u, file.GetLength());
    EXPECT_EQ(4u, file.Seek(4, CFile::begin));
    char text[8] = {};
    // Asks for 7 bytes at position 4 of 10 and gets the 6 that remain.
    EXPECT_EQ(6u, file.Read(text, 7));
    EXPECT_STREQ("456789", text);
    EXPECT_EQ(0u, file.Read(text, 7));
    // Position 10 - 20 would be negative, so Seek returns -1 and the position stays at 10.
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(-20, CFile::current));
    EXPECT_EQ(10u, file.GetPosition());
    file.SetLength(3);
    file.Close();
    EXPECT_EQ("012", hxtest::ReadBytes(path));
}

// The file exists with "head", and modeNoTruncate keeps it; the 100 written bytes wait in memory
// while length and position already count them (4 + 100 = 104).
TEST(HxFileTest, BufferedWritesWaitForAFullBufferOrClose)
{
    ScratchDir dir;
    std::wstring path = dir / L"buffered.bin";
    ASSERT_TRUE(hxtest::WriteBytes(path, "head"));
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                                            CFile::shareDenyNone));
    EXPECT_EQ(4u, file.Seek(0, CFile::end));
    std::string bytes = Pattern(100);
    file.Write(bytes.data(), 100);
    EXPECT_EQ(4, hxtest::SizeOnDisk(path));
    EXPECT_EQ(104u, file.GetLength());
    EXPECT_EQ(104u, file.GetPosition());
    // Asking for the position with a Seek does not write the pending bytes: the disk still shows
    // 4.
    EXPECT_EQ(104u, file.Seek(0, CFile::current));
    EXPECT_EQ(4, hxtest::SizeOnDisk(path));
    file.Close();
    EXPECT_EQ("head" + bytes, hxtest::ReadBytes(path));
}

// 65537 bytes fill one 65536-byte buffer, which goes to disk, and leave 1 byte pending. After
// 200000 more bytes the total is 265537; the disk holds four whole buffers (262144), and 3393
// bytes wait until the destructor writes them.
TEST(HxFileTest, BufferedWriteOfOneMoreThanTheBufferLeavesOneBytePending)
{
    ScratchDir dir;
    std::wstring path = dir / L"big.bin";
    std::string bytes = Pattern(65537);
    {
        HxFile file(HX_FILE_BUFFERED);
        ASSERT_TRUE(file.Open(path.c_str(), kCreate));
        file.Write(bytes.data(), 65537);
        EXPECT_EQ(65536, hxtest::SizeOnDisk(path));
        EXPECT_EQ(65537u, file.GetLength());
        std::string more = Pattern(200000);
        file.Write(more.data(), 200000);
        bytes += more;
        EXPECT_EQ(262144, hxtest::SizeOnDisk(path));
    }
    EXPECT_EQ(bytes, hxtest::ReadBytes(path));
}

// Seeking back to the start writes the 200000 pending bytes first, so the disk holds all of them.
TEST(HxFileTest, BufferedReadsWriteWhatIsPendingAndSeeksDropTheReadAhead)
{
    ScratchDir dir;
    std::wstring path = dir / L"mixed.bin";
    std::string bytes = Pattern(200000);
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_EQ(0u, file.Seek(0, CFile::begin));
    EXPECT_EQ(200000, hxtest::SizeOnDisk(path));

    std::string read(16, '\0');
    ASSERT_EQ(16u, file.Read(&read[0], 16));
    EXPECT_EQ(bytes.substr(0, 16), read);
    EXPECT_EQ(16u, file.GetPosition());
    // The read position counts the 16 bytes handed out, not the read-ahead: 16 + 100 = 116.
    EXPECT_EQ(116u, file.Seek(100, CFile::current));
    ASSERT_EQ(16u, file.Read(&read[0], 16));
    EXPECT_EQ(bytes.substr(116, 16), read);

    // A write after reads lands where the read-ahead left the handle.
    file.Write("XY", 2);
    // The read at 116 took 65536 bytes ahead, so the handle stands at 116 + 65536 = 65652. "XY" is
    // written there, and the position becomes 65654.
    EXPECT_EQ(116u + 65536 + 2, file.GetPosition());
    ASSERT_EQ(16u, file.Read(&read[0], 16));
    EXPECT_EQ(bytes.substr(116 + 65536 + 2, 16), read);
    // The read on the line above wrote the pending "XY" to disk before reading.
    EXPECT_EQ("XY", hxtest::ReadBytes(path).substr(116 + 65536, 2));

    // The end is not lost to a seek back with bytes pending.
    EXPECT_EQ(200000u, file.Seek(0, CFile::end));
    file.Write("Z", 1);
    // Moving away from the end with "Z" pending writes it at 200000 first, so the length becomes
    // 200001 and reading the last byte gives 'Z'.
    EXPECT_EQ(10u, file.Seek(10, CFile::begin));
    file.Write("W", 1);
    EXPECT_EQ(200001u, file.GetLength());
    file.Seek(-1, CFile::end);
    ASSERT_EQ(1u, file.Read(&read[0], 16));
    EXPECT_EQ('Z', read[0]);
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(-1, CFile::begin));
}

// The write of "ab" waits in memory, so the disk is unchanged until the read. The read writes "ab"
// at 0 and then reads from 2, giving "234" and position 2 + 3 = 5.
TEST(HxFileTest, ABufferedReadWritesThePendingBytesFirst)
{
    ScratchDir dir;
    std::wstring path = dir / L"reread.bin";
    ASSERT_TRUE(hxtest::WriteBytes(path, "0123456789"));
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
    file.Write("ab", 2);
    EXPECT_EQ("0123456789", hxtest::ReadBytes(path));
    char text[4] = {};
    EXPECT_EQ(3u, file.Read(text, 3));
    EXPECT_STREQ("234", text);
    EXPECT_EQ("ab23456789", hxtest::ReadBytes(path));
    EXPECT_EQ(5u, file.GetPosition());
}

// Before Open, a read returns 0. Open creates an empty file on disk, and everything written after
// it stays in memory.
TEST(HxFileTest, MemoryModeKeepsEverythingInMemory)
{
    ScratchDir dir;
    std::wstring path = dir / L"memory.bin";
    HxFile file(HX_FILE_MEMORY);
    char text[8] = {};
    EXPECT_EQ(0u, file.Read(text, 8));
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    file.Write("in memory", 9);
    EXPECT_EQ(0, hxtest::SizeOnDisk(path));
    EXPECT_EQ(9u, file.GetLength());
    EXPECT_EQ(3u, file.Seek(3, CFile::begin));
    EXPECT_EQ(3u, file.Seek(0, CFile::current));
    EXPECT_EQ(6u, file.Read(text, 8));
    EXPECT_STREQ("memory", text);
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(-1, CFile::begin));
    file.Close();
    // Close empties the memory, so the length drops to 0, while the handle that Open made stays
    // open.
    EXPECT_EQ(0u, file.GetLength());
    EXPECT_NE(CFile::hFileNull, file.m_hFile);      // the destructor closes the handle
}

// Overlapped transfers move an offset of their own, never the handle's position (still 0 after two
// reads). A read advances that offset by the count asked for, even when fewer bytes come back.
TEST(HxFileTest, OverlappedTransfersUseTheirOwnOffset)
{
    ScratchDir dir;
    std::wstring path = dir / L"overlapped.bin";
    std::string bytes = Pattern(60);
    ASSERT_TRUE(hxtest::WriteBytes(path, bytes));
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone | HxFile::osOverlapped));
    std::string read(100, '\0');
    EXPECT_EQ(60u, file.Read(&read[0], 100));
    EXPECT_EQ(bytes, read.substr(0, 60));
    EXPECT_EQ(0u, file.Read(&read[0], 100));
    EXPECT_EQ(0u, file.GetPosition());
    OVERLAPPED withoutEvent = {};
    // An OVERLAPPED without an event gives WaitOverlapped nothing to wait on, and it returns
    // false.
    EXPECT_FALSE(file.WaitOverlapped(&withoutEvent, nullptr));

    // The short read moved the offset by all 100 bytes asked for.
    file.Write("@", 1);
    // The offset stands at 100 after the short read, so "@" lands at 100: the length is 101, and
    // bytes 60 to 99 are zeros.
    EXPECT_EQ(101u, file.GetLength());
    // Seek sets the offset used by the next transfers. "tail" goes to 101 to 104 and "+" to 105,
    // for a length of 106, while the position stays at 101.
    EXPECT_EQ(101u, file.Seek(0, CFile::end));
    file.Write("tail", 4);
    file.Write("+", 1);
    EXPECT_EQ(106u, file.GetLength());
    EXPECT_EQ(101u, file.GetPosition());
    EXPECT_EQ(10u, file.Seek(10, CFile::begin));
    file.Write("!", 1);
    file.Close();
    bytes[10] = '!';
    EXPECT_EQ(bytes + std::string(40, '\0') + "@tail+", hxtest::ReadBytes(path));
}

// Covers all six pairs of mode and overlapped flag. A zero-byte transfer leaves the buffer
// untouched and writes nothing; a temporary file name is built from the mode and flag values.
TEST(HxFileTest, NothingHappensForZeroBytesInAnyMode)
{
    ScratchDir dir;
    for (int type : {HX_FILE_PLAIN, HX_FILE_MEMORY, HX_FILE_BUFFERED}) {
        for (UINT extra : {0u, static_cast<UINT>(HxFile::osOverlapped)}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", flags 0x" << std::hex << extra);
            std::wstring path = dir / (L"zero" + std::to_wstring(type) + std::to_wstring(extra));
            HxFile file(type);
            ASSERT_TRUE(file.Open(path.c_str(), kCreate | extra));
            char byte = 'q';
            file.Write(&byte, 0);
            EXPECT_EQ(0u, file.Read(&byte, 0));
            EXPECT_EQ('q', byte);
            EXPECT_EQ(0u, file.GetLength());
        }
    }
}

// Abort drops the pending "stale" without writing it, and the same object then opens a second file
// with no leftover bytes.
TEST(HxFileTest, AbortDropsPendingBytesAndTheNextFileStartsClean)
{
    ScratchDir dir;
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open((dir / L"first.bin").c_str(), kCreate));
    file.Write("stale", 5);
    file.Abort();
    EXPECT_EQ(0, hxtest::SizeOnDisk(dir / L"first.bin"));
    ASSERT_TRUE(file.Open((dir / L"second.bin").c_str(), kCreate));
    file.Write("new", 3);
    file.Close();
    EXPECT_EQ("new", hxtest::ReadBytes(dir / L"second.bin"));
}

// Each open starts from the mode the object was made with: an earlier overlapped open, closed or
// failed, leaves no event behind to send the next open's transfers down the overlapped path at
// its offset.
TEST(HxFileTest, AnOpenAfterAnOverlappedOneIsNotOverlapped)
{
    ScratchDir dir;
    for (int type : {HX_FILE_PLAIN, HX_FILE_BUFFERED}) {
        for (bool firstFails : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (firstFails ? ", failed" : ", closed"));
            const std::wstring suffix = std::to_wstring(type) + (firstFails ? L"f" : L"c");
            // A name inside a missing folder makes the first open fail.
            const std::wstring first = dir / (firstFails ? L"missing\\x" : L"overlapped" + suffix);
            const std::wstring second = dir / (L"plain" + suffix);
            HxFile file(type);
            if (firstFails) {
                ASSERT_FALSE(file.Open(first.c_str(), kCreate | HxFile::osOverlapped));
            } else {
                ASSERT_TRUE(file.Open(first.c_str(), kCreate | HxFile::osOverlapped));
                file.Write("overlapped", 10);
                file.Close();
            }
            ASSERT_TRUE(file.Open(second.c_str(), kCreate));
            file.Write("plain", 5);
            EXPECT_EQ(type == HX_FILE_BUFFERED ? 0 : 5, hxtest::SizeOnDisk(second));
            // A plain open moves the handle's position (5), where an overlapped one would have
            // left it at 0. A buffered file keeps the 5 bytes in memory until Close.
            EXPECT_EQ(5u, file.GetPosition());
            EXPECT_EQ(0u, file.Seek(0, CFile::begin));
            char text[8] = {};
            EXPECT_EQ(5u, file.Read(text, 7));
            EXPECT_STREQ("plain", text);
            file.Close();
            EXPECT_EQ("plain", hxtest::ReadBytes(second));
            if (!firstFails) {
                EXPECT_EQ("overlapped", hxtest::ReadBytes(first));
            }
        }
    }
}

// What a buffered read took ahead goes with its handle, whether Close lets the handle go or the
// next open does.
TEST(HxFileTest, TheReadAheadStaysWithItsFile)
{
    ScratchDir dir;
    ASSERT_TRUE(hxtest::WriteBytes(dir / L"first.bin", "first file"));
    ASSERT_TRUE(hxtest::WriteBytes(dir / L"second.bin", "second"));
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "opened again without a close");
        HxFile file(HX_FILE_BUFFERED);
        ASSERT_TRUE(file.Open((dir / L"first.bin").c_str(), CFile::modeRead | CFile::shareDenyNone));
        char text[16] = {};
        ASSERT_EQ(5u, file.Read(text, 5));      // the rest waits in the buffer
        if (closed)
            file.Close();
        ASSERT_TRUE(file.Open((dir / L"second.bin").c_str(), CFile::modeRead | CFile::shareDenyNone));
        EXPECT_EQ(0u, file.GetPosition());
        EXPECT_EQ(6u, file.Read(text, 15));
        EXPECT_STREQ("second", text);
    }
}

// Close in memory mode leaves the handle that Open made; the next open lets it go, and the object
// stays in memory mode.
TEST(HxFileTest, AMemoryFileLetsTheEarlierHandleGoAtTheNextOpen)
{
    ScratchDir dir;
    const std::wstring first = dir / L"first.bin";
    const std::wstring second = dir / L"second.bin";
    HxFile file(HX_FILE_MEMORY);
    ASSERT_TRUE(file.Open(first.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
    file.Write("memory", 6);
    file.Close();
    ASSERT_TRUE(file.Open(second.c_str(), kCreate));
    HxHandle exclusive(CreateFileW(first.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(exclusive) << "error " << GetLastError();
    file.Write("still memory", 12);
    EXPECT_EQ(12u, file.GetLength());
    // The second open is also in memory: 12 bytes counted and nothing on disk.
    EXPECT_EQ(0, hxtest::SizeOnDisk(second));
}

// An exclusive holder makes a direct CreateFileW fail with ERROR_SHARING_VIOLATION. HxFile's own
// open reports sharingViolation together with the file name.
TEST(HxFileTest, SharingIsHonoured)
{
    ScratchDir dir;
    std::wstring path = dir / L"held.bin";
    HxFile holder;
    ASSERT_TRUE(holder.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    HANDLE second = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    HxFile other;
    CFileException error;
    EXPECT_FALSE(other.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
    EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
    EXPECT_EQ(path, std::wstring(error.m_strFileName));
}

// The system's temporary folder moved to a scratch folder for a test.
class TemporaryFolder {
public:
    // Returns the scratch directory, for building names inside it and as the expected prefix of
    // temporary-file names.
    const ScratchDir& dir() const { return m_dir; }
    // Redirects the folder elsewhere, for example to a missing or overlong path, while keeping
    // m_dir as the place that Files counts.
    void Point(const std::wstring& folder) { m_tmp.Set(folder); }
    // Counts only the files directly inside the scratch directory; folders, and anything in
    // subfolders, are not counted.
    int Files() const
    {
        int count = 0;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_dir / L"*").c_str(), &data);
        for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &data))
            count += !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
        return count;
    }

private:
    // Declared before m_tmp, so it exists when m_tmp's initializer reads its path. It is also
    // destroyed after m_tmp, so the folder setting is restored before the directory goes away.
    ScratchDir m_dir;
    hxtest::TempFolderScope m_tmp{m_dir.path()};
};

// With delete-on-close, the name lies in the temporary folder and begins with "VKR"; the file
// exists while open and is gone after Close, with or without HX_TEMP_OR_ORDINARY.
TEST(HxFileTest, TemporaryFiles)
{
    TemporaryFolder temp;
    const ScratchDir& dir = temp.dir();
    for (int flags : {int(HX_TEMP_DELETE_ON_CLOSE), HX_TEMP_DELETE_ON_CLOSE | HX_TEMP_OR_ORDINARY}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        HxFile file;
        ASSERT_TRUE(file.OpenTemp(flags));
        EXPECT_TRUE(file.HasDeleteName());
        CString name = file.GetFilePath();
        EXPECT_EQ(0, name.Find(dir.path().c_str())) << hxtest::Narrow(std::wstring(name));
        EXPECT_EQ(L"VKR", std::wstring(name).substr(dir.path().size(), 3));
        EXPECT_TRUE(hxtest::Exists(std::wstring(name)));
        file.Write("temporary", 9);
        file.Close();
        EXPECT_FALSE(hxtest::Exists(std::wstring(name)));
    }
    EXPECT_EQ(0, temp.Files());
    {
        // Wine leaves the attributes of the file that naming made; a new file shows them.
        HxFile file;
        // osTemporary on an ordinary Open: the new file shows the hidden and archive attributes
        // and disappears when the object closes it.
        ASSERT_TRUE(file.Open((dir / L"new.tmp").c_str(), kCreate | HxFile::osTemporary));
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                  GetFileAttributesW((dir / L"new.tmp").c_str()));
    }
    EXPECT_EQ(0, temp.Files());
    CString kept;
    {
        HxFile file;
        // Flags 0 give a file without a delete name, and it stays after the object is destroyed.
        ASSERT_TRUE(file.OpenTemp(0));
        EXPECT_FALSE(file.HasDeleteName());
        kept = file.GetFilePath();
        file.Write("kept", 4);
    }
    EXPECT_EQ("kept", hxtest::ReadBytes(std::wstring(kept)));

    // A folder that is missing, and one too long for the system to give (GetTempPathW gives 0).
    for (const std::wstring& tmp : {dir / L"missing\\folder\\", L"C:\\" + std::wstring(300, L't') + L"\\"}) {
        SCOPED_TRACE("TMP " + hxtest::Narrow(tmp.substr(0, 40)));
        temp.Point(tmp);
        HxFile fallback;
        // OpenTemp still succeeds when the folder is missing or too long, but works in memory with
        // no handle.
        EXPECT_TRUE(fallback.OpenTemp(HX_TEMP_DELETE_ON_CLOSE));
        EXPECT_EQ(CFile::hFileNull, fallback.m_hFile);
        fallback.Write("in memory", 9);
        EXPECT_EQ(9u, fallback.GetLength());
    }
    // Only the file from OpenTemp(0) remains.
    EXPECT_EQ(1, temp.Files());     // the kept one
}

// A system that refuses delete-on-close files: with HX_TEMP_OR_ORDINARY the temporary file is opened as an
// ordinary one and deleted at destruction; without it the object works in memory and leaves no file.
HANDLE(WINAPI* g_realCreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;

// Fails any request carrying FILE_FLAG_DELETE_ON_CLOSE with ERROR_ACCESS_DENIED and passes every
// other request to the real call.
HANDLE WINAPI NoDeleteOnCloseCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return g_realCreateFileW(name, access, share, security, disposition, flagsAndAttributes, templateFile);
}

// With HX_TEMP_OR_ORDINARY, the refused file is opened again as an ordinary one (archive attribute
// only). Its bytes survive Close, and destruction deletes it, leaving no file in the folder.
TEST(HxFileTest, TemporaryFilesWhenDeleteOnCloseIsRefused)
{
    TemporaryFolder temp;
    hxtest::ImportHook hook(HX_IMPORTED(CreateFileW), NoDeleteOnCloseCreateFileW);
    ASSERT_TRUE(hook.installed());
    g_realCreateFileW = hook.original();
    {
        HxFile file;
        ASSERT_TRUE(file.OpenTemp(HX_TEMP_DELETE_ON_CLOSE | HX_TEMP_OR_ORDINARY));
        ASSERT_NE(CFile::hFileNull, file.m_hFile);
        EXPECT_TRUE(file.HasDeleteName());
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(file.GetFilePath()));
        file.Write("ordinary", 8);
        std::wstring name(file.GetFilePath());
        file.Close();
        EXPECT_EQ("ordinary", hxtest::ReadBytes(name));
    }
    EXPECT_EQ(0, temp.Files());
    {
        // Without HX_TEMP_OR_ORDINARY, the refusal sends the object to memory and leaves no file
        // behind.
        HxFile file;
        ASSERT_TRUE(file.OpenTemp(HX_TEMP_DELETE_ON_CLOSE));
        EXPECT_EQ(CFile::hFileNull, file.m_hFile);
        EXPECT_EQ(0, temp.Files());
        file.Write("in memory", 9);
        EXPECT_EQ(9u, file.GetLength());
    }
}

// The memory that OpenTemp falls back to serves that open only: the next Open works on its file,
// in the mode the object was made with.
TEST(HxFileTest, MemoryThatOpenTempFellBackToLastsOneOpen)
{
    ScratchDir dir;
    TemporaryFolder temp;
    // A missing subfolder makes each OpenTemp below fall back to memory.
    temp.Point(temp.dir() / L"missing\\");
    for (int type : {HX_FILE_PLAIN, HX_FILE_BUFFERED}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const std::wstring path = dir / (L"on disk" + std::to_wstring(type));
        HxFile file(type);
        ASSERT_TRUE(file.OpenTemp(HX_TEMP_DELETE_ON_CLOSE));
        ASSERT_EQ(CFile::hFileNull, file.m_hFile);
        file.Write("in memory", 9);
        file.Close();
        ASSERT_TRUE(file.Open(path.c_str(), kCreate));
        file.Write("on disk", 7);
        // After the fallback, Open uses the object's own mode: a buffered file holds the 7 bytes
        // until Close, and a plain one writes them at once.
        EXPECT_EQ(type == HX_FILE_BUFFERED ? 0 : 7, hxtest::SizeOnDisk(path));
        EXPECT_EQ(7u, file.GetLength());
        file.Close();
        EXPECT_EQ("on disk", hxtest::ReadBytes(path));
    }
}

// An open that replaces an earlier one keeps nothing of its name. OpenTemp on an object still
// open on a real file falls back to memory, when there is no temporary folder or when the
// temporary file cannot be opened, and then names no file: a caller deleting "its temporary
// file" by that name must not reach the real one.
TEST(HxFileTest, MemoryThatOpenTempFellBackToNamesNoFile)
{
    ScratchDir dir;
    TemporaryFolder temp;
    for (bool folderMissing : {true, false}) {
        SCOPED_TRACE(folderMissing ? "no temporary folder" : "the temporary file refused");
        temp.Point(folderMissing ? temp.dir() / L"missing\\" : temp.dir().path());
        // The hook lives only for the pass that installs it and is removed when the optional
        // leaves scope at the end of that pass.
        std::optional<HX_IMPORT_HOOK(CreateFileW)> hook;
        if (!folderMissing) {
            hook.emplace(HX_IMPORTED(CreateFileW), NoDeleteOnCloseCreateFileW);
            ASSERT_TRUE(hook->installed());
            g_realCreateFileW = hook->original();
        }
        const std::wstring real = dir / (folderMissing ? L"real1.bin" : L"real2.bin");
        {
            HxFile file;
            ASSERT_TRUE(file.Open(real.c_str(), kCreate));
            file.Write("real", 4);
            // OpenTemp first ends the open on the real file; the "real" bytes already written
            // there stay, as the check after the block shows.
            ASSERT_TRUE(file.OpenTemp(HX_TEMP_DELETE_ON_CLOSE));
            ASSERT_EQ(CFile::hFileNull, file.m_hFile);
            EXPECT_STREQ(L"", file.GetFilePath());
            EXPECT_FALSE(file.HasDeleteName());
            file.Write("in memory", 9);
            file.Close();
        }
        EXPECT_EQ("real", hxtest::ReadBytes(real));
        EXPECT_EQ(0, temp.Files());
    }
}

// A temporary file belongs to the open that made it. The next open deletes one that the system
// did not delete at close (opened as an ordinary file) and forgets its name: another OpenTemp
// leaves no file behind, and a plain open has no name to delete.
TEST(HxFileTest, ATemporaryFileEndsWithItsOpen)
{
    ScratchDir dir;
    const std::wstring path = dir / L"kept.bin";
    TemporaryFolder temp;
    hxtest::ImportHook hook(HX_IMPORTED(CreateFileW), NoDeleteOnCloseCreateFileW);
    ASSERT_TRUE(hook.installed());
    g_realCreateFileW = hook.original();
    {
        HxFile file;
        ASSERT_TRUE(file.OpenTemp(HX_TEMP_DELETE_ON_CLOSE | HX_TEMP_OR_ORDINARY));
        const std::wstring first(file.GetFilePath());
        file.Close();
        EXPECT_TRUE(hxtest::Exists(first));
        ASSERT_TRUE(file.OpenTemp(HX_TEMP_DELETE_ON_CLOSE | HX_TEMP_OR_ORDINARY));
        EXPECT_TRUE(file.HasDeleteName());
        EXPECT_FALSE(hxtest::Exists(first));
        EXPECT_EQ(1, temp.Files());
        file.Close();
        ASSERT_TRUE(file.Open(path.c_str(), kCreate));
        EXPECT_FALSE(file.HasDeleteName());
        EXPECT_EQ(0, temp.Files());
        file.Write("kept", 4);
    }
    EXPECT_EQ("kept", hxtest::ReadBytes(path));
}

// CopyFrom copies from the source's position to its end: 3 * 1048576 + 77 - 77 = 3145728 bytes. It
// returns that count and leaves the source at its end.
TEST(HxFileTest, CopyFromCopiesTheRestOfTheSource)
{
    ScratchDir dir;
    std::string bytes = Pattern(3 * 1048576 + 77);
    CMemFile source;
    source.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    source.Seek(77, CFile::begin);
    std::wstring path = dir / L"copy.bin";
    {
        HxFile file(HX_FILE_BUFFERED);
        ASSERT_TRUE(file.Open(path.c_str(), kCreate));
        EXPECT_EQ(3u * 1048576, file.CopyFrom(&source));
        EXPECT_EQ(3u * 1048576, file.GetPosition());
        EXPECT_EQ(source.GetLength(), source.GetPosition());
    }
    EXPECT_EQ(bytes.substr(77), hxtest::ReadBytes(path));
}

// The blocks the file class takes from the C run-time heap, refused through a malloc that says no
// to one size.
size_t g_refusedSize = 0;
// Holds the real malloc for the sizes that are not refused.
void*(__cdecl* g_realMalloc)(size_t) = nullptr;

void* __cdecl RefusingMalloc(size_t bytes)
{
    return bytes == g_refusedSize ? nullptr : g_realMalloc(bytes);
}

// Refusing 0x10000-byte blocks leaves the buffered file without a buffer, so the 7 bytes reach the
// disk at once.
TEST(HxFileTest, WithoutItsBlocksTheFileStillWorks)
{
    ScratchDir dir;
    std::wstring path = dir / L"unbuffered.bin";
    hxtest::ImportHook hook(HX_IMPORTED(malloc), RefusingMalloc);
    ASSERT_TRUE(hook.installed());
    g_realMalloc = hook.original();

    g_refusedSize = 0x10000;
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    file.Write("at once", 7);
    EXPECT_EQ(7, hxtest::SizeOnDisk(path));

    // Refusing 0x100000-byte blocks makes CopyFrom copy nothing: it returns 0, and the source's
    // position and the file stay as they were.
    g_refusedSize = 0x100000;
    CMemFile source;
    source.Write("source", 6);
    source.SeekToBegin();
    EXPECT_EQ(0u, file.CopyFrom(&source));
    EXPECT_EQ(0u, source.GetPosition());
    EXPECT_EQ(7, hxtest::SizeOnDisk(path));
    g_refusedSize = 0;
}

// Folders of 60 characters each are nested until the path reaches 300 characters. Each folder is
// created through HxMakeLongPath because the bare name is too long for the system's usual limit.
TEST(HxFileTest, ANameBeyond260CharactersOpens)
{
    ScratchDir dir;
    std::wstring folder = dir.path();
    while (folder.size() < 300) {
        folder += std::wstring(60, L'長') + L"\\";
        ASSERT_TRUE(CreateDirectoryW(HxMakeLongPath(folder.c_str()), nullptr));
    }
    std::wstring path = folder + L"file.txt";
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    EXPECT_EQ(L"\\\\?\\" + path, std::wstring(file.GetFilePath()));
    file.Write("far away", 8);
    file.Close();
    HxFile again;
    ASSERT_TRUE(again.Open(path.c_str(), CFile::modeRead));
    char text[9] = {};
    EXPECT_EQ(8u, again.Read(text, 8));
    EXPECT_STREQ("far away", text);
}

// A full disk: Z:\dev\full takes the open and fails every write with 112.
class FullDiskTest : public ::testing::Test {
protected:
    // Opens succeed, and each write fails with ERROR_DISK_FULL.
    static constexpr LPCWSTR kFull = L"Z:\\dev\\full";
    // Clears the write-failure record before each test and empties its name afterwards.
    WriteErrorRecord record;
};

// A plain write throws genericException with OS error -1 and the file name.
TEST_F(FullDiskTest, PlainWriteThrowsWithTheFileName)
{
    HxFile file;
    ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone));
    auto error = CatchFileException([&] { file.Write("x", 1); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::genericException, error->m_cause);
    EXPECT_EQ(-1, error->m_lOsError);
    EXPECT_STREQ(kFull, error->m_strFileName);
}

// Exactly 65536 bytes fill the buffer and start a write. The exception carries the system's error
// text in place of the file name.
TEST_F(FullDiskTest, BufferedWriteThrowsWithTheErrorText)
{
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone));
    std::string bytes = Pattern(65536);
    auto error = CatchFileException([&] { file.Write(bytes.data(), 65536); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::genericException, error->m_cause);
    EXPECT_EQ(-1, error->m_lOsError);
    EXPECT_EQ(HxGetSystemErrorText(ERROR_DISK_FULL), error->m_strFileName);
    EXPECT_FALSE(error->m_strFileName.IsEmpty());
    EXPECT_EQ(65536u, file.GetLength());        // the full buffer is kept for the next write
}

// With the switch at 0, both modes record the name, the code 112 and a time within a minute of the
// write. The 70000 bytes are more than one buffer, so the buffered file writes too.
TEST_F(FullDiskTest, WithTheSwitchOffFailuresAreRecorded)
{
    HxFile::ThrowException record(0);
    for (int type : {HX_FILE_PLAIN, HX_FILE_BUFFERED}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        HxFile file(type);
        ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone));
        g_LastWriteErrorFile.Empty();
        __int64 before = _time64(nullptr);
        std::string bytes = Pattern(70000);
        file.Write(bytes.data(), 70000);
        EXPECT_STREQ(kFull, g_LastWriteErrorFile);
        EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), g_LastWriteErrorCode);
        EXPECT_LE(before, g_LastWriteErrorTime);
        EXPECT_GE(before + 60, g_LastWriteErrorTime);
    }
}

// Close throws when its write fails and records nothing. The destructor after the throw records
// nothing either, as the check after the second block shows.
TEST_F(FullDiskTest, PendingBufferedBytesAreNotDroppedSilently)
{
    {
        HxFile file(HX_FILE_BUFFERED);
        ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone));
        file.Write("pending", 7);
        auto error = CatchFileException([&] { file.Close(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(CFileException::genericException, error->m_cause);
        EXPECT_TRUE(g_LastWriteErrorFile.IsEmpty());
    }
    {
        HxFile file(HX_FILE_BUFFERED);
        ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone));
        file.Write("pending", 7);
        // Seek reports the failed write with -1, and the destructor afterwards adds no record.
        EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(0, CFile::begin));
    }
    EXPECT_TRUE(g_LastWriteErrorFile.IsEmpty());
    {
        HxFile file(HX_FILE_BUFFERED);
        ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone));
        file.Write("pending", 7);
    }   // the destructor records and throws nothing
    EXPECT_STREQ(kFull, g_LastWriteErrorFile);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), g_LastWriteErrorCode);
}

// An overlapped write throws diskFull with the OS error 112 even with the switch at 0.
TEST_F(FullDiskTest, OverlappedWriteThrowsWhateverTheSwitch)
{
    HxFile::ThrowException record(0);
    HxFile file;
    ASSERT_TRUE(file.Open(kFull, CFile::modeWrite | CFile::shareDenyNone | HxFile::osOverlapped));
    auto error = CatchFileException([&] { file.Write("x", 1); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::diskFull, error->m_cause);
    EXPECT_EQ(ERROR_DISK_FULL, error->m_lOsError);
    EXPECT_STREQ(kFull, error->m_strFileName);
}

// Writes that fail a few times, fail for good, or report success with fewer bytes: WriteFile
// follows a script (then the real call takes over) and Sleep is only recorded.
struct WriteStep {
    DWORD error;        // the call fails with this, when non-zero
    DWORD limit;        // else the real call writes at most this many bytes
};
// Each call of the replacement takes the next step from here; past the end, the real call runs.
std::vector<WriteStep> g_writeScript;
// Counts every call, including those passed to the real WriteFile, and indexes the script.
size_t g_writeCalls = 0;
std::vector<DWORD> g_sleeps;
BOOL(WINAPI* g_realWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

// A step with no error and limit 0 calls the real WriteFile with 0 bytes, which succeeds with 0
// written, the "nothing written" case below.
BOOL WINAPI ScriptedWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    size_t call = g_writeCalls++;
    if (call >= g_writeScript.size())
        return g_realWriteFile(file, bytes, count, written, overlapped);
    const WriteStep& step = g_writeScript[call];
    if (step.error) {
        *written = 0;
        SetLastError(step.error);
        return FALSE;
    }
    return g_realWriteFile(file, bytes, std::min(count, step.limit), written, overlapped);
}

// Records the delay and returns at once, so the retries cost no time.
void WINAPI RecordingSleep(DWORD ms)
{
    g_sleeps.push_back(ms);
}

// A failing write is tried up to 10 times, with a 10 ms sleep between tries, so 9 sleeps. Nine
// failures and a success write everything; ten failures throw or record. A success with 0 bytes
// throws diskFull at once, without a retry. A plain write goes on after a short write: 3 bytes, a
// failure, 3 bytes, then the real call writes the remaining 65530, for 4 calls and 1 sleep. A
// buffered write keeps the unwritten rest pending.
TEST(HxFileTest, WritesAreTriedTenTimesTenMillisecondsApartAndShortWritesReported)
{
    const WriteStep kFail = {ERROR_LOCK_VIOLATION, 0};
    const WriteStep kNothing = {0, 0};
    const WriteStep kThree = {0, 3};
    const std::vector<WriteStep> nineFailures(9, kFail), tenFailures(10, kFail);
    // A mark put in the code before each case, so a case that records nothing can be told apart
    // from one that records 0 (0xFFFFFFFF for a 0-byte write).
    const DWORD kNoRecord = 0x12345678;
    struct Case {
        const char* what;
        int type;
        int throwSwitch;
        std::vector<WriteStep> script;
        int cause;              // of the exception thrown; -1: none
        bool errorTextAsName;
        size_t calls;           // WriteFile calls the write made
        size_t sleeps;
        DWORD recorded;         // g_LastWriteErrorCode afterwards
        bool allWritten;        // every byte is on disk after Close
    };
    const Case cases[] = {
        {"plain, nine failures", HX_FILE_PLAIN, 1, nineFailures, -1, false, 10, 9, kNoRecord, true},
        {"plain, ten failures", HX_FILE_PLAIN, 1, tenFailures, CFileException::genericException, false, 10, 9,
         kNoRecord, false},
        {"plain, ten failures recorded", HX_FILE_PLAIN, 0, tenFailures, -1, false, 10, 9, ERROR_LOCK_VIOLATION, false},
        {"plain, nothing written", HX_FILE_PLAIN, 1, {kNothing}, CFileException::diskFull, false, 1, 0, kNoRecord,
         false},
        {"plain, nothing written recorded", HX_FILE_PLAIN, 0, {kNothing}, -1, false, 1, 0, 0xFFFFFFFF, false},
        {"plain, in parts", HX_FILE_PLAIN, 1, {kThree, kFail, kThree}, -1, false, 4, 1, kNoRecord, true},
        {"buffered, nine failures", HX_FILE_BUFFERED, 1, nineFailures, -1, false, 10, 9, kNoRecord, true},
        {"buffered, ten failures", HX_FILE_BUFFERED, 1, tenFailures, CFileException::genericException, true, 10, 9,
         kNoRecord, true},
        {"buffered, ten failures recorded", HX_FILE_BUFFERED, 0, tenFailures, -1, false, 10, 9, ERROR_LOCK_VIOLATION,
         true},
        {"buffered, nothing written", HX_FILE_BUFFERED, 1, {kNothing}, CFileException::diskFull, false, 1, 0,
         kNoRecord, true},
        {"buffered, nothing written recorded", HX_FILE_BUFFERED, 0, {kNothing}, -1, false, 1, 0, 0xFFFFFFFF, true},
        {"buffered, in part: the rest stays pending", HX_FILE_BUFFERED, 1, {kThree}, -1, false, 1, 0, kNoRecord, true},
    };
    ScratchDir dir;
    std::string bytes = Pattern(65536);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = dir / L"scripted.bin";
        // WriteErrorRecord's constructor sets the code to 0, so the mark has to be set after it.
        WriteErrorRecord cleared;
        g_LastWriteErrorCode = kNoRecord;
        HxFile::ThrowException throwSwitch(c.throwSwitch);
        HxFile file(c.type);
        ASSERT_TRUE(file.Open(path.c_str(), kCreate));
        g_writeScript = c.script;
        g_writeCalls = 0;
        g_sleeps.clear();
        // A CFileException is released through Delete, which the deleter calls when an exception
        // was caught.
        hxtest::FileExceptionPtr error(nullptr, [](CFileException* e) { if (e) e->Delete(); });
        {
            // The hooks cover only the Write. The Close further down uses the real WriteFile and
            // Sleep and writes whatever a buffered file kept.
            hxtest::ImportHook writeHook(HX_IMPORTED(WriteFile), ScriptedWriteFile);
            hxtest::ImportHook sleepHook(HX_IMPORTED(Sleep), RecordingSleep);
            ASSERT_TRUE(writeHook.installed() && sleepHook.installed());
            g_realWriteFile = writeHook.original();
            error = hxtest::CatchFileException([&] { file.Write(bytes.data(), 65536); });
        }
        EXPECT_EQ(c.calls, g_writeCalls);
        EXPECT_EQ(std::vector<DWORD>(c.sleeps, 10), g_sleeps);
        if (c.cause < 0) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(c.cause, error->m_cause);
            EXPECT_EQ(-1, error->m_lOsError);
            EXPECT_EQ(c.errorTextAsName ? std::wstring(HxGetSystemErrorText(ERROR_LOCK_VIOLATION)) : path,
                      std::wstring(error->m_strFileName));
        }
        EXPECT_EQ(c.recorded, g_LastWriteErrorCode);
        if (c.recorded != kNoRecord) {
            EXPECT_EQ(path, std::wstring(g_LastWriteErrorFile));
        }
        // A buffered file keeps the bytes it could not write and writes them at Close.
        CatchFileException([&] { file.Close(); });
        // A plain file that failed lost the bytes it could not write. A buffered one wrote them at
        // Close.
        if (c.allWritten)
            EXPECT_EQ(bytes, hxtest::ReadBytes(path));
        else
            EXPECT_NE(bytes, hxtest::ReadBytes(path));
    }
}

// Writing through a handle opened only for reading records ERROR_ACCESS_DENIED and the name when
// the switch is at 0.
TEST(HxFileTest, AWriteOnAReadOnlyHandleIsRecordedWithItsError)
{
    ScratchDir dir;
    std::wstring path = dir / L"read.bin";
    ASSERT_TRUE(hxtest::WriteBytes(path, "data"));
    WriteErrorRecord cleared;
    HxFile::ThrowException record(0);
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    file.Write("x", 1);
    EXPECT_EQ(path, std::wstring(g_LastWriteErrorFile));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), g_LastWriteErrorCode);
}

}  // namespace

namespace {

// Partial writes: the test runs under a Unix file-size limit (see tests/CMakeLists.txt), so a
// write crossing it stores what fits and the next one fails with ERROR_GEN_FAILURE.
class FileSizeLimitTest : public hxtest::FileSizeLimitRun<> {
protected:
    // Declared before path, whose initializer uses it.
    ScratchDir dir;
    std::wstring path = dir / L"limited.bin";
    std::string bytes = Pattern(150000);
    WriteErrorRecord record;
};

// The write stores the first limit bytes, then throws genericException with the file name.
TEST_F(FileSizeLimitTest, PlainWriteStoresWhatFitsThenThrows)
{
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    auto error = CatchFileException([&] { file.Write(bytes.data(), 150000); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::genericException, error->m_cause);
    EXPECT_EQ(path, std::wstring(error->m_strFileName));
    file.Close();
    EXPECT_EQ(bytes.substr(0, limit), hxtest::ReadBytes(path));
}

// With the switch at 0, the same write records ERROR_GEN_FAILURE, and the disk holds limit bytes.
TEST_F(FileSizeLimitTest, PlainWriteWithTheSwitchOffRecordsTheFailure)
{
    HxFile::ThrowException recordOnly(0);
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    file.Write(bytes.data(), 150000);
    EXPECT_EQ(path, std::wstring(g_LastWriteErrorFile));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), g_LastWriteErrorCode);
    EXPECT_EQ(limit, hxtest::SizeOnDisk(path));
}

// The second buffer goes out in part; the rest stays pending and its failure is reported at Close.
TEST_F(FileSizeLimitTest, BufferedWriteKeepsTheUnwrittenPartAndReportsItAtClose)
{
    HxFile file(HX_FILE_BUFFERED);
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    // The first buffer and part of the second reach the disk (limit bytes), while the length
    // counts all 150000.
    file.Write(bytes.data(), 150000);
    EXPECT_EQ(limit, hxtest::SizeOnDisk(path));
    EXPECT_EQ(150000u, file.GetLength());
    auto error = CatchFileException([&] { file.Close(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::genericException, error->m_cause);
    EXPECT_EQ(HxGetSystemErrorText(ERROR_GEN_FAILURE), error->m_strFileName);
    // Abort releases the file without another write, leaving exactly the limit bytes that fit.
    file.Abort();
    EXPECT_EQ(bytes.substr(0, limit), hxtest::ReadBytes(path));
}

// A short overlapped completion throws diskFull with OS error -1, even with the switch at 0, and
// leaves limit bytes on disk.
TEST_F(FileSizeLimitTest, OverlappedShortCompletionThrowsDiskFull)
{
    HxFile::ThrowException recordOnly(0);
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreate | HxFile::osOverlapped));
    auto error = CatchFileException([&] { file.Write(bytes.data(), 150000); });
    ASSERT_TRUE(error);
    EXPECT_EQ(CFileException::diskFull, error->m_cause);
    EXPECT_EQ(-1, error->m_lOsError);
    EXPECT_EQ(path, std::wstring(error->m_strFileName));
    EXPECT_EQ(limit, hxtest::SizeOnDisk(path));
}

}  // namespace

namespace {

// Read-only files refuse writing only to an ordinary user (the test_file_unprivileged test).
using ReadOnlyFileTest = hxtest::ReadOnlyFileRun;

// Opening the read-only file with create, write, or create plus overlapped fails with
// accessDenied, ERROR_ACCESS_DENIED and its name. The content stays "old" and can still be read.
TEST_F(ReadOnlyFileTest, OpeningForWritingIsRefusedAndTheFileKept)
{
    for (UINT flags : {kCreate, static_cast<UINT>(CFile::modeWrite), kCreate | HxFile::osOverlapped}) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
        HxFile file(HX_FILE_BUFFERED);
        CFileException error;
        EXPECT_FALSE(file.Open(path.c_str(), flags, &error)) << flags;
        EXPECT_EQ(CFileException::accessDenied, error.m_cause);
        EXPECT_EQ(ERROR_ACCESS_DENIED, error.m_lOsError);
        EXPECT_EQ(path, std::wstring(error.m_strFileName));
    }
    EXPECT_EQ("old", hxtest::ReadBytes(path));
    HxFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead));
    char text[4] = {};
    EXPECT_EQ(3u, reader.Read(text, 3));
    EXPECT_STREQ("old", text);
}

// Clearing the read-only bit in the status that GetStatus returned, and writing it back with
// SetStatus, lets the file be created anew and written.
TEST_F(ReadOnlyFileTest, ClearingTheAttributeByteThroughTheStatusLetsItBeReplaced)
{
    CFileStatus status;
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), status));
    EXPECT_TRUE(status.m_attribute & FILE_ATTRIBUTE_READONLY);
    status.m_attribute &= ~FILE_ATTRIBUTE_READONLY;
    CFile::SetStatus(path.c_str(), status);
    HxFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreate));
    file.Write("new", 3);
    file.Close();
    EXPECT_EQ("new", hxtest::ReadBytes(path));
}

}  // namespace

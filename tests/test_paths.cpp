// Paths: taking them apart and joining them again, on real paths and file names.
#include "common/guard.h"
#include "common/testkit.h"
#include "support/paths.h"

#include <string>
#include <type_traits>
#include <vector>

namespace {

using hxtest::GuardedText;
using hxtest::Narrow;

struct Parts {
    std::wstring drive, dir, name, ext;
};

Parts Split(LPCWSTR path)
{
    // One vector holds four parts of HX_PATH_CAPACITY each, laid out in the same order as
    // HxPathParts lays out its block.
    std::vector<wchar_t> buffers(4 * HX_PATH_CAPACITY, L'?');
    wchar_t* drive = &buffers[0];
    wchar_t* dir = drive + HX_PATH_CAPACITY;
    wchar_t* name = dir + HX_PATH_CAPACITY;
    wchar_t* ext = name + HX_PATH_CAPACITY;
    HxSplitPath(path, drive, dir, name, ext);
    return {drive, dir, name, ext};
}

// Comparing narrowed strings makes a mismatch print readably.
void ExpectParts(const Parts& expected, const Parts& actual, const std::wstring& path)
{
    EXPECT_EQ(Narrow(expected.drive), Narrow(actual.drive)) << "drive of " << Narrow(path);
    EXPECT_EQ(Narrow(expected.dir), Narrow(actual.dir)) << "dir of " << Narrow(path);
    EXPECT_EQ(Narrow(expected.name), Narrow(actual.name)) << "name of " << Narrow(path);
    EXPECT_EQ(Narrow(expected.ext), Narrow(actual.ext)) << "ext of " << Narrow(path);
}

// ---- Splitting ----

struct SplitCase {
    std::wstring path;
    Parts parts;
};

// Each row gives drive, dir, name and ext. Only the last dot starts the extension
// ("archive.tar.gz" gives ".gz"), and a leading dot is all extension. Only backslashes open a UNC
// drive, and a share with nothing after it counts as a name, not as part of the drive. A surrogate
// takes the unit after it along, so a separator or dot in that position is not seen.
const SplitCase kSplitCases[] = {
    {L"C:\\data\\map.old.txt", {L"C:", L"\\data\\", L"map.old", L".txt"}},
    {L"C:", {L"C:", L"", L"", L""}},
    {L"C:file.txt", {L"C:", L"", L"file", L".txt"}},
    {L"C:\\dir.d\\readme", {L"C:", L"\\dir.d\\", L"readme", L""}},
    {L".profile", {L"", L"", L"", L".profile"}},
    {L"archive.tar.gz", {L"", L"", L"archive.tar", L".gz"}},
    {L"file.", {L"", L"", L"file", L"."}},
    {L"dir/sub/file.txt", {L"", L"dir/sub/", L"file", L".txt"}},
    {L"x:\\a/b\\c.d/e", {L"x:", L"\\a/b\\c.d/", L"e", L""}},
    {L"", {L"", L"", L"", L""}},
    {L"\\\\", {L"", L"\\\\", L"", L""}},                        // two characters make no UNC path
    {L"\\\\srv\\share\\folder\\file.txt", {L"\\\\srv\\share", L"\\folder\\", L"file", L".txt"}},
    {L"\\\\srv\\share\\", {L"\\\\srv\\share", L"\\", L"", L""}},
    {L"\\\\srv\\share", {L"\\\\srv", L"\\", L"share", L""}},
    {L"\\\\srv\\", {L"\\\\srv", L"\\", L"", L""}},
    {L"\\\\srv", {L"\\\\srv", L"", L"", L""}},
    {L"\\\\srv.example\\share.x", {L"\\\\srv.example", L"\\", L"share", L".x"}},
    {L"//srv/share/folder/file.txt", {L"", L"//srv/share/folder/", L"file", L".txt"}},
    {L"//srv/share", {L"", L"//srv/", L"share", L""}},
    {L"//srv", {L"", L"//", L"srv", L""}},
    {L"\\\\srv\\sh\xD842\xDFB7\\d\\f.txt", {L"\\\\srv\\sh\xD842\xDFB7", L"\\d\\", L"f", L".txt"}},
    {L"\\\\srv\\sh\xD842\xDFB7", {L"\\\\srv", L"\\", L"sh\xD842\xDFB7", L""}},
    {L"\\\\s\xD800\\v\\sh\\x", {L"\\\\s\xD800\\v\\sh", L"\\", L"x", L""}},   // the server swallows a backslash
    {L"C:\\漢字\\日本語.テキスト", {L"C:", L"\\漢字\\", L"日本語", L".テキスト"}},
    {L"a\xDC00\\b", {L"", L"", L"a\xDC00\\b", L""}},             // a backslash behind a surrogate is not seen
    {L"x\xD800.txt", {L"", L"", L"x\xD800.txt", L""}},           // nor a dot
    {L"d\\\xD842\xDFB7.\xD842\xDFB7", {L"", L"d\\", L"\xD842\xDFB7", L".\xD842\xDFB7"}},
    {L"\xD800:x", {L"\xD800:", L"", L"x", L""}},                 // any first character makes a drive
};

TEST(PathsSplit, Table)
{
    for (const SplitCase& c : kSplitCases)
        ExpectParts(c.parts, Split(c.path.c_str()), c.path);
}

// Passing null for drive and name must leave dir and ext exactly as in the full split.
TEST(PathsSplit, OnlyTheWantedPartsAreWritten)
{
    for (const SplitCase& c : kSplitCases) {
        wchar_t dir[HX_PATH_CAPACITY], ext[HX_PATH_CAPACITY];
        HxSplitPath(c.path.c_str(), nullptr, dir, nullptr, ext);
        EXPECT_EQ(Narrow(c.parts.dir), Narrow(dir)) << Narrow(c.path);
        EXPECT_EQ(Narrow(c.parts.ext), Narrow(ext)) << Narrow(c.path);
    }
}

// A surrogate takes the following unit along with it; at the end of these paths that unit is the
// terminator, and the joined parts must still equal the path exactly.
TEST(PathsSplit, NeverReadsPastTheTerminator)
{
    const std::wstring paths[] = {
        L"C:\\dir\\a\xD800", L"\\\\srv\\sh\xD800", L"\\\\s\xDBFF", L"x.\xDC00", L"\xD800", L"C:",
    };
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(Narrow(path));
        GuardedText text(path);
        ASSERT_NE(nullptr, text.c_str());
        Parts parts = Split(text.c_str());
        EXPECT_EQ(path, parts.drive + parts.dir + parts.name + parts.ext);
    }
    // The trailing surrogate stays in the name rather than being dropped.
    Parts parts = Split(GuardedText(L"C:\\dir\\a\xD800").c_str());
    EXPECT_EQ(L"a\xD800", parts.name);
}

// Each part is cut to its first 4095 characters; the element after its terminator stays untouched.
TEST(PathsSplit, OverLongPartsAreCut)
{
    const std::wstring longRun(5000, L'd');
    struct Case { std::wstring path; int part; std::wstring rest; };   // part: 0 drive, 1 dir, 2 name, 3 ext
    // Four cut parts of 4095 characters: the drive is two backslashes plus 4093 letters, the dir
    // and ext are one separator plus 4094, and the name is 4095 letters.
    const Case cases[] = {
        {L"\\\\" + longRun + L"\\s\\f", 0, L"\\\\" + longRun.substr(0, 4093)},
        {L"C:\\" + longRun + L"\\f.txt", 1, L"\\" + longRun.substr(0, 4094)},
        {L"C:\\" + longRun + L".txt", 2, longRun.substr(0, 4095)},
        {L"C:\\f." + longRun, 3, L"." + longRun.substr(0, 4094)},
    };
    for (const Case& c : cases) {
        // One extra element per buffer puts index 4096 inside the vector, so a write past the
        // terminator would show as something other than '?'.
        std::vector<wchar_t> buffers(4 * (HX_PATH_CAPACITY + 1), L'?');
        wchar_t* part[4];
        for (int i = 0; i < 4; ++i)
            part[i] = &buffers[i * (HX_PATH_CAPACITY + 1)];
        HxSplitPath(c.path.c_str(), part[0], part[1], part[2], part[3]);
        EXPECT_EQ(c.rest, std::wstring(part[c.part])) << c.part;
        EXPECT_EQ(L'\0', part[c.part][4095]) << c.part;
        EXPECT_EQ(L'?', part[c.part][4096]) << c.part;
    }
}

// Every table row joins back into its own path, so the split loses no characters and adds none.
TEST(PathsSplit, JoinedPartsGiveThePathBack)
{
    for (const SplitCase& c : kSplitCases) {
        Parts p = Split(c.path.c_str());
        EXPECT_EQ(c.path, p.drive + p.dir + p.name + p.ext) << Narrow(c.path);
    }
}

// ---- HxPathParts ----

TEST(PathsParts, MakePathAndFolder)
{
    // MakePath swaps only the extension; null drops it. Split with a null path returns 0 and
    // leaves every part as it was.
    HxPathParts parts(L"C:\\a\\b.txt", 0);
    EXPECT_STREQ(L"C:\\a\\b.bak", parts.MakePath(L".bak"));
    EXPECT_STREQ(L"C:\\a\\b", parts.MakePath(nullptr));
    EXPECT_STREQ(L"C:\\a\\", parts.GetFolder());
    EXPECT_STREQ(L".txt", parts.ext);
    EXPECT_EQ(0, parts.Split(nullptr, 0));
    EXPECT_EQ(0, parts.Split(nullptr, 1));
    EXPECT_STREQ(L"C:\\a\\b", parts.MakePath(nullptr));   // untouched
    // Writing into name directly and rebuilding shows that MakePath reads the current buffers.
    wcscpy(parts.name, L"新しい名前");
    EXPECT_STREQ(L"C:\\a\\新しい名前.txt", parts.MakePath(parts.ext));
}

TEST(PathsParts, OneBlockOfFourZeroFilledBuffers)
{
    // The four pointers share one block, so a copy would leave two owners of the same memory.
    static_assert(!std::is_copy_constructible<HxPathParts>::value, "one owner for the block");
    static_assert(!std::is_copy_assignable<HxPathParts>::value, "one owner for the block");
    HxPathParts parts;
    ASSERT_NE(nullptr, parts.block);
    EXPECT_EQ(parts.block, parts.drive);
    EXPECT_EQ(parts.block + HX_PATH_CAPACITY, parts.dir);
    EXPECT_EQ(parts.block + 2 * HX_PATH_CAPACITY, parts.name);
    EXPECT_EQ(parts.block + 3 * HX_PATH_CAPACITY, parts.ext);
    for (int i = 0; i < 4 * HX_PATH_CAPACITY; ++i)
        ASSERT_EQ(L'\0', parts.block[i]) << i;
    // With every part empty, the built path is empty too.
    EXPECT_STREQ(L"", parts.MakePath(nullptr));
}

// Mode 1 is the run-time splitter: it has no UNC rule, so a server path becomes part of dir.
TEST(PathsParts, RunTimeSplitter)
{
    struct Case { LPCWSTR path; Parts parts; };
    const Case cases[] = {
        {L"C:\\a\\b.txt", {L"C:", L"\\a\\", L"b", L".txt"}},
        {L"\\\\srv\\sh\\d\\f.txt", {L"", L"\\\\srv\\sh\\d\\", L"f", L".txt"}},   // no UNC rule
        {L".profile", {L"", L"", L"", L".profile"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        // The parts start out filled from another path, so all four must be overwritten.
        HxPathParts parts(L"Z:\\old\\name.ext", 0);
        EXPECT_EQ(1, parts.Split(c.path, 1));
        ExpectParts(c.parts, {parts.drive, parts.dir, parts.name, parts.ext}, c.path);
    }
}

// A 300-character dir is already too long here, far below the 4095 that HxSplitPath keeps; every
// part comes out empty, yet Split still returns 1.
TEST(PathsParts, RunTimeSplitterEmptiesAllPartsWhenOneIsTooLong)
{
    for (const std::wstring& path : {L"C:\\" + std::wstring(300, L'd') + L"\\f.txt",
                                     L"C:\\d\\" + std::wstring(5000, L'n') + L".txt"}) {
        SCOPED_TRACE(testing::Message() << Narrow(path.substr(0, 20)) << "... (" << path.size() << " characters)");
        HxPathParts parts(L"Z:\\old\\name.ext", 0);
        EXPECT_EQ(1, parts.Split(path.c_str(), 1));
        ExpectParts({}, {parts.drive, parts.dir, parts.name, parts.ext}, path.substr(0, 20));
    }
}

// Takes every free region of the address space and every block the C heap can still give,
// and gives them back at the end.
class ExhaustedMemory {
public:
    // The slot table is allocated first, while memory is still free, so recording what was taken
    // never needs memory later.
    ExhaustedMemory()
        : m_slots(static_cast<void**>(VirtualAlloc(nullptr, kSlots * sizeof(void*), MEM_RESERVE | MEM_COMMIT,
                                                   PAGE_READWRITE)))
    {
        if (!m_slots)
            return;
        // Address space is reserved in halving sizes from 64 MiB down to one page, using at most
        // half the slots for regions.
        for (SIZE_T size = 64 << 20; size >= 4096; size /= 2) {
            while (m_regions < kSlots / 2 &&
                   (m_slots[m_regions] = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) != nullptr)
                ++m_regions;
        }
        // Heap blocks are then taken from 1 MiB down to 16 bytes, to empty the C heap as well.
        for (size_t size = 1 << 20; size >= 16; size /= 2) {
            while (m_regions + m_blocks < kSlots && (m_slots[m_regions + m_blocks] = malloc(size)) != nullptr)
                ++m_blocks;
        }
    }
    // Heap blocks are freed before the regions, and the slot table goes last.
    ~ExhaustedMemory()
    {
        if (!m_slots)
            return;
        for (size_t i = 0; i < m_blocks; ++i)
            free(m_slots[m_regions + i]);
        for (size_t i = 0; i < m_regions; ++i)
            VirtualFree(m_slots[i], 0, MEM_RELEASE);
        VirtualFree(m_slots, 0, MEM_RELEASE);
    }
    ExhaustedMemory(const ExhaustedMemory&) = delete;
    ExhaustedMemory& operator=(const ExhaustedMemory&) = delete;

    // A full table would mean the taking stopped for lack of slots rather than lack of memory, so
    // it does not count as taken.
    bool taken() const { return m_slots && m_regions > 0 && m_regions + m_blocks < kSlots; }

private:
    static const size_t kSlots = 1 << 20;
    void** m_slots;
    size_t m_regions = 0;
    size_t m_blocks = 0;
};

// With no room left for the block, every operation writes nothing and the results are empty.
HX_CHILD(parts_without_memory)
{
    // Exit code 1 reports that memory could not be exhausted, so the later checks would prove
    // nothing.
    ExhaustedMemory memory;
    if (!memory.taken())
        return 1;
    // The constructor's allocation fails, so the block and all four part pointers stay null.
    HxPathParts parts(L"C:\\a\\b.txt", 0);
    if (parts.block || parts.drive || parts.dir || parts.name || parts.ext)
        return 2;
    // Both splitters return 0 when there is no block to write to.
    if (parts.Split(L"C:\\x.y", 0) != 0 || parts.Split(L"C:\\x.y", 1) != 0)
        return 3;
    if (!parts.MakePath(L".bak").IsEmpty() || !parts.GetFolder().IsEmpty())
        return 4;
    return 0;
}

TEST(PathsParts, WithoutMemoryWritesNothing)
{
    // Memory is exhausted in a child process so the test runner keeps its own memory.
    EXPECT_EQ(0, hxtest::RunChild(L"parts_without_memory"));
}

// ---- Trailing backslash ----

TEST(PathsTrailingBackslash, Table)
{
    // Only a backslash counts as a separator: a forward slash still gets one added, while an empty
    // path stays empty.
    struct Case { LPCWSTR path; LPCWSTR expected; };
    const Case cases[] = {
        {L"C:\\temp", L"C:\\temp\\"},
        {L"C:\\temp\\", L"C:\\temp\\"},
        {L"C:/temp/", L"C:/temp/\\"},
        {L"\\", L"\\"},
        {L"", L""},
        {L"C:\\漢字", L"C:\\漢字\\"},
        {L"C:\\\xD842\xDFB7", L"C:\\\xD842\xDFB7\\"},
        {L"C:\\x\xD800", L"C:\\x\xD800\\"},
        {L"C:\\x\xD800\\", L"C:\\x\xD800\\\\"},   // the backslash belongs to the surrogate before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        wchar_t buffer[64];
        wcscpy(buffer, c.path);
        EXPECT_EQ(buffer, HxAddTrailingBackslash(buffer));
        EXPECT_EQ(Narrow(c.expected), Narrow(buffer));
    }
    // A null buffer gives null back.
    EXPECT_EQ(nullptr, HxAddTrailingBackslash(nullptr));
}

// ---- Paths beside the executable ----

class PathsModule : public ::testing::Test {
protected:
    // g_ModuleBasePath is process-wide, so it is saved before each test and restored after it.
    void SetUp() override { wcscpy(m_saved, g_ModuleBasePath); }
    void TearDown() override { wcscpy(g_ModuleBasePath, m_saved); }

private:
    wchar_t m_saved[HX_PATH_CAPACITY];
};

TEST_F(PathsModule, BasePathTakesThePlaceOfTheExecutable)
{
    wcscpy(g_ModuleBasePath, L"C:\\Apps\\viewer.exe");
    // The base path's folder and name replace the executable's; the extension argument replaces
    // ".exe", and null leaves none.
    EXPECT_STREQ(L"C:\\Apps\\viewer.ini", HxGetModulePath(nullptr, L".ini", 0));
    EXPECT_STREQ(L"C:\\Apps\\viewer", HxGetModulePath(nullptr, nullptr, 0));
    // A name argument replaces the base name but keeps its folder.
    EXPECT_STREQ(L"C:\\Apps\\設定.log", HxGetModulePath(L"設定", L".log", 0));
    // Only the last dot starts the extension, so "tool.v2" keeps its inner dot.
    wcscpy(g_ModuleBasePath, L"\\\\srv\\share\\bin\\tool.v2.exe");
    EXPECT_STREQ(L"\\\\srv\\share\\bin\\tool.v2.ini", HxGetModulePath(nullptr, L".ini", 0));
}

TEST_F(PathsModule, ExecutablePathWhenForcedOrNoBase)
{
    wchar_t module[HX_PATH_CAPACITY] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, module, HX_PATH_CAPACITY));
    std::wstring stem(module);
    // The expected stem assumes the executable's name ends in ".exe".
    ASSERT_EQ(L".exe", stem.substr(stem.size() - 4));
    stem.resize(stem.size() - 4);

    wcscpy(g_ModuleBasePath, L"C:\\Apps\\viewer.exe");
    // A third argument of 1 ignores the base path and uses the real executable.
    EXPECT_EQ(Narrow(stem + L".ini"), Narrow(LPCWSTR(HxGetModulePath(nullptr, L".ini", 1))));
    // An empty base path also falls back to the executable.
    g_ModuleBasePath[0] = 0;
    EXPECT_EQ(Narrow(stem), Narrow(LPCWSTR(HxGetModulePath(nullptr, nullptr, 0))));
}

// ---- Japanese file names on the real file system ----

TEST(PathsFiles, JapaneseFileNameOpensAgainFromItsParts)
{
    hxtest::ScratchDir scratch;
    const std::wstring name = L"日本語のファイル名①～表";
    const std::wstring path = scratch / (name + L".テキスト");
    {
        HxHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "abc", 3, &written, nullptr));
    }
    WIN32_FIND_DATAW found;
    // Finding the file by its extension shows the file system stored the full Japanese name.
    HANDLE search = FindFirstFileW((scratch / L"*.テキスト").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);

    HxPathParts parts(path.c_str(), 0);
    EXPECT_EQ(Narrow(name), Narrow(parts.name));
    EXPECT_EQ(Narrow(name + L".テキスト"), Narrow(found.cFileName));
    // The name comes back from the split and the path is rebuilt with the same extension; the file
    // it names still holds the three bytes written.
    CString again = parts.MakePath(L".テキスト");
    EXPECT_EQ(Narrow(path), Narrow(LPCWSTR(again)));
    EXPECT_EQ("abc", hxtest::ReadBytes(std::wstring(again)));
}

}  // namespace

// Compression: every stream inflates back with zlib; reads counted on the source; the progress
// report at the 1001st read and a cancel there on incompressible data; exceptions of the file
// objects passing through with zlib's state released; the buffer callbacks against a guard page;
// the locale comparator under qsort.
#include "common/caught.h"
#include "common/guard.h"
#include "common/importhook.h"
#include "common/testkit.h"
#include "support/compress.h"

#include <zlib.h>

#include <cstdlib>
#include <random>
#include <iterator>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// A fixed seed gives the same bytes every run. Random bytes do not compress, so deflate falls back
// to stored blocks and the stream comes out slightly longer than the input.
std::string RandomBytes(size_t size, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// zlib's own inflate of a whole stream; `ok` false when it is not one valid zlib stream.
std::string Inflated(const std::string& stream, bool& ok)
{
    std::string out;
    z_stream z = {};
    // `ok` first reports whether inflate could be set up; if not, the empty string is returned.
    ok = inflateInit(&z) == Z_OK;
    if (!ok)
        return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    // Output is drained 64 KB at a time; inflate keeps returning Z_OK while it has more to give,
    // and any other code ends the loop, errors and Z_BUF_ERROR included.
    char block[65536];
    int code;
    do {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        code = inflate(&z, Z_NO_FLUSH);
        out.append(block, sizeof block - z.avail_out);
    } while (code == Z_OK);
    // Valid only if the stream's end was reached with no input left over, so a truncated stream
    // and bytes after its end both fail.
    ok = code == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// A memory file over the test's bytes that records what every Read returned.
class CountingSource : public CMemFile {
public:
    // The memory file works directly on the caller's string, so the string must outlive the
    // source; reading starts at its first byte.
    explicit CountingSource(std::string& bytes)
        : CMemFile(reinterpret_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())) {}
    // Every count is recorded, including the 0 that marks the end, so tests see how many reads
    // were made and whether any came after the end.
    UINT Read(void* buffer, UINT count) override
    {
        const UINT n = CMemFile::Read(buffer, count);
        reads.push_back(n);
        return n;
    }
    std::vector<UINT> reads;
};

// Everything written to a growable memory file, taken out of it.
std::string Contents(CMemFile& file)
{
    // The length is taken first, because Detach hands over the buffer and leaves the file empty.
    const size_t length = static_cast<size_t>(file.GetLength());
    // HxMallocBlock holds the detached buffer while the copy below is made.
    HxMallocBlock block(file.Detach());
    return std::string(static_cast<const char*>(block.get()), length);
}

// A stream written to a growable memory file: its bytes, and whether it inflates back to `source`.
struct Packed {
    int result = 0;
    // A sentinel, so a test can see whether HxCompressFileEx wrote the code at all.
    int code = 12345;
    std::string stream;
    bool inflatesBack = false;
};

// Compresses from the source's current position into a fresh growable memory file and checks that
// the stream inflates back to exactly `expected`.
Packed Compress(CFile& source, const std::string& expected, HxProgress* progress = nullptr)
{
    Packed packed;
    CMemFile destination;
    packed.result = HxCompressFileEx(&destination, &source, progress, &packed.code);
    packed.stream = Contents(destination);
    bool ok = false;
    // The left operand of && is evaluated first, so `ok` already holds Inflated's verdict when it
    // is read.
    packed.inflatesBack = Inflated(packed.stream, ok) == expected && ok;
    return packed;
}

// Records the reports and answers the cancel query as told.
class RecordingSink : public HxProgress {
public:
    int SetProgress(LONGLONG done, LONGLONG total) override
    {
        reports.emplace_back(done, total);
        return 0;
    }
    int AskCancel() override
    {
        ++cancelQueries;
        // A nonzero answer asks the compressor to stop reading input.
        return cancelAnswer;
    }
    std::vector<std::pair<LONGLONG, LONGLONG>> reports;
    int cancelQueries = 0;
    int cancelAnswer = 0;
};

}  // namespace

TEST(HxCompressFile, NullFilesGiveZero)
{
    std::string bytes = "abc";
    CountingSource source(bytes);
    CMemFile destination;
    // A null destination or source gives 0 before anything is read or written.
    EXPECT_EQ(0, HxCompressFile(nullptr, &source, nullptr));
    EXPECT_EQ(0, HxCompressFile(&destination, nullptr, nullptr));
    EXPECT_TRUE(source.reads.empty());
    EXPECT_EQ(0u, destination.GetLength());
}

TEST(HxCompressFile, EmptySourceGivesZeroAndLeavesTheCodeAlone)
{
    std::string bytes;
    CountingSource source(bytes);
    CMemFile destination;
    int code = 12345;
    EXPECT_EQ(0, HxCompressFileEx(&destination, &source, nullptr, &code));
    EXPECT_EQ(12345, code);
    EXPECT_EQ(0u, destination.GetLength());
    EXPECT_TRUE(source.reads.empty());
}

TEST(HxCompressFile, OneByteGivesTheNineByteStream)
{
    std::string bytes = "a";
    CountingSource source(bytes);
    const Packed packed = Compress(source, "a");
    EXPECT_EQ(0, packed.code);
    // The result is the number of bytes written; the expected bytes pin the whole stream at the
    // default level.
    EXPECT_EQ(9, packed.result);
    EXPECT_EQ(std::string("\x78\x9C\x4B\x04\x00\x00\x62\x00\x62", 9), packed.stream);
    EXPECT_TRUE(packed.inflatesBack);
    EXPECT_EQ((std::vector<UINT>{1}), source.reads) << "a short read is the end";
}

TEST(HxCompressFile, ExactBlocksEndOnAnEmptyRead)
{
    // 8192 bytes are exactly two 4096-byte reads, both full, so only a third read returning 0 can
    // show the end.
    std::string bytes(8192, 'a');
    CountingSource source(bytes);
    const Packed packed = Compress(source, bytes);
    // A run of one repeated byte compresses to a 32-byte stream.
    EXPECT_EQ(32, packed.result);
    EXPECT_TRUE(packed.inflatesBack);
    EXPECT_EQ((std::vector<UINT>{4096, 4096, 0}), source.reads);
}

TEST(HxCompressFile, IncompressibleMegabyteComesBackWholeWithoutReadsAfterTheEnd)
{
    // 1 << 20 bytes are 256 blocks of 4096.
    std::string bytes = RandomBytes(1 << 20);
    const std::string expected = bytes;
    CountingSource source(bytes);
    const Packed packed = Compress(source, expected);
    EXPECT_EQ(0, packed.code);
    EXPECT_TRUE(packed.inflatesBack);
    // The result equals the bytes written, here the whole stream.
    EXPECT_EQ(int(packed.stream.size()), packed.result);
    EXPECT_GT(packed.stream.size(), expected.size());
    ASSERT_EQ(257u, source.reads.size()) << "256 blocks and the empty read that ends them";
    EXPECT_EQ(0u, source.reads.back());
}

TEST(HxCompressFile, FinalBlockThatFillsTheOutputExactlyIsWritten)
{
    // Incompressible input grows by a few bytes a block, so some length between these gives a
    // stream of exactly three output blocks.
    for (size_t length = 12000; length < 12288; ++length) {
        std::string bytes = RandomBytes(length, 7);
        const std::string expected = bytes;
        CountingSource source(bytes);
        const Packed packed = Compress(source, expected);
        ASSERT_TRUE(packed.inflatesBack) << length;
        // HX_DEFLATE_BLOCK is the output block size; when the last output block is exactly full it
        // must still be written, and the result must count it.
        if (packed.stream.size() == 3 * HX_DEFLATE_BLOCK) {
            EXPECT_EQ(int(3 * HX_DEFLATE_BLOCK), packed.result);
            // The first length that lands on exactly three blocks is enough.
            return;
        }
    }
    FAIL() << "no length gave a stream of exactly three blocks";
}

TEST(HxCompressFile, SourceIsReadFromItsPosition)
{
    ScratchDir dir;
    const std::string bytes = RandomBytes(5000) + std::string(5000, 'z');
    // A non-ASCII file name takes the wide-character path.
    ASSERT_TRUE(WriteBytes(dir / L"元.bin", bytes));
    CFile source(std::wstring(dir / L"元.bin").c_str(), CFile::modeRead);
    // Compression starts where the file stands: after Seek(1000) only the last 9000 bytes go into
    // the stream.
    source.Seek(1000, CFile::begin);
    const Packed packed = Compress(source, bytes.substr(1000));
    EXPECT_EQ(0, packed.code);
    EXPECT_TRUE(packed.inflatesBack);
}

TEST(HxCompressFile, RealFilesBothWays)
{
    ScratchDir dir;
    std::string bytes;
    // Repeating lines give a stream under a quarter of the input's size.
    for (int i = 0; i < 20000; ++i)
        bytes += "行 " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(WriteBytes(dir / L"in.txt", bytes));
    int result = 0;
    {
        // The braces close both files before the output is read back.
        CFile source(std::wstring(dir / L"in.txt").c_str(), CFile::modeRead);
        CFile destination(std::wstring(dir / L"out.z").c_str(), CFile::modeCreate | CFile::modeWrite);
        result = HxCompressFile(&destination, &source, nullptr);
    }
    const std::string stream = ReadBytes(dir / L"out.z");
    // The result equals the size of the stream on disk.
    EXPECT_EQ(int(stream.size()), result);
    EXPECT_LT(stream.size(), bytes.size() / 4);
    bool ok = false;
    EXPECT_EQ(bytes, Inflated(stream, ok));
    EXPECT_TRUE(ok);
}

TEST(HxCompressFile, ReportsOnThe1001stReadWithTheWholeLength)
{
    // 5 << 20 bytes make 1280 full reads and the empty read that ends them, 1281 in all.
    const size_t length = 5 << 20;
    std::string bytes = RandomBytes(length);
    const std::string expected = bytes;
    CountingSource source(bytes);
    RecordingSink sink;
    const Packed packed = Compress(source, expected, &sink);
    EXPECT_TRUE(packed.inflatesBack);
    EXPECT_EQ(1281u, source.reads.size());
    // Read 2002 would be the next report: there are only 1281.
    ASSERT_EQ(1u, sink.reports.size());
    // done is the bytes read up to the report, 1001 × 4096 = 4100096, and total is the source's
    // whole length, not what is left.
    EXPECT_EQ(LONGLONG(1001) * 4096, sink.reports[0].first);
    EXPECT_EQ(LONGLONG(length), sink.reports[0].second);
    // The report comes with one cancel query.
    EXPECT_EQ(1, sink.cancelQueries);
}

TEST(HxCompressFile, ReportsEvery1001Reads)
{
    // 2100 blocks: reads 1001 and 2002 each report, and a read 3003 never comes.
    std::string bytes(2100 * 4096, 'q');
    CountingSource source(bytes);
    RecordingSink sink;
    const Packed packed = Compress(source, std::string(bytes), &sink);
    EXPECT_TRUE(packed.inflatesBack);
    ASSERT_EQ(2u, sink.reports.size());
    EXPECT_EQ(LONGLONG(1001) * 4096, sink.reports[0].first);
    EXPECT_EQ(LONGLONG(2002) * 4096, sink.reports[1].first);
}

TEST(HxCompressFile, CancelOnIncompressibleDataCompletesAValidStreamOfTheFirst1000Blocks)
{
    std::string bytes = RandomBytes(5 << 20);
    // The 1001st read is the one the cancel answers; its bytes are dropped, so the stream holds
    // exactly the first 1000 blocks.
    const std::string expected = bytes.substr(0, 1000 * 4096);
    CountingSource source(bytes);
    RecordingSink sink;
    sink.cancelAnswer = 1;
    const Packed packed = Compress(source, expected, &sink);
    // A cancel is no error: the code is 0 and the stream is finished and valid.
    EXPECT_EQ(0, packed.code);
    EXPECT_TRUE(packed.inflatesBack);
    EXPECT_EQ(int(packed.stream.size()), packed.result);
    EXPECT_EQ(1001u, source.reads.size()) << "the source is not read again once the cancel ended the input";
    EXPECT_EQ(1u, sink.reports.size());
}

namespace {

// A source or destination whose nth transfer throws a file exception.
class FailingFile : public CFile {
public:
    // A failAt of 0 never throws, because the first call already counts 1.
    explicit FailingFile(int failAt) : m_failAt(failAt) {}
    // A nonzero length, so the compressor does not return early as it does on an empty source.
    ULONGLONG GetLength() const override { return 1 << 20; }
    UINT Read(void* buffer, UINT count) override
    {
        Transfer();
        // Each read fills the whole request, so this source never ends on its own; only the
        // exception stops it.
        memset(buffer, 'r', count);
        return count;
    }
    void Write(const void*, UINT) override { Transfer(); }

private:
    void Transfer()
    {
        // Reads and writes share one counter: the exception comes on the failAt-th transfer of
        // either kind.
        if (++m_calls == m_failAt)
            AfxThrowFileException(CFileException::hardIO, ERROR_CRC);
    }
    int m_failAt;
    int m_calls = 0;
};

// Blocks of a kilobyte or more that this executable's own code (zlib included) allocates with
// malloc and has not freed: zlib's state is several such blocks, while the run time's exception
// machinery keeps small blocks of its own. Kept in a fixed table: the tracker must not allocate.
// The replacements call the run time's own functions, found by name, since the hooks are live
// before their objects are.
using MallocFunction = void*(__cdecl*)(size_t);
using FreeFunction = void(__cdecl*)(void*);
// Blocks under 1 KB are ignored, so the exception machinery's small blocks are not taken for
// zlib's.
constexpr size_t kTrackedSize = 1024;
// The tracked blocks still allocated; once 4096 are live, new blocks are not recorded.
void* g_live[4096];
size_t g_liveCount = 0;
// Counts every tracked allocation and is never lowered by free.
size_t g_tracked = 0;

void* __cdecl TrackedMalloc(size_t size)
{
    // The original is looked up on the first call and kept for every later one.
    static const auto original = SystemFunction<MallocFunction>(L"msvcrt.dll", "malloc");
    void* block = original(size);
    if (block && size >= kTrackedSize && g_liveCount < std::size(g_live)) {
        g_live[g_liveCount++] = block;
        ++g_tracked;
    }
    return block;
}

void __cdecl TrackedFree(void* block)
{
    static const auto original = SystemFunction<FreeFunction>(L"msvcrt.dll", "free");
    // Removal moves the last entry into the hole, so the table's order is not kept; blocks never
    // tracked go straight to free.
    for (size_t i = 0; i < g_liveCount; ++i) {
        if (g_live[i] == block) {
            g_live[i] = g_live[--g_liveCount];
            break;
        }
    }
    original(block);
}

class AllocationTracker {
public:
    AllocationTracker()
        : m_malloc(HX_IMPORTED(malloc), TrackedMalloc),
          m_free(HX_IMPORTED(free), TrackedFree)
    {
        // Each tracker starts its counts from zero, so every row is counted on its own.
        g_liveCount = 0;
        g_tracked = 0;
    }
    // Both hooks are needed: without the free hook every tracked block would look leaked.
    bool installed() const { return m_malloc.installed() && m_free.installed(); }
    size_t tracked() const { return g_tracked; }
    size_t live() const { return g_liveCount; }

private:
    HX_IMPORT_HOOK(malloc) m_malloc;
    HX_IMPORT_HOOK(free) m_free;
};

}  // namespace

TEST(HxCompressFile, FileExceptionsPassThroughAndZlibStateIsReleased)
{
    struct Row {
        const char* name;
        bool failSource;
        int failAt;
    };
    // Failing on the third read lets zlib take two blocks first; the last row makes the
    // destination fail instead of the source.
    const Row rows[] = {
        {"first read", true, 1},
        {"third read", true, 3},
        {"first write", false, 1},
    };
    // The process's first exception has the i686 unwinder sort its frame tables into a block that
    // it keeps for the rest of the run: that one is thrown before anything is counted.
    CatchFileException([] { AfxThrowFileException(CFileException::hardIO, ERROR_CRC); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FailingFile failing(row.failAt);
        // Never throws; what it is given to write is dropped.
        FailingFile fine(0);
        std::string bytes = RandomBytes(64 * 1024);
        CountingSource random(bytes);
        CFile* source = row.failSource ? static_cast<CFile*>(&failing) : &random;
        CFile* destination = row.failSource ? &fine : &failing;
        size_t tracked = 0;
        size_t live = 0;
        bool thrown = false;
        {
            AllocationTracker tracker;
            ASSERT_TRUE(tracker.installed());
            FileExceptionPtr caught = CatchFileException([&] { HxCompressFile(destination, source, nullptr); });
            // The exception must arrive unchanged, with both its cause and its system error.
            thrown = caught && caught->m_cause == CFileException::hardIO && caught->m_lOsError == ERROR_CRC;
            // The exception object is released before the live blocks are counted, so what it
            // holds is not taken for zlib's.
            caught.reset();
            tracked = tracker.tracked();
            live = tracker.live();
        }
        EXPECT_TRUE(thrown);
        // At least four tracked blocks show the hooks saw zlib's state at all, so a live count of
        // 0 means something.
        EXPECT_GE(tracked, 4u) << "zlib's state was not seen being allocated";
        EXPECT_EQ(0u, live) << "blocks of zlib's state left allocated";
    }
}

TEST(HxDeflateStream, LevelsOutsideZlibsRangeFailBeforeAnyRead)
{
    std::string bytes = "abc";
    CountingSource source(bytes);
    CMemFile destination;
    HxCompressContext context = {};
    context.srcFile = &source;
    context.dstFile = &destination;
    // deflate accepts levels -1 to 9 only, so 10 and -2 fail at setup, before the first read.
    EXPECT_EQ(Z_STREAM_ERROR, HxDeflateStream(HxDeflateReadFile, HxDeflateWriteFile, 10, &context));
    EXPECT_EQ(Z_STREAM_ERROR, HxDeflateStream(HxDeflateReadFile, HxDeflateWriteFile, -2, &context));
    EXPECT_TRUE(source.reads.empty());
    EXPECT_EQ(0u, destination.GetLength());
}

TEST(HxDeflateStream, BufferToBufferAtEveryLevel)
{
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 3000; ++i)
            t += "設定値 " + std::to_string(i % 97) + ";";
        return t;
    }();
    const std::string bytes = text + RandomBytes(10000);
    // -1 is zlib's default level, 0 stores without compressing, 9 compresses most.
    for (int level : {-1, 0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        // compressBound is the most a stream of this input can need, so the whole stream fits.
        std::vector<BYTE> out(compressBound(bytes.size()));
        HxCompressContext context = {};
        context.srcBuffer = reinterpret_cast<const BYTE*>(bytes.data());
        context.srcLength = bytes.size();
        context.dstBuffer = out.data();
        context.dstCapacity = out.size();
        ASSERT_EQ(Z_OK, HxDeflateStream(HxDeflateReadBuffer, HxDeflateWriteBuffer, level, &context));
        // bytesRead reaches the whole length, so the input was taken to its end.
        EXPECT_EQ(bytes.size(), context.bytesRead);
        bool ok = false;
        EXPECT_EQ(bytes, Inflated(std::string(reinterpret_cast<char*>(out.data()), context.bytesWritten), ok));
        EXPECT_TRUE(ok);
    }
}

TEST(HxDeflateReadBuffer, DeliversTheRestOfTheLengthThenNothing)
{
    const std::string bytes = RandomBytes(10000);
    HxCompressContext context = {};
    context.srcBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    context.srcLength = bytes.size();
    std::vector<BYTE> block(4096);
    std::string got;
    std::vector<UINT> sizes;
    for (int i = 0; i < 5; ++i) {
        UINT size = 4096;
        const UINT n = HxDeflateReadBuffer(block.data(), &size, &context);
        sizes.push_back(n);
        got.append(reinterpret_cast<char*>(block.data()), n);
    }
    // 10000 bytes come as 4096 + 4096 + 1808; once the length is used up every call gives 0.
    EXPECT_EQ((std::vector<UINT>{4096, 4096, 1808, 0, 0}), sizes);
    EXPECT_EQ(bytes, got);
    EXPECT_EQ(10000u, context.bytesRead);
}

TEST(HxDeflateReadBuffer, CancelDropsTheBytesJustRead)
{
    // 1002 blocks of 16, so input is still left when the 1001st read is cancelled.
    const std::string bytes(1002 * 16, 'x');
    RecordingSink sink;
    sink.cancelAnswer = 1;
    HxCompressContext context = {};
    context.srcBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    context.srcLength = bytes.size();
    context.progress = &sink;
    BYTE block[16];
    UINT n = 0;
    for (int i = 0; i < 1001; ++i) {
        UINT size = sizeof block;
        n = HxDeflateReadBuffer(block, &size, &context);
    }
    // The 1001st read reports, is told to cancel and gives 0, ending the input.
    EXPECT_EQ(0u, n);
    EXPECT_EQ(1001u * 16, context.bytesRead) << "the dropped bytes still count as read";
    // The call counter starts again from 0 after the report.
    EXPECT_EQ(0, context.callCounter);
    ASSERT_EQ(1u, sink.reports.size());
    EXPECT_EQ(LONGLONG(1001 * 16), sink.reports[0].first);
}

TEST(HxDeflateWriteBuffer, CopiesOnlyWhatFitsBelowTheCapacity)
{
    GuardedMemory memory(10);   // the eleventh byte faults
    ASSERT_TRUE(memory.valid());
    BYTE* destination = memory.As<BYTE>();
    HxCompressContext context = {};
    context.dstBuffer = destination;
    context.dstCapacity = 10;
    std::string offered = "0123456789abcdefghijklmno";
    UINT size = 25;
    HxDeflateWriteBuffer(reinterpret_cast<BYTE*>(offered.data()), &size, &context);
    EXPECT_EQ(std::string("0123456789"), std::string(reinterpret_cast<char*>(destination), 10));
    // bytesWritten counts every byte offered, copied or not, so it gives the full stream's length.
    EXPECT_EQ(25u, context.bytesWritten);
    // Past the capacity nothing more is copied, however the count has grown.
    size = 5;
    HxDeflateWriteBuffer(reinterpret_cast<BYTE*>(offered.data()), &size, &context);
    EXPECT_EQ(30u, context.bytesWritten);
    size = 0;
    HxDeflateWriteBuffer(reinterpret_cast<BYTE*>(offered.data()), &size, &context);
    EXPECT_EQ(30u, context.bytesWritten);
}

TEST(HxDeflateWriteBuffer, CopiesWholeBlocksThatFitOrWithoutCapacity)
{
    struct Row {
        ULONGLONG capacity;
        ULONGLONG before;
        UINT size;
        size_t copied;
    };
    // With capacity 12 and 6 bytes written before, only 12 - 6 = 6 of the 8 fit; at or past the
    // capacity nothing is copied.
    const Row rows[] = {
        {0, 0, 8, 8},           // no limit
        {0, 4, 8, 8},
        {12, 4, 8, 8},          // exactly up to the capacity
        {12, 6, 8, 6},          // what fits
        {12, 12, 8, 0},         // full
        {12, 30, 8, 0},         // already past it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "capacity " << row.capacity << ", before " << row.before);
        std::string destination(40, '.');
        HxCompressContext context = {};
        context.dstBuffer = reinterpret_cast<BYTE*>(destination.data());
        context.dstCapacity = row.capacity;
        context.bytesWritten = row.before;
        std::string offered(row.size, '#');
        UINT size = row.size;
        HxDeflateWriteBuffer(reinterpret_cast<BYTE*>(offered.data()), &size, &context);
        std::string expected(40, '.');
        // The '#' run starts at the old count, capped at 40 so the replace stays inside the
        // string.
        expected.replace(size_t(row.before < 40 ? row.before : 40), row.copied, row.copied, '#');
        EXPECT_EQ(expected, destination);
        // Whatever was copied, the count grows by the whole size offered.
        EXPECT_EQ(row.before + row.size, context.bytesWritten);
    }
}

TEST(HxDeflateWriteBuffer, OverflowedStreamKeepsTheFullStreamsPrefix)
{
    const std::string bytes = RandomBytes(20000);
    std::vector<BYTE> whole(compressBound(bytes.size()));
    uLongf wholeSize = whole.size();
    // compress2 at the default level is expected to give the same stream HxDeflateStream makes at
    // level -1, so it stands for the whole stream.
    ASSERT_EQ(Z_OK, compress2(whole.data(), &wholeSize, reinterpret_cast<const Bytef*>(bytes.data()),
                              bytes.size(), Z_DEFAULT_COMPRESSION));
    std::vector<BYTE> small(5000);
    HxCompressContext context = {};
    context.srcBuffer = reinterpret_cast<const BYTE*>(bytes.data());
    context.srcLength = bytes.size();
    context.dstBuffer = small.data();
    context.dstCapacity = small.size();
    ASSERT_EQ(Z_OK, HxDeflateStream(HxDeflateReadBuffer, HxDeflateWriteBuffer, -1, &context));
    // The count runs on past the 5000-byte buffer to the whole stream's size, so a caller learns
    // how much room was needed, and the kept bytes are that stream's prefix.
    EXPECT_EQ(ULONGLONG(wholeSize), context.bytesWritten);
    EXPECT_EQ(std::vector<BYTE>(whole.begin(), whole.begin() + 5000), small);
}

TEST(HxCompareStringsLocale, SortsAsTheUsersLocale)
{
    std::vector<LPCWSTR> words = {L"b", L"Banana", L"A", L"10", L"apple", L"9", L"B", L"a", L"1"};
    // qsort passes pointers to the LPCWSTR elements, so the comparator dereferences once to reach
    // each string.
    qsort(words.data(), words.size(), sizeof(LPCWSTR), HxCompareStringsLocale);
    const std::vector<std::wstring> sorted(words.begin(), words.end());
    // Digits sort as text, "10" before "9"; letters sort before case, and a lowercase letter comes
    // before its capital.
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"10", L"9", L"a", L"A", L"apple", L"b", L"B", L"Banana"}), sorted);
}

TEST(HxCompareStringsLocale, ResultsAreMinusOneZeroOne)
{
    struct Row {
        LPCWSTR a;
        LPCWSTR b;
        int result;
    };
    // Every result is one of -1, 0 or 1, whatever magnitude the system comparison has.
    const Row rows[] = {
        {L"設定", L"設定", 0},
        {L"abc", L"ABC", -1},
        {L"ABC", L"abc", 1},
        {L"abc", L"abd", -1},
        {L"b", L"a", 1},
        {L"", L"", 0},
        {nullptr, L"a", 0},     // the system refuses a null string: the comparison fails
    };
    for (const Row& row : rows) {
        // A null first string is shown as "(null)" in the trace.
        SCOPED_TRACE(Narrow(std::wstring(row.a ? row.a : L"(null)") + L" / " + row.b));
        EXPECT_EQ(row.result, HxCompareStringsLocale(&row.a, &row.b));
    }
}

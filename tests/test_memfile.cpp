// The memory file's growth rule and its failures, through a subclass that records every block
// request and refuses the ones it is told to; and the heap buffer.
#include "common/caught.h"
#include "common/testkit.h"
#include "support/memfile.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sends every Alloc and Realloc through Granted, so each size the memory file asks for is logged
// in requests. A refused one reaches the base class's caller as null, as a failed allocation
// would.
class RecordingMemFile : public HxMemFile {
public:
    RecordingMemFile() : HxMemFile(TRUE) {}

    // Exposes the base's buffer size and pointer, so tests can see whether a refused growth left
    // the old block in place.
    SIZE_T Capacity() const { return m_nBufferSize; }
    BYTE* Block() const { return m_lpBuffer; }

    std::vector<SIZE_T> requests;   // every size asked for, in order
    int refuseNext = 0;             // refuse this many requests
    // The default of 1,048,576 bytes lets ordinary writes through but refuses the 2,000,000-byte
    // length and the near-SIZE_MAX lengths below.
    SIZE_T refuseAbove = 1 << 20;   // and every request for more than this

protected:
    BYTE* Alloc(SIZE_T bytes) override { return Granted(bytes) ? HxMemFile::Alloc(bytes) : nullptr; }
    BYTE* Realloc(BYTE* block, SIZE_T bytes) override
    {
        return Granted(bytes) ? HxMemFile::Realloc(block, bytes) : nullptr;
    }

private:
    // Logs the request before deciding, so refused sizes appear in requests too. refuseNext is
    // used up before the size limit is checked.
    bool Granted(SIZE_T bytes)
    {
        requests.push_back(bytes);
        if (refuseNext > 0) {
            --refuseNext;
            return false;
        }
        return bytes <= refuseAbove;
    }
};

// Writes count copies of fill at the current position, growing the file when that passes its end.
void WriteCount(CFile& file, UINT count, char fill = 'x')
{
    std::string bytes(count, fill);
    file.Write(bytes.data(), count);
}

// Traced: 100 bytes into an empty file ask for exactly 100. The 101st byte needs 101 and asks 101
// + 2 × 100 = 301. Then 302 bytes are needed, and the file asks 302 + 2 × 301 = 904.
TEST(HxMemFileTest, FirstGrowthIsExactThenCapacityRoughlyTriples)
{
    RecordingMemFile file;
    WriteCount(file, 100);
    EXPECT_EQ(100u, file.Capacity());
    WriteCount(file, 1);
    EXPECT_EQ(301u, file.Capacity());
    WriteCount(file, 201);
    EXPECT_EQ(904u, file.Capacity());
    EXPECT_EQ((std::vector<SIZE_T>{100, 301, 904}), file.requests);
    EXPECT_EQ(302u, file.GetLength());
}

// Overwriting from the start stays within the 100 bytes already held. Shrinking to 10 and growing
// back to 50 also stays within them, so only the first request is ever made.
TEST(HxMemFileTest, WritesWithinCapacityAndShrinkingReallocateNothing)
{
    RecordingMemFile file;
    WriteCount(file, 100);
    file.SeekToBegin();
    WriteCount(file, 100, 'y');
    file.SetLength(10);
    file.SetLength(50);
    EXPECT_EQ(1u, file.requests.size());
    EXPECT_EQ(100u, file.Capacity());
    EXPECT_EQ(50u, file.GetLength());
}

// The refused first request of 100 + 2 × 0 is followed by 100 + 0 + 256 = 356. Writing 300 at
// position 100 needs 400: first 400 + 2 × 356 = 1112 is asked and refused, then 400 + 356 + 256 =
// 1012.
TEST(HxMemFileTest, FallbackAsksForNeededPlusOldPlus256)
{
    RecordingMemFile file;
    file.refuseNext = 1;
    WriteCount(file, 100);
    EXPECT_EQ((std::vector<SIZE_T>{100, 356}), file.requests);
    EXPECT_EQ(356u, file.Capacity());

    file.refuseNext = 1;
    WriteCount(file, 300);
    EXPECT_EQ(400u + 2 * 356, file.requests[2]);
    EXPECT_EQ(400u + 356 + 256, file.Capacity());
    EXPECT_EQ(400u, file.GetLength());
}

// After 10 bytes, the write needs 60. Both 60 + 2 × 10 = 80 and 60 + 10 + 256 = 326 are refused,
// so the write throws and length, position, block and bytes stay as before.
TEST(HxMemFileTest, RefusedGrowthThrowsAndKeepsTheBlockAndBytes)
{
    RecordingMemFile file;
    file.Write("keep these", 10);
    BYTE* block = file.Block();
    file.refuseNext = 2;
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { WriteCount(file, 50); }));
    EXPECT_EQ((std::vector<SIZE_T>{10, 60 + 2 * 10, 60 + 10 + 256}), file.requests);
    EXPECT_EQ(block, file.Block());
    EXPECT_EQ(10u, file.Capacity());
    EXPECT_EQ(10u, file.GetLength());
    EXPECT_EQ(10u, file.GetPosition());
    char text[11] = {};
    file.SeekToBegin();
    EXPECT_EQ(10u, file.Read(text, 10));
    EXPECT_STREQ("keep these", text);
    // refuseNext is spent by now, but both sizes tried for 2,000,000 bytes exceed refuseAbove, so
    // SetLength throws and the length stays 10.
    EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { file.SetLength(2000000); }));
    EXPECT_EQ(10u, file.GetLength());
}

// Capacities are SIZE_T sums; a sum that does not fit is never requested, so it never wraps to a
// small block that the write would then overrun.
TEST(HxMemFileTest, CapacitiesBeyondThirtyTwoBitsCountAsExhausted)
{
    struct Case {
        SIZE_T start;                       // bytes written first
        SIZE_T needed;
        std::vector<SIZE_T> requests;       // after the first write's
    };
    // Traced: with 100 written, SIZE_MAX - 150 plus 200 and plus 356 both wrap. With 1000 written,
    // plus 2000 wraps but plus 1256 does not.
    const Case cases[] = {
        {0, SIZE_MAX - 10, {SIZE_MAX - 10}},                // the fallback's +256 overflows
        {100, SIZE_MAX - 150, {}},                          // both overflow
        {1000, SIZE_MAX - 1500, {SIZE_MAX - 1500 + 1256}},  // only the fallback fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " bytes written, " << c.needed << " needed");
        RecordingMemFile file;
        if (c.start)
            WriteCount(file, static_cast<UINT>(c.start));
        size_t before = file.requests.size();
        EXPECT_TRUE(hxtest::ThrowsMemoryException([&] { file.SetLength(c.needed); })) << c.needed;
        EXPECT_EQ(c.requests, std::vector<SIZE_T>(file.requests.begin() + before, file.requests.end()));
        // Even the one request that fits is above refuseAbove, so nothing is granted and the
        // capacity stays what the first write made it.
        EXPECT_EQ(c.start, file.Capacity());
    }
}

// Reading an empty file returns 0 bytes, and Close leaves the file empty.
TEST(HxMemFileTest, ReadsAndSeeksAsAFrameworkFile)
{
    HxMemFile file(TRUE);
    EXPECT_EQ(RUNTIME_CLASS(CMemFile), file.GetRuntimeClass());
    EXPECT_EQ(0u, file.GetLength());
    char none[4];
    EXPECT_EQ(0u, file.Read(none, 4));
    file.Write("0123456789", 10);
    EXPECT_EQ(4u, file.Seek(4, CFile::begin));
    char text[4] = {};
    EXPECT_EQ(3u, file.Read(text, 3));
    EXPECT_STREQ("456", text);
    file.Close();
    EXPECT_EQ(0u, file.GetLength());
}

TEST(HxHeapBufferTest, AllocRules)
{
    HxHeapBuffer empty;
    EXPECT_EQ(nullptr, empty.data);

    HxHeapBuffer buffer;
    // A zero size returns null and leaves data null and size 0.
    EXPECT_EQ(nullptr, buffer.Alloc(0, 1));
    EXPECT_EQ(nullptr, buffer.data);
    EXPECT_EQ(0u, buffer.size);

    // With 1 as the second argument, the whole block reads as zero bytes.
    BYTE* zeroed = buffer.Alloc(1 << 20, 1);
    ASSERT_NE(nullptr, zeroed);
    EXPECT_EQ(zeroed, buffer.data);
    EXPECT_EQ(1u << 20, buffer.size);
    EXPECT_EQ(std::string(1 << 20, '\0'), std::string(reinterpret_cast<char*>(zeroed), 1 << 20));

    ASSERT_NE(nullptr, buffer.Alloc(16, 0));
    EXPECT_EQ(16u, buffer.size);
    // A failed request returns null and clears data, yet size keeps the number asked for.
    EXPECT_EQ(nullptr, buffer.Alloc(0xFFFFFFF0u, 0));
    EXPECT_EQ(0xFFFFFFF0u, buffer.size);
    EXPECT_EQ(nullptr, buffer.data);
}

}  // namespace

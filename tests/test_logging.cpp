// Logging and timing: lap timing on a performance counter that the test sets.
#include "common/clocks.h"
#include "common/testkit.h"
#include "support/logging.h"

#include <string>
#include <vector>

using namespace hxtest;

TEST(HxIntervalCounter, ReadsTheCounterAtConstruction)
{
    FakePerformanceCounter clock(10000000, 777);
    ASSERT_TRUE(clock.installed());
    HxIntervalCounter counter;
    EXPECT_EQ(777, counter.start);
    EXPECT_EQ(10000000, counter.frequency);
    EXPECT_EQ(0, counter.lastMs);
    EXPECT_TRUE(counter.lapMs.empty());
    EXPECT_TRUE(counter.GetReport(0).IsEmpty());
}

TEST(HxIntervalCounter, LapInTheFirstMillisecondReturnsOne)
{
    FakePerformanceCounter clock(10000000, 5000);
    HxIntervalCounter counter;
    clock.Set(5000 + 9999);     // 0.9999 ms
    EXPECT_EQ(1, counter.Lap(nullptr, 0));
    EXPECT_STREQ(L"         0      0   \r\n", counter.GetReport(0));
}

TEST(HxIntervalCounter, LapsRecordSinceTheStartAndSinceThePreviousLap)
{
    FakePerformanceCounter clock(1000, 100);
    HxIntervalCounter counter;
    clock.Set(105);
    EXPECT_EQ(6, counter.Lap(L"A", 17));
    clock.Set(225);
    EXPECT_EQ(126, counter.Lap(L"B", -3));
    EXPECT_EQ((std::vector<int64_t>{5, 125}), counter.lapMs);
    EXPECT_EQ((std::vector<int64_t>{5, 120}), counter.lapDeltaMs);
    EXPECT_EQ((std::vector<int>{17, -3}), counter.lapValues);
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), counter.lapLabels);
    EXPECT_EQ(125, counter.lastMs);
    // The values are kept, not printed.
    EXPECT_STREQ(L"         5      5   A\r\n"
                 L"       125    120   B\r\n",
                 counter.GetReport(0));
}

TEST(HxIntervalCounter, MillisecondsMultiplyBeforeTheyDivide)
{
    FakePerformanceCounter clock(3, 0);
    HxIntervalCounter counter;
    clock.Set(1);
    EXPECT_EQ(334, counter.Lap(L"", 0));        // 1000 / 3 = 333 ms, not (1 / 3) * 1000 = 0
    clock.Set(2);
    EXPECT_EQ(667, counter.Lap(L"", 0));
    EXPECT_EQ((std::vector<int64_t>{333, 333}), counter.lapDeltaMs);
}

TEST(HxIntervalCounter, ResultsAndReportUseTheLow32Bits)
{
    FakePerformanceCounter clock(1000, 0);
    HxIntervalCounter counter;
    clock.Set((1ll << 32) + 5);
    EXPECT_EQ(6, counter.Lap(L"wrapped", 0));
    clock.Set((1ll << 32) + 0x7FFFFFFF);
    EXPECT_EQ(int(0x80000000u), counter.Lap(L"top", 0));
    clock.Set((1ll << 32) + 0x80000000ll);
    counter.Lap(L"negative", 0);
    EXPECT_EQ((1ll << 32) + 0x80000000ll, counter.lapMs.back());
    EXPECT_STREQ(L"         5      5   wrapped\r\n"
                 L"2147483647 2147483642   top\r\n"
                 L"-2147483648      1   negative\r\n",
                 counter.GetReport(0));
}

TEST(HxIntervalCounter, WithoutAUsableCounterNothingIsRecorded)
{
    for (LONGLONG frequency : {0ll, -1ll}) {
        SCOPED_TRACE(frequency);
        FakePerformanceCounter clock(frequency, 0);
        HxIntervalCounter counter;
        clock.Set(1000);
        EXPECT_EQ(0, counter.Lap(L"x", 1));
        EXPECT_TRUE(counter.lapMs.empty());
        EXPECT_TRUE(counter.lapLabels.empty());
        EXPECT_TRUE(counter.GetReport(0).IsEmpty());
    }
}

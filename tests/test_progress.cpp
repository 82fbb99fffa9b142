// The progress sink: its virtual table, the reports that derived classes see through it, the
// message text, the update mask, and the 2000 ms gate of the queue peek and the Escape test, on a
// tick count the test sets and with the real key state.
#include "common/clocks.h"
#include "common/importhook.h"
#include "common/input.h"
#include "common/testkit.h"
#include "support/logging.h"
#include "support/progress.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

using namespace hxtest;

namespace {

// The virtual-table index of a virtual member function, as the Itanium C++ ABI (used by g++ for
// both Windows targets) encodes it in a pointer to member: the byte offset in the table, plus 1.
template <class F>
int VirtualSlot(F function)
{
    // The two words of an Itanium pointer to member: for a virtual function the first holds the
    // byte offset in the virtual table plus 1, otherwise the function's address; the second is the
    // this adjustment.
    struct {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof raw == sizeof function, "a pointer to member is two words");
    // The bytes are copied because a pointer to member cannot be cast to an ordinary struct.
    std::memcpy(&raw, &function, sizeof raw);
    // An odd first word marks a virtual function. On a 64-bit target, slot 7 is stored as 7 * 8 +
    // 1 = 57, and (57 - 1) / 8 gives 7 again; on a 32-bit target it is stored as 29, and 28 / 4
    // gives 7. An even address, from a non-virtual member, gives -1, which no expected slot
    // matches.
    return (raw.pointer & 1) ? int((raw.pointer - 1) / sizeof(void*)) : -1;
}

// Every report that a display would see.
class RecordingSink : public HxProgress {
public:
    // Records every ratio a report passes on and answers with ratioResult, so tests see both the
    // ratio and that callers hand SetRatio's result back.
    int SetRatio(double ratio) override
    {
        ratios.push_back(ratio);
        return ratioResult;
    }
    // Returns ten times the code, so a result of 40 for code 4 proves that PutCodedTextF hands on
    // this hook's result.
    int PutCodedText(LPCWSTR text, int code) override
    {
        texts.push_back(L"coded " + std::to_wstring(code) + L": " + text);
        return code * 10;
    }
    void PutText1(LPCWSTR text) override { texts.push_back(std::wstring(L"1: ") + text); }
    void PutText2(LPCWSTR text) override { texts.push_back(std::wstring(L"2: ") + text); }
    void PutText3(LPCWSTR text) override { texts.push_back(std::wstring(L"3: ") + text); }
    // Reads the inherited tick of the last queue touch, which the KeepAlive and PollCancel tests
    // compare with the tick they set.
    ULONGLONG LastTouch() const { return lastTouchTick; }

    std::vector<double> ratios;
    std::vector<std::wstring> texts;
    int ratioResult = 0;
};

}  // namespace

TEST(HxProgress, VirtualOperationsKeepTheirSlots)
{
    // The destructor takes slots 0 and 1 under this ABI; the other 43 follow in this order.
    const int slots[] = {
        VirtualSlot(&HxProgress::Hook1), VirtualSlot(&HxProgress::Hook2), VirtualSlot(&HxProgress::Hook3),
        VirtualSlot(&HxProgress::Hook4), VirtualSlot(&HxProgress::GetUpdateMask), VirtualSlot(&HxProgress::Hook5),
        VirtualSlot(&HxProgress::SetProgress), VirtualSlot(&HxProgress::SetRatio), VirtualSlot(&HxProgress::SetPos),
        VirtualSlot(&HxProgress::OffsetPos), VirtualSlot(&HxProgress::SetMax), VirtualSlot(&HxProgress::GetMax),
        VirtualSlot(&HxProgress::GetPos), VirtualSlot(&HxProgress::Hook6), VirtualSlot(&HxProgress::AskCancel),
        VirtualSlot(&HxProgress::IsCancelled), VirtualSlot(&HxProgress::SetCancelled),
        VirtualSlot(&HxProgress::SetAuxFlag), VirtualSlot(&HxProgress::Hook7), VirtualSlot(&HxProgress::Hook8),
        VirtualSlot(&HxProgress::Hook9), VirtualSlot(&HxProgress::Hook10), VirtualSlot(&HxProgress::PutCodedText),
        VirtualSlot(&HxProgress::PutCodedTextF), VirtualSlot(&HxProgress::PutText1),
        VirtualSlot(&HxProgress::PutText2), VirtualSlot(&HxProgress::PutText1F),
        VirtualSlot(&HxProgress::PutText2F), VirtualSlot(&HxProgress::PutText3),
        VirtualSlot(&HxProgress::PutText3F), VirtualSlot(&HxProgress::Hook11), VirtualSlot(&HxProgress::Hook12),
        VirtualSlot(&HxProgress::Hook13), VirtualSlot(&HxProgress::AppendMessage),
        VirtualSlot(&HxProgress::SetMessage), VirtualSlot(&HxProgress::GetMessage),
        VirtualSlot(&HxProgress::StartIntervalCounter), VirtualSlot(&HxProgress::IntervalLap),
        VirtualSlot(&HxProgress::GetIntervalReport), VirtualSlot(&HxProgress::Hook14),
        VirtualSlot(&HxProgress::Hook15), VirtualSlot(&HxProgress::KeepAlive), VirtualSlot(&HxProgress::PollCancel),
    };
    // Checked first so that an entry added or dropped fails here rather than as a shifted run of
    // wrong slots.
    ASSERT_EQ(43u, std::size(slots));
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(int(i) + 2, slots[i]) << "operation " << i + 2;
}

TEST(HxProgress, CannotBeCopiedSinceItOwnsItsCounter)
{
    EXPECT_FALSE(std::is_copy_constructible_v<HxProgress>);
    EXPECT_FALSE(std::is_copy_assignable_v<HxProgress>);
}

TEST(HxProgress, FreshSinkHasItsInitialState)
{
    HxProgress progress;
    EXPECT_EQ(1.0, progress.GetMax());
    EXPECT_EQ(0.0, progress.GetPos());
    EXPECT_EQ(0, progress.IsCancelled());
    EXPECT_TRUE(progress.GetMessage().IsEmpty());
    EXPECT_TRUE(progress.GetIntervalReport(0).IsEmpty());
    // With no counter started, IntervalLap gives 0 and, as the next check shows, appends nothing
    // to the message, unlike a started but unusable counter further down, which still appends its
    // text.
    EXPECT_EQ(0, progress.IntervalLap(L"stage"));
    EXPECT_TRUE(progress.GetMessage().IsEmpty());
}

TEST(HxProgress, HooksKeepTheirDefaultResults)
{
    HxProgress progress;
    EXPECT_EQ(0, progress.Hook1());
    EXPECT_EQ(0, progress.Hook2(7));
    EXPECT_EQ(0, progress.Hook3(1, 2, 3, 4, 5));
    EXPECT_EQ(0, progress.SetRatio(0.5));
    EXPECT_EQ(0, progress.AskCancel());
    EXPECT_EQ(0, progress.Hook10());
    EXPECT_EQ(0, progress.PutCodedText(L"x", 3));
    EXPECT_EQ(0, progress.PutCodedTextF(3, L"%d", 4));
    EXPECT_EQ(0, progress.Hook11(1));
    EXPECT_EQ(0, progress.Hook13());
    progress.SetAuxFlag(5);     // kept for derived classes: nothing else changes
    EXPECT_EQ(0, progress.IsCancelled());
}

TEST(HxProgress, PositionReportsGoThroughSetRatio)
{
    RecordingSink sink;
    sink.SetMax(200);
    EXPECT_TRUE(sink.ratios.empty()) << "SetMax reports nothing";
    // SetPos(50) reports 50 / 200 = 0.25; OffsetPos(50) moves to 100 and reports 0.5.
    sink.SetPos(50);
    sink.OffsetPos(50);
    EXPECT_EQ(100.0, sink.GetPos());
    EXPECT_EQ(200.0, sink.GetMax());
    sink.SetProgress(3, 4);
    EXPECT_EQ(100.0, sink.GetPos()) << "SetProgress leaves the position";
    EXPECT_EQ((std::vector<double>{0.25, 0.5, 0.75}), sink.ratios);
}

TEST(HxProgress, ZeroDivisorsHandTheQuotientOn)
{
    RecordingSink sink;
    // IEEE division gives +infinity for 1 / 0 and NaN for 0 / 0; neither traps, and each reaches
    // SetRatio as it stands.
    sink.SetProgress(1, 0);
    sink.SetProgress(0, 0);
    // SetMax(0) reports nothing, so only three ratios arrive; the next SetPos(-1) then reports -1
    // / 0, which is -infinity.
    sink.SetMax(0);
    sink.SetPos(-1);
    ASSERT_EQ(3u, sink.ratios.size());
    EXPECT_EQ(std::numeric_limits<double>::infinity(), sink.ratios[0]);
    EXPECT_TRUE(std::isnan(sink.ratios[1]));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), sink.ratios[2]);
}

TEST(HxProgress, ReportsGiveSetRatiosResult)
{
    RecordingSink sink;
    sink.ratioResult = 7;
    EXPECT_EQ(7, sink.SetProgress(1, 2));
    EXPECT_EQ(7, sink.SetPos(0.5));
    EXPECT_EQ(7, sink.OffsetPos(0.25));
}

TEST(HxProgress, FormattedTextsGoToTheirHooksNotTheMessage)
{
    RecordingSink sink;
    // The code reaches PutCodedText unchanged, and its result, 4 * 10, comes back as this call's
    // result.
    EXPECT_EQ(40, sink.PutCodedTextF(4, L"%s: %d件", L"ファイル", 12));
    sink.PutText1F(L"%s", L"一");
    sink.PutText2F(L"%d/%d", 2, 3);
    // Under the Microsoft runtime's wide formatting, %S takes a narrow string, which arrives
    // widened.
    sink.PutText3F(L"%S", "narrow");
    EXPECT_EQ((std::vector<std::wstring>{L"coded 4: ファイル: 12件", L"1: 一", L"2: 2/3", L"3: narrow"}), sink.texts);
    EXPECT_TRUE(sink.GetMessage().IsEmpty());
}

TEST(HxProgress, AppendMessagePutsTheBreakFirst)
{
    HxProgress progress;
    // The line break goes before each piece, even the first, so the message begins with one.
    progress.AppendMessage(L"x");
    EXPECT_STREQ(L"\r\nx", progress.GetMessage());
    progress.AppendMessage(L"%d件", 2);
    EXPECT_STREQ(L"\r\nx\r\n2件", progress.GetMessage());
    progress.SetMessage(L"%s完了", L"コピー");
    EXPECT_STREQ(L"コピー完了", progress.GetMessage());
    progress.SetMessage(L"");
    EXPECT_TRUE(progress.GetMessage().IsEmpty());
    progress.SetMessage(L"again");
    progress.SetMessage(nullptr);
    EXPECT_TRUE(progress.GetMessage().IsEmpty());
}

TEST(HxProgress, UpdateMask)
{
    struct Row {
        ULONGLONG count;
        UINT maxMask;
        UINT mask;
    };
    // Each row is a count, a cap and the expected mask. With the cap at 0, the masks grow as
    // all-ones values against count / 100: 100 gives 1, 101 and 300 give 3, 400 gives 7, 1000
    // (quotient 10) gives 15 and 100000 (quotient 1000) gives 1023. In these rows a nonzero cap
    // lowers the mask to itself but does not raise it, and quotients of 2^31 and 2^40 give
    // 0xFFFFFFFF.
    const Row rows[] = {
        {0, 0, 1},
        {100, 0, 1},
        {101, 0, 3},
        {150, 0, 3},
        {199, 0, 3},
        {200, 0, 3},
        {299, 0, 3},
        {300, 0, 3},
        {400, 0, 7},
        {1000, 0, 15},
        {100000, 0, 1023},
        {100000, 255, 255},
        {1000, 255, 15},
        {100000, 1023, 1023},
        {100ull << 31, 0, 0xFFFFFFFFu},
        {100ull << 40, 0, 0xFFFFFFFFu},
        {100ull << 40, 7, 7},
        {100ull << 52, 0, 0},              // bits 52 and up of count / 100 are not looked at
        {(100ull << 52) + 500, 0, 7},
        {~0ull, 0, 0xFFFFFFFFu},
    };
    // One object serves every row, so each expected mask must hold whatever rows came before it.
    HxProgress progress;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "count " << row.count << ", maxMask " << row.maxMask);
        EXPECT_EQ(row.mask, progress.GetUpdateMask(row.count, row.maxMask));
    }
}

TEST(HxProgress, IntervalLapLabelsTheLapWithTheTextItAppends)
{
    FakePerformanceCounter clock(1000, 0);
    ASSERT_TRUE(clock.installed());
    HxProgress progress;
    ASSERT_NE(nullptr, progress.StartIntervalCounter());
    clock.Set(5);
    EXPECT_EQ(6, progress.IntervalLap(L"%s %d", L"読込", 1));
    clock.Set(125);
    // A null or empty text still records a lap, with an empty label, but adds nothing to the
    // message, which keeps only the first lap's text.
    EXPECT_EQ(126, progress.IntervalLap(nullptr));
    EXPECT_EQ(126, progress.IntervalLap(L""));
    EXPECT_STREQ(L"\r\n読込 1", progress.GetMessage());
    // Each lap line holds the time since the start, right-aligned in 10 columns, then the time
    // since the previous lap in 7, three spaces and the lap's text. The lap at 5 reads 5 and 5,
    // the one at 125 reads 125 and 120, and the second one at 125 reads 125 and 0.
    EXPECT_STREQ(L"         5      5   読込 1\r\n"
                 L"       125    120   \r\n"
                 L"       125      0   \r\n",
                 progress.GetIntervalReport(0));
}

TEST(HxProgress, NewCounterDropsTheOldLaps)
{
    FakePerformanceCounter clock(1000, 0);
    HxProgress progress;
    progress.StartIntervalCounter();
    clock.Set(40);
    progress.IntervalLap(L"a");
    // Starting a second counter drops the lap taken at 40 and starts again from the counter's
    // value at that moment.
    HxIntervalCounter* second = progress.StartIntervalCounter();
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(progress.GetIntervalReport(0).IsEmpty());
    EXPECT_EQ(40, second->start);
    clock.Set(45);
    progress.IntervalLap(L"b");
    // The lap at 45 is measured from the new start at 40, so both columns read 5.
    EXPECT_STREQ(L"         5      5   b\r\n", progress.GetIntervalReport(0));
}

TEST(HxProgress, IntervalLapWithoutAUsableCounterStillAppendsItsText)
{
    FakePerformanceCounter clock(0, 10);
    HxProgress progress;
    ASSERT_NE(nullptr, progress.StartIntervalCounter());
    // With this counter the lap records nothing and gives 0, yet its text still reaches the
    // message.
    EXPECT_EQ(0, progress.IntervalLap(L"stage"));
    EXPECT_STREQ(L"\r\nstage", progress.GetMessage());
    EXPECT_TRUE(progress.GetIntervalReport(0).IsEmpty());
}

TEST(HxProgress, KeepAlivePeeksOnlyAfterMoreThan2000ms)
{
    FakeTickCount clock(1000000);
    ASSERT_TRUE(clock.installed());
    RecordingSink sink;
    // The constructor stamps the last touch with the tick count at that moment.
    EXPECT_EQ(1000000u, sink.LastTouch());
    QueuePeekCounter peeks;
    ASSERT_TRUE(peeks.installed());
    // Offsets 0 to 2000 from the last touch all stay inside the gate; only a gap of more than 2000
    // ms opens it.
    for (ULONGLONG at : {0, 1, 1999, 2000}) {
        clock.Set(1000000 + at);
        sink.KeepAlive();
    }
    EXPECT_EQ(0, peeks.count());
    clock.Set(1002001);
    sink.KeepAlive();
    EXPECT_EQ(1, peeks.count());
    // A peek moves the last touch to its own tick, so the next gate counts from 1002001, and
    // 1004001 is exactly 2000 later and still shut.
    EXPECT_EQ(1002001u, sink.LastTouch());
    clock.Set(1004001);
    sink.KeepAlive();
    EXPECT_EQ(1, peeks.count());
    clock.Set(1004002);
    sink.KeepAlive();
    sink.KeepAlive();
    EXPECT_EQ(2, peeks.count());
}

TEST(HxProgress, KeepAlivePeekRemovesNothing)
{
    FakeTickCount clock(0);
    HxProgress progress;
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 11, 22);
    clock.Set(5000);
    progress.KeepAlive();
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP + 1, WM_APP + 1, PM_REMOVE));
    EXPECT_EQ(WPARAM(11), message.wParam);
}

namespace {

// GetAsyncKeyState as the library calls it, counted.
int g_keyQueries = 0;
HX_IMPORT_HOOK(GetAsyncKeyState)* g_keyHook = nullptr;
SHORT WINAPI CountedGetAsyncKeyState(int key)
{
    ++g_keyQueries;
    return g_keyHook->original()(key);
}

class KeyQueryCounter {
public:
    // The member hook is built before this body runs, so the pointer is published only once the
    // hook exists; the count restarts for each counter.
    KeyQueryCounter() : m_hook(HX_IMPORTED(GetAsyncKeyState), CountedGetAsyncKeyState)
    {
        g_keyQueries = 0;
        g_keyHook = &m_hook;
    }
    ~KeyQueryCounter() { g_keyHook = nullptr; }
    bool installed() const { return m_hook.installed(); }
    int count() const { return g_keyQueries; }

private:
    HX_IMPORT_HOOK(GetAsyncKeyState) m_hook;
};

}  // namespace

TEST(HxProgressKeyboard, EscapeIsLookedAtOnlyWhenTheGateOpens)
{
    ForgetKeyPresses(VK_ESCAPE);
    FakeTickCount clock(50000);
    KeyQueryCounter queries;
    ASSERT_TRUE(queries.installed());
    HxProgress progress;
    HeldKey escape(VK_ESCAPE);
    ASSERT_TRUE(escape.pressed());
    // At the construction tick, and again exactly 2000 later, the gate is shut, so the held key is
    // not even asked about.
    EXPECT_EQ(0, progress.PollCancel());
    clock.Set(52000);
    EXPECT_EQ(0, progress.PollCancel());
    EXPECT_EQ(0, queries.count()) << "the keyboard is not looked at inside the gate";

    clock.Set(52001);
    // At 52001 the gap exceeds 2000: one key query sees Escape held and sets the cancel flag.
    EXPECT_EQ(1, progress.PollCancel());
    EXPECT_EQ(1, queries.count());
    EXPECT_EQ(1, progress.IsCancelled());

    escape.Release();
    clock.Set(60000);
    EXPECT_EQ(1, progress.PollCancel()) << "a cancel once seen stays";
    EXPECT_EQ(1, queries.count()) << "and the key is not asked again while it does";
    ForgetKeyPresses(VK_ESCAPE);        // asks the key too
    progress.SetCancelled(0);
    const int asked = queries.count();
    // The call at 60000 above moved the last touch to 60000, so this call at the same tick stays
    // inside the gate; only the one at 70000 asks, making one query in all.
    EXPECT_EQ(0, progress.PollCancel());
    clock.Set(70000);
    EXPECT_EQ(0, progress.PollCancel());
    EXPECT_EQ(asked + 1, queries.count());
}

TEST(HxProgressKeyboard, EscapePressedAndReleasedBetweenLooksStillCancels)
{
    ForgetKeyPresses(VK_ESCAPE);
    FakeTickCount clock(0);
    HxProgress progress;
    {
        HeldKey escape(VK_ESCAPE);
        ASSERT_TRUE(escape.pressed());
    }
    // The key is up by now; the expected cancel rests on the press made since the last look, which
    // GetAsyncKeyState reports in its least significant bit.
    clock.Set(2001);
    EXPECT_EQ(1, progress.PollCancel());
    ForgetKeyPresses(VK_ESCAPE);
}

TEST(HxProgressKeyboard, PollCancelTouchesTheQueueLikeKeepAlive)
{
    ForgetKeyPresses(VK_ESCAPE);
    FakeTickCount clock(0);
    RecordingSink sink;
    QueuePeekCounter peeks;
    clock.Set(2000);
    sink.PollCancel();
    EXPECT_EQ(0, peeks.count());
    clock.Set(2001);
    // At 2001 one call both peeks and returns 0, Escape being up, and moves the last touch to
    // 2001.
    EXPECT_EQ(0, sink.PollCancel());
    EXPECT_EQ(1, peeks.count());
    EXPECT_EQ(2001u, sink.LastTouch());
}

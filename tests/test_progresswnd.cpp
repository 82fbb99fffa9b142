// The progress window with real windows under Wine's null driver: Cancel clicked, timers sent and
// run, the parent's state in the modal mode, positions read back from a settings file of the
// test's own, the background painted into a memory context, and the object deleting itself in
// every way its window can go, watched by a derived class whose freed memory faults when touched.
#include "common/dialogdriver.h"
#include "common/scratchsettings.h"
#include "common/testkit.h"
#include "dialogs/internal/screen.h"
#include "dialogs/progresswnd.h"
#include "support/settings.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Dispatches whatever is queued and returns as soon as the queue is empty; it never waits.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps the thread's messages until the condition holds or 10 s have passed.
bool PumpUntil(const std::function<bool()>& condition)
{
    // Unsigned subtraction keeps the 10 s limit right across a wrap of the tick count.
    const DWORD start = GetTickCount();
    while (!condition() && GetTickCount() - start < 10000) {
        // With no handles this waits up to 20 ms for any input, so timer messages that come due
        // get pumped without spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Pump();
    }
    // Checked once more so that a timeout reports false.
    return condition();
}

RECT WindowRect(HWND window)
{
    // Zeroed so that a failed GetWindowRect, on a window already gone, yields an empty rectangle.
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

class ParentWindow {
public:
    ParentWindow()
    {
        // A visible popup at 200, 150, 500 by 400. Progress windows centre on it and disable it in
        // the modal mode.
        m_wnd.CreateEx(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 200, 150, 500, 400, nullptr, nullptr);
    }
    CWnd* get() { return &m_wnd; }
    HWND hwnd() const { return m_wnd.m_hWnd; }

private:
    CWnd m_wnd;
};

class ProgressWndTest : public testing::Test {
protected:
    // Gtest builds a fixture for each test, so each test, including the self-deletion ones derived
    // from this fixture, starts with settings of its own.
    ScratchSettings settings;
};

TEST_F(ProgressWndTest, WindowShowsTextBarPercentageAndCancel)
{
    for (BOOL english : {FALSE, TRUE}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        CProgressWnd progress;
        ASSERT_TRUE(progress.Create(nullptr, L"コピー中", english));
        // A second Create on an object that already has a window fails.
        EXPECT_FALSE(progress.Create(nullptr, L"二つ目")) << "a second window for one object";
        EXPECT_TRUE(IsWindowVisible(progress.m_hWnd));
        EXPECT_EQ(L"コピー中", WindowText(progress.m_hWnd));
        HWND cancel = GetDlgItem(progress.m_hWnd, HX_PROGRESS_ID_CANCEL);
        ASSERT_NE(nullptr, cancel);
        EXPECT_EQ(L"Button", ClassOf(cancel));
        EXPECT_EQ(english ? L" Cancel " : L" キャンセル ", WindowText(cancel));
        EXPECT_NE(nullptr, FindWindowExW(progress.m_hWnd, nullptr, L"msctls_progress32", nullptr));
        progress.SetText(L"見積書.xlsx\nC:\\共有");
        // FindWindowEx walks the children in Z order, which here puts the text before the
        // percentage.
        std::vector<std::wstring> statics;
        for (HWND child = FindWindowExW(progress.m_hWnd, nullptr, L"Static", nullptr); child;
             child = FindWindowExW(progress.m_hWnd, child, L"Static", nullptr))
            statics.push_back(WindowText(child));
        // The text is kept as given, line break and backslash included, and a fresh bar shows 0%.
        EXPECT_EQ((std::vector<std::wstring>{L"見積書.xlsx\nC:\\共有", L"0%"}), statics);
        EXPECT_FALSE(progress.IsCancelled());
    }
}

TEST_F(ProgressWndTest, CancelOnlySetsTheFlag)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    // BM_CLICK is sent and the flag is read without pumping, so the click must be handled within
    // the send; the window is expected to stay up.
    SendMessageW(GetDlgItem(progress.m_hWnd, HX_PROGRESS_ID_CANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(IsWindow(progress.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(progress.m_hWnd));
}

TEST_F(ProgressWndTest, PercentageFollowsThePosition)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    // The percentage is the second Static, found by starting the search after the first.
    HWND percentage = FindWindowExW(progress.m_hWnd, FindWindowExW(progress.m_hWnd, nullptr, L"Static", nullptr),
                                    L"Static", nullptr);
    const struct {
        int lower, upper;
        int position;
        const wchar_t* shown;
    } cases[] = {
        {0, 200, 50, L"25%"},   {0, 200, 200, L"100%"},  {-100, 100, 0, L"50%"},
        {0, 3, 2, L"66%"},      {5, 5, 5, L"0%"},        {0, 2000000000, 1999999999, L"99%"},
    };
    // Percentages truncate: 2 of 0..3 shows 66%, and an empty range such as 5..5 shows 0%. The
    // product 1999999999 * 100 needs more than 32 bits, yet 99% is expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper << " at " << c.position);
        progress.SetRange(c.lower, c.upper);
        progress.SetPos(c.position);
        EXPECT_EQ(c.shown, WindowText(percentage));
    }
    progress.SetRange(0, 10);
    EXPECT_EQ(10, progress.SetPos(2));     // the new range brought the position within it
    // Each call returns the previous value. SetPos(2) gave 10, OffsetPos(3) gives 2 and leaves 5,
    // SetStep(2) gives the default step of 10, and StepIt gives 5 and leaves 7, shown as 70%.
    EXPECT_EQ(2, progress.OffsetPos(3));
    EXPECT_EQ(10, progress.SetStep(2));
    EXPECT_EQ(5, progress.StepIt());
    EXPECT_EQ(L"70%", WindowText(percentage));
}

TEST_F(ProgressWndTest, BackgroundIsTheFaceColourOverTheWholeClipBox)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    MemoryCanvas canvas(40, 40, RGB(0, 0, 0));
    const HDC memory = canvas.dc();
    // Right and bottom are exclusive, so the region spans x 10 to 29 and y 10 to 24; the black
    // checks below take the first pixel outside on the left, the right and the bottom.
    HRGN clip = CreateRectRgn(10, 10, 30, 25);
    SelectClipRgn(memory, clip);
    const HGDIOBJ brushBefore = GetCurrentObject(memory, OBJ_BRUSH);
    // The context goes in wParam; TRUE tells the caller the background is done.
    EXPECT_EQ(TRUE, SendMessageW(progress.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0));
    EXPECT_EQ(brushBefore, GetCurrentObject(memory, OBJ_BRUSH)) << "the context's brush was not put back";
    SelectClipRgn(memory, nullptr);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(face, canvas.At(10, 10));
    EXPECT_EQ(face, canvas.At(29, 24));
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(9, 10));
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(30, 24));
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(10, 25));
    DeleteObject(clip);
}

TEST_F(ProgressWndTest, TimerNineNineNineDestroysAndSavesThePositionOtherTimersAreDefault)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    progress.SetSavePosition(TRUE);
    SetWindowPos(progress.m_hWnd, nullptr, 123, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Kept because m_hWnd is null once the window is destroyed.
    HWND window = progress.m_hWnd;
    // Timer 1 is left to the default handling: the window stays and no position is written.
    SendMessageW(window, WM_TIMER, 1, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(settings.Has(L"Settings", L"X"));
    SendMessageW(window, WM_TIMER, HX_PROGRESS_TIMER_DESTROY, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, progress.m_hWnd);
    EXPECT_EQ(123, settings.ReadInt(L"Settings", L"X", -9));
    EXPECT_EQ(45, settings.ReadInt(L"Settings", L"Y", -9));
}

TEST_F(ProgressWndTest, DestroyAfterUsesTheRealTimer)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    // A real timer; PumpUntil lets it fire and the window go.
    progress.DestroyAfter(50);
    EXPECT_TRUE(PumpUntil([&] { return progress.m_hWnd == nullptr; }));
    EXPECT_FALSE(settings.Has(L"Settings", L"X")) << "the position was saved unasked";
}

TEST_F(ProgressWndTest, NextWindowOpensWhereTheLastOneWasWhenItFitsTheScreen)
{
    {
        CProgressWnd first;
        ASSERT_TRUE(first.Create(nullptr, L"処理中"));
        // The save happens when first's destructor destroys the window at the end of this scope.
        first.SetSavePosition(TRUE);
        SetWindowPos(first.m_hWnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    EXPECT_EQ(40, settings.ReadInt(L"Settings", L"X", -9));
    CProgressWnd next;
    ASSERT_TRUE(next.Create(nullptr, L"処理中"));
    // The fresh window opens at the saved 40, 30 because the whole window fits the screen.
    EXPECT_EQ(40, WindowRect(next.m_hWnd).left);
    EXPECT_EQ(30, WindowRect(next.m_hWnd).top);

    // Partly off the screen: centred on the parent instead.
    HxWriteProfileInt(L"Settings", L"X", hx::internal::VirtualScreen().right - 10);
    ParentWindow parent;
    CProgressWnd centred;
    // The saved X now puts most of the window past the screen's right edge, so Create centres it
    // on the parent instead and makes the parent its owner.
    ASSERT_TRUE(centred.Create(parent.get(), L"処理中"));
    const RECT around = WindowRect(parent.hwnd()), at = WindowRect(centred.m_hWnd);
    // Centring rounds down: with the parent from 200 to 700, a 300-wide window starts at (200 +
    // 700 - 300) / 2 = 300.
    EXPECT_EQ((around.left + around.right - (at.right - at.left)) / 2, at.left);
    EXPECT_EQ((around.top + around.bottom - (at.bottom - at.top)) / 2, at.top);
    EXPECT_EQ(parent.hwnd(), GetWindow(centred.m_hWnd, GW_OWNER));
}

// The whole window on the screen: one that ends on the screen's right and bottom edges opens
// there, one a pixel further out of any side does not.
TEST_F(ProgressWndTest, RememberedPositionIsKeptOnlyWithTheWholeWindowOnTheScreen)
{
    SIZE size = {};
    {
        // The probe only measures the window; without SetSavePosition it writes nothing for the
        // cases.
        CProgressWnd probe;
        ASSERT_TRUE(probe.Create(nullptr, L"処理中"));
        const RECT at = WindowRect(probe.m_hWnd);
        size = {at.right - at.left, at.bottom - at.top};
    }
    const RECT screen = hx::internal::VirtualScreen();
    const struct {
        LONG x, y;
        bool kept;
    } cases[] = {
        {screen.left, screen.top, true},
        {screen.right - size.cx, screen.bottom - size.cy, true},
        {screen.left - 1, 10, false},
        {10, screen.top - 1, false},
        {screen.right - size.cx + 1, 10, false},
        {10, screen.bottom - size.cy + 1, false},
    };
    // screen.right and screen.bottom are exclusive, so a window placed at right - cx ends exactly
    // on the edge and is kept, while one a pixel further out on any side is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y);
        HxWriteProfileInt(L"Settings", L"X", c.x);
        HxWriteProfileInt(L"Settings", L"Y", c.y);
        CProgressWnd progress;
        ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
        const RECT at = WindowRect(progress.m_hWnd);
        // Kept means opened exactly at the written point; any other place counts as refused.
        EXPECT_EQ(c.kept, at.left == c.x && at.top == c.y);
    }
}

TEST_F(ProgressWndTest, FailedPositionWriteStillDestroysTheWindow)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    progress.SetSavePosition(TRUE);
    HWND window = progress.m_hWnd;
    {
        // While refused lives, the position write is expected to fail; DestroyWindow still
        // succeeds and no X value appears.
        _csReadOnly refused(1);
        EXPECT_TRUE(progress.DestroyWindow());
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(settings.Has(L"Settings", L"X"));
}

TEST_F(ProgressWndTest, SavingTheWindowThatIsGoneDoesNothing)
{
    CProgressWnd progress;
    progress.SavePosition();
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    progress.DestroyWindow();
    // Both calls, the one before Create and this one after DestroyWindow, find no window and write
    // nothing.
    progress.SavePosition();
    EXPECT_FALSE(settings.Has(L"Settings", L"X"));
}

TEST_F(ProgressWndTest, ModalModeEnablesTheParentAgainOnceOnly)
{
    ParentWindow parent;
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(parent.get(), L"処理中"));
    // GoModal disables the parent; the first destruction enables it again and returns TRUE.
    progress.GoModal();
    EXPECT_FALSE(IsWindowEnabled(parent.hwnd()));
    EXPECT_TRUE(progress.DestroyWindow());
    EXPECT_TRUE(IsWindowEnabled(parent.hwnd()));
    // Disabled by hand so that a second enabling would show.
    EnableWindow(parent.hwnd(), FALSE);
    EXPECT_FALSE(progress.DestroyWindow());
    EXPECT_FALSE(IsWindowEnabled(parent.hwnd())) << "a second destruction enabled the parent again";
    EnableWindow(parent.hwnd(), TRUE);
}

TEST_F(ProgressWndTest, ParentDisabledBeforeStaysDisabled)
{
    ParentWindow parent;
    EnableWindow(parent.hwnd(), FALSE);
    {
        CProgressWnd progress;
        ASSERT_TRUE(progress.Create(parent.get(), L"処理中"));
        // The parent was already disabled, so ending the modal mode in the destructor leaves it
        // disabled.
        progress.GoModal();
    }
    EXPECT_FALSE(IsWindowEnabled(parent.hwnd()));
}

TEST_F(ProgressWndTest, DestructorDestroysTheWindowAsDestroyWindowDoes)
{
    ParentWindow parent;
    HWND window = nullptr;
    {
        CProgressWnd progress;
        ASSERT_TRUE(progress.Create(parent.get(), L"処理中"));
        progress.GoModal();
        progress.SetSavePosition(TRUE);
        SetWindowPos(progress.m_hWnd, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Taken before the scope ends; the destructor then destroys the window, enables the parent
        // and saves 60, 70.
        window = progress.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(parent.hwnd()));
    EXPECT_EQ(60, settings.ReadInt(L"Settings", L"X", -9));
    EXPECT_EQ(70, settings.ReadInt(L"Settings", L"Y", -9));
}

TEST_F(ProgressWndTest, AltF4DoesNotEndTheWindowBehindTheCallersBack)
{
    CProgressWnd progress;
    ASSERT_TRUE(progress.Create(nullptr, L"処理中"));
    // Bit 29 of lParam is the context code, meaning Alt is down. The default handling turns Alt+F4
    // into a close request, and Pump delivers whatever that posts; the window is expected to
    // survive it.
    SendMessageW(progress.m_hWnd, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    Pump();
    EXPECT_TRUE(IsWindow(progress.m_hWnd));
}

// ---- Self-deletion, watched -------------------------------------------------------------------

// Every object of the watched class lives in pages of its own; deleting it poisons its bytes and
// takes the pages away, so that any later touch faults, and the fault is counted here first.
struct Quarantine {
    // Address ranges of deleted objects, kept to the end of the test because each is only
    // protected, never released.
    std::vector<std::pair<BYTE*, size_t>> blocks;
    LONG touches = 0;
    int deletions = 0;
    int destructions = 0;
};
Quarantine g_quarantine;

LONG CALLBACK CountTouches(EXCEPTION_POINTERS* info)
{
    // Only access violations that carry the faulting address count; ExceptionInformation[1] holds
    // that address.
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    auto* address = reinterpret_cast<BYTE*>(record->ExceptionInformation[1]);
    for (const auto& block : g_quarantine.blocks) {
        if (address >= block.first && address < block.first + block.second)
            InterlockedIncrement(&g_quarantine.touches);
    }
    // The fault always goes on to the next handler, so counting never hides it.
    return EXCEPTION_CONTINUE_SEARCH;
}

class WatchedProgressWnd : public CProgressWnd {
public:
    // Counted so that deletions can be matched against destructions at the end.
    ~WatchedProgressWnd() override { ++g_quarantine.destructions; }

    static void* operator new(size_t size)
    {
        // Each object gets a fresh region of whole pages, so protecting it later cannot affect any
        // other allocation.
        void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block, size_t size)
    {
        // Fills the bytes with 0xDD, makes the pages unreadable and records the range; the pages
        // are never released, so no later allocation reuses the address.
        ++g_quarantine.deletions;
        memset(block, 0xDD, size);
        DWORD old = 0;
        VirtualProtect(block, size, PAGE_NOACCESS, &old);
        g_quarantine.blocks.emplace_back(static_cast<BYTE*>(block), size);
    }
};

class SelfDeletionTest : public ProgressWndTest {
protected:
    void SetUp() override
    {
        g_quarantine = Quarantine();
        // First in the chain, so the handler counts a touch before any other handler sees the
        // fault.
        m_handler = AddVectoredExceptionHandler(1, CountTouches);
    }
    void TearDown() override { RemoveVectoredExceptionHandler(m_handler); }

    // A watched window over the parent, deleting itself; modal and saving its position.
    WatchedProgressWnd* Make(CWnd* parent)
    {
        auto* progress = new WatchedProgressWnd;
        progress->SetAutoDelete(TRUE);
        progress->SetSavePosition(TRUE);
        // On a failed Create the failure is recorded and null returned, which every caller asserts
        // against.
        if (!progress->Create(parent, L"処理中")) {
            ADD_FAILURE() << "no window";
            return nullptr;
        }
        progress->GoModal();
        return progress;
    }

    void* m_handler = nullptr;
};

// Each way the window can go, given the object and its window, ending with the window gone. Only
// the ways through the object release the parent of the modal mode.
struct Ending {
    const char* name;
    bool throughTheObject;
    void (*end)(WatchedProgressWnd* progress, HWND window, HWND parent);
};

// The system's DestroyWindow bypasses the object's own, and destroying the owner takes the owned
// progress window with it; in every case the object must still be deleted once.
const Ending kEndings[] = {
    {"DestroyWindow", true, [](WatchedProgressWnd* progress, HWND, HWND) { progress->DestroyWindow(); }},
    {"timer 999 sent", true, [](WatchedProgressWnd*, HWND window, HWND) {
         SendMessageW(window, WM_TIMER, HX_PROGRESS_TIMER_DESTROY, 0);
     }},
    {"timer 999 run", true, [](WatchedProgressWnd* progress, HWND window, HWND) {
         // A real timer this time; the pump runs until the window is gone, for up to 10 s.
         progress->DestroyAfter(10);
         PumpUntil([&] { return !IsWindow(window); });
     }},
    {"deleted with its window", true, [](WatchedProgressWnd* progress, HWND, HWND) { delete progress; }},
    {"the system's DestroyWindow", false, [](WatchedProgressWnd*, HWND window, HWND) { ::DestroyWindow(window); }},
    {"its owner destroyed", false, [](WatchedProgressWnd*, HWND, HWND parent) { ::DestroyWindow(parent); }},
};

TEST_F(SelfDeletionTest, EveryWayTheWindowGoesDeletesTheObjectOnceAndNothingTouchesItAfterwards)
{
    // 50 runs per ending, 300 in all, so an intermittent late touch has many chances to show.
    constexpr int kRuns = 50;
    int runs = 0;
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        for (int run = 0; run < kRuns; ++run) {
            ParentWindow parent;
            WatchedProgressWnd* progress = Make(parent.get());
            ASSERT_NE(nullptr, progress);
            // Read before the ending, since the object may be freed by then.
            HWND window = progress->m_hWnd;
            const int deletionsBefore = g_quarantine.deletions;
            ending.end(progress, window, parent.hwnd());
            // Delivers anything posted during the ending, so a message reaching the freed object
            // would fault here and be counted.
            Pump();
            ASSERT_FALSE(IsWindow(window));
            ASSERT_EQ(deletionsBefore + 1, g_quarantine.deletions) << "run " << run;
            // The freed object must no longer be mapped to the dead handle.
            EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
            if (ending.throughTheObject) {
                EXPECT_TRUE(IsWindowEnabled(parent.hwnd())) << "run " << run;
            }
            ++runs;
        }
    }
    // Equal counts show that every deletion ran the destructor.
    EXPECT_EQ(g_quarantine.deletions, g_quarantine.destructions);
    EXPECT_EQ(0, g_quarantine.touches) << "a deleted object was touched";
    std::printf("[ FIGURES  ] progress window: %d self-deletions in %zu ways, %d destructions, %ld touches "
                "after deletion\n",
                runs, std::size(kEndings), g_quarantine.destructions, g_quarantine.touches);
}

TEST_F(SelfDeletionTest, PositionIsSavedWhenTheObjectGoesThroughItsOwnDestroyWindow)
{
    ParentWindow parent;
    WatchedProgressWnd* progress = Make(parent.get());
    ASSERT_NE(nullptr, progress);
    SetWindowPos(progress->m_hWnd, nullptr, 90, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(progress->m_hWnd, WM_TIMER, HX_PROGRESS_TIMER_DESTROY, 0);
    // The object freed itself during the send; only the global counts and the settings are read
    // afterwards.
    EXPECT_EQ(1, g_quarantine.deletions);
    EXPECT_EQ(90, settings.ReadInt(L"Settings", L"X", -9));
    EXPECT_EQ(80, settings.ReadInt(L"Settings", L"Y", -9));
    EXPECT_TRUE(IsWindowEnabled(parent.hwnd()));
}

TEST_F(SelfDeletionTest, WithoutAutoDeletionTheOwnerDeletesTheObject)
{
    auto* progress = new WatchedProgressWnd;
    ASSERT_TRUE(progress->Create(nullptr, L"処理中"));
    // Without auto-deletion the object outlives its window with m_hWnd null, and the caller's
    // delete is the only deletion.
    progress->DestroyWindow();
    EXPECT_EQ(0, g_quarantine.deletions);
    EXPECT_EQ(nullptr, progress->m_hWnd);
    delete progress;
    EXPECT_EQ(1, g_quarantine.deletions);
    EXPECT_EQ(1, g_quarantine.destructions);
    EXPECT_EQ(0, g_quarantine.touches);
}

}  // namespace

// The watch itself: a deleted object read afterwards faults at once.
HX_CHILD(touch_after_deletion)
{
    // Runs in a child process, since reading the freed object faults. 90 marks a failed Create,
    // while 91 or 92 would mean the read went through.
    auto* progress = new WatchedProgressWnd;
    progress->SetAutoDelete(TRUE);
    if (!progress->Create(nullptr, L"処理中"))
        return 90;
    // The window's destruction frees the object, and the next line reads it.
    progress->DestroyWindow();
    return progress->IsCancelled() ? 91 : 92;
}

namespace {

TEST_F(SelfDeletionTest, ReadingADeletedObjectFaults)
{
    // The child's result is expected to be the access-violation code, not one of its own return
    // values.
    EXPECT_EQ(static_cast<int>(EXCEPTION_ACCESS_VIOLATION), RunChild(L"touch_after_deletion"));
}

}  // namespace

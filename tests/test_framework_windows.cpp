// The framework's windows, dialogs and COM stand-ins: what the dialog components rely on, with
// real windows under Wine's null driver.
#include "common/caught.h"
#include "common/dialogdriver.h"
#include "common/importhook.h"
#include "common/testkit.h"
#include "dialogs/internal/dialogtemplate.h"

#include <commdlg.h>
#include <ole2.h>
#include <shobjidl.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using hx::internal::DialogControl;
using hx::internal::DialogTemplate;
using namespace hxtest;

namespace {

// Control ids for the combo box and the push button in HostDialog's template.
enum : WORD { kCombo = 100, kButton = 101 };

// Events from the dialog and its combo box in the order they happened; each test clears it in
// SetUp.
std::vector<std::string> g_events;

// Handles its own reflected CBN_DROPDOWN; the test below expects that this keeps the notification
// from the dialog's entry for it.
class ReflectingCombo : public CComboBox {
protected:
    void OnDropDown() { g_events.push_back("combo: drop-down"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingCombo, CComboBox)
    ON_CONTROL_REFLECT(CBN_DROPDOWN, &ReflectingCombo::OnDropDown)
END_MESSAGE_MAP()

// A dialog from an in-memory template with an OK button, a drop-down combo box and a push button.
class HostDialog : public CDialog {
public:
    // The template is a member, so it lives as long as the dialog object does, which covers every
    // DoModal call that InitModalIndirect prepares for.
    HostDialog() : m_template(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 100, L"host")
    {
        m_template.AddItem(DialogControl::button, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 140, 10, 50, 14);
        m_template.AddItem(DialogControl::comboBox, L"", kCombo, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE,
                           10, 10, 100, 80);
        m_template.AddItem(DialogControl::button, L"Press", kButton, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 10, 40,
                           50, 14);
        InitModalIndirect(m_template.Get());
    }

    ReflectingCombo m_combo;
    bool m_comboAttachedAtInit = false;

protected:
    // DDX_Control subclasses the combo box the template made, so that its reflected notifications
    // reach ReflectingCombo.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kCombo, m_combo); }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Read after the base OnInitDialog, which runs the data exchange, so it records whether
        // the combo box was attached by the time the dialog was initialised.
        m_comboAttachedAtInit = m_combo.m_hWnd != nullptr;
        return TRUE;
    }
    void OnOK() override
    {
        g_events.push_back("dialog: ok");
        CDialog::OnOK();
    }
    void OnPressed() { g_events.push_back("dialog: pressed"); }
    void OnComboDropDown() { g_events.push_back("dialog: drop-down"); }
    void OnComboKillFocus() { g_events.push_back("dialog: kill focus"); }
    void OnTimer(UINT_PTR id)
    {
        // The timer is killed before anything else so that a timer set to 10 fires only once and
        // is recorded once.
        KillTimer(id);
        g_events.push_back("dialog: timer " + std::to_string(id));
        CDialog::OnTimer(id);
    }

    DECLARE_MESSAGE_MAP()

private:
    DialogTemplate m_template;
};

BEGIN_MESSAGE_MAP(HostDialog, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(kButton, &HostDialog::OnPressed)
    ON_CONTROL(CBN_DROPDOWN, kCombo, &HostDialog::OnComboDropDown)
    ON_CBN_KILLFOCUS(kCombo, &HostDialog::OnComboKillFocus)
END_MESSAGE_MAP()

HWND Item(CWnd& dialog, int id) { return GetDlgItem(dialog.m_hWnd, id); }

class FrameworkWindowsTest : public testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
};

TEST_F(FrameworkWindowsTest, DialogMapChainsToTheBaseAndEndsWithOk)
{
    HostDialog dialog;
    // BM_CLICK is sent, so the press is handled before the next step; the timer event comes later
    // from the dialog's loop, and OK is clicked only once both are recorded, which fixes the order
    // checked below.
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }),
                         Do([&] { SendMessageW(Item(dialog, kButton), BM_CLICK, 0, 0); }),
                         Do([&] { dialog.SetTimer(7, 10); }),
                         WaitUntil([&] { return g_events.size() == 2; }),
                         Do([&] { PostMessageW(Item(dialog, IDOK), BM_CLICK, 0, 0); })});
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(dialog.m_comboAttachedAtInit);
    EXPECT_EQ((std::vector<std::string>{"dialog: pressed", "dialog: timer 7", "dialog: ok"}), g_events);
    // When DoModal returns, both the dialog and the combo box it attached have let go of their
    // windows.
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(nullptr, dialog.m_combo.m_hWnd);
}

TEST_F(FrameworkWindowsTest, ControlHearsItsOwnNotificationBeforeTheParent)
{
    HostDialog dialog;
    // Showing the drop-down makes the combo box send CBN_DROPDOWN, and moving the focus to the
    // button sends CBN_KILLFOCUS.
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }),
                         Do([&] { SendMessageW(Item(dialog, kCombo), CB_SHOWDROPDOWN, TRUE, 0); }),
                         Do([&] { SendMessageW(Item(dialog, kCombo), CB_SHOWDROPDOWN, FALSE, 0); }),
                         Do([&] { SetFocus(Item(dialog, kCombo)); }),
                         Do([&] { SetFocus(Item(dialog, kButton)); }),
                         CloseWith(IDCANCEL, [&] { return dialog.m_hWnd; })});
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    // The drop-down notification is handled by the control alone: the dialog's own entry for it
    // never runs, while the kill-focus notification, which the control does not handle, reaches
    // the dialog.
    EXPECT_EQ((std::vector<std::string>{"combo: drop-down", "dialog: kill focus"}), g_events);
}

TEST_F(FrameworkWindowsTest, TemporaryObjectsLastForTheRun)
{
    HostDialog dialog;
    CWnd* first = nullptr;
    bool stable = false;
    // GetDlgItem returns a temporary CWnd for a window that has no permanent one; after a few
    // driver steps the same object, still on the same window, comes back.
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }),
                         Do([&] { first = dialog.GetDlgItem(kButton); }),
                         Pause(3),
                         Do([&] { stable = dialog.GetDlgItem(kButton) == first && first->m_hWnd == Item(dialog, kButton); }),
                         CloseWith(IDCANCEL, [&] { return dialog.m_hWnd; })});
    dialog.DoModal();
    EXPECT_TRUE(stable);
}

// A window class whose own procedure records what it hears.
std::vector<UINT> g_ownMessages;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Records every message the window class's own procedure gets.
    g_ownMessages.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeRecordingWindow() { return MakeTestWindow(TestWindowClass(L"HxTestRecording", RecordingProc)); }

class LetsGoOnDestroy : public CWnd {
public:
    // Lets go of the window on WM_DESTROY and still calls Default; the test expects Default to
    // reach the class's own procedure even then, up to its final WM_NCDESTROY.
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_DESTROY)
            UnsubclassWindow();
        return Default();
    }
};

TEST_F(FrameworkWindowsTest, DefaultStillReachesTheOwnProcedureAfterUnsubclassing)
{
    HWND window = MakeRecordingWindow();
    ASSERT_NE(nullptr, window);
    LetsGoOnDestroy wnd;
    ASSERT_TRUE(wnd.SubclassWindow(window));
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(window));
    g_ownMessages.clear();
    DestroyWindow(window);
    // The object was detached on WM_DESTROY.
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    ASSERT_GE(g_ownMessages.size(), 2u);
    EXPECT_EQ(static_cast<UINT>(WM_DESTROY), g_ownMessages[0]);
    EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), g_ownMessages.back());
}

class SelfDeleting : public CWnd {
public:
    // The two pointers receive what PostNcDestroy sees, for a test to read after the object has
    // deleted itself.
    SelfDeleting(HWND* seenWindow, CWnd** seenObject) : m_seenWindow(seenWindow), m_seenObject(seenObject) {}

protected:
    // Records its handle and the permanent object still mapped to the destroyed window, then
    // deletes itself; the test allocates it with new, which delete this requires.
    void PostNcDestroy() override
    {
        *m_seenWindow = m_hWnd;
        *m_seenObject = CWnd::FromHandlePermanent(m_destroyed);
        delete this;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Keeps the handle on WM_NCDESTROY, because by the time PostNcDestroy runs the object has
        // already been detached, as the test shows.
        if (message == WM_NCDESTROY)
            m_destroyed = m_hWnd;
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    HWND* m_seenWindow;
    CWnd** m_seenObject;
    HWND m_destroyed = nullptr;
};

TEST_F(FrameworkWindowsTest, WindowIsDetachedBeforePostNcDestroy)
{
    // Values no window or object can have, so that null afterwards shows that PostNcDestroy wrote
    // both.
    HWND seenWindow = reinterpret_cast<HWND>(1);
    CWnd* seenObject = reinterpret_cast<CWnd*>(1);
    auto* wnd = new SelfDeleting(&seenWindow, &seenObject);
    ASSERT_TRUE(wnd->CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    HWND window = wnd->m_hWnd;
    EXPECT_EQ(wnd, CWnd::FromHandlePermanent(window));
    wnd->DestroyWindow();
    EXPECT_EQ(nullptr, seenWindow);
    EXPECT_EQ(nullptr, seenObject);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(FrameworkWindowsTest, DestroyingTheObjectDestroysItsWindow)
{
    HWND window = nullptr;
    {
        CWnd wnd;
        ASSERT_TRUE(wnd.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        window = wnd.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(window));
}

// Its WM_CREATE makes a second window, as the system makes input-method windows on the way.
LRESULT CALLBACK MakesAnotherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The property keeps the second window's handle where the test can find it.
    if (message == WM_CREATE)
        SetPropW(window, L"other", MakeRecordingWindow());
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(FrameworkWindowsTest, CreationHookAttachesOnlyTheFirstWindow)
{
    CWnd wnd;
    // Only the window CreateEx is creating gets attached to the CWnd: the window made inside its
    // WM_CREATE and one made afterwards have no permanent object.
    ASSERT_TRUE(wnd.CreateEx(0, TestWindowClass(L"HxTestMakesAnother", MakesAnotherProc), L"", WS_POPUP, 0, 0, 10, 10,
                             nullptr, nullptr));
    auto other = static_cast<HWND>(GetPropW(wnd.m_hWnd, L"other"));
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(other));
    HWND later = MakeRecordingWindow();
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(later));
    DestroyWindow(other);
    DestroyWindow(later);
    // The property is removed before the window is destroyed with the CWnd at the end of the test.
    RemovePropW(wnd.m_hWnd, L"other");
}

class NoSortCombo : public CComboBox {
protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override
    {
        // Removes CBS_SORT from whatever style the caller asked for, before the window exists.
        cs.style &= ~CBS_SORT;
        return CComboBox::PreCreateWindow(cs);
    }
};

TEST_F(FrameworkWindowsTest, CreateHonoursPreCreateWindow)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr));
    NoSortCombo combo;
    // Asks for CBS_SORT, which PreCreateWindow then takes out, and gives the id 5.
    ASSERT_TRUE(combo.Create(CBS_DROPDOWN | CBS_SORT | WS_CHILD, {0, 0, 100, 100}, &parent, 5));
    EXPECT_EQ(0u, combo.GetStyle() & CBS_SORT);
    EXPECT_EQ(5, combo.GetDlgCtrlID());
    combo.AddString(L"b");
    combo.AddString(L"a");
    CString first;
    combo.GetLBText(0, first);
    // "b" was added first and stays first, so the list is unsorted; a sorted list would put "a"
    // first.
    EXPECT_STREQ(L"b", first);
}

// Handlers that throw: stopped where the window procedure returns to the system.

enum : UINT { kThrowFramework = WM_APP + 1, kThrowMemory, kThrowForeign, kAnswer };

class ThrowingWnd : public CWnd {
public:
    UINT m_failingMessage = 0;          // a further message whose handler throws
    bool m_failingSubclass = false;     // PreSubclassWindow throws

    BOOL Make(DWORD style = WS_POPUP)
    {
        return CreateEx(0, L"STATIC", L"", style, 0, 0, 60, 40, nullptr, nullptr);
    }

protected:
    // Throws, when asked to, while CreateEx attaches the window, so that creation fails at a point
    // before WM_CREATE is handled.
    void PreSubclassWindow() override
    {
        if (m_failingSubclass)
            throw new CountedException;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kThrowFramework || (m_failingMessage && message == m_failingMessage))
            throw new CountedException;
        if (message == kThrowMemory)
            throw std::bad_alloc();
        if (message == kThrowForeign)
            throw std::runtime_error("no framework exception");
        if (message == kAnswer)
            return 42;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The message's result, and whether anything reached the sender.
using Sent = Caught<LRESULT>;

Sent SendCatching(HWND window, UINT message)
{
    // The message's result, and whether an exception got past SendMessageW to the caller.
    return CallCatching([=] { return SendMessageW(window, message, 0, 0); });
}

class WndProcBarrierTest : public testing::Test {
protected:
    // Each test counts the CountedException objects deleted from its own start.
    void SetUp() override { CountedException::deletions = 0; }
};

TEST_F(WndProcBarrierTest, FailedMessageGoesToTheApplicationOnceAndTheWindowAnswersOn)
{
    RecordingApp app;
    ThrowingWnd wnd;
    ASSERT_TRUE(wnd.Make());
    const struct {
        UINT message;
        bool counted;
        bool memory;
    } cases[] = {{kThrowFramework, true, false}, {kThrowMemory, false, true}, {kThrowFramework, true, false}};
    int counted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        app.failures.clear();
        const Sent sent = SendCatching(wnd.m_hWnd, c.message);
        EXPECT_FALSE(sent.reachedCaller);
        // Nothing reaches the sender, and the message's result is 0.
        EXPECT_EQ(0, sent.result);
        // The application hears of each failure exactly once, with the window, the message and the
        // kind of exception.
        ASSERT_EQ(1u, app.failures.size());
        EXPECT_EQ(wnd.m_hWnd, app.failures[0].window);
        EXPECT_EQ(c.message, app.failures[0].message);
        EXPECT_EQ(c.counted, app.failures[0].counted);
        EXPECT_EQ(c.memory, app.failures[0].memory);
        counted += c.counted;
        EXPECT_EQ(counted, CountedException::deletions);
        EXPECT_EQ(42, SendMessageW(wnd.m_hWnd, kAnswer, 0, 0));
    }
}

TEST_F(WndProcBarrierTest, FailedCreateOrAttachMakesNoWindow)
{
    RecordingApp app;
    const int windowsBefore = CountThreadWindows();
    for (bool inSubclass : {false, true}) {
        SCOPED_TRACE(inSubclass ? "PreSubclassWindow" : "WM_CREATE");
        app.failures.clear();
        CountedException::deletions = 0;
        ThrowingWnd wnd;
        wnd.m_failingSubclass = inSubclass;
        wnd.m_failingMessage = inSubclass ? 0 : WM_CREATE;
        EXPECT_FALSE(wnd.Make());
        EXPECT_EQ(nullptr, wnd.m_hWnd);
        // No window is left behind from the failed attempt.
        EXPECT_EQ(windowsBefore, CountThreadWindows());
        ASSERT_EQ(1u, app.failures.size());
        // Both failure points are reported as WM_CREATE, the message during which creation failed.
        EXPECT_EQ(static_cast<UINT>(WM_CREATE), app.failures[0].message);
        EXPECT_EQ(1, CountedException::deletions);
        wnd.m_failingSubclass = false;
        wnd.m_failingMessage = 0;
        // A failed creation leaves the object without a window, so it can make another.
        ASSERT_TRUE(wnd.Make()) << "the object is free for another window";
        EXPECT_EQ(42, SendMessageW(wnd.m_hWnd, kAnswer, 0, 0));
    }
}

TEST_F(WndProcBarrierTest, WithoutAnApplicationTheUserIsToldOnceEvenWhenMoreFailsMeanwhile)
{
    // No application object exists, so the failure is reported to the user in a message box that
    // the driver finds by its text.
    ASSERT_EQ(nullptr, AfxGetApp());
    ThrowingWnd wnd;
    ASSERT_TRUE(wnd.Make());
    Sent during;
    size_t boxesDuring = 0;
    HWND report = nullptr;
    DialogDriver driver({WaitUntil([&] { return (report = FindThreadDialogWithText(CountedException::kText)) != nullptr; }),
                         Do([&] {
                             // This second failure happens while the first report is still up; it
                             // is handled, but no second box appears.
                             during = SendCatching(wnd.m_hWnd, kThrowFramework);
                             boxesDuring = ThreadDialogs().size();
                         }),
                         CloseWith(IDOK, [&] { return report; })});
    const Sent sent = SendCatching(wnd.m_hWnd, kThrowFramework);
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(sent.reachedCaller);
    EXPECT_FALSE(during.reachedCaller);
    EXPECT_EQ(1u, boxesDuring) << "a failure while the report is up is not told again";
    // Both exceptions were deleted, the one behind the report and the one that was not reported.
    EXPECT_EQ(2, CountedException::deletions);
    EXPECT_TRUE(ThreadDialogs().empty());
    EXPECT_EQ(42, SendMessageW(wnd.m_hWnd, kAnswer, 0, 0));
}

TEST_F(WndProcBarrierTest, FailedPaintValidatesTheWindowAndIsNotTold)
{
    ThrowingWnd wnd;
    // Only WM_PAINT throws; creation and everything else succeed.
    wnd.m_failingMessage = WM_PAINT;
    ASSERT_TRUE(wnd.Make(WS_POPUP | WS_VISIBLE));
    // A driver with no steps only watches; if it ever had to step in, WatchdogFired would report
    // it at the end.
    DialogDriver noBox({}, 2000);
    InvalidateRect(wnd.m_hWnd, nullptr, FALSE);
    // The paint handler throws once; the failure is not shown to the user, and the window is
    // validated all the same.
    UpdateWindow(wnd.m_hWnd);
    EXPECT_EQ(1, CountedException::deletions);
    // No update region is left, so the second UpdateWindow has nothing to paint and the handler is
    // not called again.
    EXPECT_FALSE(GetUpdateRect(wnd.m_hWnd, nullptr, FALSE));
    UpdateWindow(wnd.m_hWnd);
    EXPECT_EQ(1, CountedException::deletions) << "validated, the paint is not asked for again";
    EXPECT_FALSE(noBox.WatchdogFired());
}

// A window whose last call fails: its PostNcDestroy throws once the window is gone.
class FailsAtItsEnd : public CWnd {
public:
    int m_lastCalls = 0;

protected:
    // Throws on every call, after counting it; the test expects a single call.
    void PostNcDestroy() override
    {
        ++m_lastCalls;
        throw new CountedException;
    }
};

TEST_F(WndProcBarrierTest, FailedLastCallGoesToTheApplicationOnceAndTheObjectIsLetGo)
{
    RecordingApp app;
    FailsAtItsEnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    const HWND window = wnd.m_hWnd;
    // The exception from PostNcDestroy does not get out of DestroyWindow, and none is left in
    // flight afterwards.
    EXPECT_FALSE(CallCatching([window] { return ::DestroyWindow(window); }).reachedCaller);
    EXPECT_EQ(0, std::uncaught_exceptions());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    // The object was detached and unmapped, even though its last call failed.
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
    EXPECT_EQ(1, wnd.m_lastCalls);
    ASSERT_EQ(1u, app.failures.size());
    EXPECT_EQ(window, app.failures[0].window);
    EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), app.failures[0].message);
    EXPECT_TRUE(app.failures[0].counted);
    EXPECT_EQ(1, CountedException::deletions);
    // A new window after the failure shows that the window procedure still works.
    ThrowingWnd second;
    ASSERT_TRUE(second.Make());
    EXPECT_EQ(42, SendMessageW(second.m_hWnd, kAnswer, 0, 0));
}

// Nothing but the framework's exceptions and running out of memory is a failure a handler can
// tell: anything else ends the process at the window procedure, on x86_64 as on i686.
HX_CHILD(foreign_exception_in_a_handler)
{
    ThrowingWnd wnd;
    CHILD_CHECK(wnd.Make());
    // The exception of neither kind is expected to end the process, so neither of these return
    // values is reached.
    return SendCatching(wnd.m_hWnd, kThrowForeign).reachedCaller ? 1 : 0;
}

TEST(WndProcBarrierProcessTest, ForeignExceptionEndsTheProcessThere)
{
    // 3 is the exit code abort gives; a child that returned 0 or 1 would have survived the
    // exception.
    EXPECT_EQ(3, RunChild(L"foreign_exception_in_a_handler")) << "abort's exit code";
}

// The framework's file dialog.

class WatchedFileDialog : public CFileDialog {
public:
    using CFileDialog::CFileDialog;

    bool m_ready = false;
    // While it is above 0, each check counts it down and refuses the name; with 1 the first check
    // refuses and the second accepts.
    int m_refusals = 0;             // OK presses to refuse
    int m_fileNameChecks = 0;
    std::vector<UINT> m_typesSeen;  // m_ofn.nFilterIndex at each type change

protected:
    void OnInitDone() override { m_ready = true; }
    BOOL OnFileNameOK() override
    {
        ++m_fileNameChecks;
        // Returning TRUE refuses the name, so with one refusal the first call sees 1 > 0 and
        // refuses, and the second sees 0 > 0 and accepts.
        return m_refusals-- > 0;
    }
    // nFilterIndex counts filters from 1, so the second filter shows up as 2.
    void OnTypeChange() override { m_typesSeen.push_back(m_ofn.nFilterIndex); }
};

class FrameworkFileDialogTest : public testing::Test {
protected:
    // The scratch path without its last character, its trailing separator, so that the folder plus
    // "\\" and a name makes a full path.
    std::wstring Folder() const { return m_scratch.path().substr(0, m_scratch.path().size() - 1); }

    // Declared before the scratch folder, so the apartment is set up first and ends last.
    ComApartment m_com;
    ScratchDir m_scratch;
};

TEST_F(FrameworkFileDialogTest, ClassicNameCheckThatRefusesKeepsTheDialogOpen)
{
    // The last argument FALSE asks for the classic dialog, whose hook dialog is a child of the
    // common dialog window.
    WatchedFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||", nullptr, 0, FALSE);
    std::wstring folder = Folder();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_refusals = 1;
    // The classic hook dialog's parent is the common dialog itself, where the file name box and
    // the OK button live.
    auto common = [&] { return ::GetParent(dialog.m_hWnd); };
    DialogDriver driver({WaitUntil([&] { return dialog.m_ready; }), Do([&] { TypeFileName(common(), L"kept.txt"); }),
                         CloseWith(IDOK, common), WaitUntil([&] { return dialog.m_fileNameChecks == 1; }), Pause(3),
                         CloseWith(IDOK, common)});
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(2, dialog.m_fileNameChecks);
    EXPECT_EQ(folder + L"\\kept.txt", std::wstring(dialog.m_ofn.lpstrFile));
    // GetFileName gives only the name, while lpstrFile holds the whole path.
    EXPECT_EQ(L"kept.txt", std::wstring(dialog.GetFileName()));
}

TEST_F(FrameworkFileDialogTest, NewerStyleRunWritesThePathAndTypeBack)
{
    WatchedFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt|Pages|*.htm;*.html||");
    // Without that last argument the newer-style dialog is used.
    ASSERT_TRUE(dialog.m_bVistaStyle);
    std::wstring folder = Folder();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_refusals = 1;
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }), Pause(3),
                         Do([&] { PickNewerStyleFileType(dialog.m_hWnd, 1); }),
                         Do([&] { dialog.m_pIFileDialog->SetFileName(L"chosen.htm"); }),
                         CloseWith(IDOK, [&] { return dialog.m_hWnd; }),
                         WaitUntil([&] { return dialog.m_fileNameChecks == 1; }), Pause(3),
                         Do([&] { EXPECT_EQ(L"chosen.htm", std::wstring(dialog.GetFileName())); }),
                         CloseWith(IDOK, [&] { return dialog.m_hWnd; })});
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(2, dialog.m_fileNameChecks);
    std::wstring path = folder + L"\\chosen.htm";
    EXPECT_EQ(path, std::wstring(dialog.m_ofn.lpstrFile));
    EXPECT_EQ(2u, dialog.m_ofn.nFilterIndex);
    // The name starts one past the folder and its separator, and the extension's offset is the
    // last three characters of the path, the "htm".
    EXPECT_EQ(folder.size() + 1, dialog.m_ofn.nFileOffset);
    EXPECT_EQ(path.size() - 3, dialog.m_ofn.nFileExtension);
    ASSERT_FALSE(dialog.m_typesSeen.empty());
    EXPECT_EQ(2u, dialog.m_typesSeen.back());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

// The first checks throw instead of answering.
class FailingCheckDialog : public WatchedFileDialog {
public:
    using WatchedFileDialog::WatchedFileDialog;
    int m_failures = 0;

protected:
    BOOL OnFileNameOK() override
    {
        // With m_failures at 1, the first check counts itself and throws; the second finds 0 and
        // falls through to the refusal logic, which refuses nothing because m_refusals is left at
        // 0.
        if (m_failures-- <= 0)
            return WatchedFileDialog::OnFileNameOK();
        ++m_fileNameChecks;
        throw new CountedException;
    }
};

TEST_F(FrameworkFileDialogTest, NewerStyleCheckThatThrowsKeepsTheDialogOpen)
{
    CountedException::deletions = 0;
    FailingCheckDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    ASSERT_TRUE(dialog.m_bVistaStyle);
    std::wstring folder = Folder();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_failures = 1;
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }), Pause(3),
                         Do([&] { dialog.m_pIFileDialog->SetFileName(L"kept.txt"); }),
                         CloseWith(IDOK, [&] { return dialog.m_hWnd; }),
                         WaitUntil([&] { return dialog.m_fileNameChecks == 1; }), Pause(3),
                         CloseWith(IDOK, [&] { return dialog.m_hWnd; })});
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(2, dialog.m_fileNameChecks) << "a check that failed is no answer: the dialog asked again";
    EXPECT_EQ(1, CountedException::deletions);
    EXPECT_EQ(folder + L"\\kept.txt", std::wstring(dialog.m_ofn.lpstrFile));
}

TEST_F(FrameworkFileDialogTest, NewerStyleMultipleSelectionIsFolderThenNames)
{
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
        WriteBytes(m_scratch / name, "x");
    // The first buffer holds all three names; 20 characters cannot hold even the folder, so the
    // run has to fail without writing a partial result.
    for (DWORD size : {4096u, 20u}) {
        SCOPED_TRACE(size);
        WatchedFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT, L"Text|*.txt||");
        std::wstring folder = Folder();
        dialog.m_ofn.lpstrInitialDir = folder.c_str();
        // The buffer is filled with '#' so that everything the dialog wrote stands out; only the
        // first character is cleared, to give an empty starting name.
        std::vector<wchar_t> names(size, L'#');
        dialog.m_ofn.lpstrFile = names.data();
        dialog.m_ofn.nMaxFile = size;
        names[0] = 0;
        DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd && FindDescendant(dialog.m_hWnd, L"SysListView32"); }),
                             Pause(3),
                             Do([&] {
                                 EXPECT_TRUE(SelectListItems(FindDescendant(dialog.m_hWnd, L"SysListView32"),
                                                             {L"a.txt", L"b.txt", L"c.txt"}));
                             }),
                             CloseWith(IDOK, [&] { return dialog.m_hWnd; })});
        INT_PTR result = dialog.DoModal();
        EXPECT_TRUE(driver.Finished());
        if (size == 20) {
            // The selection does not fit: no name, and the run does not count as OK.
            EXPECT_EQ(IDCANCEL, result);
            // After a run that failed, the buffer starts with two zero characters, an empty list.
            EXPECT_EQ(0, names[0]);
            EXPECT_EQ(0, names[1]);
            continue;
        }
        EXPECT_EQ(IDOK, result);
        // The folder, then each name after a zero character, then two zeros: 1 + 3 × (5 + 1) + 1 =
        // 20 characters follow the folder.
        std::wstring expected = folder + std::wstring(L"\0a.txt\0b.txt\0c.txt\0\0", 20);
        EXPECT_EQ(expected, std::wstring(names.data(), expected.size()));
        EXPECT_EQ(folder.size() + 1, dialog.m_ofn.nFileOffset);
    }
}

// The framework's own sink, called directly: caught where the dialog object is told of it.
using AdviseMethod = HRESULT(STDMETHODCALLTYPE*)(IFileDialog*, IFileDialogEvents*, DWORD*);
constexpr size_t kAdviseSlot = 7;   // IUnknown's three, IModalWindow::Show, then SetFileTypes,
                                    // SetFileTypeIndex, GetFileTypeIndex, Advise
AdviseMethod g_realAdvise = nullptr;
// The sink most recently passed to Advise while the hook was installed.
IFileDialogEvents* g_advisedSink = nullptr;

// Records the sink that the framework passes to Advise, then hands the call on to the real method.
HRESULT STDMETHODCALLTYPE RecordingAdvise(IFileDialog* dialog, IFileDialogEvents* sink, DWORD* cookie)
{
    g_advisedSink = sink;
    return g_realAdvise(dialog, sink, cookie);
}

// Every hook throws: a framework exception, or std::bad_alloc for running out of memory.
class ThrowingHooksDialog : public CFileDialog {
public:
    using CFileDialog::CFileDialog;
    bool m_memory = false;

protected:
    UINT OnShareViolation(LPCWSTR) override { Fail(); }
    BOOL OnFileNameOK() override { Fail(); }
    void OnFileNameChange() override { Fail(); }
    void OnFolderChange() override { Fail(); }
    void OnTypeChange() override { Fail(); }
    void OnItemSelected(DWORD, DWORD) override { Fail(); }
    void OnButtonClicked(DWORD) override { Fail(); }
    void OnCheckButtonToggled(DWORD, BOOL) override { Fail(); }
    void OnControlActivating(DWORD) override { Fail(); }

private:
    // Throws a framework exception, or std::bad_alloc when m_memory is set, so a hook never
    // returns.
    [[noreturn]] void Fail() const { ThrowHookFailure(m_memory); }
};

TEST_F(FrameworkFileDialogTest, SinkMethodsWhoseHooksThrowAnswerAFailure)
{
    HxComPtr<IFileDialog> probe;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                     probe.put_void()));
    g_advisedSink = nullptr;
    IFileDialogControlEvents* controls = nullptr;
    std::unique_ptr<ThrowingHooksDialog> dialog;
    {
        // The hook replaces the Advise slot reached through the probe's method table; the dialog
        // is built while it is installed, so its call to Advise goes through RecordingAdvise.
        hxtest::MethodHook<AdviseMethod> hook(probe.get(), kAdviseSlot, RecordingAdvise);
        g_realAdvise = hook.original();
        dialog = std::make_unique<ThrowingHooksDialog>(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    }
    ASSERT_TRUE(dialog->m_bVistaStyle);
    IFileDialogEvents* events = g_advisedSink;
    ASSERT_NE(nullptr, events);
    // The control events are reached through the same sink by QueryInterface.
    ASSERT_EQ(S_OK, events->QueryInterface(IID_IFileDialogControlEvents, reinterpret_cast<void**>(&controls)));
    FDE_SHAREVIOLATION_RESPONSE share = FDESVR_ACCEPT;
    FDE_OVERWRITE_RESPONSE overwrite = FDEOR_ACCEPT;
    const struct {
        const char* name;
        bool hooked;        // false: answered without a hook
        std::function<HRESULT()> call;
    } methods[] = {
        {"OnFileOk", true, [&] { return events->OnFileOk(nullptr); }},
        {"OnFolderChanging", false, [&] { return events->OnFolderChanging(nullptr, nullptr); }},
        {"OnFolderChange", true, [&] { return events->OnFolderChange(nullptr); }},
        {"OnSelectionChange", true, [&] { return events->OnSelectionChange(nullptr); }},
        {"OnShareViolation", true, [&] { return events->OnShareViolation(nullptr, nullptr, &share); }},
        {"OnTypeChange", true, [&] { return events->OnTypeChange(nullptr); }},
        {"OnOverwrite", false, [&] { return events->OnOverwrite(nullptr, nullptr, &overwrite); }},
        {"OnItemSelected", true, [&] { return controls->OnItemSelected(nullptr, 1, 2); }},
        {"OnButtonClicked", true, [&] { return controls->OnButtonClicked(nullptr, 1); }},
        {"OnCheckButtonToggled", true, [&] { return controls->OnCheckButtonToggled(nullptr, 1, TRUE); }},
        {"OnControlActivating", true, [&] { return controls->OnControlActivating(nullptr, 1); }},
    };
    for (bool memory : {false, true}) {
        dialog->m_memory = memory;
        for (const auto& method : methods) {
            SCOPED_TRACE(std::string(memory ? "memory, " : "framework, ") + method.name);
            CountedException::deletions = 0;
            const Caught<HRESULT> answer = CallCatching(method.call);
            EXPECT_FALSE(answer.reachedCaller);
            // Methods without a hook answer S_OK; a hook that throws gives E_OUTOFMEMORY for
            // running out of memory and E_FAIL for a framework exception.
            EXPECT_EQ(!method.hooked ? S_OK : memory ? E_OUTOFMEMORY : E_FAIL, answer.result);
            // Only a framework exception is deleted, once for each call.
            EXPECT_EQ(method.hooked && !memory ? 1 : 0, CountedException::deletions);
        }
    }
    EXPECT_EQ(FDESVR_ACCEPT, share);
    // The responses the two methods were given stay as the caller set them.
    EXPECT_EQ(FDEOR_ACCEPT, overwrite);
}

// The count the dialogs' reliability runs rely on sees what a run could leave.
TEST(LeftoversTest, CountSeesWindowsAndGdiObjects)
{
    // The thread's first window brings the input method's window along (Japanese locale).
    CWnd first;
    ASSERT_TRUE(first.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // Counted after the first window, so that the window the system brings along with it is
    // already in the count.
    Leftovers before = CountLeftovers();
    ASSERT_GE(before.gdiObjects, 0);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    Leftovers during = CountLeftovers();
    // Both the top-level window and its child count; the brush is the one GDI object added.
    EXPECT_EQ(before.windows + 2, during.windows);
    EXPECT_EQ(before.gdiObjects + 1, during.gdiObjects);
    DeleteObject(brush);
    DestroyWindow(window);
    // Destroying the parent also destroyed its child, so the counts are back where they started.
    EXPECT_EQ(before, CountLeftovers());
    EXPECT_FALSE(IsWindow(child));
}

// COM stand-ins.

int g_finalReleases = 0;
// Together with g_finalReleases, shows the order in which FinalRelease and the destructor run.
int g_destructions = 0;

class TwoInterfaces : public CComObjectRootEx<CComSingleThreadModel>,
                      public CComCoClass<TwoInterfaces, &GUID_NULL>,
                      public IPersist,
                      public IOleWindow {
public:
    BEGIN_COM_MAP(TwoInterfaces)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IOleWindow)
    END_COM_MAP()

    ~TwoInterfaces() { ++g_destructions; }
    HRESULT FinalConstruct()
    {
        m_constructed = true;
        return S_OK;
    }
    // Adds 1 if no destructor has run yet and 100 if one has, so a total of 1 shows FinalRelease
    // came first.
    void FinalRelease() { g_finalReleases += g_destructions == 0 ? 1 : 100; }

    STDMETHOD(GetClassID)(CLSID* id) override
    {
        *id = GetObjectCLSID();
        return S_OK;
    }
    STDMETHOD(GetWindow)(HWND* window) override
    {
        *window = nullptr;
        return E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

    bool m_constructed = false;
};

TEST(ComStandInTest, MapAnswersForItsInterfacesAndUnknownThroughTheFirst)
{
    CComObjectStackEx<TwoInterfaces> object;
    EXPECT_TRUE(object.m_constructed);
    void* found = nullptr;
    ASSERT_EQ(S_OK, object.QueryInterface(IID_IPersist, &found));
    EXPECT_EQ(static_cast<IPersist*>(&object), found);
    ASSERT_EQ(S_OK, object.QueryInterface(IID_IOleWindow, &found));
    EXPECT_EQ(static_cast<IOleWindow*>(&object), found);
    ASSERT_EQ(S_OK, object.QueryInterface(IID_IUnknown, &found));
    // IUnknown is answered through the first entry in the map, IPersist.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IPersist*>(&object)), found);
    found = &object;
    // A failed query writes null over the pointer it was given.
    EXPECT_EQ(E_NOINTERFACE, object.QueryInterface(IID_IFileDialogEvents, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(E_POINTER, object.QueryInterface(IID_IPersist, nullptr));
    CLSID id = IID_IPersist;
    static_cast<IPersist*>(&object)->GetClassID(&id);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, id));
}

TEST(ComStandInTest, StackObjectCountsNothingAndEndsWithItsFrame)
{
    g_finalReleases = g_destructions = 0;
    {
        CComObjectStackEx<TwoInterfaces> object;
        IOleWindow* window = &object;
        // A stack object keeps no reference count: AddRef and Release always return 0 and never
        // destroy it.
        EXPECT_EQ(0u, window->AddRef());
        EXPECT_EQ(0u, window->Release());
        EXPECT_EQ(0u, window->Release());
        EXPECT_EQ(0, g_destructions);
    }
    // The object's frame ends at the closing brace; FinalRelease and the destructor run once each.
    EXPECT_EQ(1, g_finalReleases);     // before the object's own destructor
    EXPECT_EQ(1, g_destructions);
}

}  // namespace

// The controls that the library's own windows create.
namespace {

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own top-level parent for the controls it creates.
        ASSERT_TRUE(parent.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
    }
    CWnd parent;
};

TEST_F(ControlsTest, StaticAndButtonAreChildrenWithTheirIdsAndTexts)
{
    CStatic text;
    CButton button;
    // No id is given for the static, so it gets the default id of 0xFFFF checked below.
    ASSERT_TRUE(text.Create(L"進行中", SS_LEFT | WS_VISIBLE, {5, 5, 100, 20}, &parent));
    ASSERT_TRUE(button.Create(L" キャンセル ", BS_PUSHBUTTON | WS_VISIBLE, {5, 30, 100, 50}, &parent, 10));
    EXPECT_EQ(L"Static", ClassOf(text.m_hWnd));
    EXPECT_EQ(L"Button", ClassOf(button.m_hWnd));
    EXPECT_EQ(0xFFFF, text.GetDlgCtrlID());
    EXPECT_EQ(10, button.GetDlgCtrlID());
    EXPECT_EQ(L" キャンセル ", WindowText(button.m_hWnd));
    EXPECT_EQ(parent.m_hWnd, ::GetParent(button.m_hWnd));
    // Create adds WS_CHILD, which neither call asked for.
    EXPECT_NE(0u, button.GetStyle() & WS_CHILD);
    EXPECT_EQ(&button, CWnd::FromHandlePermanent(button.m_hWnd));
}

TEST_F(ControlsTest, SetFontReachesTheControl)
{
    CStatic text;
    ASSERT_TRUE(text.Create(L"", SS_LEFT, {0, 0, 10, 10}, &parent));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(90, L"MS UI Gothic"));
    // FALSE asks the control not to redraw; WM_GETFONT then returns the font's own handle.
    text.SetFont(&font, FALSE);
    EXPECT_EQ(font.GetSafeHandle(), reinterpret_cast<HGDIOBJ>(text.SendMessage(WM_GETFONT)));
}

TEST_F(ControlsTest, ProgressBarKeepsRangeStepAndPosition)
{
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, {5, 5, 200, 25}, &parent, 3));
    EXPECT_EQ(L"msctls_progress32", ClassOf(bar.m_hWnd));
    // SetRange32 keeps limits beyond 16 bits, such as 150000 and -50.
    bar.SetRange32(-50, 150000);
    int lower = 0, upper = 0;
    bar.GetRange(lower, upper);
    EXPECT_EQ(-50, lower);
    EXPECT_EQ(150000, upper);
    // SetPos, OffsetPos, SetStep and StepIt each return the value from before the call: 0 before
    // 100, then 100 before 100 + 20 = 120, then the step of 10 before 1000, then 120 before 120 +
    // 1000 = 1120.
    EXPECT_EQ(0, bar.SetPos(100));     // a new range leaves the position alone
    EXPECT_EQ(100, bar.OffsetPos(20));
    EXPECT_EQ(10, bar.SetStep(1000));
    EXPECT_EQ(120, bar.StepIt());
    EXPECT_EQ(1120, bar.GetPos());
}

}  // namespace

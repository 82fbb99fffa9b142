// CXFolderDialog: the real common dialog as a folder picker, headless, driven from a thread timer;
// its history in a real settings file.
#include "common/dialogdriver.h"
#include "common/input.h"
#include "common/scratchsettings.h"
#include "common/testkit.h"
#include "dialogs/folderdialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Control IDs the tests look up. kLabel, kHistory and IDOK are taken from the dialog's own window
// (m_hWnd). kNameBox and kPlacesBar are taken from the common dialog that is its parent.
enum : int { kLabel = 1001, kHistory = 1002, kShellView = 1121, kNameBox = 1148, kPlacesBar = 1184 };

// The window's own visible bit: its dialog is not shown yet while it starts up.
bool HasVisibleStyle(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// Dialog under test with probes added. It exposes the handles the steps need. It also records,
// during start-up and in its window procedure, facts that the steps and the child process check
// later from the timer.
class ProbeFolder : public CXFolderDialog {
public:
    using CXFolderDialog::CXFolderDialog;

    // The dialog's own window is a child of the common dialog, so its parent is the common dialog.
    // The null check keeps GetParent away from a window that does not exist yet or has already
    // gone.
    HWND Common() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }
    HWND Combo() const { return ::GetDlgItem(m_hWnd, kHistory); }
    HWND OwnOk() const { return ::GetDlgItem(m_hWnd, IDOK); }
    // Asks the common dialog, through GetDialogPath with CDM_GETFOLDERPATH, which folder its shell
    // view shows right now.
    std::wstring Shown() { return std::wstring(GetDialogPath(CDM_GETFOLDERPATH)); }
    std::wstring ComboText() const { return WindowText(Combo()); }
    // Types into the combo box and leaves it, as the user moving on to the OK button does.
    void TypeAndLeave(const std::wstring& text)
    {
        ::SetFocus(Combo());
        ::SetWindowTextW(Combo(), text.c_str());
        ::SetFocus(OwnOk());
    }
    // Posted rather than sent, so the click is handled by the modal loop after the current driver
    // step has returned.
    void ClickOk() { ::PostMessageW(OwnOk(), BM_CLICK, 0, 0); }

    // Set last in OnInitDone. Ready() polls it so that no step touches the dialog before start-up
    // is complete.
    bool m_ready = false;
    // Snapshot of m_ofn.Flags, taken after the base class has finished its own start-up.
    DWORD m_flagsSeen = 0;
    // Starts true so that a missed OnInitDialog reads as "not hidden". It is overwritten there
    // with the places bar's own WS_VISIBLE bit.
    bool m_placesBarVisibleAtInit = true;
    // Counts WM_TIMER messages with id 1. The child process expects 1 for the first dialog of a
    // process and 0 for later ones.
    int m_placesBarTimerTicks = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Counted before the base class sees the message, so the tick counts even if the base
        // class stops that timer.
        if (message == WM_TIMER && wParam == 1)
            ++m_placesBarTimerTicks;
        return CXFolderDialog::WindowProc(message, wParam, lParam);
    }

protected:
    void OnInitDone() override
    {
        // Base class first, so the flags snapshot includes whatever it set, and m_ready only turns
        // true once everything has run.
        CXFolderDialog::OnInitDone();
        m_flagsSeen = m_ofn.Flags;
        m_ready = true;
    }
    BOOL OnInitDialog() override
    {
        BOOL result = CXFolderDialog::OnInitDialog();
        // Read after the base OnInitDialog. The style bit is used, not IsWindowVisible, because
        // the common dialog itself is not shown yet.
        m_placesBarVisibleAtInit = HasVisibleStyle(::GetDlgItem(Common(), kPlacesBar));
        return result;
    }
};

// Fixture: a scratch folder holding the folders alpha and beta and a file, plus scratch settings
// that hold the history in the FolderHistory section.
class FolderDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW(m_alpha.c_str(), nullptr);
        CreateDirectoryW(m_beta.c_str(), nullptr);
        // A real file, used where a path exists but is not a folder.
        WriteBytes(m_file, "x");
    }
    // Tests switch g_UseJapaneseText, so each one is put back to 1 for the tests that follow.
    void TearDown() override { g_UseJapaneseText = 1; }

    std::wstring Stored(const std::wstring& key)
    {
        return m_settings.ReadText(L"FolderHistory", key.c_str(), L"<none>");
    }
    void Store(const std::wstring& key, const std::wstring& value)
    {
        m_settings.Write(L"FolderHistory", key.c_str(), value.c_str());
    }
    static Step Ready(ProbeFolder& dialog)
    {
        return WaitUntil([&dialog] { return dialog.m_ready; });
    }
    static Step Cancel(ProbeFolder& dialog)
    {
        // The handle is fetched through a lambda when the step runs. When the step list is built,
        // the common dialog does not exist yet.
        return CloseWith(IDCANCEL, [&dialog] { return dialog.Common(); });
    }
    INT_PTR Run(ProbeFolder& dialog, std::vector<Step> steps)
    {
        // DoModal runs its modal loop while the steps are driven from a thread timer. The dialog's
        // result comes back to the test.
        return RunDriven(std::move(steps), [&] { return dialog.DoModal(); });
    }

    ScratchDir m_scratch;
    ScratchSettings m_settings;
    // The scratch path ends in a separator: path() + "ALPHA" names alpha, letter case aside.
    // Dropping that last character gives the folder as the dialog reports it, with no trailing
    // separator.
    std::wstring m_root = m_scratch.path().substr(0, m_scratch.path().size() - 1);
    std::wstring m_alpha = m_scratch / L"alpha";
    std::wstring m_beta = m_scratch / L"beta";
    std::wstring m_file = m_scratch / L"file.txt";
};

// The initial folder is root, but m_strSelectedPath alpha wins and the dialog opens there. After
// OK, alpha becomes Folder0000 and beta moves down to Folder0001. The case-only copy of alpha is
// removed rather than kept, so Folder0002 stays empty. The key "Folder" holds the last choice.
TEST_F(FolderDialogTest, OkOnTheShownFolderChoosesItAndPutsItOnTopOfTheHistory)
{
    Store(L"Folder0000", m_beta);
    Store(L"Folder0001", m_scratch.path() + L"ALPHA");     // an older copy, letter case aside
    ProbeFolder dialog(m_root.c_str());
    dialog.m_strSelectedPath = m_alpha.c_str();
    INT_PTR result = Run(dialog, {Ready(dialog), Do([&] {
                                      EXPECT_EQ(m_alpha, dialog.Shown());
                                      EXPECT_EQ(m_alpha, dialog.ComboText());
                                      // OFN_ENABLESIZING is expected among the flags the dialog
                                      // ends up with.
                                      EXPECT_TRUE(dialog.m_flagsSeen & OFN_ENABLESIZING);
                                      dialog.ClickOk();
                                  })});
    EXPECT_EQ(IDOK, result);
    EXPECT_STREQ(m_alpha.c_str(), dialog.m_strSelectedPath);
    EXPECT_EQ(m_alpha, Stored(L"Folder0000"));
    EXPECT_EQ(m_beta, Stored(L"Folder0001"));
    EXPECT_EQ(L"<none>", Stored(L"Folder0002"));
    EXPECT_EQ(m_alpha, Stored(L"Folder"));
}

// With history beta, alpha and an initial folder of root, the dialog opens in the newest entry,
// beta. The combo lists both entries.
TEST_F(FolderDialogTest, OpensInTheLatestHistoryFolder)
{
    Store(L"Folder0000", m_beta);
    Store(L"Folder0001", m_alpha);
    ProbeFolder dialog(m_root.c_str());
    Run(dialog, {Ready(dialog), Do([&] {
                     EXPECT_EQ(m_beta, dialog.Shown());
                     EXPECT_EQ(2, SendMessageW(dialog.Combo(), CB_GETCOUNT, 0, 0));
                 }),
                 Cancel(dialog)});
    // Folder0000 still holds what was stored before the run.
    EXPECT_EQ(m_beta, Stored(L"Folder0000"));   // a cancelled run writes nothing
}

// Typed text opens a folder only when it names an existing folder. A missing path and a file both
// leave root shown. Alpha opens and also becomes m_strSelectedPath. A relative path is resolved
// against the folder on show: alpha\..\beta gives beta.
TEST_F(FolderDialogTest, TypedFolderOpensWhenItExistsAndIsAFolder)
{
    ProbeFolder dialog(m_root.c_str());
    std::wstring nameBoxBefore;
    INT_PTR result = Run(dialog, {Ready(dialog), Do([&] {
                                      // Saved so the test can check that typing into the history
                                      // combo leaves the common dialog's own name box untouched.
                                      nameBoxBefore = WindowText(GetDlgItem(dialog.Common(), kNameBox));
                                      dialog.TypeAndLeave(m_scratch / L"missing");
                                      EXPECT_EQ(m_root, dialog.Shown());
                                      dialog.TypeAndLeave(m_file);      // a file is no folder
                                      EXPECT_EQ(m_root, dialog.Shown());
                                      dialog.TypeAndLeave(m_alpha);
                                      EXPECT_EQ(m_alpha, dialog.Shown());
                                      EXPECT_STREQ(m_alpha.c_str(), dialog.m_strSelectedPath);
                                      EXPECT_EQ(nameBoxBefore, WindowText(GetDlgItem(dialog.Common(), kNameBox)));
                                      dialog.TypeAndLeave(L"..\\beta");  // relative to the shown folder
                                      EXPECT_EQ(m_beta, dialog.Shown());
                                  }),
                                  Cancel(dialog)});
    EXPECT_EQ(IDCANCEL, result);
    // The run is cancelled, so nothing at all reaches the history, even though folders were
    // opened.
    EXPECT_EQ(L"<none>", Stored(L"Folder0000"));
}

TEST_F(FolderDialogTest, PickedHistoryEntryOpens)
{
    Store(L"Folder0000", m_alpha);
    Store(L"Folder0001", m_beta);
    ProbeFolder dialog(m_root.c_str());
    Run(dialog, {Ready(dialog), Do([&] {
                     EXPECT_EQ(m_alpha, dialog.Shown());
                     // CB_SETCURSEL does not notify the parent. The CBN_SELENDOK that the combo
                     // would send is therefore sent by hand to the dialog's own window.
                     SendMessageW(dialog.Combo(), CB_SETCURSEL, 1, 0);
                     SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(kHistory, CBN_SELENDOK),
                                  reinterpret_cast<LPARAM>(dialog.Combo()));
                     EXPECT_EQ(m_beta, dialog.Shown());
                 }),
                 Cancel(dialog)});
}

// Each language opens the dialog in parent\gamma. The parent is renamed away and OK is clicked. A
// message box with before + path + after must appear, and once it is dismissed the dialog must
// still be open. A cancel then ends the run, storing nothing.
TEST_F(FolderDialogTest, FolderThatVanishesIsNotAcceptedAndTheDialogStays)
{
    struct Case {
        int japanese;
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {
        {0, L"The folder '", L"' isn't accessible."},
        {1, L"指定のフォルダ '", L"' へはアクセスできません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.japanese);
        g_UseJapaneseText = c.japanese;
        // Each language gets its own parent folder (parent0, parent1), so the second round does
        // not collide with the folder renamed in the first.
        std::wstring parent = m_scratch / (L"parent" + std::to_wstring(c.japanese));
        std::wstring gamma = parent + L"\\gamma";
        ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(gamma.c_str(), nullptr));
        ProbeFolder dialog(gamma.c_str());
        std::wstring message;
        INT_PTR result = Run(dialog, {Ready(dialog), Do([&] {
                                          // The parent is renamed rather than gamma itself, so the
                                          // folder on show vanishes together with its whole path.
                                          // GetLastError is streamed to explain a failed rename.
                                          EXPECT_TRUE(MoveFileW(parent.c_str(), (parent + L".gone").c_str())) << GetLastError();
                                          dialog.ClickOk();
                                      }),
                                      WaitUntil([&] {
                                          // The box is recognised by the tail of its text. Its
                                          // static control with id 0xFFFF holds the full message.
                                          // The step ends only once IDOK has been posted, so
                                          // WaitUntil keeps polling until the box exists.
                                          HWND box = FindThreadDialogWithText(c.after);
                                          if (box)
                                              message = WindowText(FindChild(box, 0xFFFF, L"Static"));
                                          return box && PostMessageW(box, WM_COMMAND, IDOK, 0);
                                      }),
                                      Pause(3), Do([&] { EXPECT_NE(nullptr, dialog.m_hWnd); }), Cancel(dialog)});
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(c.before + gamma + c.after, message);
        EXPECT_EQ(L"<none>", Stored(L"Folder0000"));
    }
}

// OnOK is called directly on a dialog that was never shown and has no folder. The driver is
// created first because OnOK blocks in the box that the driver's timer has to dismiss. The text is
// the English one even when g_UseJapaneseText is 1, and m_strSelectedPath stays empty.
TEST_F(FolderDialogTest, OkWithoutAnyFolderAsksForOneInEnglishInBothLanguages)
{
    for (int japanese : {0, 1}) {
        SCOPED_TRACE(japanese);
        g_UseJapaneseText = japanese;
        ProbeFolder dialog;
        bool asked = false;
        DialogDriver driver({WaitUntil([&] {
            HWND box = FindThreadDialogWithText(L"Please select a folder.");
            asked = box != nullptr;
            return box && PostMessageW(box, WM_COMMAND, IDOK, 0);
        })});
        dialog.OnOK();
        EXPECT_TRUE(driver.Finished());
        EXPECT_TRUE(asked);
        EXPECT_STREQ(L"", dialog.m_strSelectedPath);
    }
}

// An empty m_strTitle gives the caption for the chosen language. A non-empty title replaces the
// caption. The label follows the language either way.
TEST_F(FolderDialogTest, TextsFollowTheLanguageAndTheTitle)
{
    struct Case {
        int japanese;
        const wchar_t* title;
        const wchar_t* caption;
        const wchar_t* label;
    } cases[] = {
        {1, L"", L"フォルダを選択", L"フォルダ名(&N):"},
        {0, L"", L"Select Folder", L"Folder &name:"},
        {1, L"保存先", L"保存先", L"フォルダ名(&N):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.caption));
        g_UseJapaneseText = c.japanese;
        ProbeFolder dialog(m_root.c_str());
        dialog.m_strTitle = c.title;
        Run(dialog, {Ready(dialog), Do([&] {
                         EXPECT_EQ(c.caption, WindowText(dialog.Common()));
                         EXPECT_EQ(c.label, WindowText(GetDlgItem(dialog.m_hWnd, kLabel)));
                     }),
                     Cancel(dialog)});
    }
}

// Window rectangle of `window` in the client coordinates of `client`. MapWindowPoints converts the
// RECT's two corners as two points.
RECT ClientRect(HWND window, HWND client)
{
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, client, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

// The dialog's own row sits where the common dialog's name row was. The common OK is hidden and
// the own OK takes its left, top and right. The label is 2 below OK's top. The combo starts 2
// right of the label and ends 6 left of OK. The listed common controls are moved to x 10000 and
// disabled.
TEST_F(FolderDialogTest, RowTakesThePlaceOfTheNameRowAndTheDialogEndsBelowCancel)
{
    ProbeFolder dialog(m_root.c_str());
    auto check = [&] {
        HWND common = dialog.Common();
        HWND commonOk = FindChild(common, IDOK, L"Button");
        EXPECT_FALSE(IsWindowVisible(commonOk));
        RECT ok = ClientRect(commonOk, common);
        RECT ownOk = ClientRect(dialog.OwnOk(), dialog.m_hWnd);
        EXPECT_EQ(ok.left, ownOk.left);
        EXPECT_EQ(ok.top, ownOk.top);
        EXPECT_EQ(ok.right, ownOk.right);
        EXPECT_TRUE(IsWindowVisible(dialog.OwnOk()));
        RECT reference = ClientRect(GetDlgItem(common, 1090), common);
        EXPECT_EQ(10000, reference.left);
        RECT label = ClientRect(GetDlgItem(dialog.m_hWnd, kLabel), dialog.m_hWnd);
        EXPECT_EQ(ok.top + 2, label.top);
        RECT combo = ClientRect(dialog.Combo(), dialog.m_hWnd);
        EXPECT_EQ(label.right + 2, combo.left);
        EXPECT_EQ(ok.left - 6, combo.right);
        EXPECT_EQ(ok.top, combo.top);
        for (int id : {int(kNameBox), 1090, 1089, 1136}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(10000, ClientRect(GetDlgItem(common, id), common).left);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(common, id)));
        }
        RECT cancel;
        GetWindowRect(GetDlgItem(common, IDCANCEL), &cancel);
        RECT frame;
        GetWindowRect(common, &frame);
        // For example, a Cancel button 23 high with its bottom at 400 gives a frame bottom of 400
        // + 11 + 3 = 414, with integer halving.
        EXPECT_EQ(cancel.bottom + (cancel.bottom - cancel.top) / 2 + 3, frame.bottom);
        EXPECT_EQ(cancel.right + 10, frame.right);
        EXPECT_EQ(ClientRect(GetDlgItem(common, IDCANCEL), common).bottom,
                  ClientRect(GetDlgItem(common, kPlacesBar), common).bottom);
    };
    // The layout is checked once settled and again after the frame grows by 150 by 100, so it must
    // survive a resize.
    Run(dialog, {Ready(dialog), Pause(3), Do(check), Do([&] {
                     RECT frame;
                     GetWindowRect(dialog.Common(), &frame);
                     SetWindowPos(dialog.Common(), nullptr, 0, 0, frame.right - frame.left + 150,
                                  frame.bottom - frame.top + 100, SWP_NOMOVE | SWP_NOZORDER);
                 }),
                 Do(check), Cancel(dialog)});
}

// Fifty runs alternate. Odd runs type alpha and press OK; even runs type beta and cancel. Every
// run must end with the matching result, and window and GDI counts must match before and after.
TEST_F(FolderDialogTest, FiftyRunsEndAndLeaveNoWindowOrGdiObject)
{
    int run = 0;
    auto once = [&] {
        ProbeFolder dialog(m_root.c_str());
        // The counter is bumped before the test, so run 1 accepts. Run 49 is the last to accept,
        // which is why alpha tops the history at the end.
        bool accept = ++run % 2;
        return Run(dialog, {Ready(dialog), Do([&] { dialog.TypeAndLeave(accept ? m_alpha : m_beta); }),
                            accept ? Do([&] { dialog.ClickOk(); }) : Cancel(dialog)}) == (accept ? IDOK : IDCANCEL);
    };
    RunsReport report = RepeatRuns("folder dialog", 50, TRUE, once);
    EXPECT_EQ(50, report.ended);
    EXPECT_EQ(report.before, report.after);
    EXPECT_EQ(m_alpha, Stored(L"Folder0000"));
}

// The history holds a non-path string, a URL, a file, a 5000-character name and beta, and "Folder"
// holds invalid characters. Only the file and beta reach the combo. The dialog stays in root, and
// OK stores root as the newest entry.
TEST_F(FolderDialogTest, HistoryEntriesThatAreNotFoldersAreLeftOut)
{
    Store(L"Folder0000", L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    Store(L"Folder0001", L"http://example.invalid/");
    Store(L"Folder0002", m_file);
    Store(L"Folder0003", std::wstring(5000, L'x'));
    Store(L"Folder0004", m_beta);
    Store(L"Folder", L"<>|");
    ProbeFolder dialog(m_root.c_str());
    INT_PTR result = Run(dialog, {Ready(dialog), Do([&] {
                                      // The file passes the existence test of the list but opens nothing.
                                      EXPECT_EQ(2, SendMessageW(dialog.Combo(), CB_GETCOUNT, 0, 0));
                                      EXPECT_EQ(m_root, dialog.Shown());
                                      dialog.ClickOk();
                                  })});
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(m_root, Stored(L"Folder0000"));
}

// For LV_VIEW_ICON the command depends on the list's icon spacing compared with SM_CXICONSPACING.
// Equal gives 28750, twice gives 28751, beyond twice gives 28749, and just under gives 28751.
// Without a list the result is 28751. Other views map to fixed commands, and unknown values give
// 0.
TEST(FolderListViewTest, IconViewsAreToldApartByTheirSpacing)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // A hidden popup list view is enough to hold an icon spacing. It is never shown.
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_ICON, 0, 0, 300, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, list);
    int system = GetSystemMetrics(SM_CXICONSPACING);
    struct Case {
        int spacing;
        int command;
    } cases[] = {{system, 28750}, {2 * system, 28751}, {2 * system + 1, 28749}, {system - 1, 28751}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        // The same value is set for both horizontal and vertical spacing.
        SendMessageW(list, LVM_SETICONSPACING, 0, MAKELPARAM(c.spacing, c.spacing));
        EXPECT_EQ(c.command, CXFileOpenListView::GetViewCommand(LV_VIEW_ICON, list));
    }
    DestroyWindow(list);
    EXPECT_EQ(28751, CXFileOpenListView::GetViewCommand(LV_VIEW_ICON, nullptr));
    EXPECT_EQ(28747, CXFileOpenListView::GetViewCommand(LV_VIEW_DETAILS, nullptr));
    EXPECT_EQ(28752, CXFileOpenListView::GetViewCommand(LV_VIEW_SMALLICON, nullptr));
    EXPECT_EQ(28753, CXFileOpenListView::GetViewCommand(LV_VIEW_LIST, nullptr));
    EXPECT_EQ(28748, CXFileOpenListView::GetViewCommand(LV_VIEW_TILE, nullptr));
    EXPECT_EQ(0, CXFileOpenListView::GetViewCommand(5, nullptr));
    EXPECT_EQ(0, CXFileOpenListView::GetViewCommand(-1, nullptr));
}

// Windows that record the commands they are sent.
std::vector<std::pair<HWND, WPARAM>> g_commands;

// Window procedure that logs each WM_COMMAND with the window that received it, then behaves as a
// default window.
LRESULT CALLBACK RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back({window, wParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// SetViewMode fails and leaves the mode at 0 while nothing is subclassed. Once subclassed, each
// call sends the view its command and then sends the parent 40966. A mode of 0 goes out as 28753.
// Destroying the parent also destroys the view, which clears the wrapper's handle and command.
TEST(FolderListViewTest, SetViewModeSendsTheCommandAndTheRefresh)
{
    const wchar_t* recording = TestWindowClass(L"HxTestCommands", RecordCommands);
    HWND parent = MakeTestWindow(recording);
    HWND view = MakeTestWindow(recording, parent);
    CXFileOpenListView listView;
    EXPECT_FALSE(listView.SetViewMode(28747));
    EXPECT_EQ(0, listView.GetViewMode());
    ASSERT_TRUE(listView.SubclassWindow(view));
    // Cleared after subclassing, so only the commands sent by SetViewMode are compared.
    g_commands.clear();
    EXPECT_TRUE(listView.SetViewMode(0));
    EXPECT_TRUE(listView.SetViewMode(28747));
    using Sent = std::vector<std::pair<HWND, WPARAM>>;
    EXPECT_EQ((Sent{{view, 28753}, {parent, 40966}, {view, 28747}, {parent, 40966}}), g_commands);
    // The test window holds no list view, so no mode can be read back.
    EXPECT_EQ(0, listView.GetViewMode());       // no list inside
    DestroyWindow(parent);
    EXPECT_EQ(nullptr, listView.m_hWnd);
    EXPECT_EQ(0, listView.m_nViewCommand);
}

// Commands sent to the shell view and its dialog, seen on the way in.
std::vector<WPARAM> g_viewCommands;

// A WH_CALLWNDPROC hook on this thread sees messages sent (not posted) to its windows before their
// procedures run. It keeps only 40966 and the commands 28747 to 28753.
LRESULT CALLBACK WatchCommands(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_COMMAND &&
        (message->wParam == 40966 || (message->wParam >= 28747 && message->wParam <= 28753)))
        g_viewCommands.push_back(message->wParam);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// With m_bListViewActive set and a command of 28747, opening a folder must send 28747 and then
// 40966. With it clear, nothing is sent. The hook is installed per round and removed once the run
// has ended.
TEST_F(FolderDialogTest, ShellViewGetsTheViewCommandAfterEachFolderChangeWhenFollowed)
{
    for (BOOL follow : {TRUE, FALSE}) {
        SCOPED_TRACE(follow);
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchCommands, nullptr, GetCurrentThreadId());
        g_viewCommands.clear();
        ProbeFolder dialog(m_root.c_str());
        dialog.m_bListViewActive = follow;
        dialog.m_nViewCommand = 28747;
        int recorded = -1;
        Run(dialog, {Ready(dialog), Do([&] {
                         // Cleared inside the run, so commands sent while the dialog opened are
                         // not counted.
                         g_viewCommands.clear();
                         dialog.TypeAndLeave(m_alpha);
                     }),
                     Do([&] { recorded = static_cast<int>(g_viewCommands.size()); }), Cancel(dialog)});
        UnhookWindowsHookEx(hook);
        if (follow) {
            EXPECT_EQ(2, recorded);
            EXPECT_EQ((std::vector<WPARAM>{28747, 40966}), std::vector<WPARAM>(g_viewCommands.begin(),
                                                                               g_viewCommands.begin() + 2));
            // The last shell view's mode, taken as it went.
            EXPECT_NE(0, dialog.m_nViewCommand);
        } else {
            EXPECT_EQ(0, recorded);
        }
    }
}

TEST_F(FolderDialogTest, ViewModeIsStoredOnlyWhenBothFlagsAreSet)
{
    // An application object points the profile at a scratch INI file. ViewMode under XFolderDialog
    // must appear only when both m_bSaveViewMode and m_bListViewActive are set.
    CWinApp app(L"HxFolderTest");
    app.m_strProfileName = (m_scratch / L"app.ini").c_str();
    struct Case {
        BOOL save, follow;
        bool stored;
    } cases[] = {{TRUE, TRUE, true}, {TRUE, FALSE, false}, {FALSE, TRUE, false}};
    for (const Case& c : cases) {
        // The trace reads 3, 2 or 1 for the three cases.
        SCOPED_TRACE(c.save * 2 + c.follow);
        // A null entry deletes the whole section, so each case starts with no ViewMode.
        app.WriteProfileString(L"XFolderDialog", nullptr, nullptr);
        int command = 0;
        {
            ProbeFolder dialog(m_root.c_str());
            dialog.m_bSaveViewMode = c.save;
            dialog.m_bListViewActive = c.follow;
            Run(dialog, {Ready(dialog), Do([&] { dialog.TypeAndLeave(m_alpha); }), Cancel(dialog)});
            // The dialog's scope ends before the profile is read, so the read comes after the
            // dialog has gone.
            command = dialog.m_nViewCommand;
        }
        EXPECT_EQ(c.stored ? command : -1, static_cast<int>(app.GetProfileInt(L"XFolderDialog", L"ViewMode", -1)));
    }
    // A stored mode is picked up by a dialog as soon as it is constructed.
    app.WriteProfileInt(L"XFolderDialog", L"ViewMode", 28752);
    ProbeFolder later;
    EXPECT_EQ(28752, later.m_nViewCommand);
}

// No CWinApp exists here, so no profile is read and the command stays 0 even with the save flag
// set.
TEST_F(FolderDialogTest, WithoutAnApplicationTheViewModeIsNotStored)
{
    ProbeFolder dialog;
    dialog.m_bSaveViewMode = TRUE;
    EXPECT_EQ(0, dialog.m_nViewCommand);
}

// The real Escape key, with focus in the combo, cancels the dialog. Alpha, typed and opened
// beforehand, is not stored, and the history keeps only beta.
TEST_F(FolderDialogTest, EscapeCancelsAndLeavesTheHistory)
{
    Store(L"Folder0000", m_beta);
    ProbeFolder dialog(m_root.c_str());
    INT_PTR result = Run(dialog, {Ready(dialog), Do([&] {
                                      // The key goes through the real input queue, so the common
                                      // dialog must be in the foreground to receive it.
                                      SetForegroundWindow(dialog.Common());
                                      dialog.TypeAndLeave(m_alpha);
                                      ::SetFocus(dialog.Combo());
                                  }),
                                  Do([] { HeldKey escape(VK_ESCAPE); })});
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(m_beta, Stored(L"Folder0000"));
    EXPECT_EQ(L"<none>", Stored(L"Folder0001"));
}

// The first folder dialog of a process hides the places bar and has its timer show it again;
// later ones neither hide it nor start the timer. Exit code: a bit per surprise.
HX_CHILD(folder_dialogs)
{
    // Runs in its own process, so the first of the two runs really is the process's first folder
    // dialog.
    ScratchDir scratch;
    ScratchSettings settings;
    int surprises = 0;
    for (int run = 0; run < 2; ++run) {
        ProbeFolder dialog(scratch.path().c_str());
        bool visibleAfter = false;
        // The driver is made before DoModal, which blocks until its steps have closed the dialog.
        // Five pauses give the places-bar timer time to fire.
        DialogDriver driver({WaitUntil([&] { return dialog.m_ready; }), Pause(5), Do([&] {
                                 visibleAfter = HasVisibleStyle(::GetDlgItem(dialog.Common(), kPlacesBar));
                             }),
                             CloseWith(IDCANCEL, [&] { return dialog.Common(); })});
        dialog.DoModal();
        bool first = run == 0;
        // Bit 1 is set if the driver did not finish.
        if (!driver.Finished())
            surprises |= 1;
        // Bits 2 and 4 are set if the first run did not hide the places bar at start-up, or the
        // second run did.
        if (dialog.m_placesBarVisibleAtInit == first)
            surprises |= 2 << run;
        // Bits 8 and 16 are set if the places bar is hidden by the time the run ends.
        if (!visibleAfter)
            surprises |= 8 << run;
        // Bits 32 and 64 are set for a wrong tick count. For example, a second dialog whose timer
        // fired once gives 64.
        if (dialog.m_placesBarTimerTicks != (first ? 1 : 0))
            surprises |= 32 << run;
    }
    return surprises;
}

TEST(FolderDialogProcessTest, OnlyTheFirstDialogOfAProcessHidesThePlacesBar)
{
    // The child's exit code is its surprise bits, so 0 means every expectation held.
    EXPECT_EQ(0, RunChild(L"folder_dialogs"));
}

}  // namespace

// The message box against real dialogs under Wine's null driver: boxes made without waiting, their
// timers driven by synthetic WM_TIMER messages (the real timer only where a count must stop for
// good), answers read from the template, colours painted into memory contexts, positions read back
// from a settings file of the test's own, help asked of a window of the help engine's class, and
// full runs through the box's own loop with keys sent through SendInput.
#include "common/caught.h"
#include "common/dialogdriver.h"
#include "common/executablepath.h"
#include "common/input.h"
#include "common/scratchsettings.h"
#include "common/testkit.h"
#include "dialogs/messagebox.h"
#include "support/settings.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Identifiers of the box's own timers. Tests tick them by sending WM_TIMER with these values and
// find them with KillTimer: the count is kTimeout and the disabled phase is kDisabled.
enum : UINT_PTR { kTimeout = 1, kDisabled = 2 };

// A box made and shown without waiting; the template destroys it at the end.
class Box {
public:
    // m_template is declared before m_box, so it is built first and m_box's initializer can call
    // Create on it. Swapping the two declarations would dereference an empty pointer.
    explicit Box(const HxMessageBoxParams& params) : m_template(new CXDialogTemplate(params)), m_box(m_template->Create()) {}

    CXDialogTemplate& tpl() { return *m_template; }
    HWND box() const { return m_box; }
    HWND Item(UINT id) const { return GetDlgItem(m_box, static_cast<int>(id)); }
    std::wstring Caption(UINT id) const { return WindowText(Item(id)); }
    void Tick(UINT_PTR timer) const { SendMessageW(m_box, WM_TIMER, timer, 0); }
    void Command(UINT command) const { SendMessageW(m_box, WM_COMMAND, command, 0); }
    void Click(UINT id) const { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // Call it at most once per box and timer, since a true result has already stopped the timer it
    // reports.
    bool TimerRuns(UINT_PTR timer) const { return KillTimer(m_box, timer) != FALSE; }  // stops it too
    // Reads the close command's state in the box's own system menu; the tests expect it greyed
    // while Cancel cannot answer.
    bool CloseGreyed() const
    {
        return (GetMenuState(GetSystemMenu(m_box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
    }
    RECT Window() const
    {
        RECT rect = {};
        GetWindowRect(m_box, &rect);
        return rect;
    }
    // Resetting the template destroys the box now. Destruction is when a remembered position is
    // written, so loops destroy each box before the next one reads the settings.
    void Destroy() { m_template.reset(); }

private:
    std::unique_ptr<CXDialogTemplate> m_template;
    HWND m_box;
};

// Every box gets the same title. Tests compare it with the window text to tell a shown title from
// the blank one of the disabled phase.
HxMessageBoxParams Params(UINT style = MB_OK, LPCWSTR message = L"続けますか?")
{
    HxMessageBoxParams params;
    params.message = message;
    params.title = L"確認";
    params.style = style;
    return params;
}

// Its right and bottom are the last pixels, not one past them, as VirtualScreenEndsAtItsLastPixels
// checks.
RECT VirtualScreen()
{
    RECT screen = {};
    GetVirtualScreenRect(&screen);
    return screen;
}

// Tests read and write the box's remembered positions through settings.
class MessageBoxTest : public testing::Test {
protected:
    ScratchSettings settings;
};

// ---- Caption tables and the builder ----------------------------------------------------------

TEST(MessageBoxTexts, BothTablesHoldNineteenPairsInOneOrder)
{
    // The size check also fails if the table's element type is not CXButtonText.
    static_assert(std::size(g_ButtonTextsJapanese) == 19 && std::size(g_ButtonTextsEnglish) == 19);
    static_assert(sizeof(g_ButtonTextsJapanese) == 19 * sizeof(CXButtonText));
    const struct {
        UINT id;
        LPCWSTR japanese;
        LPCWSTR english;
    } expected[] = {
        {9005, L"中止(&A)", L"&Abort"},
        {9002, L"キャンセル", L"Cancel"},
        {9009, L"継続(&C)", L"&Continue"},
        {9010, L"以降問い合わせなし", L"Don't ask me again"},
        {9011, L"以降問い合わせなし", L"Don't tell me again"},
        {9012, L"以降表示なし", L"Don't show again"},
        {9006, L"ヘルプ(&H)", L"&Help"},
        {9003, L"無視(&I)", L"&Ignore"},
        {9017, L"以降すべて無視(&G)", L"I&gnore All"},
        {9008, L"いいえ(&N)", L"&No"},
        {9014, L"すべてにいいえ(&O)", L"N&o to All"},
        {9001, L"OK", L"OK"},
        {9016, L"レポート(&P)", L"Re&port"},
        {9004, L"再試行(&R)", L"&Retry"},
        {9018, L"スキップ(&S)", L"&Skip"},
        {9019, L"以降すべてスキップ(&K)", L"S&kip All"},
        {9015, L"再試行(&T)", L"&Try Again"},
        {9007, L"はい(Y)", L"&Yes"},
        {9013, L"すべてにはい(&E)", L"Y&es to All"},
    };
    // Each id must sit at the same row in both tables, each with its caption in its own language.
    for (int row = 0; row < 19; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        EXPECT_EQ(expected[row].id, g_ButtonTextsJapanese[row].nId);
        EXPECT_EQ(expected[row].id, g_ButtonTextsEnglish[row].nId);
        EXPECT_STREQ(expected[row].japanese, g_ButtonTextsJapanese[row].pszText);
        EXPECT_STREQ(expected[row].english, g_ButtonTextsEnglish[row].pszText);
    }
}

TEST_F(MessageBoxTest, StyleAndExtrasGiveTheButtonsInTheirOrderAndLanguage)
{
    // The extras row shows that button order comes from the builder, not from the order of the
    // flags: Ignore All comes before Skip and Skip All.
    const struct {
        UINT style;
        UINT extras;
        BOOL english;
        std::vector<UINT> ids;
        std::vector<std::wstring> captions;
    } cases[] = {
        {MB_OK, 0, FALSE, {IDOK}, {L"OK"}},
        {MB_OKCANCEL, 0, TRUE, {IDOK, IDCANCEL}, {L"OK", L"Cancel"}},
        {MB_ABORTRETRYIGNORE, 0, FALSE, {IDABORT, IDRETRY, IDIGNORE}, {L"中止(&A)", L"再試行(&R)", L"無視(&I)"}},
        {MB_YESNOCANCEL, 0, FALSE, {IDYES, IDNO, IDCANCEL}, {L"はい(Y)", L"いいえ(&N)", L"キャンセル"}},
        {MB_YESNO, HX_MB_BUTTON_YES_TO_ALL | HX_MB_BUTTON_NO_TO_ALL, TRUE,
         {IDYES, IDNO, HX_IDYESTOALL, HX_IDNOTOALL}, {L"&Yes", L"&No", L"Y&es to All", L"N&o to All"}},
        {MB_RETRYCANCEL, HX_MB_BUTTON_SKIP | HX_MB_BUTTON_SKIP_ALL | HX_MB_BUTTON_IGNORE_ALL, FALSE,
         {IDRETRY, IDCANCEL, HX_IDIGNOREALL, HX_IDSKIP, HX_IDSKIPALL},
         {L"再試行(&R)", L"キャンセル", L"以降すべて無視(&G)", L"スキップ(&S)", L"以降すべてスキップ(&K)"}},
        {MB_CANCELTRYCONTINUE | MB_HELP, 0, TRUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE, HX_MB_ID_HELP},
         {L"Cancel", L"&Try Again", L"&Continue", L"&Help"}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        HxMessageBoxParams params = Params(c.style);
        params.extraButtons = c.extras;
        params.english = c.english;
        Box box(params);
        ASSERT_NE(nullptr, box.box());
        std::vector<UINT> ids;
        std::vector<std::wstring> captions;
        // Children are walked in window order and only Button class kept. The static message and
        // the icon are left out, so the collected order is the order the builder made the buttons
        // in.
        for (HWND child = GetWindow(box.box(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (ClassOf(child) == L"Button") {
                ids.push_back(static_cast<UINT>(GetDlgCtrlID(child)));
                captions.push_back(WindowText(child));
            }
        }
        EXPECT_EQ(c.ids, ids);
        EXPECT_EQ(c.captions, captions);
    }
}

TEST_F(MessageBoxTest, BoxShowsMessageTitleCheckBoxAndReportButton)
{
    // MB_ICONWARNING is what gives this box an icon control; without MB_HELP it has no Help
    // button.
    HxMessageBoxParams params = Params(MB_YESNO | MB_ICONWARNING);
    params.message = L"100% & 50%s";   // shown as it stands
    params.options = HX_MB_CHECK_DONT_SHOW;
    // Any report function, even one that does nothing, adds the Report button.
    params.report = [](LPCWSTR, DWORD_PTR) {};
    Box box(params);
    EXPECT_EQ(L"確認", WindowText(box.box()));
    EXPECT_EQ(L"100% & 50%s", box.Caption(HX_MB_ID_FIRST_OWN));
    EXPECT_EQ(L"Static", ClassOf(box.Item(HX_MB_ID_FIRST_OWN)));
    EXPECT_EQ(L"以降表示なし", box.Caption(HX_MB_ID_CHECK_BOX));
    // The check box starts unticked.
    EXPECT_EQ(static_cast<LRESULT>(BST_UNCHECKED), SendMessageW(box.Item(HX_MB_ID_CHECK_BOX), BM_GETCHECK, 0, 0));
    EXPECT_EQ(L"レポート(&P)", box.Caption(HX_MB_ID_REPORT));
    EXPECT_EQ(nullptr, box.Item(HX_MB_ID_HELP));
    EXPECT_NE(nullptr, box.Item(HX_MB_ID_ICON));
    EXPECT_STREQ(L"100% & 50%s", box.tpl().GetMessageText());
}

TEST_F(MessageBoxTest, EveryControlHasTheBoxesFontAndTheDefaultButtonTheFocus)
{
    // MB_DEFBUTTON2 picks the second of Yes, No and Cancel. No is then the default, holds the
    // focus and has the BS_DEFPUSHBUTTON style.
    HxMessageBoxParams params = Params(MB_YESNOCANCEL | MB_HELP | MB_ICONINFORMATION | MB_DEFBUTTON2);
    params.options = HX_MB_CHECK_DONT_ASK;
    Box box(params);
    EXPECT_EQ(static_cast<UINT>(IDNO), box.tpl().GetDefaultButton());
    EXPECT_EQ(box.Item(IDNO), GetFocus());
    // The font is first checked to be a real font object, then to be the same handle on every
    // other control, check box and message included.
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(box.Item(IDNO), WM_GETFONT, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(font));
    for (UINT id : std::vector<UINT>{IDYES, IDCANCEL, HX_MB_ID_HELP, HX_MB_ID_CHECK_BOX, HX_MB_ID_FIRST_OWN}) {
        SCOPED_TRACE(testing::Message() << "control " << id);
        EXPECT_EQ(font, reinterpret_cast<HGDIOBJ>(SendMessageW(box.Item(id), WM_GETFONT, 0, 0)));
    }
    EXPECT_NE(0u, GetWindowLongPtrW(box.Item(IDNO), GWL_STYLE) & BS_DEFPUSHBUTTON);
}

TEST_F(MessageBoxTest, DefaultButtonBeyondTheButtonsIsTheFirst)
{
    // MB_DEFBUTTON4 names a fourth button a Yes-No box lacks, so the first button, Yes, becomes
    // the default.
    Box box(Params(MB_YESNO | MB_DEFBUTTON4));
    EXPECT_EQ(static_cast<UINT>(IDYES), box.tpl().GetDefaultButton());
}

// ---- The timed answer ------------------------------------------------------------------------

TEST_F(MessageBoxTest, CountShowsThreeTwoOneAndTheFourthTickAnswers)
{
    // Traced with a count of 3: the first tick shows the full 3, not 2, and ticks one to three
    // show 3, 2, 1. The fourth tick answers OK with HX_MB_TIMED_OUT, puts back the plain caption
    // and ends the timer.
    HxMessageBoxParams params = Params();
    params.timeoutSeconds = 3;
    Box box(params);
    for (const wchar_t* caption : {L"OK = 3", L"OK = 2", L"OK = 1"}) {
        box.Tick(kTimeout);
        EXPECT_EQ(caption, box.Caption(IDOK));
        EXPECT_FALSE(box.tpl().IsDone());
    }
    box.Tick(kTimeout);
    EXPECT_TRUE(box.tpl().IsDone());
    EXPECT_EQ(IDOK | HX_MB_TIMED_OUT, box.tpl().GetResult());
    EXPECT_EQ(L"OK", box.Caption(IDOK));
    EXPECT_FALSE(box.TimerRuns(kTimeout));
}

TEST_F(MessageBoxTest, ClickIntoTheBoxOrItsFrameRestoresTheCaptionAndStopsTheCount)
{
    // The client-area click carries no hit-test code in wParam; the frame click carries HTBORDER.
    // Both are at point (2, 2).
    for (UINT click : {static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_NCLBUTTONDOWN)}) {
        SCOPED_TRACE(testing::Message() << "message " << click);
        HxMessageBoxParams params = Params(MB_YESNO);
        params.timeoutSeconds = 5;
        Box box(params);
        // One tick first, so there is a counting caption to restore.
        box.Tick(kTimeout);
        EXPECT_EQ(L"はい(Y) = 5", box.Caption(IDYES));
        SendMessageW(box.box(), click, click == WM_NCLBUTTONDOWN ? HTBORDER : 0, MAKELPARAM(2, 2));
        EXPECT_EQ(L"はい(Y)", box.Caption(IDYES));
        EXPECT_FALSE(box.TimerRuns(kTimeout)) << "the click left the count running";
        EXPECT_FALSE(box.tpl().IsDone());
    }
}

TEST_F(MessageBoxTest, CheckBoxAndReportRestoreTheCaptionButTheCountGoesOn)
{
    std::vector<std::wstring> reports;
    // The report function captures nothing, so it reaches this test's vector through a static
    // pointer set before the box is built.
    static std::vector<std::wstring>* s_reports = nullptr;
    s_reports = &reports;
    HxMessageBoxParams params = Params();
    params.message = L"接続できません";
    params.options = HX_MB_CHECK_DONT_ASK;
    params.report = [](LPCWSTR text, DWORD_PTR data) { s_reports->push_back(text + std::to_wstring(data)); };
    params.reportData = 77;
    params.timeoutSeconds = 4;
    Box box(params);
    // Traced: the first tick shows 4, and the check-box click restores plain OK. The next tick
    // shows 3, so the count kept going. Report does the same, and the following tick shows 2.
    box.Tick(kTimeout);
    box.Click(HX_MB_ID_CHECK_BOX);
    EXPECT_EQ(L"OK", box.Caption(IDOK));
    box.Tick(kTimeout);
    EXPECT_EQ(L"OK = 3", box.Caption(IDOK));
    box.Click(HX_MB_ID_REPORT);
    EXPECT_EQ(L"OK", box.Caption(IDOK));
    // The report function receives the message text and reportData, 77, once.
    EXPECT_EQ(std::vector<std::wstring>{L"接続できません77"}, reports);
    box.Tick(kTimeout);
    EXPECT_EQ(L"OK = 2", box.Caption(IDOK));
    EXPECT_TRUE(box.TimerRuns(kTimeout));
    EXPECT_FALSE(box.tpl().IsDone());
}

TEST_F(MessageBoxTest, ReportFunctionThatThrowsLeavesTheBoxAnswering)
{
    RecordingApp app;
    CountedException::deletions = 0;
    HxMessageBoxParams params = Params(MB_OKCANCEL);
    // The exception is thrown as a pointer; the deletion count shows it was freed exactly once.
    params.report = [](LPCWSTR, DWORD_PTR) { throw new CountedException; };
    Box box(params);
    bool reachedCaller = false;
    try {
        // The throw must stop inside the box's message handling, with its window and WM_COMMAND
        // recorded by app. This catch must not run.
        box.Click(HX_MB_ID_REPORT);
    } catch (...) {
        reachedCaller = true;
    }
    EXPECT_FALSE(reachedCaller);
    ASSERT_EQ(1u, app.failures.size());
    EXPECT_EQ(box.box(), app.failures[0].window);
    EXPECT_EQ(static_cast<UINT>(WM_COMMAND), app.failures[0].message);
    EXPECT_EQ(1, CountedException::deletions);
    // After the failure the box is still open, and OK still answers it.
    EXPECT_FALSE(box.tpl().IsDone());
    box.Click(IDOK);
    EXPECT_TRUE(box.tpl().IsDone());
    EXPECT_EQ(static_cast<UINT>(IDOK), box.tpl().GetResult());
}

TEST_F(MessageBoxTest, WithoutItsDefaultButtonTheCountNeverMoves)
{
    HxMessageBoxParams params = Params();
    params.defaultButton = IDRETRY;     // a button this box lacks
    params.timeoutSeconds = 1;
    Box box(params);
    EXPECT_EQ(static_cast<UINT>(IDRETRY), box.tpl().GetDefaultButton());
    // Ten ticks would have ended a one-second count many times over. The count never moves because
    // the default button is missing, so the caption stays plain.
    for (int i = 0; i < 10; ++i)
        box.Tick(kTimeout);
    EXPECT_FALSE(box.tpl().IsDone());
    EXPECT_EQ(L"OK", box.Caption(IDOK));
}

// The real timer: a click stops the count for good, however long the box stays.
TEST_F(MessageBoxTest, ClickStopsTheRealCountForGood)
{
    // A one-second real count. The driver clicks, then waits over 3000 ms, three counts' worth,
    // before reading the OK caption.
    HxMessageBoxParams params = Params();
    params.timeoutSeconds = 1;
    CXDialogTemplate box(params);
    const DWORD start = GetTickCount();
    std::wstring captionAfter;
    DialogDriver driver({WaitUntil([] { return !ThreadDialogs().empty(); }),
                         Do([] { SendMessageW(ThreadDialogs()[0], WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2)); }),
                         WaitUntil([&] { return GetTickCount() - start > 3000; }),
                         Do([&] { captionAfter = WindowText(GetDlgItem(ThreadDialogs()[0], IDOK)); }),
                         CloseWith(IDNO, [] { return ThreadDialogs()[0]; })});
    // The box can end only through the driver's last step, so IDNO shows the count never answered.
    EXPECT_EQ(static_cast<UINT>(IDNO), box.Display());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(L"OK", captionAfter);
}

// The timed answer ends the box's own loop (its ticks sent, the real timer's count being a second).
TEST_F(MessageBoxTest, TimedAnswerEndsTheRun)
{
    // MB_DEFBUTTON2 makes No the answer the count gives.
    HxMessageBoxParams params = Params(MB_YESNO | MB_DEFBUTTON2);
    params.timeoutSeconds = 1;
    params.options = HX_MB_CHECK_DONT_TELL;
    CXDialogTemplate box(params);
    DialogDriver driver({WaitUntil([] { return !ThreadDialogs().empty(); }), Do([] {
                             HWND shown = ThreadDialogs()[0];
                             SendDlgItemMessageW(shown, HX_MB_ID_CHECK_BOX, BM_SETCHECK, BST_CHECKED, 0);
                             // With a one-second count, the first tick shows 1 and the second
                             // answers, ending Display.
                             SendMessageW(shown, WM_TIMER, kTimeout, 0);
                             SendMessageW(shown, WM_TIMER, kTimeout, 0);
                         })});
    // The result joins the default button, the timed-out flag and the flag of the ticked check
    // box.
    EXPECT_EQ(IDNO | HX_MB_TIMED_OUT | HX_MB_DONT_TELL_CHECKED, box.Display());
    EXPECT_TRUE(driver.Finished());
}

// ---- The disabled phase ----------------------------------------------------------------------

TEST_F(MessageBoxTest, DisabledPhaseEndsAtTheThirdTickWithTheCaption)
{
    // Help, Report and the check box stay enabled through the disabled phase. Only OK and Cancel
    // are disabled, the title is blank and the close command greyed.
    HxMessageBoxParams params = Params(MB_OKCANCEL | MB_HELP);
    params.options = HX_MB_CHECK_DONT_ASK;
    params.report = [](LPCWSTR, DWORD_PTR) {};
    params.disabledSeconds = 2;
    Box box(params);
    auto commandsEnabled = [&] { return IsWindowEnabled(box.Item(IDOK)) || IsWindowEnabled(box.Item(IDCANCEL)); };
    EXPECT_FALSE(commandsEnabled());
    EXPECT_TRUE(box.CloseGreyed());
    EXPECT_EQ(L"", WindowText(box.box()));
    for (UINT id : {HX_MB_ID_CHECK_BOX, HX_MB_ID_HELP, HX_MB_ID_REPORT}) {
        SCOPED_TRACE(testing::Message() << "control " << id);
        EXPECT_TRUE(IsWindowEnabled(box.Item(id)));
    }
    // With 2 seconds, ticks one and two keep the phase. The third ends it, like the count, one
    // tick after the seconds run out: the buttons are enabled, the title returns and the timer
    // stops.
    for (int tick = 1; tick <= 2; ++tick) {
        box.Tick(kDisabled);
        EXPECT_FALSE(commandsEnabled()) << "tick " << tick;
        EXPECT_EQ(L"", WindowText(box.box()));
    }
    box.Tick(kDisabled);
    EXPECT_TRUE(IsWindowEnabled(box.Item(IDOK)) && IsWindowEnabled(box.Item(IDCANCEL)));
    EXPECT_EQ(L"確認", WindowText(box.box()));
    EXPECT_FALSE(box.CloseGreyed()) << "a box whose Cancel answers gets its close command back";
    EXPECT_FALSE(box.TimerRuns(kDisabled));
}

TEST_F(MessageBoxTest, CloseCommandStaysGreyedWhenCancelGivesNoAnswer)
{
    // A Yes-No box with no cancel option: Cancel gives no answer, so the close command stays
    // greyed once the phase is over.
    HxMessageBoxParams params = Params(MB_YESNO);
    params.disabledSeconds = 1;
    Box box(params);
    // With 1 second, the second tick ends the phase.
    box.Tick(kDisabled);
    box.Tick(kDisabled);
    EXPECT_TRUE(IsWindowEnabled(box.Item(IDYES)));
    EXPECT_TRUE(box.CloseGreyed());
}

TEST_F(MessageBoxTest, RealTimersRunOnlyWhenTheirCountsArePositive)
{
    HxMessageBoxParams params = Params();
    // With zero and negative counts neither timer is set. Nothing starts disabled, and the title
    // shows from the start.
    params.timeoutSeconds = 0;
    params.disabledSeconds = -1;
    Box box(params);
    EXPECT_FALSE(box.TimerRuns(kTimeout));
    EXPECT_FALSE(box.TimerRuns(kDisabled));
    EXPECT_TRUE(IsWindowEnabled(box.Item(IDOK)));
    EXPECT_EQ(L"確認", WindowText(box.box()));
}

// ---- Commands and answers --------------------------------------------------------------------

TEST_F(MessageBoxTest, TickedCheckBoxAddsTheFlagOfTheFirstOptionThatSelectsOne)
{
    const struct {
        UINT options;
        bool tick;
        UINT command;
        UINT expected;
    } cases[] = {
        {HX_MB_CHECK_DONT_TELL, true, IDYES, IDYES + HX_MB_DONT_TELL_CHECKED},
        {HX_MB_CHECK_DONT_ASK | HX_MB_CHECK_DONT_TELL, true, IDYES, IDYES + HX_MB_DONT_ASK_CHECKED},
        {HX_MB_CHECK_DONT_SHOW, true, IDNO, IDNO + HX_MB_DONT_SHOW_CHECKED},
        {HX_MB_CHECK_DONT_ASK, false, IDNO, IDNO},
        {HX_MB_CHECK_DONT_ASK, true, IDYES | HX_MB_TIMED_OUT, IDYES | HX_MB_TIMED_OUT | HX_MB_DONT_ASK_CHECKED},
        {0, false, HX_IDYESTOALL, HX_IDYESTOALL},
    };
    int row = 0;
    // When both DONT_ASK and DONT_TELL are set, the flag is DONT_ASK's. A command already carrying
    // HX_MB_TIMED_OUT keeps it and gains the flag. HX_IDYESTOALL answers as it stands even though
    // this Yes-No box shows no such button.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        HxMessageBoxParams params = Params(MB_YESNO);
        params.options = c.options;
        Box box(params);
        if (c.tick)
            box.Click(HX_MB_ID_CHECK_BOX);
        // Ticking the check box never answers by itself.
        EXPECT_FALSE(box.tpl().IsDone()) << "the check box answered";
        box.Command(c.command);
        EXPECT_TRUE(box.tpl().IsDone());
        EXPECT_EQ(c.expected, box.tpl().GetResult());
    }
}

// Both options together give IDCANCEL, and either alone gives its own answer. With neither, a
// Yes-No box stays unanswered, while OK-Cancel and lone-OK boxes answer through the options the
// builder adds.
TEST_F(MessageBoxTest, CancelAnswersOnlyUnderACancelOption)
{
    const struct {
        UINT style;
        UINT options;
        bool answers;
        UINT expected;
    } cases[] = {
        {MB_YESNO, HX_MB_CANCEL_GIVES_CANCEL | HX_MB_CANCEL_GIVES_OK, true, IDCANCEL},
        {MB_YESNO, HX_MB_CANCEL_GIVES_OK, true, IDOK},
        {MB_YESNO, HX_MB_CANCEL_GIVES_CANCEL, true, IDCANCEL},
        {MB_YESNO, 0, false, 0},
        {MB_OKCANCEL, 0, true, IDCANCEL},       // the builder's option for a Cancel button
        {MB_OK, 0, true, IDOK},                 // and for a lone OK
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        HxMessageBoxParams params = Params(c.style);
        // Every row adds the check-box option and ticks the box, to show that Cancel's answer
        // never carries the check-box flag.
        params.options = c.options | HX_MB_CHECK_DONT_ASK;
        // A running count lets the test see that Cancel leaves the timer alone.
        params.timeoutSeconds = 9;
        Box box(params);
        box.Click(HX_MB_ID_CHECK_BOX);      // Cancel's answer carries no check-box flag
        box.Command(IDCANCEL);
        EXPECT_EQ(c.answers, box.tpl().IsDone() != FALSE);
        if (c.answers) {
            EXPECT_EQ(c.expected, box.tpl().GetResult());
        }
        EXPECT_TRUE(box.TimerRuns(kTimeout)) << "Cancel stopped the count";
        // The close command is greyed exactly when Cancel gives no answer.
        EXPECT_EQ(!c.answers, box.CloseGreyed());
    }
}

TEST_F(MessageBoxTest, CloseCommandOfTheSystemMenuIsCancel)
{
    HxMessageBoxParams params = Params(MB_YESNO);
    params.options = HX_MB_CANCEL_GIVES_CANCEL;
    Box box(params);
    SendMessageW(box.box(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // The dialog manager posts the command.
    MSG msg;
    // Draining the queue delivers the posted IDCANCEL, which answers because of
    // HX_MB_CANCEL_GIVES_CANCEL.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_TRUE(box.tpl().IsDone());
    EXPECT_EQ(static_cast<UINT>(IDCANCEL), box.tpl().GetResult());
}

TEST_F(MessageBoxTest, IdCloseStopsTheCountAndGivesNoAnswer)
{
    HxMessageBoxParams params = Params();
    params.timeoutSeconds = 5;
    Box box(params);
    box.Tick(kTimeout);
    // Calling the procedure directly shows its return value: 1 for handled. Yet IDCLOSE only stops
    // the count and restores the caption.
    EXPECT_EQ(1, MessageBoxDialogProc(box.box(), WM_COMMAND, IDCLOSE, 0));
    EXPECT_EQ(L"OK", box.Caption(IDOK));
    EXPECT_FALSE(box.tpl().IsDone());
    EXPECT_FALSE(box.TimerRuns(kTimeout));
}

TEST_F(MessageBoxTest, ProcedureLeavesEveryMessageAloneBeforeItsTemplateIsStored)
{
    // A plain STATIC popup never had a template stored in it, so the procedure has nothing to act
    // on.
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, plain);
    // The memory context goes in as wParam, so erase and colour messages receive a real device
    // context.
    HDC memory = CreateCompatibleDC(nullptr);
    for (UINT message : {static_cast<UINT>(WM_COMMAND), static_cast<UINT>(WM_TIMER), static_cast<UINT>(WM_ERASEBKGND),
                         static_cast<UINT>(WM_CTLCOLORSTATIC), static_cast<UINT>(WM_DESTROY),
                         static_cast<UINT>(WM_LBUTTONDOWN)}) {
        SCOPED_TRACE(testing::Message() << "message " << message);
        EXPECT_EQ(0, MessageBoxDialogProc(plain, message, reinterpret_cast<WPARAM>(memory), 0));
    }
    // Even WM_INITDIALOG returns 0 without a template.
    EXPECT_EQ(0, MessageBoxDialogProc(plain, WM_INITDIALOG, 0, 0));
    DeleteDC(memory);
    DestroyWindow(plain);
}

// ---- Help ------------------------------------------------------------------------------------

struct HelpRequest {
    UINT command;
    LONG data;
    std::string file;
};
// A window procedure cannot capture, so the engine's requests collect in a global that is cleared
// before each case.
std::vector<HelpRequest> g_helpRequests;

// The help engine's window: WinHelpW hands it a record, or starts the engine when there is none.
LRESULT CALLBACK HelpEngineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only WM_COPYDATA carries a help request; every other message gets default handling.
    if (message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const auto* record = static_cast<const BYTE*>(data->lpData);
    HelpRequest request = {*reinterpret_cast<const WORD*>(record + 2), *reinterpret_cast<const LONG*>(record + 4), {}};
    const WORD fileAt = *reinterpret_cast<const WORD*>(record + 12);
    // A zero offset means no file name. Otherwise the name is a narrow string at that offset
    // within the record.
    if (fileAt)
        request.file = reinterpret_cast<const char*>(record + fileAt);
    g_helpRequests.push_back(request);
    // TRUE tells the sender the request was taken.
    return TRUE;
}

class MessageBoxHelpTest : public MessageBoxTest {
protected:
    void SetUp() override
    {
        // A window of the help engine's class makes WinHelpW send its record here instead of
        // starting an engine.
        m_engine = MakeTestWindow(TestWindowClass(L"MS_WINHELP", HelpEngineProc));
        ASSERT_NE(nullptr, m_engine);
        g_helpRequests.clear();
    }
    void TearDown() override { DestroyWindow(m_engine); }

    // Presses Help in a counting box that believes it is the executable at modulePath.
    void PressHelp(const std::wstring& modulePath, UINT context, bool& countStopped)
    {
        HxMessageBoxParams params = Params(MB_OK | MB_HELP);
        params.helpContext = context;
        params.timeoutSeconds = 5;
        Box box(params);
        box.Tick(kTimeout);
        // The fake path is installed after the box exists and lasts for the Help click; it is what
        // the box reads as its executable's path.
        FakeExecutablePath executable(modulePath);
        // An ASSERT here ends only this helper. The caller's checks then fail on the request list.
        ASSERT_TRUE(executable.installed());
        box.Click(HX_MB_ID_HELP);
        EXPECT_EQ(L"OK", box.Caption(IDOK));
        EXPECT_FALSE(box.tpl().IsDone());
        // TimerRuns stops a running timer, so countStopped is true only when Help had already
        // stopped the count.
        countStopped = !box.TimerRuns(kTimeout);
    }

    HWND m_engine = nullptr;
};

// With a context the help file opens there; without one, at its keyword search.
TEST_F(MessageBoxHelpTest, HelpOpensTheHelpFileBesideTheExecutable)
{
    // Context 42 sends HELP_CONTEXT with data 42. Context 0 sends HELP_PARTIALKEY with data 0, the
    // keyword search.
    const struct {
        UINT context;
        UINT command;
        LONG data;
    } cases[] = {{42, HELP_CONTEXT, 42}, {0, HELP_PARTIALKEY, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "context " << c.context);
        g_helpRequests.clear();
        bool stopped = false;
        PressHelp(L"C:\\App\\tool.exe", c.context, stopped);
        ASSERT_EQ(1u, g_helpRequests.size());
        EXPECT_EQ(c.command, g_helpRequests[0].command);
        EXPECT_EQ(c.data, g_helpRequests[0].data);
        // The file name is the executable's path with everything from the last dot on replaced by
        // ".hlp".
        EXPECT_EQ("C:\\App\\tool.hlp", g_helpRequests[0].file);
        EXPECT_TRUE(stopped);
    }
}

TEST_F(MessageBoxHelpTest, HelpReplacesFromTheLastDotOn)
{
    bool stopped = false;
    // The folder's dot and the one before "bin" precede the last dot, so only ".exe" is replaced.
    PressHelp(L"C:\\App.v2\\tool.bin.exe", 7, stopped);
    ASSERT_EQ(1u, g_helpRequests.size());
    EXPECT_EQ("C:\\App.v2\\tool.bin.hlp", g_helpRequests[0].file);
}

TEST_F(MessageBoxHelpTest, WithoutADotOrAPathHelpDoesNothing)
{
    // "tool" has no dot and the empty path has nothing to replace, so no request is sent and the
    // count keeps running.
    for (const wchar_t* path : {L"C:\\App\\tool", L""}) {
        SCOPED_TRACE(Narrow(path));
        bool stopped = true;
        PressHelp(path, 42, stopped);
        EXPECT_TRUE(g_helpRequests.empty());
        EXPECT_FALSE(stopped) << "Help that did nothing stopped the count";
    }
}

// The help file's name has at most 519 characters: a short extension at the end of a long path
// leaves no room for ".hlp". The path is read whole: cut short, an earlier dot would be its last.
TEST_F(MessageBoxHelpTest, HelpFileNameStaysWithinItsBuffer)
{
    // The folder is 3 + 500 + 1 = 504 characters, so each row's run of n's puts the dot at the
    // index its comment names. Traced: a dot at 515 gives 515 + 4 = 519 characters, the limit, and
    // one at 516 would give 520.
    const std::wstring folder = L"C:\\" + std::wstring(500, L'd') + L"\\";
    const struct {
        std::wstring path;
        bool asked;
    } cases[] = {
        {folder + std::wstring(512 - folder.size(), L'n') + L".exe", true},    // the dot at 512
        {folder + std::wstring(515 - folder.size(), L'n') + L".ex", true},     // at 515: ".hlp" just fits
        {folder + std::wstring(516 - folder.size(), L'n') + L".e", false},     // at 516: it would not
        {folder + std::wstring(530 - folder.size(), L'n') + L".exe", false},   // the dot at 530
        {L"C:\\App.v2\\" + std::wstring(520, L'n') + L".exe", false},          // not the folder's dot at 6
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        g_helpRequests.clear();
        bool stopped = false;
        PressHelp(c.path, 1, stopped);
        if (!c.asked) {
            EXPECT_TRUE(g_helpRequests.empty());
            continue;
        }
        ASSERT_EQ(1u, g_helpRequests.size());
        // Each row that asks must end in ".hlp" and fit within 519 characters.
        EXPECT_EQ(".hlp", g_helpRequests[0].file.substr(g_helpRequests[0].file.size() - 4));
        EXPECT_LE(g_helpRequests[0].file.size(), 519u);
    }
}

// ---- Position ---------------------------------------------------------------------------------

TEST(MessageBoxScreen, VirtualScreenEndsAtItsLastPixels)
{
    // Right and bottom are left plus width minus one and top plus height minus one.
    const RECT screen = VirtualScreen();
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), screen.left);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), screen.top);
    EXPECT_EQ(screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1, screen.right);
    EXPECT_EQ(screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1, screen.bottom);
}

TEST_F(MessageBoxTest, WithoutASectionNothingIsReadOrWritten)
{
    // Section Box holds a position, but a box with a null or empty section must neither read it
    // nor write over it.
    settings.Write(L"Box", L"XPos", L"40");
    settings.Write(L"Box", L"YPos", L"50");
    for (LPCWSTR section : {static_cast<LPCWSTR>(nullptr), L""}) {
        HxMessageBoxParams params = Params();
        params.settingsSection = section;
        params.x = 300;
        params.y = 200;
        Box box(params);
        EXPECT_EQ(300, box.Window().left);
        // Destroying inside the loop is when a position would be written, so the checks after the
        // loop see anything either box wrote.
        box.Destroy();
    }
    EXPECT_EQ(40, settings.ReadInt(L"Box", L"XPos", -9));
    // The empty section gains no keys either.
    EXPECT_FALSE(settings.Has(L"", L"XPos"));
}

TEST_F(MessageBoxTest, PositionIsWrittenAtDestructionAndALaterBoxOpensThere)
{
    HxMessageBoxParams params = Params();
    params.settingsSection = L"確認ボックス";
    params.x = 123;
    params.y = 234;
    {
        Box first(params);
        // Moved after creation; leaving the scope destroys the box and writes the moved position,
        // 140 and 150, not the caller's 123 and 234.
        SetWindowPos(first.box(), nullptr, 140, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    EXPECT_EQ(140, settings.ReadInt(L"確認ボックス", L"XPos", -9));
    EXPECT_EQ(150, settings.ReadInt(L"確認ボックス", L"YPos", -9));
    // The later box opens at the remembered position even though the caller's position is the same
    // as before.
    Box later(params);
    EXPECT_EQ(140, later.Window().left);
    EXPECT_EQ(150, later.Window().top);
}

// Outside the acceptance rule the next rule places the box: the caller's position here.
TEST_F(MessageBoxTest, RememberedPositionOutsideTheRuleIsIgnored)
{
    const RECT screen = VirtualScreen();
    // Probe boxes with default parameters have the size of the boxes under test, whose parameters
    // differ only in position.
    const int width = [] {
        Box probe(Params());
        return probe.Window().right - probe.Window().left;
    }();
    const int height = [] {
        Box probe(Params());
        return probe.Window().bottom - probe.Window().top;
    }();
    const struct {
        int x, y;
        bool accepted;
    } cases[] = {
        {10, 20, true},
        {-1, -1, false},                                            // missing keys read as -1
        {static_cast<int>(screen.right) - 32, 20, false},
        {10, static_cast<int>(screen.bottom) - 32, false},
        {10, -5, false},
        {(screen.right - screen.left) + 32 - width, 20, true},      // the box may reach past the edge ...
        {(screen.right - screen.left) + 33 - width, 20, false},     // ... by 32 pixels, not more
        {10, (screen.bottom - screen.top) + 32 - height, true},
        {10, (screen.bottom - screen.top) + 33 - height, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << " at " << c.x << "," << c.y);
        if (c.x == -1) {
            // The -1 row writes no position, so the box finds the keys missing.
            settings.Write(L"Box", nullptr, nullptr);
        } else {
            settings.Write(L"Box", L"XPos", std::to_wstring(c.x).c_str());
            settings.Write(L"Box", L"YPos", std::to_wstring(c.y).c_str());
        }
        HxMessageBoxParams params = Params();
        params.settingsSection = L"Box";
        params.x = 77;
        params.y = 88;
        // The caller's 77 and 88 tell a refused remembered position from an accepted one.
        Box box(params);
        const RECT at = box.Window();
        EXPECT_EQ(c.accepted ? c.x : 77, at.left);
        EXPECT_EQ(c.accepted ? c.y : 88, at.top);
        // Accepting or refusing a position never resizes the box.
        ASSERT_EQ(width, at.right - at.left) << "the box changed size";
        box.Destroy();
    }
}

class OwnerWindow {
public:
    // A visible popup STATIC window at a chosen screen rectangle, owning the boxes under test and
    // destroyed with this object.
    OwnerWindow(int x, int y, int width, int height)
        : m_window(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                   nullptr, nullptr))
    {
    }
    ~OwnerWindow() { DestroyWindow(m_window); }
    HWND get() const { return m_window; }

private:
    HWND m_window;
};

TEST_F(MessageBoxTest, BoxIsCentredOnItsOwnerAndKeptInsideTheScreen)
{
    const RECT screen = VirtualScreen();
    // Row one is centred. Row two's owner straddles the right edge, row three's lies above and
    // left of the screen, and row four's 400-character message makes the box wider than the
    // screen.
    const struct {
        RECT owner;
        LPCWSTR message;
        const char* expect;
    } cases[] = {
        {{100, 100, 501, 401}, L"短い", "centred"},
        {{screen.right - 50, 300, screen.right + 150, 400}, L"短い", "right edge at the screen's"},
        {{-300, -300, -100, -100}, L"短い", "at the screen's top left"},
        {{100, 100, 300, 200}, nullptr, "wider than the screen: ends at its right edge"},
    };
    const std::wstring wide(400, L'W');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        OwnerWindow owner(c.owner.left, c.owner.top, c.owner.right - c.owner.left, c.owner.bottom - c.owner.top);
        HxMessageBoxParams params = Params(MB_OK, c.message ? c.message : wide.c_str());
        params.owner = owner.get();
        Box box(params);
        const RECT at = box.Window();
        const int width = at.right - at.left, height = at.bottom - at.top;
        // The expected position is the owner's centre minus half the box, raised to the screen's
        // left. Traced for row one: the owner 100 to 501 centres at 300, so x is 300 − width / 2
        // in integer division.
        LONG x = std::max<LONG>((c.owner.left + c.owner.right) / 2 - width / 2, screen.left);
        // The right-edge rule runs after the left clamp and wins over it, so a box wider than the
        // screen starts left of screen.left.
        if (x >= screen.right - width)
            x = screen.right - width;
        LONG y = std::max<LONG>((c.owner.top + c.owner.bottom) / 2 - height / 2, screen.top);
        if (y >= screen.bottom - height)
            y = screen.bottom - height;
        EXPECT_EQ(x, at.left);
        EXPECT_EQ(y, at.top);
    }
}

TEST_F(MessageBoxTest, CentringNearTheRightEdgeEndsTheBoxAtTheLastPixel)
{
    const RECT screen = VirtualScreen();
    // An owner 80 pixels wide starting 40 left of the last column centres on screen.right. The
    // box, held inside, ends with its right side on the screen's last pixel.
    OwnerWindow owner(screen.right - 40, 200, 80, 80);
    HxMessageBoxParams params = Params();
    params.owner = owner.get();
    Box box(params);
    EXPECT_EQ(screen.right, box.Window().right);
    // GetParent of an owned popup returns its owner, so this shows the owner was used.
    EXPECT_EQ(owner.get(), GetParent(box.box()));
}

TEST_F(MessageBoxTest, BoxWiderThanTheScreenEndsAtItsWidthBeforeTheRightEdge)
{
    const RECT screen = VirtualScreen();
    OwnerWindow owner(100, 100, 200, 100);
    const std::wstring wide(400, L'W');
    HxMessageBoxParams params = Params(MB_OK, wide.c_str());
    params.owner = owner.get();
    Box box(params);
    const RECT at = box.Window();
    ASSERT_GT(at.right - at.left, screen.right - screen.left) << "the box is not wider than the screen";
    // Traced: left equals screen.right minus the box's width, which here is less than screen.left.
    EXPECT_EQ(screen.right - (at.right - at.left), at.left);
}

TEST_F(MessageBoxTest, CallersPositionMovesTheBoxWithoutAnOwner)
{
    HxMessageBoxParams params = Params();
    // Zero is taken as a position like any other, not as unset.
    params.x = 0;
    params.y = 5;
    Box box(params);
    EXPECT_EQ(0, box.Window().left);
    EXPECT_EQ(5, box.Window().top);
}

TEST_F(MessageBoxTest, TopmostStyleMakesTheBoxTopmost)
{
    Box plain(Params());
    EXPECT_EQ(0u, GetWindowLongPtrW(plain.box(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // MB_SETFOREGROUND is what makes the topmost box the foreground window.
    Box topmost(Params(MB_OK | MB_TOPMOST | MB_SETFOREGROUND));
    EXPECT_NE(0u, GetWindowLongPtrW(topmost.box(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(topmost.box(), GetForegroundWindow());
}

// ---- Colours and painting --------------------------------------------------------------------

TEST_F(MessageBoxTest, MessageControlGetsTheBrushAndEveryStaticTheColours)
{
    // A colour no case uses, set into the context first, so a context the procedure leaves alone
    // can be detected.
    const COLORREF unset = RGB(1, 2, 3);
    const struct {
        COLORREF text, back;
        bool brush;
    } cases[] = {
        {RGB(200, 0, 0), RGB(0, 0, 90), true},
        {HX_MB_SYSTEM_COLOUR, RGB(255, 255, 200), true},
        {RGB(0, 120, 0), HX_MB_SYSTEM_COLOUR, true},
        {HX_MB_SYSTEM_COLOUR, HX_MB_SYSTEM_COLOUR, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        HxMessageBoxParams params = Params(MB_OK | MB_ICONERROR);
        params.textColour = c.text;
        params.backColour = c.back;
        Box box(params);
        // The message and the icon are both static controls and both ask for colours.
        for (UINT id : {HX_MB_ID_FIRST_OWN, HX_MB_ID_ICON}) {
            SCOPED_TRACE(testing::Message() << "control " << id);
            MemoryCanvas canvas(4, 4, 0);
            SetBkColor(canvas.dc(), unset);
            SetTextColor(canvas.dc(), unset);
            const INT_PTR brush = MessageBoxDialogProc(box.box(), WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(canvas.dc()),
                                                       reinterpret_cast<LPARAM>(box.Item(id)));
            // With both colours left to the system, the procedure returns 0 and sets neither
            // colour.
            if (!c.brush) {
                EXPECT_EQ(0, brush);
                EXPECT_EQ(unset, GetBkColor(canvas.dc()));
                EXPECT_EQ(unset, GetTextColor(canvas.dc()));
                continue;
            }
            // HX_MB_SYSTEM_COLOUR stands for COLOR_WINDOW as background and COLOR_WINDOWTEXT as
            // text.
            const COLORREF back = c.back == HX_MB_SYSTEM_COLOUR ? GetSysColor(COLOR_WINDOW) : c.back;
            const COLORREF text = c.text == HX_MB_SYSTEM_COLOUR ? GetSysColor(COLOR_WINDOWTEXT) : c.text;
            EXPECT_EQ(back, GetBkColor(canvas.dc()));
            EXPECT_EQ(text, GetTextColor(canvas.dc()));
            // The icon control gets the colours but no brush; only the message control gets a
            // brush.
            if (id != HX_MB_ID_FIRST_OWN) {
                EXPECT_EQ(0, brush);
                continue;
            }
            ASSERT_NE(0, brush);
            LOGBRUSH described = {};
            // The brush's own colour is the background colour.
            ASSERT_NE(0, GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof(described), &described));
            EXPECT_EQ(back, described.lbColor);
        }
    }
}

TEST_F(MessageBoxTest, EraseFillsTheFaceColourAndTheBandInTheBoxesColour)
{
    // Three lines make the message tall, keeping its band well apart from the buttons.
    HxMessageBoxParams params = Params(MB_OK, L"一行目\n二行目\n三行目");
    params.backColour = RGB(250, 240, 200);
    Box box(params);
    RECT client = {}, message = {};
    GetClientRect(box.box(), &client);
    GetWindowRect(box.Item(HX_MB_ID_FIRST_OWN), &message);
    // A RECT mapped as two POINTs goes from screen to the box's client coordinates.
    MapWindowPoints(nullptr, box.box(), reinterpret_cast<POINT*>(&message), 2);
    MemoryCanvas canvas(client.right, client.bottom, RGB(0, 0, 0));
    // Returning 1 means the procedure painted the background itself.
    EXPECT_EQ(1, MessageBoxDialogProc(box.box(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc()), 0));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The top-left pixel and the right end of the message's bottom row are in the band's colour.
    // Both bottom corners are the button face colour.
    EXPECT_EQ(RGB(250, 240, 200), canvas.At(0, 0));
    EXPECT_EQ(RGB(250, 240, 200), canvas.At(client.right - 1, message.bottom));
    EXPECT_EQ(face, canvas.At(0, client.bottom - 1));
    EXPECT_EQ(face, canvas.At(client.right - 1, client.bottom - 1));
    // The band ends between the message and the buttons.
    RECT button = {};
    GetWindowRect(box.Item(IDOK), &button);
    MapWindowPoints(nullptr, box.box(), reinterpret_cast<POINT*>(&button), 2);
    // The row just above the OK button is already face colour.
    EXPECT_EQ(face, canvas.At(0, button.top - 1));
}

TEST_F(MessageBoxTest, WithoutColoursEraseLeavesTheBackgroundToTheSystem)
{
    Box box(Params());
    MemoryCanvas canvas(8, 8, RGB(0, 0, 0));
    // Returns 0 to leave erasing to the dialog manager, and paints nothing into the context.
    EXPECT_EQ(0, MessageBoxDialogProc(box.box(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc()), 0));
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(2, 2));
}

TEST_F(MessageBoxTest, IconControlPaintsTheIconAndPassesNothingOn)
{
    Box box(Params(MB_OK | MB_ICONINFORMATION));
    HWND control = box.Item(HX_MB_ID_ICON);
    ASSERT_NE(nullptr, control);
    // The icon control's procedure is MessageBoxIconProc, and its user data holds the icon it
    // paints.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(MessageBoxIconProc), GetWindowLongPtrW(control, GWLP_WNDPROC));
    const auto icon = reinterpret_cast<HICON>(GetWindowLongPtrW(control, GWLP_USERDATA));
    ICONINFO info = {};
    // GetIconInfo proves the handle is a live icon. The two bitmaps it creates belong to the
    // caller, so they are deleted.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_NE(LoadIconW(nullptr, IDI_INFORMATION), icon) << "the system's shared icon would be destroyed";

    // Text messages return 0 and store nothing, so the control never holds text.
    EXPECT_EQ(0, SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")));
    EXPECT_EQ(0, SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
    EXPECT_EQ(0, MessageBoxIconProc(control, WM_PAINT, 0, 0));

    // What it paints is the icon at the control's origin.
    MemoryCanvas expected(32, 32, GetSysColor(COLOR_BTNFACE));
    DrawIcon(expected.dc(), 0, 0, icon);
    // RDW_UPDATENOW paints the box and its children before the pixels are read back.
    RedrawWindow(box.box(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC painted = GetDC(control);
    int same = 0;
    // Samples at 4, 8 and so on up to 24 on the diagonal give six points, all of which must match.
    for (int i = 4; i < 28; i += 4)
        same += GetPixel(painted, i, i) == expected.At(i, i) ? 1 : 0;
    ReleaseDC(control, painted);
    EXPECT_EQ(6, same);
}

TEST_F(MessageBoxTest, CallersIconIsCopiedAndABoxWithoutAnIconHasNoIconControl)
{
    Box none(Params());
    EXPECT_EQ(nullptr, none.Item(HX_MB_ID_ICON));
    // CopyIcon gives the test an icon of its own, so destroying it at the end touches no shared
    // icon.
    HICON mine = CopyIcon(LoadIconW(nullptr, IDI_WARNING));
    HxMessageBoxParams params = Params();
    params.icon = mine;
    HICON shown = nullptr;
    {
        Box box(params);
        shown = reinterpret_cast<HICON>(GetWindowLongPtrW(box.Item(HX_MB_ID_ICON), GWLP_USERDATA));
        // The box shows a copy, not the caller's handle.
        EXPECT_NE(mine, shown);
    }
    ICONINFO info = {};
    // Once the box is gone its copy is invalid, while the caller's icon still works.
    EXPECT_FALSE(GetIconInfo(shown, &info)) << "the box's copy outlived it";
    ASSERT_TRUE(GetIconInfo(mine, &info)) << "the caller's icon was destroyed";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(mine);
}

// ---- Runs through the box's own loop ---------------------------------------------------------

constexpr UINT kStrayCommand = 0x7FFF;

// When the guard timer fires, posts the stray command to every dialog still open on this thread.
void CALLBACK AnswerLeftovers(HWND, UINT, UINT_PTR, DWORD)
{
    for (HWND dialog : ThreadDialogs())
        PostMessageW(dialog, WM_COMMAND, kStrayCommand, 0);
}

// Runs the box with the driver's steps. Its watchdog's Cancel does not end every box, so a box
// still open some time after it gets a command that no test expects and every box answers.
UINT RunBox(CXDialogTemplate& box, std::vector<Step> steps)
{
    DialogDriver driver(std::move(steps));
    // A windowless thread timer, due 5000 ms after the driver's watchdog, so it acts only on a box
    // the watchdog's Cancel did not end.
    const UINT_PTR guard = SetTimer(nullptr, 0, DialogDriver::kWatchdogMs + 5000, AnswerLeftovers);
    const UINT answer = box.Display();
    // Killed once Display returns, so it cannot reach a later test's box.
    KillTimer(nullptr, guard);
    EXPECT_TRUE(driver.Finished());
    return answer;
}

HWND TheBox()
{
    const std::vector<HWND> dialogs = ThreadDialogs();
    // The thread's first dialog, or null until the box is shown.
    return dialogs.empty() ? nullptr : dialogs[0];
}

Step BoxShows() { return WaitUntil([] { return TheBox() != nullptr; }); }

TEST_F(MessageBoxTest, RunDisablesTheOwnerUntilTheBoxIsGone)
{
    OwnerWindow owner(100, 100, 300, 200);
    HxMessageBoxParams params = Params(MB_YESNO);
    params.owner = owner.get();
    params.settingsSection = L"Run";
    CXDialogTemplate box(params);
    bool ownerEnabledWhileShown = true;
    // The owner is checked while the box shows. After the run it is enabled again, no dialog
    // remains, and the written position shows the box was destroyed.
    EXPECT_EQ(static_cast<UINT>(IDNO), RunBox(box, {BoxShows(),
                                                    Do([&] { ownerEnabledWhileShown = IsWindowEnabled(owner.get()); }),
                                                    CloseWith(IDNO, TheBox)}));
    EXPECT_FALSE(ownerEnabledWhileShown);
    EXPECT_TRUE(IsWindowEnabled(owner.get()));
    EXPECT_TRUE(ThreadDialogs().empty());
    EXPECT_TRUE(settings.Has(L"Run", L"XPos")) << "the run did not destroy the box";
}

TEST_F(MessageBoxTest, OwnerDisabledBeforeTheRunStaysDisabled)
{
    OwnerWindow owner(100, 100, 300, 200);
    // The run leaves the owner as it found it, not simply enabled.
    EnableWindow(owner.get(), FALSE);
    HxMessageBoxParams params = Params();
    params.owner = owner.get();
    CXDialogTemplate box(params);
    EXPECT_EQ(static_cast<UINT>(IDOK), RunBox(box, {BoxShows(), CloseWith(IDOK, TheBox)}));
    EXPECT_FALSE(IsWindowEnabled(owner.get()));
}

TEST_F(MessageBoxTest, QuitEndsTheRunWithoutAnAnswerAndIsPostedAgain)
{
    CXDialogTemplate box(Params());
    // WM_QUIT ends the run with answer 0, and the run posts it again with the same exit code, 5,
    // for an outer loop.
    EXPECT_EQ(0u, RunBox(box, {BoxShows(), Do([] { PostQuitMessage(5); })}));
    EXPECT_TRUE(ThreadDialogs().empty());
    MSG msg = {};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(5u, msg.wParam);
}

TEST_F(MessageBoxTest, BoxDestroyedByAnotherEndsTheRunWithoutAnAnswer)
{
    HxMessageBoxParams params = Params();
    params.settingsSection = L"Gone";
    CXDialogTemplate box(params);
    // A DestroyWindow from outside ends the run unanswered, and destruction still writes the
    // position.
    EXPECT_EQ(0u, RunBox(box, {BoxShows(), Do([] { DestroyWindow(TheBox()); })}));
    EXPECT_FALSE(box.IsDone());
    EXPECT_TRUE(settings.Has(L"Gone", L"XPos"));
}

TEST_F(MessageBoxTest, ShowMessageBoxGivesTheAnswer)
{
    HxMessageBoxParams params = Params(MB_ABORTRETRYIGNORE);
    params.options = HX_MB_CHECK_DONT_ASK;
    // The check box is clicked by SendMessage, before the next step. Retry is clicked by
    // PostMessage, so the box's loop handles it and the answer ends the run.
    DialogDriver driver({BoxShows(), Do([] { SendDlgItemMessageW(TheBox(), HX_MB_ID_CHECK_BOX, BM_CLICK, 0, 0); }),
                         Do([] { PostMessageW(GetDlgItem(TheBox(), IDRETRY), BM_CLICK, 0, 0); })});
    // The answer is Retry with the ticked check box's flag added.
    EXPECT_EQ(IDRETRY | HX_MB_DONT_ASK_CHECKED, HxShowMessageBox(params));
    EXPECT_TRUE(driver.Finished());
}

// Keys go through SendInput to the box, which is in the foreground.
TEST_F(MessageBoxTest, EscapeAnswersUnderACancelOptionEvenWhileTheButtonsAreDisabled)
{
    // Both options give IDCANCEL and GIVES_OK alone gives IDOK. The third row presses Escape
    // during a 5-second disabled phase, while the buttons are disabled.
    const struct {
        UINT options;
        int disabledSeconds;
        UINT expected;
    } cases[] = {
        {HX_MB_CANCEL_GIVES_CANCEL | HX_MB_CANCEL_GIVES_OK, 0, IDCANCEL},
        {HX_MB_CANCEL_GIVES_OK, 0, IDOK},
        {HX_MB_CANCEL_GIVES_CANCEL, 5, IDCANCEL},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        HxMessageBoxParams params = Params(MB_YESNO);
        params.options = c.options;
        params.disabledSeconds = c.disabledSeconds;
        CXDialogTemplate box(params);
        // Keys reach only the foreground window, so the steps wait for the box to be there before
        // pressing Escape.
        EXPECT_EQ(c.expected, RunBox(box, {BoxShows(), WaitUntil([] { return GetForegroundWindow() == TheBox(); }),
                                           Do([] { HeldKey escape(VK_ESCAPE); })}));
    }
}

TEST_F(MessageBoxTest, EscapeWithoutACancelOptionDoesNothing)
{
    CXDialogTemplate box(Params(MB_YESNO));
    bool openAfterEscape = false;
    // After Escape and a pause the box must still be open and unanswered; the last step then
    // closes it with Yes.
    EXPECT_EQ(static_cast<UINT>(IDYES),
              RunBox(box, {BoxShows(), WaitUntil([] { return GetForegroundWindow() == TheBox(); }),
                           Do([] { HeldKey escape(VK_ESCAPE); }), Pause(5),
                           Do([&] { openAfterEscape = TheBox() != nullptr && !box.IsDone(); }),
                           CloseWith(IDYES, TheBox)}));
    EXPECT_TRUE(openAfterEscape);
}

TEST_F(MessageBoxTest, EnterPressesTheDefaultButton)
{
    CXDialogTemplate box(Params(MB_YESNOCANCEL | MB_DEFBUTTON2));
    // Enter answers No, the default from MB_DEFBUTTON2.
    EXPECT_EQ(static_cast<UINT>(IDNO), RunBox(box, {BoxShows(), WaitUntil([] { return GetForegroundWindow() == TheBox(); }),
                                                    Do([] { HeldKey enter(VK_RETURN); })}));
}

// ---- Handles ---------------------------------------------------------------------------------

// What one box holds, taken from its window: Wine's GetGuiResources counts nothing, so each
// handle is checked by itself.
struct BoxHandles {
    HWND box = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ brush = nullptr;
    HICON icon = nullptr;
};

// Reads handles from a live box: the message's font, the brush the procedure returns for the
// message control with a throwaway memory context, and the icon from the icon control's user data.
BoxHandles HandlesOf(HWND box)
{
    BoxHandles handles;
    handles.box = box;
    HWND message = GetDlgItem(box, HX_MB_ID_FIRST_OWN);
    handles.font = reinterpret_cast<HGDIOBJ>(SendMessageW(message, WM_GETFONT, 0, 0));
    HDC memory = CreateCompatibleDC(nullptr);
    handles.brush = reinterpret_cast<HGDIOBJ>(MessageBoxDialogProc(box, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(memory),
                                                                   reinterpret_cast<LPARAM>(message)));
    DeleteDC(memory);
    handles.icon = reinterpret_cast<HICON>(GetWindowLongPtrW(GetDlgItem(box, HX_MB_ID_ICON), GWLP_USERDATA));
    return handles;
}

// Names the first handle still valid, checked in the order window, font, brush, icon. Returns
// false only when none is.
bool Held(const BoxHandles& h, std::string& which)
{
    ICONINFO info = {};
    if (IsWindow(h.box))
        which = "window";
    else if (GetObjectType(h.font))
        which = "font";
    else if (GetObjectType(h.brush))
        which = "brush";
    else if (GetIconInfo(h.icon, &info))
        which = "icon";
    else
        return false;
    return true;
}

TEST_F(MessageBoxTest, ThousandBoxesBuiltShownAndClosedLeaveNoHandleBehind)
{
    const DWORD start = GetTickCount();
    const int windowsBefore = CountThreadWindows();
    int leftBehind = 0;
    std::string which;
    for (int run = 0; run < 1000; ++run) {
        HxMessageBoxParams params = Params(MB_OKCANCEL | MB_ICONERROR | MB_HELP);
        params.options = HX_MB_CHECK_DONT_ASK;
        params.backColour = RGB(255, 250, 230);
        params.timeoutSeconds = 30;
        // Odd runs have a one-second disabled phase and even runs none, so boxes with and without
        // that timer are both closed.
        params.disabledSeconds = run % 2;
        BoxHandles handles;
        {
            CXDialogTemplate box(params);
            // Created before Display, so its handles can be read while it exists.
            HWND window = box.Create();
            ASSERT_NE(nullptr, window) << "run " << run;
            handles = HandlesOf(window);
            ASSERT_TRUE(handles.font && handles.brush && handles.icon) << "run " << run;
            // Posted before Display, so the box's loop finds the command at once. The run answers
            // OK even on runs whose buttons start disabled.
            PostMessageW(window, WM_COMMAND, IDOK, 0);
            ASSERT_EQ(static_cast<UINT>(IDOK), box.Display()) << "run " << run;
        }
        // Once the template's scope has ended, no handle of that box may still be valid.
        if (Held(handles, which)) {
            ++leftBehind;
            ADD_FAILURE() << "run " << run << " left its " << which;
        }
    }
    EXPECT_EQ(0, leftBehind);
    // The thread must have exactly as many windows as before the thousand runs.
    EXPECT_EQ(windowsBefore, CountThreadWindows());
    std::printf("[ FIGURES  ] message box: 1000 boxes built, shown and closed in %lu ms; %d left a window, font, "
                "brush or icon behind; thread windows before %d, after %d\n",
                GetTickCount() - start, leftBehind, windowsBefore, CountThreadWindows());
}

}  // namespace

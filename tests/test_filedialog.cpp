// HxFileDialog: real classic common dialogs, headless, driven from a thread timer.
#include "common/caught.h"
#include "common/dialogdriver.h"
#include "common/input.h"
#include "common/testkit.h"
#include "dialogs/filedialog.h"
#include "dialogs/internal/filters.h"

#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Filter string in the bar-separated form, ending in two bars. .text is listed by both of the
// first two types and .txt only by the first, so a typed .text tells the first listing type from
// the last.
const wchar_t kFilters[] = L"Text (*.txt;*.text)|*.txt;*.text|Text only (*.text)|*.text|"
                           L"Pages (*.htm;*.html)|*.htm;*.html|All (*.*)|*.*||";
// Zero-based positions of the four types in kFilters and in the type combo. The tests compare both
// CB_GETCURSEL and m_nFilterIndex against them, while the newer-style run expects
// m_ofn.nFilterIndex to be one more.
enum : int { kTxtOrText, kTextOnly, kPages, kAll };

// The dialog under test, with what the tests watch.
class ProbeDialog : public HxFileDialog {
public:
    using HxFileDialog::HxFileDialog;

    // In the Explorer style the hook's window is a child of the common dialog, so its parent owns
    // the standard controls. Before DoModal creates the window, and once m_hWnd is cleared after a
    // run, this yields null.
    HWND Common() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }
    // The type combo, found by its control id on the common dialog rather than on the hook's
    // window.
    HWND TypeList() const { return ::GetDlgItem(Common(), 1136); }
    std::wstring NameBox() const { return WindowText(::GetDlgItem(Common(), 1148)); }
    // CB_GETCURSEL gives the zero-based row, which matches the enum, or -1 when nothing is
    // selected.
    int TypeSelection() const { return static_cast<int>(::SendMessageW(TypeList(), CB_GETCURSEL, 0, 0)); }
    // The name as typed and the edit notification the Explorer-style dialog of Wine never sends.
    void Type(const std::wstring& name)
    {
        // Writes the text first, then sends EN_UPDATE with no control handle straight to the hook
        // window. The dialog's typed-name handling therefore finishes before Type returns, and the
        // caller can check the selection at once.
        TypeFileName(Common(), name);
        ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(1152, EN_UPDATE), 0);
    }
    void NotifySelectionChange()
    {
        // Only the header's sender and code are filled in. lpOFN stays null, which ProbeDialog's
        // OnNotify tolerates because it reads lpOFN only for CDN_INITDONE.
        OFNOTIFYW notify = {};
        notify.hdr.hwndFrom = Common();
        notify.hdr.code = CDN_SELCHANGE;
        ::SendMessageW(m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }

    // Set by OnInitDone and polled by Ready(). A second run on the same object must clear it
    // first, or Ready would pass at once.
    bool m_ready = false;
    // Counts OnExtraButtonClicked calls over the object's whole life, across runs.
    int m_extraClicks = 0;
    // The initial folder the common dialog held at CDN_INITDONE, kept after the run so it can be
    // compared with what the caller set.
    std::wstring m_initialFolderSeen;
    // When true, OnFileNameChange skips the base class, so selection changes neither size nor fill
    // the spec and folder buffers. Tests flip it to control when that first happens.
    bool m_quietSelectionChanges = false;

protected:
    // Marks the point Ready() waits for before any step touches the dialog's controls.
    void OnInitDone() override { m_ready = true; }
    void OnExtraButtonClicked() override { ++m_extraClicks; }
    void OnFileNameChange() override
    {
        if (!m_quietSelectionChanges)
            HxFileDialog::OnFileNameChange();
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
        // Recorded only for CDN_INITDONE and only when an initial folder is set; a null
        // lpstrInitialDir leaves the string empty.
        if (notify->hdr.code == CDN_INITDONE && notify->lpOFN->lpstrInitialDir)
            m_initialFolderSeen = notify->lpOFN->lpstrInitialDir;
        // The base class still handles every notification, so the dialog's own behaviour and
        // result are unchanged.
        return HxFileDialog::OnNotify(wParam, lParam, result);
    }
};

// Drops at most one trailing backslash, so "X\" and "X" both become "X" before a separator is
// added. An empty path comes back as is.
std::wstring WithoutBackslash(std::wstring path)
{
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

class FileDialogTest : public testing::Test {
protected:
    // A save dialog of the Explorer style in the scratch folder, with the four types.
    void MakeSaveDialog(DWORD flags = OFN_HIDEREADONLY)
    {
        // FALSE first makes a save dialog (the open-dialog test passes TRUE). The trailing FALSE
        // keeps the classic dialog, unlike the five-argument form in NewerStyleRunKeepsItsResults,
        // whose m_bVistaStyle is set.
        m_dialog = std::make_unique<ProbeDialog>(FALSE, nullptr, nullptr, flags, kFilters, nullptr, 0, FALSE);
        // lpstrInitialDir points into m_folder's text, so m_folder must outlive the run and must
        // not be reassigned while the dialog uses it; it is also the expected folder in results.
        m_folder = WithoutBackslash(m_scratch.path());
        m_dialog->m_ofn.lpstrInitialDir = m_folder.c_str();
    }
    Step Ready()
    {
        // m_dialog is read at poll time, so the step follows whichever dialog the fixture holds
        // when it runs.
        return WaitUntil([this] { return m_dialog->m_ready; });
    }
    Step Cancel()
    {
        // Common() is evaluated when the step runs, since the common dialog exists only once
        // DoModal is under way.
        return CloseWith(IDCANCEL, [this] { return m_dialog->Common(); });
    }
    // Runs the dialog under the driver; the result.
    INT_PTR Run(std::vector<Step> steps)
    {
        // DoModal sits in its modal loop while the steps run from the driver's timer on this
        // thread; Run returns DoModal's result.
        return RunDriven(std::move(steps), [this] { return m_dialog->DoModal(); });
    }

    // Members are destroyed in reverse order: m_dialog first, then m_folder, which its initial
    // folder points into, and last the scratch folder.
    ScratchDir m_scratch;
    std::wstring m_folder;
    std::unique_ptr<ProbeDialog> m_dialog;
};

// Each case starts from kAll in both the combo and m_nFilterIndex, so cases that leave the
// selection alone show kAll. "a.TEXT" is listed by kTxtOrText and kTextOnly and, with case
// ignored, picks kTextOnly, the later of the two.
TEST_F(FileDialogTest, TypedExtensionSelectsTheLastTypeListingIt)
{
    struct Case {
        const wchar_t* typed;
        int expected;
    } cases[] = {
        {L"a.TEXT", kTextOnly},                 // case ignored, the last listing type wins
        {L"a.txt", kTxtOrText},
        {L"b.Html", kPages},
        {L"\"a.txt\"", kTxtOrText},             // quoted
        {L"\"a.txt\" \"b.htm\"", kTxtOrText},   // the first of several
        {L"a", kAll},                           // no extension: unchanged
        {L"a.xyz", kAll},                       // listed by no type: unchanged
        {L"my.dir\\a", kAll},
    };
    MakeSaveDialog();
    std::vector<Step> steps = {Ready()};
    for (const Case& c : cases) {
        steps.push_back(Do([this, c] {
            SCOPED_TRACE(Narrow(c.typed));
            SendMessageW(m_dialog->TypeList(), CB_SETCURSEL, kAll, 0);
            // The member is reset as well as the combo, because it is checked too and must not
            // carry over from the previous case.
            m_dialog->m_nFilterIndex = kAll;
            m_dialog->Type(c.typed);
            EXPECT_EQ(c.expected, m_dialog->TypeSelection());
            EXPECT_EQ(c.expected, m_dialog->m_nFilterIndex);
        }));
    }
    steps.push_back(Cancel());
    EXPECT_EQ(IDCANCEL, Run(steps));
}

// In "a.b.c" with kTextOnly only the part after the last dot is replaced: ".c" becomes ".text",
// giving "a.b.text". kAll's first pattern "*.*" puts the literal ".*" on the name.
TEST_F(FileDialogTest, PickedTypePutsItsFirstExtensionOnTheName)
{
    struct Case {
        int type;
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {
        {kPages, L"page.txt", L"page.htm"},
        {kPages, L"page", L"page.htm"},
        {kAll, L"page.txt", L"page.*"},
        {kTextOnly, L"a.b.c", L"a.b.text"},
        // Only a dot after the last separator starts an extension.
        {kPages, L"C:\\my.folder\\name", L"C:\\my.folder\\name.htm"},
        {kPages, L"C:\\my.folder\\name.txt", L"C:\\my.folder\\name.htm"},
        {kPages, L"sub.d/name", L"sub.d/name.htm"},
    };
    MakeSaveDialog();
    std::vector<Step> steps = {Ready()};
    for (const Case& c : cases) {
        steps.push_back(Do([this, c] {
            SCOPED_TRACE(Narrow(c.before));
            // Each case starts from kTxtOrText, which no case picks, so every picked type is a
            // real change of selection. The name box is retyped each time rather than left over
            // from the case before.
            SendMessageW(m_dialog->TypeList(), CB_SETCURSEL, kTxtOrText, 0);
            TypeFileName(m_dialog->Common(), c.before);
            PickFileType(m_dialog->Common(), c.type);
            EXPECT_EQ(c.after, m_dialog->NameBox());
            EXPECT_EQ(c.type, m_dialog->m_nFilterIndex);
        }));
    }
    steps.push_back(Cancel());
    Run(steps);
}

TEST_F(FileDialogTest, NameTooLongForTheBoxIsLeftAlone)
{
    MakeSaveDialog();
    // 255 'n's plus "n.t" makes 258 characters. Swapping ".t" for ".htm" would give 256 + 4 = 260,
    // so the name stays as typed. 255 plus ".txt" makes 259 and is taken, which puts the limit
    // between 259 and 260.
    std::wstring longName(255, L'n');
    Run({Ready(), Do([&] {
             TypeFileName(m_dialog->Common(), longName + L"n.t");
             PickFileType(m_dialog->Common(), kPages);       // .htm would make 260 characters
             EXPECT_EQ(longName + L"n.t", m_dialog->NameBox());
             TypeFileName(m_dialog->Common(), longName);
             PickFileType(m_dialog->Common(), kTxtOrText);  // 259 characters: fits
             EXPECT_EQ(longName + L".txt", m_dialog->NameBox());
         }),
         Cancel()});
}

// The open dialog updates m_nFilterIndex when a type is picked but leaves the typed name alone.
// Typing "x.text", which a save dialog answers with kTextOnly, leaves the selection on kPages.
TEST_F(FileDialogTest, OpenDialogRemembersThePickedTypeButKeepsTheName)
{
    m_dialog = std::make_unique<ProbeDialog>(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilters, nullptr, 0, FALSE);
    Run({Ready(), Do([&] {
             TypeFileName(m_dialog->Common(), L"page.txt");
             PickFileType(m_dialog->Common(), kPages);
             EXPECT_EQ(L"page.txt", m_dialog->NameBox());
             EXPECT_EQ(kPages, m_dialog->m_nFilterIndex);
             m_dialog->Type(L"x.text");
             EXPECT_EQ(kPages, m_dialog->TypeSelection());
         }),
         Cancel()});
}

// The type list tells its dialog of every selection it is given, as the guard expects.
class TellingTypeList : public CWnd {
public:
    // The combo handles CB_SETCURSEL first, then sends its parent CBN_SELENDOK from control 1136
    // with its own handle. Even a selection the dialog makes itself therefore comes back to it as
    // if the user had chosen it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        if (message == CB_SETCURSEL)
            ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(1136, CBN_SELENDOK),
                           reinterpret_cast<LPARAM>(m_hWnd));
        return result;
    }
};

// Through the subclass, the dialog's own CB_SETCURSEL for typed "a.TEXT" arrives as a type notice.
// The expected name "a.TEXT", case kept, shows that this notice is ignored rather than rewriting
// the name with kTextOnly's ".text".
TEST_F(FileDialogTest, TypeNoticeDuringTheDialogsOwnSelectionLeavesTheName)
{
    MakeSaveDialog();
    TellingTypeList typeList;
    Run({Ready(), Do([&] {
             // Subclassed only inside a step, once the common dialog and its combo exist.
             typeList.SubclassWindow(m_dialog->TypeList());
             SendMessageW(m_dialog->TypeList(), CB_SETCURSEL, kAll, 0);    // told: the name gets .*
             TypeFileName(m_dialog->Common(), L"a.TEXT");
             m_dialog->Type(L"a.TEXT");
             EXPECT_EQ(kTextOnly, m_dialog->TypeSelection());
             EXPECT_EQ(L"a.TEXT", m_dialog->NameBox());
             // Undone before the step ends, so typeList no longer holds the combo when Cancel
             // destroys the dialog.
             typeList.UnsubclassWindow();
         }),
         Cancel()});
}

TEST_F(FileDialogTest, InitialNameSelectsItsTypeAndTheListOpensTall)
{
    // An initial name is matched like a typed one: kPages is the last type listing .html, so it is
    // selected at start.
    m_dialog = std::make_unique<ProbeDialog>(FALSE, nullptr, L"start.html", OFN_HIDEREADONLY, kFilters, nullptr, 0,
                                             FALSE);
    // Set before the run. The step then expects the closed box and the opened list together to
    // measure 33 text heights of the hook window's device context.
    m_dialog->m_nTypeRows = 30;
    Run({Ready(), Do([&] {
             EXPECT_EQ(kPages, m_dialog->TypeSelection());
             TEXTMETRICW metrics = {};
             HDC dc = GetDC(m_dialog->m_hWnd);
             GetTextMetricsW(dc, &metrics);
             ReleaseDC(m_dialog->m_hWnd, dc);
             // The box's window height, closed part and list together, is what the opened list gets.
             RECT closed, dropped = {};
             GetWindowRect(m_dialog->TypeList(), &closed);
             SendMessageW(m_dialog->TypeList(), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
             EXPECT_EQ(33 * metrics.tmHeight, (closed.bottom - closed.top) + (dropped.bottom - dropped.top));
         }),
         Cancel()});
}

TEST_F(FileDialogTest, RelativeInitialFolderIsMadeAbsoluteForTheRunOnly)
{
    // Named for this process: the drive's root is shared with every other test.
    const std::wstring name = L"hxdata" + std::to_wstring(GetCurrentProcessId());
    // current is the working directory set for the case. expected is the absolute folder the
    // dialog is told: current without its trailing backslash, one backslash, then name.
    struct Case {
        std::wstring current;
        std::wstring expected;
    } cases[] = {
        {m_scratch.path(), WithoutBackslash(m_scratch.path()) + L"\\" + name},
        {L"C:\\", L"C:\\\\" + name},      // a root already ends in a backslash: one more all the same
    };
    // The working directory is process-wide state, so it is saved here and restored after each
    // case.
    wchar_t saved[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.current));
        // CreateDirectoryW fails when the folder already exists, and the process id in the name
        // keeps concurrent runs apart.
        ASSERT_TRUE(CreateDirectoryW((c.current + name).c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryW(c.current.c_str()));
        MakeSaveDialog();
        // A bare relative name, which is resolved against the current directory for this run.
        m_dialog->m_ofn.lpstrInitialDir = name.c_str();
        Run({Ready(), Do([&] {
                 wchar_t shown[MAX_PATH] = L"";
                 SendMessageW(m_dialog->Common(), CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(shown));
                 // CDM_GETFOLDERPATH reports the folder the dialog actually opened: the current
                 // directory plus name.
                 EXPECT_EQ(c.current + name, std::wstring(shown));
             }),
             Cancel()});
        SetCurrentDirectoryW(saved);
        RemoveDirectoryW((c.current + name).c_str());
        // Checked after the run. The dialog was told the absolute form, yet m_ofn.lpstrInitialDir
        // must be the very pointer the test set, because EXPECT_EQ on two pointers compares
        // addresses, not text.
        EXPECT_EQ(c.expected, m_dialog->m_initialFolderSeen);
        EXPECT_EQ(name.c_str(), m_dialog->m_ofn.lpstrInitialDir);
    }
}

TEST_F(FileDialogTest, SelectionBuffersFollowTheSelection)
{
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
        WriteBytes(m_scratch / name, "x");
    // An open dialog with multi-select, so the result comes back in the folder-then-names form.
    m_dialog = std::make_unique<ProbeDialog>(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                                             kFilters, nullptr, 0, FALSE);
    m_folder = WithoutBackslash(m_scratch.path());
    m_dialog->m_ofn.lpstrInitialDir = m_folder.c_str();
    // The caller's buffer holds 4096 characters so all three names fit; nMaxFile must match its
    // size.
    std::vector<wchar_t> names(4096);
    m_dialog->m_ofn.lpstrFile = names.data();
    m_dialog->m_ofn.nMaxFile = 4096;
    // The file list is waited for separately from Ready, because SelectFiles works on the shell's
    // list of the folder.
    INT_PTR result = Run({Ready(), WaitUntil([&] { return ShellList(m_dialog->Common()) != nullptr; }),
                          Do([&] { EXPECT_TRUE(SelectFiles(m_dialog->Common(), {L"a.txt", L"b.txt", L"c.txt"})); }),
                          Do([&] {
                              // During the run the folder buffer holds the folder without a
                              // trailing backslash, and the spec buffer holds each selected name
                              // in quotes, in any order.
                              EXPECT_EQ(m_folder, std::wstring(m_dialog->GetFolderBuffer()));
                              std::wstring spec = m_dialog->GetSpecBuffer();
                              for (const wchar_t* name : {L"\"a.txt\"", L"\"b.txt\"", L"\"c.txt\""})
                                  EXPECT_NE(std::wstring::npos, spec.find(name)) << Narrow(spec);
                          }),
                          CloseWith(IDOK, [&] { return m_dialog->Common(); })});
    EXPECT_EQ(IDOK, result);
    // The sizes asked during this run leave both buffers at the 520-character minimum shown in
    // FirstSmallAnswerGivesTheMinimumBuffer.
    EXPECT_EQ(520, m_dialog->GetSpecCapacity());
    EXPECT_EQ(520, m_dialog->GetFolderCapacity());
    // Folder, NUL, each name followed by NUL, then a final NUL. "\0a.txt\0b.txt\0c.txt\0\0" is 1 +
    // 3 × 6 + 1 = 20 characters, and the explicit length keeps the literal from stopping at its
    // first NUL.
    std::wstring expected = m_folder + std::wstring(L"\0a.txt\0b.txt\0c.txt\0\0", 20);
    // Compares exactly that many characters of the buffer, so the embedded NULs are checked too.
    EXPECT_EQ(expected, std::wstring(names.data(), expected.size()));
}

// Answers the size questions of the selection buffers with the sizes the test sets.
class SizeAnswers : public CWnd {
public:
    // Sizes handed back for CDM_GETSPEC and CDM_GETFOLDERPATH; zero and negative values pass
    // through unchanged.
    int m_spec = 0;
    int m_folder = 0;

    // Only messages with wParam 1 are answered here, which the tests treat as the dialog's size
    // questions. Requests with a real buffer size fall through to the common dialog.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (wParam == 1 && message == CDM_GETSPEC)
            return m_spec;
        if (wParam == 1 && message == CDM_GETFOLDERPATH)
            return m_folder;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FileDialogTest, SelectionBuffersAreTwiceTheAskedSizeAndOnlyGrow)
{
    // Spec capacity is twice the answer and folder capacity twice plus two: 300 and 300 give 600
    // and 602. Later answers of 200/100 or 0/-5 change nothing. Spec 400 gives 800, while the
    // folder, still asked 300, stays at 602.
    struct Case {
        int spec, folder, specCapacity, folderCapacity;
    } cases[] = {
        {300, 300, 600, 602},
        {200, 100, 600, 602},   // smaller later: the larger buffers stay
        {0, -5, 600, 602},
        {400, 300, 800, 602},
    };
    MakeSaveDialog();
    // Quiet until the first step, so no real selection change sizes the buffers before SizeAnswers
    // is subclassed in.
    m_dialog->m_quietSelectionChanges = true;
    SizeAnswers answers;
    std::vector<Step> steps = {Ready(), Do([&] {
                                   m_dialog->m_quietSelectionChanges = false;
                                   answers.SubclassWindow(m_dialog->Common());
                               })};
    for (const Case& c : cases) {
        // c is copied into each step, while answers and the fixture are captured by reference;
        // both live until Run returns.
        steps.push_back(Do([&, c] {
            SCOPED_TRACE(c.spec);
            answers.m_spec = c.spec;
            answers.m_folder = c.folder;
            m_dialog->NotifySelectionChange();
            EXPECT_EQ(c.specCapacity, m_dialog->GetSpecCapacity());
            EXPECT_EQ(c.folderCapacity, m_dialog->GetFolderCapacity());
        }));
    }
    // Unsubclassed in its own step before Cancel, so answers no longer holds the common dialog
    // when it is destroyed.
    steps.push_back(Do([&] { answers.UnsubclassWindow(); }));
    steps.push_back(Cancel());
    Run(steps);
}

TEST_F(FileDialogTest, FirstSmallAnswerGivesTheMinimumBuffer)
{
    MakeSaveDialog();
    m_dialog->m_quietSelectionChanges = true;
    SizeAnswers answers;
    Run({Ready(), Do([&] {
             m_dialog->m_quietSelectionChanges = false;
             answers.SubclassWindow(m_dialog->Common());
             // Doubled, 200 and 1 give 400 and 2, both below 520, so the first answer already
             // yields 520 for each buffer.
             answers.m_spec = 200;
             answers.m_folder = 1;
             m_dialog->NotifySelectionChange();
             answers.UnsubclassWindow();
             EXPECT_EQ(520, m_dialog->GetSpecCapacity());
             EXPECT_EQ(520, m_dialog->GetFolderCapacity());
         }),
         Cancel()});
}

TEST_F(FileDialogTest, NameTooLongForTheCallersBufferCountsAsOkOnceTheSpecBufferExists)
{
    // A 44-character name plus its folder cannot fit the caller's 20-character buffer. Both passes
    // see FNERR_BUFFERTOOSMALL, but DoModal returns 1 only when selection changes filled the spec
    // buffer, and IDCANCEL when it never was.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "spec buffer never filled" : "spec buffer filled");
        MakeSaveDialog();
        m_dialog->m_quietSelectionChanges = quiet;
        wchar_t small[20] = L"";
        m_dialog->m_ofn.lpstrFile = small;
        m_dialog->m_ofn.nMaxFile = 20;
        INT_PTR result = Run({Ready(), Do([&] { TypeFileName(m_dialog->Common(), std::wstring(40, L'x') + L".txt"); }),
                              CloseWith(IDOK, [&] { return m_dialog->Common(); })});
        EXPECT_EQ(static_cast<DWORD>(FNERR_BUFFERTOOSMALL), CommDlgExtendedError());
        EXPECT_EQ(quiet ? IDCANCEL : 1, result);
    }
}

TEST_F(FileDialogTest, ExtraButtonStaysUnderCancelAndReportsClicks)
{
    MakeSaveDialog();
    m_dialog->AddExtraButton(L"追加(&A)");
    // The extra button must sit at Cancel's left edge, below Cancel by the gap between OK and
    // Cancel, and be one pixel narrower and shorter than Cancel. For example, OK's bottom at 300
    // and Cancel spanning 310 to 333 put the button's top at 333 + 10 = 343.
    auto expectUnderCancel = [&] {
        HWND common = m_dialog->Common();
        HWND button = GetDlgItem(common, HX_FILEDIALOG_EXTRA_BUTTON);
        ASSERT_NE(nullptr, button);
        RECT ok, cancel, extra;
        GetWindowRect(FindChild(common, IDOK, L"Button"), &ok);
        GetWindowRect(GetDlgItem(common, IDCANCEL), &cancel);
        GetWindowRect(button, &extra);
        EXPECT_EQ(cancel.left, extra.left);
        EXPECT_EQ(cancel.bottom + (cancel.top - ok.bottom), extra.top);
        EXPECT_EQ(cancel.right - cancel.left - 1, extra.right - extra.left);
        EXPECT_EQ(cancel.bottom - cancel.top - 1, extra.bottom - extra.top);
    };
    RECT before = {};
    Run({Ready(), Do([&] {
             EXPECT_TRUE(m_dialog->m_bExtraButton);
             EXPECT_EQ(L"追加(&A)", WindowText(GetDlgItem(m_dialog->Common(), HX_FILEDIALOG_EXTRA_BUTTON)));
             GetWindowRect(m_dialog->Common(), &before);
             // Growing the frame by 120 by 90 moves the standard buttons, so the next step checks
             // that the extra button followed them; after shrinking back it is checked again.
             SetWindowPos(m_dialog->Common(), nullptr, 0, 0, before.right - before.left + 120,
                          before.bottom - before.top + 90, SWP_NOMOVE | SWP_NOZORDER);
         }),
         Do(expectUnderCancel),
         Do([&] {
             SendMessageW(GetDlgItem(m_dialog->Common(), HX_FILEDIALOG_EXTRA_BUTTON), BM_CLICK, 0, 0);
             SetWindowPos(m_dialog->Common(), nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
                          SWP_NOMOVE | SWP_NOZORDER);
         }),
         Do(expectUnderCancel), Cancel()});
    // The single BM_CLICK, sent in the third step, is counted exactly once.
    EXPECT_EQ(1, m_dialog->m_extraClicks);
}

TEST_F(FileDialogTest, ExtraButtonFlagWithoutTheButtonIsCleared)
{
    // The flag is set without AddExtraButton and is expected cleared once Ready passes.
    // RepositionExtraButton is then called after a resize with no button present, and the run goes
    // on to Cancel.
    MakeSaveDialog();
    m_dialog->m_bExtraButton = TRUE;
    Run({Ready(), Do([&] {
             EXPECT_FALSE(m_dialog->m_bExtraButton);
             RECT frame;
             GetWindowRect(m_dialog->Common(), &frame);
             SetWindowPos(m_dialog->Common(), nullptr, 0, 0, frame.right - frame.left + 50, frame.bottom - frame.top + 50,
                          SWP_NOMOVE | SWP_NOZORDER);
             m_dialog->RepositionExtraButton();
         }),
         Cancel()});
}

// An owner window with a focused edit control.
class Owner {
public:
    Owner()
    {
        // A visible top-level popup with a child EDIT holding the focus, so the test can see where
        // the focus lands after the dialog.
        m_window = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        m_edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, m_window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SetFocus(m_edit);
    }
    // Destroying the popup also destroys its edit child.
    ~Owner() { DestroyWindow(m_window); }
    // Copying is deleted because each Owner destroys its window in its destructor.
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // Removes the first posted WM_NCACTIVATE for the owner and reports whether it said active
    // (wParam TRUE) with lParam 0. It returns false when none is waiting, and a message with other
    // values is removed all the same.
    bool TakeActivationPost()
    {
        MSG message;
        return PeekMessageW(&message, m_window, WM_NCACTIVATE, WM_NCACTIVATE, PM_REMOVE) && message.wParam == TRUE &&
               message.lParam == 0;
    }

    HWND m_window;
    HWND m_edit;
};

TEST_F(FileDialogTest, OwnerIsDisabledForTheRunAndToldItIsActiveAfter)
{
    Owner owner;
    MakeSaveDialog();
    // The owner is passed through m_pParentWnd; afterwards the dialog must have written it into
    // m_ofn.hwndOwner.
    m_dialog->m_pParentWnd = CWnd::FromHandle(owner.m_window);
    bool disabledDuringRun = false;
    // The check runs inside a step, since the owner is disabled only while DoModal runs.
    Run({Ready(), Do([&] { disabledDuringRun = !IsWindowEnabled(owner.m_window); }), Cancel()});
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(owner.m_window));
    EXPECT_EQ(owner.m_window, m_dialog->m_ofn.hwndOwner);
    // After the run the owner is re-enabled, gets a posted WM_NCACTIVATE(TRUE, 0), and has its
    // edit focused again.
    EXPECT_TRUE(owner.TakeActivationPost());
    EXPECT_EQ(owner.m_edit, GetFocus());
}

TEST_F(FileDialogTest, OwnerDisabledBeforeIsNotToldItIsActive)
{
    Owner owner;
    EnableWindow(owner.m_window, FALSE);
    MakeSaveDialog();
    m_dialog->m_pParentWnd = CWnd::FromHandle(owner.m_window);
    Run({Ready(), Cancel()});
    // An owner already disabled before the run gets no such activation post afterwards.
    EXPECT_FALSE(owner.TakeActivationPost());
}

TEST_F(FileDialogTest, TypedNameIsTheResultAndTheCallersBufferIsClearedAfterIt)
{
    MakeSaveDialog();
    wchar_t buffer[64];
    // Every character is '#' before "old" is copied in, so zeros at index 4 and 63 can come only
    // from the dialog clearing the whole buffer.
    std::fill(buffer, buffer + 64, L'#');
    wcscpy(buffer, L"old");
    m_dialog->m_ofn.lpstrFile = buffer;
    m_dialog->m_ofn.nMaxFile = 64;
    bool clearedAtStart = false;
    INT_PTR result = Run({Ready(), Do([&] {
                              // Checked in the first step, after setup but before any name is
                              // typed.
                              clearedAtStart = buffer[3] == 0 && buffer[4] == 0 && buffer[63] == 0;
                              TypeFileName(m_dialog->Common(), L"new.txt");
                          }),
                          CloseWith(IDOK, [&] { return m_dialog->Common(); })});
    EXPECT_TRUE(clearedAtStart);
    EXPECT_EQ(IDOK, result);
    // The result is the full path: the initial folder, a backslash and the typed name.
    EXPECT_EQ(m_folder + L"\\new.txt", std::wstring(buffer));
}

// The old-style dialog: no Explorer child; the name box is edt1 and the selection message comes
// through the hook.
class CountingOldStyle : public HxFileDialog {
public:
    using HxFileDialog::HxFileDialog;
    int m_selectionChanges = 0;

protected:
    void OnLBSelChangedNotify(UINT box, UINT current, UINT code) override
    {
        // Counts each call before passing it to the base class, so a message delivered twice would
        // show up in the count.
        ++m_selectionChanges;
        HxFileDialog::OnLBSelChangedNotify(box, current, code);
    }
};

TEST_F(FileDialogTest, OldStyleTypeListSelectionReachesTheDialogOnce)
{
    CountingOldStyle dialog(FALSE, nullptr, L"page.txt", OFN_HIDEREADONLY, kFilters, nullptr, 0, FALSE);
    // Clearing OFN_EXPLORER gives the old-style dialog, whose hook window is the dialog itself, so
    // its controls are looked up on dialog.m_hWnd rather than through Common().
    dialog.m_ofn.Flags &= ~OFN_EXPLORER;
    // The registered list-selection message: wParam carries the control id, and lParam carries the
    // row and CD_LBSELCHANGE.
    UINT selectionMessage = RegisterWindowMessageW(LBSELCHSTRINGW);
    // Waits for control 1152 as well as the window, so the step cannot run before the name box
    // exists.
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr && GetDlgItem(dialog.m_hWnd, 1152); }),
                         Do([&] {
                             HWND types = GetDlgItem(dialog.m_hWnd, 1136);
                             SendMessageW(types, CB_SETCURSEL, kPages, 0);
                             // Sent to the dialog window, which reaches the hook once: the count
                             // becomes 1 and kPages's first extension replaces ".txt".
                             SendMessageW(dialog.m_hWnd, selectionMessage, 1136, MAKELPARAM(kPages, CD_LBSELCHANGE));
                             EXPECT_EQ(1, dialog.m_selectionChanges);
                             EXPECT_EQ(L"page.htm", WindowText(GetDlgItem(dialog.m_hWnd, 1152)));
                             SendMessageW(types, CB_SETCURSEL, kAll, 0);
                             // Calling the hook procedure directly also counts once, bringing the
                             // count to 2 and the name to "page.*".
                             CallWindowProcW(reinterpret_cast<WNDPROC>(dialog.m_ofn.lpfnHook), dialog.m_hWnd,
                                             selectionMessage, 1136, MAKELPARAM(kAll, CD_LBSELCHANGE));
                             EXPECT_EQ(2, dialog.m_selectionChanges);
                             EXPECT_EQ(L"page.*", WindowText(GetDlgItem(dialog.m_hWnd, 1152)));
                             // A row the list lacks still reaches OnLBSelChangedNotify, the third
                             // call, but leaves both the name and m_nFilterIndex (kAll) unchanged.
                             SendMessageW(dialog.m_hWnd, selectionMessage, 1136, MAKELPARAM(0xFFFF, CD_LBSELCHANGE));
                             EXPECT_EQ(L"page.*", WindowText(GetDlgItem(dialog.m_hWnd, 1152)));
                         }),
                         CloseWith(IDCANCEL, [&] { return dialog.m_hWnd; })});
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(3, dialog.m_selectionChanges);
    EXPECT_EQ(kAll, dialog.m_nFilterIndex);
}

// Hooks that throw: the dialog's handling is stopped where the hook or the window procedure
// returns to the common dialog, which goes on.
class ThrowingHooks : public ProbeDialog {
public:
    using ProbeDialog::ProbeDialog;

protected:
    BOOL OnInitDialog() override
    {
        // The base setup runs first, so the dialog is complete before the exception leaves
        // OnInitDialog.
        ProbeDialog::OnInitDialog();
        // Thrown as a heap pointer. CountedException::deletions lets the test see that each thrown
        // object was deleted.
        throw new CountedException;
    }
    void OnLBSelChangedNotify(UINT, UINT, UINT) override { throw new CountedException; }
    void OnExtraButtonClicked() override { throw new CountedException; }
};

TEST_F(FileDialogTest, HookAndHandlersThatThrowLeaveTheDialogAnswering)
{
    // app records each exception caught while a message is being handled, along with that message;
    // the test compares those messages.
    RecordingApp app;
    const UINT selectionMessage = RegisterWindowMessageW(LBSELCHSTRINGW);
    for (bool explorer : {true, false}) {
        SCOPED_TRACE(explorer ? "Explorer style" : "old style");
        // Reset for each pass, because both style passes share app and the static count.
        app.failures.clear();
        CountedException::deletions = 0;
        ThrowingHooks dialog(FALSE, nullptr, L"page.txt", OFN_HIDEREADONLY, kFilters, nullptr, 0, FALSE);
        if (explorer)
            dialog.AddExtraButton(L"Extra");
        else
            dialog.m_ofn.Flags &= ~OFN_EXPLORER;
        bool reachedCaller = false;
        // Calls the hook straight from the driver step; reachedCaller becomes true only if the
        // exception escapes back into the step.
        auto throwThroughTheHook = [&] {
            try {
                CallWindowProcW(reinterpret_cast<WNDPROC>(dialog.m_ofn.lpfnHook), dialog.m_hWnd, selectionMessage,
                                1136, MAKELPARAM(kPages, CD_LBSELCHANGE));
            } catch (...) {
                reachedCaller = true;
            }
        };
        auto clickExtra = [&] { SendMessageW(GetDlgItem(dialog.Common(), HX_FILEDIALOG_EXTRA_BUTTON), BM_CLICK, 0, 0); };
        // Only the Explorer style sends CDN_INITDONE, so m_ready is waited for there and is
        // expected to stay false in the old style.
        std::vector<Step> steps = {WaitUntil([&] { return dialog.m_hWnd != nullptr && dialog.m_ready == explorer; })};
        // The Explorer pass throws from OnExtraButtonClicked through a click; the old-style pass
        // throws from OnLBSelChangedNotify through the hook.
        steps.push_back(Do(explorer ? std::function<void()>(clickExtra) : std::function<void()>(throwThroughTheHook)));
        steps.push_back(CloseWith(IDCANCEL, [&] { return explorer ? dialog.Common() : dialog.m_hWnd; }));
        EXPECT_EQ(IDCANCEL, RunDriven(std::move(steps), [&] { return dialog.DoModal(); }));
        EXPECT_FALSE(reachedCaller);
        // Failures in order: WM_INITDIALOG from OnInitDialog, then WM_COMMAND for the click or the
        // selection message for the old style.
        std::vector<UINT> expected = {WM_INITDIALOG, explorer ? static_cast<UINT>(WM_COMMAND) : selectionMessage};
        std::vector<UINT> seen;
        for (const auto& failure : app.failures)
            seen.push_back(failure.message);
        EXPECT_EQ(expected, seen);
        // Two throws and two deletions: each exception object was deleted once where it was
        // caught.
        EXPECT_EQ(2, CountedException::deletions);
    }
}

// A name check that throws refuses the name: the dialog stays open for another try, and only
// Cancel ends it.
class ThrowingNameCheck : public ProbeDialog {
public:
    using ProbeDialog::ProbeDialog;
    int m_checks = 0;

protected:
    BOOL OnFileNameOK() override
    {
        // Counts checks, so the test can see the name was checked exactly once before Cancel.
        ++m_checks;
        throw new CountedException;
    }
};

TEST_F(FileDialogTest, NameCheckThatThrowsKeepsTheDialogOpen)
{
    RecordingApp app;
    CountedException::deletions = 0;
    ThrowingNameCheck dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, kFilters, nullptr, 0, FALSE);
    const std::wstring folder = WithoutBackslash(m_scratch.path());
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    // After OK, the steps wait for one name check and pause so a close would have time to happen.
    // They then confirm the common dialog still exists and end it with Cancel.
    const INT_PTR result = RunDriven({WaitUntil([&] { return dialog.m_ready; }), Do([&] { dialog.Type(L"kept.txt"); }),
                                      CloseWith(IDOK, [&] { return dialog.Common(); }),
                                      WaitUntil([&] { return dialog.m_checks == 1; }), Pause(5),
                                      Do([&] { EXPECT_TRUE(IsWindow(dialog.Common())); }),
                                      CloseWith(IDCANCEL, [&] { return dialog.Common(); })},
                                     [&] { return dialog.DoModal(); });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(1, dialog.m_checks);
    // The one failure is recorded under WM_NOTIFY, the message through which the Explorer-style
    // dialog asks for the name check. It is marked counted and its exception deleted once.
    ASSERT_EQ(1u, app.failures.size());
    EXPECT_EQ(static_cast<UINT>(WM_NOTIFY), app.failures[0].message);
    EXPECT_TRUE(app.failures[0].counted);
    EXPECT_EQ(1, CountedException::deletions);
}

TEST_F(FileDialogTest, FilterWithoutItsClosingBarsStillEnds)
{
    // "Pages|*.htm" has no closing bars, yet the list must still end after two types.
    m_dialog = std::make_unique<ProbeDialog>(FALSE, nullptr, nullptr, OFN_HIDEREADONLY,
                                             L"Text (*.txt)|*.txt|Pages|*.htm", nullptr, 0, FALSE);
    Run({Ready(), Do([&] {
             EXPECT_EQ(2, SendMessageW(m_dialog->TypeList(), CB_GETCOUNT, 0, 0));
             // x.htm is listed only by the second type, row 1. Picking row 0 then puts its first
             // extension on "y".
             m_dialog->Type(L"x.htm");
             EXPECT_EQ(1, m_dialog->TypeSelection());
             TypeFileName(m_dialog->Common(), L"y");
             PickFileType(m_dialog->Common(), 0);
             EXPECT_EQ(L"y.txt", m_dialog->NameBox());
         }),
         Cancel()});
}

TEST_F(FileDialogTest, DialogRunsAgainOnTheSameObject)
{
    MakeSaveDialog();
    // The extra button is added once, before the first run, and each run must show it again.
    m_dialog->AddExtraButton(L"Extra");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // m_ready stays true from the run before, so it is cleared here or Ready would pass at
        // once.
        m_dialog->m_ready = false;
        Run({Ready(), Do([&] {
                 SendMessageW(GetDlgItem(m_dialog->Common(), HX_FILEDIALOG_EXTRA_BUTTON), BM_CLICK, 0, 0);
                 m_dialog->Type(L"a.html");
                 EXPECT_EQ(kPages, m_dialog->TypeSelection());
             }),
             Cancel()});
        // Clicks accumulate on the same object, one per run.
        EXPECT_EQ(run + 1, m_dialog->m_extraClicks);
        // After each run the object is detached from its window again.
        EXPECT_EQ(nullptr, m_dialog->m_hWnd);
    }
}

// Keys go to the foreground window's focus: the name box's edit control.
void FocusNameBox(HWND common)
{
    // Keys from HeldKey go to the foreground window's focus, so the common dialog is brought
    // forward first.
    SetForegroundWindow(common);
    HWND box = GetDlgItem(common, 1148);
    // Looks for a ComboBox inside the name box and an Edit inside that. The Edit gets the focus
    // when found; otherwise the box itself does.
    HWND edit = FindWindowExW(box, nullptr, L"ComboBox", nullptr);
    edit = edit ? FindWindowExW(edit, nullptr, L"Edit", nullptr) : nullptr;
    SetFocus(edit ? edit : box);
}

TEST_F(FileDialogTest, EnterTakesTheTypedNameAndEscapeCancels)
{
    MakeSaveDialog();
    INT_PTR result = Run({Ready(), Do([&] {
                              TypeFileName(m_dialog->Common(), L"keyed.txt");
                              FocusNameBox(m_dialog->Common());
                          }),
                          Do([] { HeldKey enter(VK_RETURN); })});
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(m_folder + L"\\keyed.txt", std::wstring(m_dialog->m_ofn.lpstrFile));
    // A new dialog object for the Escape pass, so nothing carries over from the first run.
    MakeSaveDialog();
    result = Run({Ready(), Do([&] { FocusNameBox(m_dialog->Common()); }), Do([] { HeldKey escape(VK_ESCAPE); })});
    EXPECT_EQ(IDCANCEL, result);
}

TEST_F(FileDialogTest, OverwritePromptAnsweredNoKeepsTheDialogAndYesEndsIt)
{
    ASSERT_TRUE(WriteBytes(m_scratch / L"exists.txt", "old"));
    MakeSaveDialog(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    // Wine asks "ファイルは既に存在します。上書きしますか?" in the Japanese locale.
    auto prompt = [] { return FindThreadDialogWithText(L"上書き"); };
    int promptsSeen = 0;
    // Each answer step waits for the prompt, posts the chosen button id to it once and counts one
    // prompt.
    auto answer = [&](int id) {
        return WaitUntil([&, id] {
            HWND box = prompt();
            if (!box)
                return false;
            ++promptsSeen;
            PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
            return true;
        });
    };
    // After No, the steps wait for the prompt to go and pause, then press OK again. Yes on the
    // second prompt ends the run with IDOK and the existing file's path, so exactly two prompts
    // are seen.
    INT_PTR result = Run({Ready(), Do([&] { TypeFileName(m_dialog->Common(), L"exists.txt"); }),
                          CloseWith(IDOK, [&] { return m_dialog->Common(); }), answer(IDNO),
                          WaitUntil([&] { return !prompt(); }), Pause(3),
                          CloseWith(IDOK, [&] { return m_dialog->Common(); }), answer(IDYES)});
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(2, promptsSeen);
    EXPECT_EQ(m_scratch / L"exists.txt", std::wstring(m_dialog->m_ofn.lpstrFile));
}

TEST_F(FileDialogTest, NewerStyleRunKeepsItsResults)
{
    // The newer-style dialog is COM-based, so an apartment is held for the whole run.
    ComApartment com;
    HxFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, kFilters);
    // With the remaining arguments left to defaults, the newer style is chosen, which this
    // assertion confirms.
    ASSERT_TRUE(dialog.m_bVistaStyle);
    m_folder = WithoutBackslash(m_scratch.path());
    dialog.m_ofn.lpstrInitialDir = m_folder.c_str();
    // Set without any button; after the run it is expected cleared.
    dialog.m_bExtraButton = TRUE;
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }), Pause(3),
                         Do([&] { PickNewerStyleFileType(dialog.m_hWnd, kPages); }),
                         Do([&] { dialog.m_pIFileDialog->SetFileName(L"page.htm"); }),
                         CloseWith(IDOK, [&] { return dialog.m_hWnd; })});
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    // m_ofn.nFilterIndex is one-based: kPages, row 2, comes back as 3.
    EXPECT_EQ(static_cast<DWORD>(kPages + 1), dialog.m_ofn.nFilterIndex);
    EXPECT_EQ(m_folder + L"\\page.htm", std::wstring(dialog.m_ofn.lpstrFile));
    // lpstrInitialDir still names the folder the test set.
    EXPECT_EQ(m_folder, std::wstring(dialog.m_ofn.lpstrInitialDir));
    EXPECT_FALSE(dialog.m_bExtraButton);
    // No spec buffer is ever made in this style.
    EXPECT_EQ(nullptr, dialog.GetSpecBuffer());
}

TEST_F(FileDialogTest, FiftyRunsEndAndLeaveNoWindowOrGdiObject)
{
    // Each run builds a fresh dialog, so m_extraClicks starts from zero and one click gives 1.
    auto run = [&] {
        MakeSaveDialog();
        m_dialog->AddExtraButton(L"追加");
        return Run({Ready(), Do([&] {
                        m_dialog->Type(L"a.html");
                        PickFileType(m_dialog->Common(), kTxtOrText);
                        SendMessageW(GetDlgItem(m_dialog->Common(), HX_FILEDIALOG_EXTRA_BUTTON), BM_CLICK, 0, 0);
                        EXPECT_EQ(1, m_dialog->m_extraClicks);
                    }),
                    Cancel()});
    };
    // RepeatRuns reports how many runs ended with IDCANCEL, and resource counts before and after
    // all 50. Equal counts mean the runs left nothing behind.
    RunsReport report = RepeatRuns("classic file dialog", 50, IDCANCEL, run);
    EXPECT_EQ(50, report.ended);
    EXPECT_EQ(report.before, report.after);
}

// The filter lists both file dialogs walk.
TEST(FilterListTest, PatternsListWholeExtensionsInAnyCase)
{
    // An extension matches only a whole pattern extension, with case ignored. ".tex" is not
    // ".text", ".gz" is not ".tar.gz", and ".c" matches neither ".cpp" nor ".cxx". "*.*" lists the
    // literal ".*", "*." lists the bare ".", and "README" lists nothing.
    struct Case {
        const wchar_t* pattern;
        const wchar_t* ext;
        bool listed;
    } cases[] = {
        {L"*.txt;*.text", L".txt", true},   {L"*.txt;*.text", L".TEXT", true}, {L"*.txt;*.text", L".tex", false},
        {L"*.tar.gz", L".tar.gz", true},    {L"*.tar.gz", L".gz", false},      {L"*.cpp;*.cxx", L".c", false},
        {L"README", L".txt", false},        {L"*.*", L".*", true},             {L"*.", L".", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.pattern) + " " + Narrow(c.ext));
        EXPECT_EQ(c.listed, hx::internal::PatternListsExtension(c.pattern, c.ext));
    }
}

TEST(FilterListTest, WalksStopAtTheEndOfTheList)
{
    using hx::internal::FilterMatch;
    // The NUL-separated form: description, then pattern, repeated, and ended by an empty string.
    // This list holds two types, "*.a;*.b" and "*.b".
    const wchar_t list[] = L"A\0*.a;*.b\0B\0*.b\0\0";
    EXPECT_STREQ(L"*.a;*.b", hx::internal::FilterPattern(list, 0));
    EXPECT_STREQ(L"*.b", hx::internal::FilterPattern(list, 1));
    // Index 2 is past the end. -1, a null list, and a description with no pattern after it also
    // give null.
    EXPECT_EQ(nullptr, hx::internal::FilterPattern(list, 2));
    EXPECT_EQ(nullptr, hx::internal::FilterPattern(list, -1));
    EXPECT_EQ(nullptr, hx::internal::FilterPattern(nullptr, 0));
    const wchar_t noPattern[] = L"A\0*.a\0B\0\0";     // a description without its pattern ends it
    EXPECT_EQ(nullptr, hx::internal::FilterPattern(noPattern, 1));
    // ".B" matches "*.b" with case ignored: the first listing is type 0 through "*.a;*.b", the
    // last is type 1. An unlisted or empty extension and a null list give -1.
    EXPECT_EQ(0, hx::internal::FindFilterListing(list, L".B", FilterMatch::first));
    EXPECT_EQ(1, hx::internal::FindFilterListing(list, L".B", FilterMatch::last));
    EXPECT_EQ(-1, hx::internal::FindFilterListing(list, L".c", FilterMatch::last));
    EXPECT_EQ(-1, hx::internal::FindFilterListing(list, L"", FilterMatch::first));
    EXPECT_EQ(-1, hx::internal::FindFilterListing(nullptr, L".a", FilterMatch::first));
}

TEST(BrowseFolderCallbackTest, PreselectsTheFolderItIsGiven)
{
    ScratchDir scratch;
    ASSERT_TRUE(CreateDirectoryW((scratch / L"pick").c_str(), nullptr));
    // Told, as an application tells it: the shell may hold a listing of the folder from before.
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW | SHCNF_FLUSH, (scratch / L"pick").c_str(), nullptr);
    PIDLIST_ABSOLUTE folder = nullptr;
    // The PIDL of the folder to preselect, handed to the callback through lParam and freed with
    // CoTaskMemFree once the browser has closed.
    ASSERT_EQ(S_OK, SHParseDisplayName((scratch / L"pick").c_str(), nullptr, &folder, 0, nullptr));
    BROWSEINFOW info = {};
    info.lpfn = BrowseFolderCallback;
    info.lParam = reinterpret_cast<LPARAM>(folder);
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    auto browser = [] {
        std::vector<HWND> dialogs = ThreadDialogs();
        return dialogs.empty() ? nullptr : dialogs.front();
    };
    // The folder it selected, as the browser's tree shows it.
    auto selected = [&] {
        // Returns the text of the tree's selected item, or an empty string when there is no
        // browser, tree or selection yet. browser() is called afresh on each poll.
        HWND tree = browser() ? FindDescendant(browser(), WC_TREEVIEWW) : nullptr;
        wchar_t text[MAX_PATH] = L"";
        TVITEMW item = {};
        item.mask = TVIF_TEXT;
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        item.hItem = tree ? TreeView_GetSelection(tree) : nullptr;
        return item.hItem && TreeView_GetItem(tree, &item) ? std::wstring(text) : std::wstring();
    };
    // The driver presses OK only once "pick" is selected, so the returned PIDL must be the
    // preselected folder.
    DialogDriver driver({WaitUntil([&] { return selected() == L"pick"; }), CloseWith(IDOK, browser)});
    // SHBrowseForFolderW runs modally on this thread while the driver's timer steps poll and close
    // it.
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    EXPECT_TRUE(driver.Finished());
    wchar_t path[MAX_PATH] = L"";
    ASSERT_NE(nullptr, chosen);
    SHGetPathFromIDListW(chosen, path);
    EXPECT_EQ(scratch / L"pick", std::wstring(path));
    CoTaskMemFree(chosen);
    CoTaskMemFree(folder);
    // Called with no window and a selection-change notification, the callback returns 0.
    EXPECT_EQ(0, BrowseFolderCallback(nullptr, BFFM_SELCHANGED, 0, 0));
}

}  // namespace

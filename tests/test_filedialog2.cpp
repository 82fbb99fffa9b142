// HxFileDialog2 and its event sink: the system's newer-style dialog object, headless, driven from
// a thread timer; the sink also called directly.
#include "common/caught.h"
#include "common/dialogdriver.h"
#include "common/importhook.h"
#include "common/testkit.h"
#include "dialogs/filedialog2.h"
#include "dialogs/internal/dlgeventhandler.h"

#include <commdlg.h>
#include <shobjidl.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Counts the hooks and answers as the test sets.
class ProbeDialog2 : public HxFileDialog2 {
public:
    using HxFileDialog2::HxFileDialog2;

    // Copies the name the dialog currently holds into an owned string, so a test can compare it
    // after later calls change the dialog.
    std::wstring Name() const { return std::wstring(GetFileName()); }
    UINT TypeIndex() const
    {
        // Starts at 0, so a GetFileTypeIndex call that writes nothing reads as index 0.
        UINT index = 0;
        m_pIFileDialog->GetFileTypeIndex(&index);
        return index;
    }

    int m_typeChanges = 0;          // the framework's hook, called by SelectFilterByExtension
    int m_vistaTypeChanges = 0;
    int m_selectionChanges = 0;
    int m_fileOks = 0;
    int m_refusals = 0;             // OK presses to refuse
    int m_overwriteAnswer = -1;     // -1: leave the response as it comes
    int m_overwrites = 0;
    std::vector<DWORD> m_buttons;
    std::vector<std::pair<DWORD, BOOL>> m_checks;
    std::vector<std::wstring> m_folders;

    // The return value decides whether the press is refused: the sink turns TRUE into S_FALSE and
    // FALSE into S_OK, as the direct sink test expects.
    BOOL OnVistaFileOk() override
    {
        ++m_fileOks;
        // Post-decrement refuses while the count was positive: with m_refusals = 1, the first
        // press compares 1 > 0 and refuses, the second compares 0 > 0 and accepts. The count then
        // keeps falling below zero, which still accepts.
        return m_refusals-- > 0;
    }
    void OnVistaTypeChange() override { ++m_vistaTypeChanges; }
    void OnVistaSelectionChange() override { ++m_selectionChanges; }
    void OnVistaFolderChanging(IShellItem* folder) override { m_folders.push_back(std::wstring(AfxGetShellItemPath(folder))); }
    BOOL OnVistaOverwrite(IShellItem* item, int* response) override
    {
        ++m_overwrites;
        // A negative answer leaves the response untouched, so the dialog's own default handling
        // shows through.
        if (m_overwriteAnswer >= 0)
            *response = m_overwriteAnswer;
        // The base hook still runs after any forced answer, and its return value is what the sink
        // reports, so the tests check the framework's result and not a stub's.
        return HxFileDialog2::OnVistaOverwrite(item, response);
    }
    void OnVistaButtonClicked(DWORD id) override { m_buttons.push_back(id); }
    void OnVistaCheckButtonToggled(DWORD id, BOOL checked) override { m_checks.push_back({id, checked}); }

protected:
    void OnTypeChange() override { ++m_typeChanges; }
};

class FileDialog2Test : public testing::Test {
protected:
    // Each dialog built here must come up newer-style, and it opens in the scratch folder.
    // lpstrInitialDir points into m_folder, so the dialog must not outlive the fixture.
    std::unique_ptr<ProbeDialog2> MakeDialog(BOOL open, LPCWSTR filter, DWORD flags = OFN_HIDEREADONLY)
    {
        auto dialog = std::make_unique<ProbeDialog2>(open, nullptr, nullptr, flags, filter);
        EXPECT_TRUE(dialog->m_bVistaStyle);
        dialog->m_ofn.lpstrInitialDir = m_folder.c_str();
        return dialog;
    }
    static Step Shown(ProbeDialog2& dialog)
    {
        // The window handle alone is not enough. The step also waits for the file list view, so
        // later steps find the list already built.
        return WaitUntil([&dialog] { return dialog.m_hWnd && FindDescendant(dialog.m_hWnd, L"SysListView32"); });
    }
    static Step Close(ProbeDialog2& dialog, int id)
    {
        // The lambda reads m_hWnd when the step runs, not when the step is built, because the
        // handle exists only while the modal loop is going.
        return CloseWith(id, [&dialog] { return dialog.m_hWnd; });
    }
    INT_PTR Run(ProbeDialog2& dialog, std::vector<Step> steps, bool multiSelect = false)
    {
        // The steps run while the modal call is in progress. multiSelect picks DoModalMultiSelect,
        // which swaps in the large buffer, instead of plain DoModal.
        return RunDriven(std::move(steps), [&]() -> INT_PTR {
            return multiSelect ? dialog.DoModalMultiSelect() : dialog.DoModal();
        });
    }

    // Declaration order matters. COM is set up before the scratch folder and torn down after it,
    // and m_scratch must come before m_folder because m_folder's initializer reads it.
    ComApartment m_com;
    ScratchDir m_scratch;
    // Drops the last character of the scratch path, so m_folder + L"\\page.txt" equals m_scratch /
    // L"page.txt". Both forms are what the dialog reports.
    std::wstring m_folder = m_scratch.path().substr(0, m_scratch.path().size() - 1);
};

// The rows run in order on one dialog, so the expected index carries over. After "a.C" sets type
// 2, every row that selects nothing must still see 2.
TEST_F(FileDialog2Test, ExtensionSelectsTheFirstTypeListingItWhole)
{
    struct Case {
        const wchar_t* name;
        int result;
        // One-based, as the dialog reports it. A result of 0 or -1 means no type was chosen, and
        // the index is whatever the previous row left.
        UINT index;     // the dialog's type index after the call
    } cases[] = {
        {L"a.c", 2, 2},         // .c is not .cpp: the whole extension counts
        {L"a.CXX", 1, 1},       // letter case ignored
        {L"a.C", 2, 2},
        {L"a.h", 0, 2},         // listed by no type: unchanged
        {L"noext", 0, 2},
        {L"C:\\my.c\\x", 0, 2}, // a dot in a folder is no extension
        {L"", -1, 2},
    };
    // ".c" is listed by both the second and third types. The test expects the first listing (2),
    // and it expects ".cpp" not to match ".c".
    auto dialog = MakeDialog(FALSE, L"C++ (*.cpp;*.cxx)|*.cpp;*.cxx|C (*.c)|*.c|Both (*.c;*.cpp)|*.c;*.cpp||");
    Run(*dialog, {Shown(*dialog), Do([&] {
                      for (const Case& c : cases) {
                          SCOPED_TRACE(Narrow(c.name));
                          // The result is the chosen type's one-based number: for example 2 for
                          // "a.c". It is 0 when no type lists the extension, and -1 for an empty
                          // name.
                          EXPECT_EQ(c.result, dialog->SelectFilterByExtension(c.name));
                          EXPECT_EQ(c.index, dialog->TypeIndex());
                      }
                  }),
                  Close(*dialog, IDCANCEL)});
}

// Selecting the type that is already current still returns its number but must not call either
// type-change hook a second time.
TEST_F(FileDialog2Test, SelectingTheCurrentTypeAgainCallsNoHooks)
{
    auto dialog = MakeDialog(FALSE, L"Text|*.txt|Pages|*.htm||");
    Run(*dialog, {Shown(*dialog), Do([&] {
                      // Both counters are cleared after start-up so that hook calls made while the
                      // dialog came up are not counted.
                      dialog->m_typeChanges = dialog->m_vistaTypeChanges = 0;
                      EXPECT_EQ(2, dialog->SelectFilterByExtension(L"a.htm"));
                      EXPECT_EQ(1, dialog->m_typeChanges);
                      EXPECT_EQ(1, dialog->m_vistaTypeChanges);
                      // Same extension in different letter case, so the same type 2 is chosen.
                      // Both counters must stay at 1.
                      EXPECT_EQ(2, dialog->SelectFilterByExtension(L"b.HTM"));
                      EXPECT_EQ(2u, dialog->TypeIndex());
                      EXPECT_EQ(1, dialog->m_typeChanges);
                      EXPECT_EQ(1, dialog->m_vistaTypeChanges);
                  }),
                  Close(*dialog, IDCANCEL)});
}

// The rule under test: the name takes the first pattern's extension of the chosen type.
// "*.htm;*.html" gives ".htm", and "*.*" gives ".*". An index of 0, an index past the list, or a
// pattern without a dot leaves the name as it is.
TEST_F(FileDialog2Test, TypeIndexPutsItsExtensionOnTheName)
{
    struct Case {
        UINT filterIndex;
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {
        {2, L"C:\\my.dir\\page.txt", L"C:\\my.dir\\page.htm"},
        {2, L"page", L"page.htm"},
        {3, L"page.txt", L"page.*"},
        {1, L"a.b.htm", L"a.b.txt"},
        {0, L"keep.me", L"keep.me"},     // no type: unchanged, but set again
        {9, L"keep.me", L"keep.me"},     // past the list
        {4, L"keep.me", L"keep.me"},     // a pattern without a dot
    };
    auto dialog = MakeDialog(FALSE, L"Text|*.txt|Pages|*.htm;*.html|All|*.*|Named|README||");
    Run(*dialog, {Shown(*dialog), Do([&] {
                      for (const Case& c : cases) {
                          SCOPED_TRACE(Narrow(c.before));
                          dialog->m_pIFileDialog->SetFileName(c.before);
                          dialog->m_ofn.nFilterIndex = c.filterIndex;
                          // Returns 1 whenever there is a name to work on, even when the name does
                          // not change. Only the empty name below returns 0.
                          EXPECT_EQ(1, dialog->ApplyFilterExtension());
                          EXPECT_EQ(c.after, dialog->Name());
                      }
                      dialog->m_pIFileDialog->SetFileName(L"");
                      EXPECT_EQ(0, dialog->ApplyFilterExtension());
                  }),
                  Close(*dialog, IDCANCEL)});
}

TEST_F(FileDialog2Test, UserTypePickRewritesTheNameAndStartUpAppliesTheFirstType)
{
    // The third argument gives a starting name without an extension. The filter index set next
    // decides which extension start-up adds.
    auto dialog = std::make_unique<ProbeDialog2>(FALSE, nullptr, L"page", OFN_HIDEREADONLY,
                                                 L"Text|*.txt|Pages|*.htm;*.html||");
    dialog->m_ofn.lpstrInitialDir = m_folder.c_str();
    dialog->m_ofn.nFilterIndex = 2;
    bool startUpApplied = false;
    // The start-up result is stored and checked after the run, because an EXPECT inside a step
    // would only report it, not order it.
    INT_PTR result = Run(*dialog, {Shown(*dialog), Pause(3), Do([&] {
                                       // Wine tells of the type at start-up: the name takes its extension.
                                       startUpApplied = dialog->Name() == L"page.htm";
                                       dialog->m_vistaTypeChanges = 0;
                                       // Position 0 in the type list is the first type. The next
                                       // step expects nFilterIndex to become 1 and the name to
                                       // become "page.txt".
                                       PickNewerStyleFileType(dialog->m_hWnd, 0);
                                   }),
                                   Do([&] {
                                       EXPECT_EQ(1u, dialog->m_ofn.nFilterIndex);
                                       EXPECT_EQ(L"page.txt", dialog->Name());
                                       EXPECT_EQ(1, dialog->m_vistaTypeChanges);
                                   }),
                                   Close(*dialog, IDOK)});
    EXPECT_TRUE(startUpApplied);
    EXPECT_EQ(IDOK, result);
    // The result is joined with the initial folder: m_folder plus a separator plus the rewritten
    // name.
    EXPECT_EQ(m_folder + L"\\page.txt", std::wstring(dialog->m_ofn.lpstrFile));
    EXPECT_EQ(1u, dialog->m_ofn.nFilterIndex);
}

TEST_F(FileDialog2Test, SelectionTellsTheWindowAndMovesTheType)
{
    WriteBytes(m_scratch / L"x.htm", "x");
    auto dialog = MakeDialog(FALSE, L"Text|*.txt|Pages|*.htm|All|*.*||");
    // With "All" chosen, the .htm file is listed and can be selected. Selecting it must then move
    // the type to 2 ("Pages").
    dialog->m_ofn.nFilterIndex = 3;     // the list shows every file
    // Cleared first, so a non-null value afterwards can only come from this dialog's selection
    // handling.
    g_LastFileDialogWnd = nullptr;
    Run(*dialog, {Shown(*dialog), Pause(3), Do([&] {
                      EXPECT_TRUE(SelectListItems(FindDescendant(dialog->m_hWnd, L"SysListView32"), {L"x.htm"}));
                  }),
                  WaitUntil([&] { return dialog->m_selectionChanges > 0; }), Do([&] {
                      // After a selection, the global and GetDialogWindow both name the dialog's
                      // own window.
                      EXPECT_EQ(dialog->m_hWnd, g_LastFileDialogWnd);
                      EXPECT_EQ(dialog->GetDialogWindow(), g_LastFileDialogWnd);
                      EXPECT_EQ(2u, dialog->TypeIndex());
                  }),
                  Close(*dialog, IDCANCEL)});
    // Once the dialog has closed, GetDialogWindow answers null.
    EXPECT_EQ(nullptr, dialog->GetDialogWindow());
}

TEST_F(FileDialog2Test, FileOkHookThatRefusesKeepsTheDialogOpen)
{
    auto dialog = MakeDialog(FALSE, L"Text|*.txt||");
    dialog->m_refusals = 1;
    // First OK is refused by the hook. The steps wait for that hook call, pause, and press OK
    // again, which the hook accepts, so the run ends IDOK with two hook calls.
    INT_PTR result = Run(*dialog, {Shown(*dialog), Do([&] { dialog->m_pIFileDialog->SetFileName(L"ok.txt"); }),
                                   Close(*dialog, IDOK), WaitUntil([&] { return dialog->m_fileOks == 1; }), Pause(3),
                                   Close(*dialog, IDOK)});
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(2, dialog->m_fileOks);
}

// The first file checks, and every selection change, throw instead of answering.
class FailingHooks : public ProbeDialog2 {
public:
    using ProbeDialog2::ProbeDialog2;
    // The number of leading file checks that throw. Each call lowers it, and once it reaches zero
    // the checks fall through to ProbeDialog2.
    int m_fileOkFailures = 0;

    BOOL OnVistaFileOk() override
    {
        // With m_fileOkFailures = 1: the first call tests 1 <= 0, counts the check and throws. The
        // second call tests 0 <= 0 and answers through ProbeDialog2, which accepts and counts
        // again, giving m_fileOks == 2.
        if (m_fileOkFailures-- <= 0)
            return ProbeDialog2::OnVistaFileOk();
        ++m_fileOks;
        // Thrown by pointer, so whoever catches it must delete it. CountedException::deletions
        // shows whether that happened.
        throw new CountedException;
    }
    void OnVistaSelectionChange() override
    {
        // The counter is raised before the throw, so the test can wait on m_selectionChanges even
        // though the hook never returns normally.
        ProbeDialog2::OnVistaSelectionChange();
        throw new CountedException;
    }
};

TEST_F(FileDialog2Test, HooksThatThrowLeaveTheDialogRunningAndAFailedCheckKeepsItOpen)
{
    WriteBytes(m_scratch / L"picked.txt", "x");
    CountedException::deletions = 0;
    FailingHooks dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    ASSERT_TRUE(dialog.m_bVistaStyle);
    dialog.m_ofn.lpstrInitialDir = m_folder.c_str();
    dialog.m_fileOkFailures = 1;
    // A selection is made first so the throwing selection hook runs at least once before the
    // throwing file check.
    INT_PTR result = Run(dialog, {Shown(dialog), Pause(3), Do([&] {
                                      EXPECT_TRUE(SelectListItems(FindDescendant(dialog.m_hWnd, L"SysListView32"),
                                                                  {L"picked.txt"}));
                                  }),
                                  WaitUntil([&] { return dialog.m_selectionChanges > 0; }),
                                  Do([&] { dialog.m_pIFileDialog->SetFileName(L"ok.txt"); }), Close(dialog, IDOK),
                                  WaitUntil([&] { return dialog.m_fileOks == 1; }), Pause(3), Close(dialog, IDOK)});
    EXPECT_EQ(IDOK, result);
    EXPECT_GT(dialog.m_selectionChanges, 0) << "the failing selection hook ran";
    EXPECT_EQ(2, dialog.m_fileOks);
    EXPECT_EQ(m_scratch / L"ok.txt", std::wstring(dialog.m_ofn.lpstrFile));
    // Every thrown object must be deleted exactly once: one from the failed file check plus one
    // per selection change.
    EXPECT_EQ(1 + dialog.m_selectionChanges, CountedException::deletions);
}

TEST_F(FileDialog2Test, OverwriteAnswerOfTheHookDecidesWithoutAPrompt)
{
    WriteBytes(m_scratch / L"exists.txt", "old");
    // The hook accepts: the dialog ends at OK (a prompt would keep it open until the watchdog).
    auto dialog = MakeDialog(FALSE, L"Text|*.txt||", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    // Accepting in the hook answers without a prompt. If a prompt appeared, the steps would have
    // nothing to close it and the run would not end at OK.
    dialog->m_overwriteAnswer = FDEOR_ACCEPT;
    EXPECT_EQ(IDOK, Run(*dialog, {Shown(*dialog), Do([&] { dialog->m_pIFileDialog->SetFileName(L"exists.txt"); }),
                                  Close(*dialog, IDOK)}));
    EXPECT_EQ(1, dialog->m_overwrites);
    // The hook leaves the default: the dialog asks, in Wine's Japanese "ファイルは既に存在します。上書きしますか?".
    dialog = MakeDialog(FALSE, L"Text|*.txt||", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    // With no forced answer, the prompt does appear. It is found by a fragment of its text and
    // answered IDYES, so the run ends IDOK with the existing file's path.
    EXPECT_EQ(IDOK, Run(*dialog, {Shown(*dialog), Do([&] { dialog->m_pIFileDialog->SetFileName(L"exists.txt"); }),
                                  Close(*dialog, IDOK), CloseWith(IDYES, [] { return FindThreadDialogWithText(L"上書き"); })}));
    EXPECT_EQ(1, dialog->m_overwrites);
    EXPECT_EQ(m_scratch / L"exists.txt", std::wstring(dialog->m_ofn.lpstrFile));
}

TEST_F(FileDialog2Test, OverwriteRefusedKeepsTheDialogOpen)
{
    WriteBytes(m_scratch / L"exists.txt", "old");
    auto dialog = MakeDialog(FALSE, L"Text|*.txt||", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    // Refusing must keep the dialog open. The window must still exist after the overwrite hook and
    // a pause, and only the later cancel ends the run.
    dialog->m_overwriteAnswer = FDEOR_REFUSE;
    INT_PTR result = Run(*dialog, {Shown(*dialog), Do([&] { dialog->m_pIFileDialog->SetFileName(L"exists.txt"); }),
                                   Close(*dialog, IDOK), WaitUntil([&] { return dialog->m_overwrites == 1; }), Pause(5),
                                   Do([&] { EXPECT_NE(nullptr, dialog->m_hWnd); }), Close(*dialog, IDCANCEL)});
    EXPECT_EQ(IDCANCEL, result);
}

TEST_F(FileDialog2Test, AddedControlsReachTheirHooks)
{
    auto dialog = MakeDialog(TRUE, L"Text|*.txt||");
    // Controls must be added before DoModal. The customize interface is released once the two
    // controls are added.
    IFileDialogCustomize* customize = dialog->GetIFileDialogCustomize();
    ASSERT_NE(nullptr, customize);
    // The ids 601 and 602 are what the hooks must report back: one button click, and one toggle of
    // the check button.
    customize->AddPushButton(601, L"押す");
    customize->AddCheckButton(602, L"確認", FALSE);
    customize->Release();
    Run(*dialog, {Shown(*dialog), Do([&] {
                      HWND push = FindDescendant(dialog->m_hWnd, L"Button", L"押す");
                      HWND check = FindDescendant(dialog->m_hWnd, L"Button", L"確認");
                      ASSERT_NE(nullptr, push);
                      ASSERT_NE(nullptr, check);
                      SendMessageW(push, BM_CLICK, 0, 0);
                      SendMessageW(check, BM_CLICK, 0, 0);
                  }),
                  Close(*dialog, IDCANCEL)});
    EXPECT_EQ(std::vector<DWORD>{601}, dialog->m_buttons);
    ASSERT_EQ(1u, dialog->m_checks.size());
    EXPECT_EQ(602u, dialog->m_checks[0].first);
    // The check button starts unchecked (FALSE above), so one click reports it as checked.
    EXPECT_TRUE(dialog->m_checks[0].second);
}

TEST_F(FileDialog2Test, MultipleSelectionGoesToTheLargeBufferAndTheNextRunClearsIt)
{
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
        WriteBytes(m_scratch / name, "x");
    auto dialog = MakeDialog(TRUE, L"Text|*.txt||");
    // All three files are selected in the list at once, so OK returns a folder followed by several
    // names.
    INT_PTR result = Run(*dialog, {Shown(*dialog), Pause(3), Do([&] {
                                       EXPECT_TRUE(SelectListItems(FindDescendant(dialog->m_hWnd, L"SysListView32"),
                                                                   {L"a.txt", L"b.txt", L"c.txt"}));
                                   }),
                                   Close(*dialog, IDOK)},
                         true);
    EXPECT_EQ(IDOK, result);
    // The multi-select run swaps in a larger buffer. nMaxFile is one less than its capacity, and
    // the multi-select flag is set.
    EXPECT_EQ(HX_MULTISELECT_CAPACITY - 1, dialog->m_ofn.nMaxFile);
    EXPECT_TRUE(dialog->m_ofn.Flags & OFN_ALLOWMULTISELECT);
    LPCWSTR buffer = dialog->m_ofn.lpstrFile;
    // The expected text is the folder, then each name after a NUL, then a double NUL. The tail is
    // 20 characters: 1 + 5 + 1 + 5 + 1 + 5 + 2.
    std::wstring expected = m_folder + std::wstring(L"\0a.txt\0b.txt\0c.txt\0\0", 20);
    EXPECT_EQ(expected, std::wstring(buffer, expected.size()));
    result = Run(*dialog, {Shown(*dialog), Close(*dialog, IDCANCEL)}, true);
    EXPECT_EQ(IDCANCEL, result);
    // The second multi-select run reuses the same large buffer rather than allocating a new one.
    EXPECT_EQ(buffer, dialog->m_ofn.lpstrFile);
    // The second run clears the earlier result even though it ends in cancel, over at least the
    // length the first run wrote.
    EXPECT_EQ(std::wstring(expected.size(), L'\0'), std::wstring(buffer, expected.size()));
}

TEST_F(FileDialog2Test, SaveDialogHasNoMultipleSelectionRun)
{
    auto dialog = MakeDialog(FALSE, L"Text|*.txt||");
    LPWSTR before = dialog->m_ofn.lpstrFile;
    // A save dialog refuses a multi-select run: it returns 0 without showing a window, and leaves
    // the buffer and its size as they were.
    EXPECT_EQ(0, dialog->DoModalMultiSelect());
    EXPECT_EQ(before, dialog->m_ofn.lpstrFile);
    EXPECT_EQ(static_cast<DWORD>(MAX_PATH), dialog->m_ofn.nMaxFile);
}

// Stands in for calloc while the hook is installed, so every allocation through it fails.
void* __cdecl RefusingCalloc(size_t, size_t) { return nullptr; }

TEST_F(FileDialog2Test, MultipleSelectionWithoutItsBufferDoesNotRun)
{
    auto dialog = MakeDialog(TRUE, L"Text|*.txt||");
    LPWSTR before = dialog->m_ofn.lpstrFile;
    DWORD flags = dialog->m_ofn.Flags;
    {
        // The hook lives only in this block, so calloc is restored before the checks below.
        ImportHook hook(HX_IMPORTED(calloc), RefusingCalloc);
        ASSERT_TRUE(hook.installed());
        // When the large buffer cannot be allocated, the run returns 0. The buffer pointer, its
        // size and the flags must be left as they were, and no window is created.
        EXPECT_EQ(0, dialog->DoModalMultiSelect());
    }
    EXPECT_EQ(before, dialog->m_ofn.lpstrFile);
    EXPECT_EQ(static_cast<DWORD>(MAX_PATH), dialog->m_ofn.nMaxFile);
    EXPECT_EQ(flags, dialog->m_ofn.Flags);
    EXPECT_EQ(nullptr, dialog->m_hWnd);
}

TEST_F(FileDialog2Test, ClassicStyleRunsWithoutTheSinkAndTheCallsDoNothing)
{
    // The last constructor argument turns off the newer style, so no sink is attached. The
    // newer-style calls answer -1, 0 and null without touching a dialog.
    ProbeDialog2 dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||", nullptr, 0, FALSE);
    EXPECT_EQ(-1, dialog.SelectFilterByExtension(L"a.txt"));
    EXPECT_EQ(0, dialog.ApplyFilterExtension());
    EXPECT_EQ(nullptr, dialog.GetDialogWindow());
    // The driver sends IDCANCEL to the parent of m_hWnd rather than to m_hWnd itself.
    DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }), Pause(5),
                         CloseWith(IDCANCEL, [&] { return ::GetParent(dialog.m_hWnd); })});
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.Finished());
    // No newer-style hook may fire in a classic run, so the sum of the three counters must be 0.
    EXPECT_EQ(0, dialog.m_fileOks + dialog.m_selectionChanges + dialog.m_vistaTypeChanges);
}

TEST_F(FileDialog2Test, FiftyRunsEndAndLeaveNoWindowGdiObjectOrReference)
{
    int referencesKept = 0;
    auto run = [&] {
        auto dialog = MakeDialog(FALSE, L"Text|*.txt|Pages|*.htm||");
        // Taken before the run, so a reference the run adds and never releases shows up as a
        // difference afterwards.
        ULONG references = ReferenceCount(dialog->m_pIFileDialog);
        INT_PTR result = Run(*dialog, {Shown(*dialog), Do([&] {
                                           dialog->m_pIFileDialog->SetFileName(L"name.htm");
                                           // A null name is passed on purpose in every run, along
                                           // with a real type pick, so both paths are repeated
                                           // fifty times.
                                           dialog->SelectFilterByExtension(nullptr);
                                           PickNewerStyleFileType(dialog->m_hWnd, 0);
                                       }),
                                       Close(*dialog, IDCANCEL)});
        referencesKept += ReferenceCount(dialog->m_pIFileDialog) != references;
        return result;
    };
    // Each of the 50 runs must end with IDCANCEL. The report's before and after figures must
    // match, so the runs leave nothing behind.
    RunsReport report = RepeatRuns("newer-style file dialog", 50, IDCANCEL, run);
    EXPECT_EQ(50, report.ended);
    EXPECT_EQ(report.before, report.after);
    EXPECT_EQ(0, referencesKept);
}

// The sink, called directly.

TEST_F(FileDialog2Test, SinkWithoutADialogAnswersOkToEverything)
{
    // No m_pDialog is set, so each method has no dialog to call. All must answer S_OK and leave
    // the response arguments as they were.
    CComObjectStackEx<CDlgEventHandler> sink;
    FDE_SHAREVIOLATION_RESPONSE share = FDESVR_REFUSE;
    FDE_OVERWRITE_RESPONSE overwrite = FDEOR_REFUSE;
    EXPECT_EQ(S_OK, sink.OnFileOk(nullptr));
    EXPECT_EQ(S_OK, sink.OnFolderChanging(nullptr, nullptr));
    EXPECT_EQ(S_OK, sink.OnFolderChange(nullptr));
    EXPECT_EQ(S_OK, sink.OnSelectionChange(nullptr));
    EXPECT_EQ(S_OK, sink.OnShareViolation(nullptr, nullptr, &share));
    EXPECT_EQ(S_OK, sink.OnTypeChange(nullptr));
    EXPECT_EQ(S_OK, sink.OnOverwrite(nullptr, nullptr, &overwrite));
    EXPECT_EQ(S_OK, sink.OnItemSelected(nullptr, 1, 2));
    EXPECT_EQ(S_OK, sink.OnButtonClicked(nullptr, 1));
    EXPECT_EQ(S_OK, sink.OnCheckButtonToggled(nullptr, 1, TRUE));
    EXPECT_EQ(S_OK, sink.OnControlActivating(nullptr, 1));
    // Both responses were set to refuse beforehand. They stay that way, so the sink wrote nothing
    // without a dialog.
    EXPECT_EQ(FDESVR_REFUSE, share);
    EXPECT_EQ(FDEOR_REFUSE, overwrite);
}

class ShareAnswers : public ProbeDialog2 {
public:
    using ProbeDialog2::ProbeDialog2;
    int m_answer = 0;
    std::wstring m_path;
    // Records the path it is given and returns the answer the test chose, so the test can check
    // both directions of the sink call.
    int OnVistaShareViolation(LPCWSTR path) override
    {
        m_path = path;
        return m_answer;
    }
};

TEST_F(FileDialog2Test, SinkPassesShareAnswersZeroToTwoAndLeavesOthers)
{
    std::wstring file = m_scratch / L"shared.txt";
    WriteBytes(file, "x");
    HxComPtr<IShellItem> item;
    ASSERT_EQ(S_OK, SHCreateItemFromParsingName(file.c_str(), nullptr, IID_IShellItem, item.put_void()));
    ShareAnswers dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    CComObjectStackEx<CDlgEventHandler> sink;
    // The sink is pointed at a dialog that is never shown, so each of its methods calls the hook
    // directly.
    sink.m_pDialog = &dialog;
    struct Case {
        int answer;
        FDE_SHAREVIOLATION_RESPONSE response;
    } cases[] = {{0, FDESVR_DEFAULT}, {1, FDESVR_ACCEPT}, {2, FDESVR_REFUSE}, {5, FDESVR_ACCEPT}, {-1, FDESVR_ACCEPT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        dialog.m_answer = c.answer;
        // Reset for every case, so a case that leaves the response alone is seen as accept and not
        // as the previous case's value.
        FDE_SHAREVIOLATION_RESPONSE response = FDESVR_ACCEPT;
        EXPECT_EQ(S_OK, sink.OnShareViolation(nullptr, item.get(), &response));
        EXPECT_EQ(c.response, response);
        // The hook receives the file system path of the shell item passed to the sink.
        EXPECT_EQ(file, dialog.m_path);
    }
}

TEST_F(FileDialog2Test, SinkResultsFollowTheHooks)
{
    ProbeDialog2 dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    CComObjectStackEx<CDlgEventHandler> sink;
    sink.m_pDialog = &dialog;
    EXPECT_EQ(S_OK, sink.OnFileOk(nullptr));            // the default hook accepts
    dialog.m_refusals = 1;
    // One refusal set on the hook makes the sink answer S_FALSE for this call only.
    EXPECT_EQ(S_FALSE, sink.OnFileOk(nullptr));
    FDE_OVERWRITE_RESPONSE response = FDEOR_DEFAULT;
    EXPECT_EQ(S_OK, sink.OnOverwrite(nullptr, nullptr, &response));   // the default hook: handled
    dialog.m_overwriteAnswer = FDEOR_REFUSE;
    // The hook's forced answer is written into the response, and the default base hook still
    // counts as handled (S_OK).
    EXPECT_EQ(S_OK, sink.OnOverwrite(nullptr, nullptr, &response));
    EXPECT_EQ(FDEOR_REFUSE, response);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, sink.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    // IUnknown comes through the IFileDialogEvents base, and IFileDialogControlEvents gives its
    // own base pointer.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IFileDialogEvents*>(&sink)), unknown);
    void* control = nullptr;
    ASSERT_EQ(S_OK, sink.QueryInterface(IID_IFileDialogControlEvents, &control));
    EXPECT_EQ(static_cast<IFileDialogControlEvents*>(&sink), control);
    // A stack-allocated ATL object does no reference counting, so AddRef and Release both return
    // 0.
    EXPECT_EQ(0u, unknown->AddRef());
    EXPECT_EQ(0u, unknown->Release());
}

// Every hook throws: a framework exception, or std::bad_alloc for running out of memory.
class ThrowingHooks : public HxFileDialog2 {
public:
    using HxFileDialog2::HxFileDialog2;
    bool m_memory = false;

    BOOL OnVistaFileOk() override { Fail(); }
    void OnVistaFolderChanging(IShellItem*) override { Fail(); }
    void OnVistaFolderChange() override { Fail(); }
    void OnVistaSelectionChange() override { Fail(); }
    int OnVistaShareViolation(LPCWSTR) override { Fail(); }
    void OnVistaTypeChange() override { Fail(); }
    BOOL OnVistaOverwrite(IShellItem*, int*) override { Fail(); }
    void OnVistaItemSelected(DWORD, DWORD) override { Fail(); }
    void OnVistaButtonClicked(DWORD) override { Fail(); }
    void OnVistaCheckButtonToggled(DWORD, BOOL) override { Fail(); }
    void OnVistaControlActivating(DWORD) override { Fail(); }

private:
    // Marked noreturn so the overrides that must return a value compile without a return
    // statement.
    [[noreturn]] void Fail() const { ThrowHookFailure(m_memory); }
};

TEST_F(FileDialog2Test, SinkMethodsWhoseHooksThrowAnswerAFailure)
{
    ThrowingHooks dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    CComObjectStackEx<CDlgEventHandler> sink;
    sink.m_pDialog = &dialog;
    FDE_SHAREVIOLATION_RESPONSE share = FDESVR_ACCEPT;
    FDE_OVERWRITE_RESPONSE overwrite = FDEOR_ACCEPT;
    // Every sink method is listed, so each one is checked against a hook that throws.
    const std::function<HRESULT()> methods[] = {
        [&] { return sink.OnFileOk(nullptr); },
        [&] { return sink.OnFolderChanging(nullptr, nullptr); },
        [&] { return sink.OnFolderChange(nullptr); },
        [&] { return sink.OnSelectionChange(nullptr); },
        [&] { return sink.OnShareViolation(nullptr, nullptr, &share); },
        [&] { return sink.OnTypeChange(nullptr); },
        [&] { return sink.OnOverwrite(nullptr, nullptr, &overwrite); },
        [&] { return sink.OnItemSelected(nullptr, 1, 2); },
        [&] { return sink.OnButtonClicked(nullptr, 1); },
        [&] { return sink.OnCheckButtonToggled(nullptr, 1, TRUE); },
        [&] { return sink.OnControlActivating(nullptr, 1); },
    };
    // Both kinds of failure are tried on every method: a framework exception, then running out of
    // memory.
    for (bool memory : {false, true}) {
        dialog.m_memory = memory;
        for (size_t i = 0; i < std::size(methods); ++i) {
            SCOPED_TRACE(testing::Message() << (memory ? "memory, " : "framework, ") << "method " << i);
            CountedException::deletions = 0;
            // Catches anything that escapes the call, so reachedCaller shows whether an exception
            // got out of the sink.
            const Caught<HRESULT> answer = CallCatching(methods[i]);
            EXPECT_FALSE(answer.reachedCaller);
            // The sink answers E_OUTOFMEMORY for the memory failure and E_FAIL for a framework
            // exception. It never lets either through.
            EXPECT_EQ(memory ? E_OUTOFMEMORY : E_FAIL, answer.result);
            // The framework exception is deleted exactly once by the sink. The memory failure has
            // no object to delete.
            EXPECT_EQ(memory ? 0 : 1, CountedException::deletions);
        }
    }
    // Throwing hooks must leave both response arguments as they were set before the loop.
    EXPECT_EQ(FDESVR_ACCEPT, share);
    EXPECT_EQ(FDEOR_ACCEPT, overwrite);
}

class RefusesOverwrite : public ProbeDialog2 {
public:
    using ProbeDialog2::ProbeDialog2;
    // Returns FALSE without touching the response. The sink test expects S_FALSE and the response
    // still at accept.
    BOOL OnVistaOverwrite(IShellItem*, int*) override { return FALSE; }
};

TEST_F(FileDialog2Test, OverwriteHookReturningZeroGivesFalse)
{
    RefusesOverwrite dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, L"Text|*.txt||");
    CComObjectStackEx<CDlgEventHandler> sink;
    sink.m_pDialog = &dialog;
    FDE_OVERWRITE_RESPONSE response = FDEOR_ACCEPT;
    EXPECT_EQ(S_FALSE, sink.OnOverwrite(nullptr, nullptr, &response));
    EXPECT_EQ(FDEOR_ACCEPT, response);
}

}  // namespace

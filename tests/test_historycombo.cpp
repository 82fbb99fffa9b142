// HistoryComboBox: a real combo box under a framework window, its history in a real settings file
// that the tests read back with the system's own private-profile calls.
#include "common/dialogdriver.h"
#include "common/scratchsettings.h"
#include "common/testkit.h"
#include "dialogs/historycombo.h"

#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Tests that HistoryComboBox reads numbered entries and a text value from one section of a
// settings file, keeps the newest entry on top, and writes them back under the same keys. The
// fixture gives each test a scratch directory, a settings file and a hidden parent window, and
// each test makes its own combo box under that parent. LoadHistory names the section, key prefix
// and text key. Add, save and limit behaviour then depend on it, so most tests call it first. A
// combo box without a section behaves as a plain combo box.
const wchar_t kSection[] = L"FolderHistory";
enum : int { kComboId = 1002 };

class HistoryComboTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The popup has no WS_VISIBLE, so it is never shown; it exists so every combo box can be a
        // WS_CHILD.
        ASSERT_TRUE(m_parent.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr));
    }

    // A combo box of the given style, attached to the object as a dialog's control would be.
    void Attach(HistoryComboBox& combo, DWORD style = CBS_DROPDOWN)
    {
        HWND window = CreateWindowExW(0, L"COMBOBOX", L"", style | WS_CHILD | WS_VSCROLL, 10, 10, 200, 200,
                                      m_parent.m_hWnd, reinterpret_cast<HMENU>(kComboId), GetModuleHandleW(nullptr),
                                      nullptr);
        // The window is made first and then attached, so HistoryComboBox handles the messages of
        // an existing control, as it would for a dialog's control.
        ASSERT_TRUE(combo.SubclassWindow(window));
    }

    void Store(const std::wstring& key, const std::wstring& value)
    {
        m_settings.Write(kSection, key.c_str(), value.c_str());
    }
    std::wstring Stored(const std::wstring& key, const wchar_t* section = kSection)
    {
        return m_settings.ReadText(section, key.c_str(), L"<none>");
    }
    // Reads the items in list order, so index 0 is the newest entry.
    static std::vector<std::wstring> Items(const HistoryComboBox& combo)
    {
        std::vector<std::wstring> items;
        for (int i = 0; i < combo.GetCount(); ++i) {
            CString item;
            combo.GetLBText(i, item);
            items.push_back(std::wstring(item));
        }
        return items;
    }
    static std::wstring Text(const CWnd& window)
    {
        CString text;
        window.GetWindowText(text);
        return std::wstring(text);
    }

    ScratchDir m_scratch;
    ScratchSettings m_settings;
    CWnd m_parent;
};

// The read ends at the empty Folder0002, so Folder0003 never shows up. The value under the bare
// prefix "Folder" is the text, and a LoadHistory argument of 1 asks for it to be restored.
TEST_F(HistoryComboTest, LoadStopsAtTheFirstEmptyValueAndRestoresTheText)
{
    Store(L"Folder0000", L"C:\\one");
    Store(L"Folder0001", L"C:\\two");
    Store(L"Folder0002", L"");
    Store(L"Folder0003", L"C:\\after-the-gap");
    Store(L"Folder", L"c:\\TWO");
    HistoryComboBox combo;
    Attach(combo);
    EXPECT_STREQ(L"c:\\TWO", combo.LoadHistory(kSection, L"Folder", 1, nullptr));
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\one", L"C:\\two"}), Items(combo));
    EXPECT_EQ(1, combo.GetCurSel());     // the stored text matched an item, letter case ignored
}

// Maximum 2 stops after Folder0001 and gives "C:\two". Maximum 20 runs on to the missing
// Folder0003 and gives an empty result after three items. Maximum 0 still loads Folder0000.
TEST_F(HistoryComboTest, LoadGivesTheLastEntryReadWithoutTheText)
{
    struct Case {
        int maximum;
        const wchar_t* result;
        size_t items;
    } cases[] = {{2, L"C:\\two", 2}, {20, L"", 3}, {0, L"C:\\one", 1}};
    Store(L"Folder0000", L"C:\\one");
    Store(L"Folder0001", L"C:\\two");
    Store(L"Folder0002", L"C:\\three");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        HistoryComboBox combo;
        Attach(combo);
        combo.SetMaxHistory(c.maximum);
        EXPECT_STREQ(c.result, combo.LoadHistory(kSection, L"Folder", 0, nullptr));
        EXPECT_EQ(c.items, Items(combo).size());
        // Each case's window is destroyed before the next case creates one with the same control
        // id.
        combo.DestroyWindow();
    }
}

// A drop-down shows the unmatched text in its edit field with no selection. A drop-down list has
// no edit field, so its text stays empty, yet LoadHistory still returns the stored text.
TEST_F(HistoryComboTest, StoredTextMatchingNoItemBecomesTheEditTextOfADropDownOnly)
{
    Store(L"Folder0000", L"C:\\one");
    Store(L"Folder", L"C:\\typed");
    HistoryComboBox dropDown;
    Attach(dropDown, CBS_DROPDOWN);
    dropDown.LoadHistory(kSection, L"Folder", 1, nullptr);
    EXPECT_EQ(L"C:\\typed", Text(dropDown));
    EXPECT_EQ(CB_ERR, dropDown.GetCurSel());
    HistoryComboBox list;
    Attach(list, CBS_DROPDOWNLIST);
    EXPECT_STREQ(L"C:\\typed", list.LoadHistory(kSection, L"Folder", 1, nullptr));
    EXPECT_EQ(L"", Text(list));
}

TEST_F(HistoryComboTest, AccessCheckSkipsWhatIsNotThereAndGoesOn)
{
    // One existing directory and one existing file sit beside six values that name nothing on disk
    // or are not file-system paths at all.
    std::wstring here = m_scratch / L"here";
    ASSERT_TRUE(CreateDirectoryW(here.c_str(), nullptr));
    WriteBytes(m_scratch / L"file.txt", "x");
    const std::wstring notPaths[] = {
        m_scratch / L"missing",
        L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}",
        L"http://example.invalid/x",
        L"C:\\a|b<c>",
        L"\\\\?\\",
        std::wstring(3000, L'x'),
    };
    int key = 0;
    wchar_t name[32];
    for (const std::wstring& value : notPaths) {
        // The counter runs on after the loop, so the eight entries take keys Folder0000 to
        // Folder0007 with no gap that would end the read.
        swprintf(name, 32, L"Folder%04d", key++);
        Store(name, value);
    }
    swprintf(name, 32, L"Folder%04d", key++);
    Store(name, here);
    swprintf(name, 32, L"Folder%04d", key++);
    Store(name, m_scratch / L"file.txt");
    HistoryComboBox checked;
    Attach(checked);
    // With the check on, only the directory and the plain file remain, so the check does not ask
    // for a directory.
    checked.SetCheckAccess(1);
    checked.LoadHistory(kSection, L"Folder", 0, nullptr);
    EXPECT_EQ((std::vector<std::wstring>{here, m_scratch / L"file.txt"}), Items(checked));
    HistoryComboBox unchecked;
    Attach(unchecked);
    unchecked.LoadHistory(kSection, L"Folder", 0, nullptr);
    // Without the check, all eight entries load, the 3000-character one included.
    EXPECT_EQ(static_cast<size_t>(key), Items(unchecked).size());
}

// Entries are trimmed and compared without regard to letter case. The newer copy replaces the
// older one at index 0, and that item is selected.
TEST_F(HistoryComboTest, AddedEntryGoesOnTopTrimmedAndReplacesItsOlderCopy)
{
    HistoryComboBox combo;
    Attach(combo);
    combo.LoadHistory(kSection, L"Folder", 1, nullptr);
    EXPECT_EQ(0, combo.AddToHistory(L"c:\\work"));
    EXPECT_EQ(0, combo.AddToHistory(L"D:\\x"));
    EXPECT_EQ(0, combo.AddToHistory(L"  C:\\WORK\t "));
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\WORK", L"D:\\x"}), Items(combo));
    EXPECT_EQ(0, combo.GetCurSel());
    EXPECT_EQ(0, combo.AddToHistory(L"\u3000全角\u3000"));    // the ideographic space is a blank too
    EXPECT_EQ(L"全角", Items(combo)[0]);
    // Blank-only input and null are refused with -1, and the list keeps its three items.
    EXPECT_EQ(-1, combo.AddToHistory(L" \t "));
    EXPECT_EQ(-1, combo.AddToHistory(nullptr));
    EXPECT_EQ(3u, Items(combo).size());
}

// Without SetMaxHistory the limit is 20. Adding "19" down to "0" leaves "19" at index 19, and
// "new" pushes it out.
TEST_F(HistoryComboTest, FullHistoryLosesItsOldestEntry)
{
    HistoryComboBox combo;
    Attach(combo);
    combo.LoadHistory(kSection, L"Folder", 0, nullptr);
    for (int i = 0; i < 20; ++i)
        combo.AddToHistory(std::to_wstring(19 - i).c_str());
    EXPECT_EQ(L"19", Items(combo)[19]);
    combo.AddToHistory(L"new");
    std::vector<std::wstring> items = Items(combo);
    ASSERT_EQ(20u, items.size());
    EXPECT_EQ(L"new", items[0]);
    EXPECT_EQ(L"18", items[19]);
}

// AddString bypasses the history logic. SetMaxHistory then deletes items from the end until five
// are left.
TEST_F(HistoryComboTest, SetMaxHistoryCutsTheList)
{
    HistoryComboBox combo;
    Attach(combo);
    for (int i = 0; i < 8; ++i)
        combo.AddString(std::to_wstring(i).c_str());
    combo.SetMaxHistory(5);
    EXPECT_EQ((std::vector<std::wstring>{L"0", L"1", L"2", L"3", L"4"}), Items(combo));
}

// Folder0006 is never written, so Folder0007 lies past the gap. With maximum 3 the load reads old0
// to old2.
TEST_F(HistoryComboTest, SaveWritesEntriesZeroesLeftoversAndKeepsTheTextAsItIs)
{
    for (int i = 0; i < 6; ++i)
        Store(L"Folder000" + std::to_wstring(i), L"C:\\old" + std::to_wstring(i));
    Store(L"Folder0007", L"C:\\beyond-the-gap");
    HistoryComboBox combo;
    Attach(combo);
    combo.SetMaxHistory(3);
    combo.LoadHistory(kSection, L"Folder", 1, nullptr);
    combo.SetWindowText(L"  C:\\typed  ");
    // An argument of 0 keeps the text out of the list. Folder0003 to Folder0005, left from the
    // earlier six, are overwritten with "0", while Folder0007 past the gap is left alone.
    combo.SaveHistory(0);
    EXPECT_EQ(L"C:\\old0", Stored(L"Folder0000"));
    EXPECT_EQ(L"C:\\old2", Stored(L"Folder0002"));
    for (const wchar_t* key : {L"Folder0003", L"Folder0004", L"Folder0005"})
        EXPECT_EQ(L"0", Stored(key)) << Narrow(key);
    EXPECT_EQ(L"C:\\beyond-the-gap", Stored(L"Folder0007"));
    // The text is written as it is: its trailing blanks are in the file.
    std::string raw = ReadBytes(m_settings.path());
    // The settings file is read as raw bytes and viewed as wide characters to find the text line
    // exactly as written.
    std::wstring file(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    EXPECT_NE(std::wstring::npos, file.find(L"C:\\typed  \r\n")) << Narrow(file);
    // The next load with the access check passes over the zeroes.
    HistoryComboBox again;
    Attach(again);
    again.SetCheckAccess(1);
    again.LoadHistory(kSection, L"Folder", 0, nullptr);
    // The old paths do not exist, and the "0" values are skipped rather than ending the read, so
    // nothing loads.
    EXPECT_TRUE(Items(again).empty());
}

TEST_F(HistoryComboTest, SaveWithTheTextPutsItOnTopTrimmed)
{
    HistoryComboBox combo;
    Attach(combo);
    combo.LoadHistory(kSection, L"Folder", 1, nullptr);
    combo.AddToHistory(L"C:\\first");
    combo.SetWindowText(L"  C:\\second ");
    // An argument of 1 first puts the trimmed text on top, so it becomes Folder0000 and "C:\first"
    // moves to Folder0001. The text key gets the trimmed value too.
    combo.SaveHistory(1);
    EXPECT_EQ(L"C:\\second", Stored(L"Folder0000"));
    EXPECT_EQ(L"C:\\first", Stored(L"Folder0001"));
    EXPECT_EQ(L"<none>", Stored(L"Folder0002"));
    EXPECT_EQ(L"C:\\second", Stored(L"Folder"));
}

// Six items are added past a maximum of 3. The save writes E0 to E3 and stops before Folder0004.
TEST_F(HistoryComboTest, ListLongerThanTheMaximumSavesOneMore)
{
    HistoryComboBox combo;
    Attach(combo);
    combo.SetMaxHistory(3);
    combo.LoadHistory(kSection, L"Folder", 0, nullptr);
    for (int i = 0; i < 6; ++i)
        combo.AddString((L"E" + std::to_wstring(i)).c_str());
    combo.SaveHistory(0);
    EXPECT_EQ(L"E3", Stored(L"Folder0003"));
    EXPECT_EQ(L"<none>", Stored(L"Folder0004"));
}

// With an empty prefix the keys are bare numbers and the text key is "Last".
TEST_F(HistoryComboTest, EmptyPrefixUsesBareNumbersAndLastAndAppendsAsItIs)
{
    HistoryComboBox combo;
    Attach(combo);
    combo.SetMaxHistory(2);
    combo.LoadHistory(kSection, L"", 1, nullptr);
    // Here AddToHistory appends at the end and returns 0, 1 and 2, with no trimming and no limit
    // of two.
    EXPECT_EQ(0, combo.AddToHistory(L" a "));
    EXPECT_EQ(1, combo.AddToHistory(L"b"));
    EXPECT_EQ(2, combo.AddToHistory(L"c"));     // no limit either
    combo.SetWindowText(L"typed");
    combo.SaveHistory(0);
    EXPECT_EQ(L"a", Stored(L"0000"));           // the private-profile store drops leading blanks
    EXPECT_EQ(L"b", Stored(L"0001"));
    EXPECT_EQ(L"c", Stored(L"0002"));
    EXPECT_EQ(L"typed", Stored(L"Last"));
}

// The fourth LoadHistory argument names the text key, so "Current" is written and "Text" is not.
TEST_F(HistoryComboTest, NamedTextKeyIsUsed)
{
    HistoryComboBox combo;
    Attach(combo);
    combo.LoadHistory(L"Search", L"Text", 1, L"Current");
    combo.SetWindowText(L"needle");
    combo.SaveHistory(1);
    EXPECT_EQ(L"needle", Stored(L"Text0000", L"Search"));
    EXPECT_EQ(L"needle", Stored(L"Current", L"Search"));
    EXPECT_EQ(L"<none>", Stored(L"Text", L"Search"));
}

// A null or empty section, or a null prefix, makes LoadHistory return an empty string. The
// duplicate " x " is then appended despite a maximum of 1, and SaveHistory writes no section at
// all.
TEST_F(HistoryComboTest, WithoutASectionItIsAPlainComboBox)
{
    HistoryComboBox combo;
    Attach(combo);
    EXPECT_STREQ(L"", combo.LoadHistory(nullptr, L"Folder", 1, nullptr));
    EXPECT_STREQ(L"", combo.LoadHistory(L"", L"Folder", 1, nullptr));
    EXPECT_STREQ(L"", combo.LoadHistory(kSection, nullptr, 1, nullptr));
    combo.SetMaxHistory(1);
    EXPECT_EQ(0, combo.AddToHistory(L" x "));
    EXPECT_EQ(1, combo.AddToHistory(L" x "));
    combo.SaveHistory(1);
    wchar_t sections[64] = L"";
    EXPECT_EQ(0u, GetPrivateProfileSectionNamesW(sections, 64, m_settings.path().c_str()));
}

// The combo box's own procedure, refusing insertions as a full list would.
WNDPROC g_comboProc = nullptr;

// Installed below the subclassing done by SubclassWindow, so every CB_INSERTSTRING the object
// sends is refused. CB_ADDSTRING still passes through to fill the list.
LRESULT CALLBACK RefusingInsertions(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == CB_INSERTSTRING)
        return CB_ERRSPACE;
    return CallWindowProcW(g_comboProc, window, message, wParam, lParam);
}

TEST_F(HistoryComboTest, EntryThatCannotBeInsertedLeavesTheOlderCopy)
{
    HistoryComboBox combo;
    HWND window = CreateWindowExW(0, L"COMBOBOX", L"", CBS_DROPDOWN | WS_CHILD, 0, 0, 100, 100, m_parent.m_hWnd,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    // A window procedure carries no state of its own, so the original procedure is kept in a
    // global for forwarding.
    g_comboProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RefusingInsertions)));
    ASSERT_TRUE(combo.SubclassWindow(window));
    combo.LoadHistory(kSection, L"Folder", 0, nullptr);
    combo.AddString(L"C:\\kept");
    combo.AddString(L"C:\\other");
    // The refusal comes back as the result, and the list, older "C:\kept" included, is unchanged.
    EXPECT_EQ(CB_ERRSPACE, combo.AddToHistory(L"c:\\KEPT"));
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\kept", L"C:\\other"}), Items(combo));
}

TEST_F(HistoryComboTest, OpenedListShowsTheAskedNumberOfItems)
{
    HistoryComboBox combo;
    Attach(combo);
    for (int i = 0; i < 40; ++i)
        combo.AddString(std::to_wstring(i).c_str());
    // The opened list is expected to be exactly five item heights plus two borders tall.
    combo.SetDropDownItems(5);
    combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    GetComboBoxInfo(combo.m_hWnd, &info);
    RECT list;
    GetWindowRect(info.hwndList, &list);
    // The list is closed again after measuring, so no open drop-down outlives the test.
    combo.SendMessage(CB_SHOWDROPDOWN, FALSE);
    EXPECT_EQ(2 * GetSystemMetrics(SM_CXBORDER) + 5 * combo.GetItemHeight(0), list.bottom - list.top);
}

// The settings file persists across cycles, so each cycle's load sees the previous save. The list
// grows by one entry per cycle until the limit of 20. Entry names repeat only after 30 cycles,
// when the list is already full.
TEST_F(HistoryComboTest, FiftyLoadAndSaveCyclesLeaveNoWindowOrGdiObject)
{
    int cycle = 0;
    auto once = [&]() -> INT_PTR {
        HistoryComboBox combo;
        if (!combo.Create(CBS_DROPDOWN | WS_CHILD | WS_VSCROLL, {0, 0, 200, 200}, &m_parent, kComboId))
            return FALSE;
        combo.LoadHistory(kSection, L"Folder", 1, nullptr);
        combo.AddToHistory((L"C:\\entry" + std::to_wstring(cycle++ % 30)).c_str());
        combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
        combo.SendMessage(CB_SHOWDROPDOWN, FALSE);
        combo.SaveHistory(1);
        return combo.GetCount() == std::min(cycle, 20);
    };
    RunsReport report = RepeatRuns("history combo box", 50, TRUE, once);
    EXPECT_EQ(50, report.ended);
    // Fifty runs are expected to end, with the counts taken before and after them equal.
    EXPECT_EQ(report.before, report.after);
}

TEST_F(HistoryComboTest, CreatedComboLosesTheSortedStyleUnlessAllowed)
{
    for (int allow : {0, 1}) {
        SCOPED_TRACE(allow);
        HistoryComboBox combo;
        combo.m_bAllowSortStyle = allow;
        ASSERT_TRUE(combo.Create(CBS_DROPDOWN | CBS_SORT | WS_CHILD, {0, 0, 100, 100}, &m_parent, kComboId));
        // Create strips CBS_SORT when m_bAllowSortStyle is 0 and keeps it when it is 1.
        EXPECT_EQ(allow ? static_cast<DWORD>(CBS_SORT) : 0u, combo.GetStyle() & CBS_SORT);
    }
}

}  // namespace

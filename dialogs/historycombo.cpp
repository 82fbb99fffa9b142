/*
 * Keeps the combo box's list in most-recent-first order and mirrors it into the settings.
 * LoadHistory stores the section, prefix, current key and keepCurrent flag, then reads entries
 * until an empty value or the maximum. AddToHistory and SaveHistory rely on that stored state:
 * before LoadHistory names a section, AddToHistory only appends and SaveHistory writes nothing.
 * SaveHistory writes the list back and overwrites keys left over from a longer list. OnDropDown
 * sizes the opened list by the wanted item count.
 */
#include "dialogs/historycombo.h"

#include "dialogs/internal/screen.h"
#include "support/settings.h"

#include <io.h>

#include <algorithm>

namespace {

// Keys left from a longer history are looked for below this index.
const int kKeyLimit = 1000;

// Mode 0 of _waccess asks only whether the path exists.
bool NamesExistingPath(LPCWSTR path) { return _waccess(path, 0) == 0; }

}  // namespace

BEGIN_MESSAGE_MAP(HistoryComboBox, CComboBox)
    ON_CONTROL_REFLECT(CBN_DROPDOWN, &HistoryComboBox::OnDropDown)
END_MESSAGE_MAP()

void HistoryComboBox::SetMaxHistory(int count)
{
    m_maxHistory = count;
    // Each pass deletes at index count: with 8 items and count 5, index 5 goes three times,
    // leaving items 0 to 4.
    for (int items = GetCount(); items > count; --items)
        DeleteString(static_cast<UINT>(count));
}

void HistoryComboBox::SetDropDownItems(int count) { m_dropDownItems = count; }

void HistoryComboBox::SetCheckAccess(int flag) { m_checkAccess = flag; }

CString HistoryComboBox::EntryKey(int index) const
{
    CString key;
    // The index is zero-padded to four digits: prefix "Dir" and index 7 give "Dir0007".
    key.Format(L"%s%04d", static_cast<LPCWSTR>(m_keyPrefix), index);
    return key;
}

CString HistoryComboBox::CurrentKey() const
{
    if (!m_currentKey.IsEmpty())
        return m_currentKey;
    return m_keyPrefix.IsEmpty() ? CString(L"Last") : m_keyPrefix;
}

CString HistoryComboBox::LoadHistory(LPCWSTR section, LPCWSTR keyPrefix, int keepCurrent, LPCWSTR currentKey)
{
    // Returning here stores nothing, so an earlier section and prefix stay in force.
    if (!section || !*section || !keyPrefix)
        return CString();
    m_section = section;
    m_keyPrefix = keyPrefix;
    m_currentKey = currentKey;
    m_keepCurrent = keepCurrent;
    CString value;
    for (int read = 0;;) {
        value = HxGetProfileString(m_section, EntryKey(read), L"");
        // A value that fails the access check is skipped but still counts toward the maximum; only
        // an empty value ends the reading.
        if (!value.IsEmpty() && (!m_checkAccess || NamesExistingPath(value)))
            AddString(value);
        // The maximum is checked after the first read, so a maximum of 0 still reads entry 0 and
        // may add it.
        if (value.IsEmpty() || ++read >= m_maxHistory)
            break;
    }
    if (!m_keepCurrent)
        return value;
    value = HxGetProfileString(m_section, CurrentKey(), L"");
    if (value.IsEmpty())
        return value;
    // FindStringExact ignores letter case, so a stored text that differs only in case still
    // selects its item.
    int match = FindStringExact(-1, value);
    if (match != CB_ERR)
        SetCurSel(match);
    else if (GetStyle() & CBS_DROPDOWN)
        SetWindowText(value);
    return value;
}

int HistoryComboBox::AddToHistory(LPCWSTR text)
{
    if (!text)
        text = L"";
    // Without a loaded section the text is appended untrimmed, with no limit and no duplicate
    // removal.
    if (m_section.IsEmpty() || m_keyPrefix.IsEmpty())
        return AddString(text);
    CString entry(text);
    entry.Trim();
    if (entry.IsEmpty())
        return -1;
    int index = InsertString(0, entry);
    // Only a new entry at the top may replace the older copy.
    if (index < 0)
        return index;
    // The search starts after index 0 and wraps around, so it returns 0, the new item, only when
    // no older copy exists.
    int older = FindStringExact(0, entry);
    if (older != CB_ERR && older != 0)
        DeleteString(static_cast<UINT>(older));
    // Each pass deletes index m_maxHistory: 22 items with a maximum of 20 delete it twice.
    for (int extra = GetCount() - m_maxHistory; extra > 0; --extra)
        DeleteString(static_cast<UINT>(m_maxHistory));
    SetCurSel(index);
    return index;
}

void HistoryComboBox::SaveHistory(int addCurrent)
{
    if (m_section.IsEmpty())
        return;
    CString text;
    if (addCurrent) {
        GetWindowText(text);
        text.Trim();
        if (!text.IsEmpty())
            AddToHistory(text);
    }
    // With a maximum of 20 and 25 items, keys 0000 to 0020 are written.
    int entries = std::min(GetCount(), m_maxHistory + 1);
    for (int i = 0; i < entries; ++i) {
        CString item;
        GetLBText(i, item);
        HxWriteProfileString(m_section, EntryKey(i), item);
    }
    // Overwrites the keys after the last written one with 0 until it meets an empty value or
    // reaches kKeyLimit.
    for (int i = entries; i < kKeyLimit; ++i) {
        CString key = EntryKey(i);
        if (HxGetProfileString(m_section, key, L"").IsEmpty())
            break;
        HxWriteProfileInt(m_section, key, 0);
    }
    if (m_keepCurrent) {
        // The text is read again, untrimmed, so the stored value is what the edit field shows now.
        GetWindowText(text);
        HxWriteProfileString(m_section, CurrentKey(), text);
    }
}

void HistoryComboBox::OnDropDown()
{
    RECT rect;
    GetWindowRect(&rect);
    // A 21-pixel control, 1-pixel borders and 20 items of 16 pixels give 21 + 2 + 320 = 343.
    int height = hx::internal::Height(rect) + 2 * GetSystemMetrics(SM_CXBORDER) + m_dropDownItems * GetItemHeight(0);
    SetWindowPos(nullptr, 0, 0, hx::internal::Width(rect), height, SWP_NOMOVE | SWP_NOZORDER);
}

BOOL HistoryComboBox::PreCreateWindow(CREATESTRUCTW& cs)
{
    // Clearing CBS_SORT keeps items inserted at index 0 at the top, so the list stays in recency
    // order.
    if (!m_bAllowSortStyle)
        cs.style &= ~CBS_SORT;
    return CComboBox::PreCreateWindow(cs);
}

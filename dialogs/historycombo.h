// A combo box that keeps a most-recent-first history of entries (folders, search texts, anything
// typed or picked) and, on request, keeps that history and its edit field's text in the settings
// (support/settings.h, with no target: the default settings file): one section, the entries under
// the keys "<prefix>0000", "<prefix>0001", ..., the edit field's text under a key of its own.
//
// Until LoadHistory names a section the control is a plain combo box (appends without limit,
// saves nothing). Nothing is saved automatically: the owner calls SaveHistory when the user
// confirms. Reads made before the default settings file is set up give empty texts, so the history
// then loads empty. Settings results are not examined: a write the settings refuse leaves that key
// as it was. Used on the thread that owns the window.
#pragma once

#include "framework/windows.h"

class HistoryComboBox : public CComboBox {
public:
    // Keeps at most count entries; deletes the oldest beyond that now.
    void SetMaxHistory(int count);
    // Items the opened list shows.
    void SetDropDownItems(int count);
    // Non-zero: LoadHistory adds only entries that name an existing file or folder.
    void SetCheckAccess(int flag);

    // Fills the list from the section's entry keys, oldest last, up to the maximum and the first
    // empty value. keepCurrent: also restores the edit field's text, stored under currentKey (null
    // or empty: "Last" for an empty prefix, else the prefix itself), selecting the item that
    // matches it. The last value read; empty without section or prefix (nothing changes then).
    CString LoadHistory(LPCWSTR section, LPCWSTR keyPrefix, int keepCurrent, LPCWSTR currentKey);
    // Puts the text, trimmed, at the top and removes an older copy (letter case ignored) and the
    // entries beyond the maximum: its index, -1 for a blank text, the combo box's error when it
    // cannot be inserted (the list then stays as it was). Without section or prefix: appended as it
    // is, the combo box's result.
    int AddToHistory(LPCWSTR text);
    // Writes the entries (at most the maximum plus one), overwrites keys left from a longer history
    // with 0, and with keepCurrent the edit field's text as it is. addCurrent: first puts the edit
    // field's text at the top. Nothing without a section.
    void SaveHistory(int addCurrent);

    // Zero: a combo box this class creates loses CBS_SORT (one attached to a dialog's control
    // keeps its template's style).
    int m_bAllowSortStyle = 1;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnDropDown();

    DECLARE_MESSAGE_MAP()

private:
    CString EntryKey(int index) const;
    CString CurrentKey() const;

    CString m_section;
    CString m_keyPrefix;
    CString m_currentKey;
    int m_keepCurrent = 0;
    int m_maxHistory = 20;
    int m_checkAccess = 0;
    int m_dropDownItems = 20;
};

// The folder dialog, CXFolderDialog: the system's open-file dialog in the Explorer style turned into
// a folder picker. Its file-name row gives way to a label, a history combo box (dialogs/
// historycombo.h) of the current and recently chosen folders, and an OK button of its own; going
// to a folder in the shell view updates the combo box, a folder typed or picked there opens in the
// shell view, and OK accepts the folder only when it exists, putting it at the top of the history.
//
// Keeps the history in the default settings file (section "FolderHistory", keys "Folder0000", ...,
// the last text under "Folder"; reads before that file is set up give nothing) and, when asked, the
// shell view's mode in the application object's profile (section "XFolderDialog", key
// "ViewMode"). Texts are Japanese or English by g_UseJapaneseText. Process-wide: the first folder
// dialog of the process hides the places bar at start and then shows it enlarged; later ones leave
// it. Used on one thread; a cancelled or failed run is IDCANCEL and leaves the history alone.
#pragma once

#include "dialogs/historycombo.h"
#include "framework/dialogs.h"

namespace hx::internal {
class DialogTemplate;
}

// Non-zero (the default): the folder dialog speaks Japanese; 0: English. Set by the application.
extern int g_UseJapaneseText;

class CXFolderDialog;

// Follows the common dialog's shell view window (which the dialog makes anew for every folder) to
// learn and set its view mode.
class CXFileOpenListView : public CWnd {
public:
    void SetOwner(CXFolderDialog* owner) { m_pOwner = owner; }

    // The shell view's command for a list view mode (LVM_GETVIEW), the icon spacing of list (null:
    // none known) telling the icon views apart; 0 for an unknown mode.
    static int GetViewCommand(int view, HWND list);
    // The command for the current mode of the shell view's list; 0 without a window or list.
    int GetViewMode();
    // Sends the shell view the command (0: the list view) and its dialog the view refresh; FALSE
    // without a window.
    BOOL SetViewMode(int command);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int m_nViewCommand = 0;     // the mode of the last shell view window that went

private:
    CXFolderDialog* m_pOwner = nullptr;
};

class CXFolderDialog : public CFileDialog {
    DECLARE_DYNAMIC(CXFolderDialog)
public:
    // The view command starts as the application profile's "ViewMode" (0 without an application).
    explicit CXFolderDialog(LPCWSTR initialFolder = nullptr, CWnd* parent = nullptr);
    ~CXFolderDialog() override;

    // The result of GetOpenFileNameW, or IDCANCEL. After IDOK the folder is m_strSelectedPath.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    // Accepts an existing folder (saving the history and ending the dialog), or says why not.
    void OnOK() override;

    // The common dialog's answer to CDM_GETFILEPATH or CDM_GETFOLDERPATH; empty without it.
    CString GetDialogPath(UINT message);

    CString m_strTitle;             // the caption; empty: the language's default
    CString m_strInitialFolder;     // the folder the dialog opens in
    CString m_strSelectedPath;      // preset: the combo box's first text; after IDOK: the folder
    int m_nViewCommand = 0;         // the shell view command applied after each folder change
    BOOL m_bSaveViewMode = FALSE;   // with the next, the destructor stores the view command
    BOOL m_bListViewActive = TRUE;  // follow the shell view and give it the view command

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnInitDone() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnSize(UINT type, int width, int height);
    void OnSelEndOkHistory();
    void OnKillFocusHistory();
    void OnTimer(UINT_PTR id);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    CString FolderFor(const CString& text);
    void Navigate(const CString& folder);
    void PlaceRow(HWND commonDialog);
    void FitToCancel(HWND commonDialog);

    HistoryComboBox m_cbHistory;
    std::unique_ptr<tagOFNW> m_privateOfn;  // what GetOpenFileNameW receives
    int m_nLabelReferenceId;
    int m_nFileNameId;
    int m_nHiddenId1;
    int m_nHiddenId2;
    int m_nPlacesBarId;
    int m_nLabelX = 0;
    CXFileOpenListView m_listView;
    CString m_strPendingFolder;     // a navigation asked for before the shell view existed
    std::unique_ptr<hx::internal::DialogTemplate> m_template;
};

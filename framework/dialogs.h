// The framework's dialogs: CDialog, a modal dialog from an in-memory template with data exchange,
// and CFileDialog over the system's common file dialog, in the classic style (GetOpenFileNameW or
// GetSaveFileNameW with the framework's hook procedure) or the newer style (the system's
// IFileDialog object).
//
// The newer style needs COM on the calling thread (a single-threaded apartment); when it is not
// there, or the object cannot be made, the dialog runs in the classic style. m_ofn is the
// OPENFILENAMEW of <commdlg.h>, which a caller includes to read or change its members. Dialog
// objects are run on one thread; a run reports cancel and failure alike as IDCANCEL.
#pragma once

#include "framework/windows.h"

#include <memory>
#include <vector>

struct tagOFNW;
struct IFileDialog;
struct IFileDialogCustomize;
struct IShellItem;

// What a dialog's DoDataExchange receives.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;    // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

// Subclasses the dialog's control id with the object the first time; later calls leave it.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(const DLGTEMPLATE* dialogTemplate, CWnd* parent = nullptr);
    // The template must stay valid for the run.
    BOOL InitModalIndirect(const DLGTEMPLATE* dialogTemplate, CWnd* parent = nullptr);

    // EndDialog's result; -1 when the dialog could not be shown.
    virtual INT_PTR DoModal();
    // Exchanges data into the controls; TRUE lets the system put the focus on the first control.
    virtual BOOL OnInitDialog();
    // Take the data out of the controls and end with IDOK; end with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void DoDataExchange(CDataExchange* dx);

    // The owner window for a modal run: the top-level window of the parent, else of the
    // application's main window; none without either. Also hooks the creation of the dialog's
    // window for this object.
    HWND PreModal();
    // Ends what PreModal began; after the thread's outermost run its temporary objects go.
    void PostModal();

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    DECLARE_MESSAGE_MAP()

private:
    const DLGTEMPLATE* m_lpDialogTemplate = nullptr;
};

// The object that a common dialog's hook procedure attaches to the dialog's own child window at its
// WM_INITDIALOG (an Explorer-style file dialog's template window), before calling its OnInitDialog.
// Null clears it.
void AfxSetAlternateWndInit(CDialog* dialog);
CDialog* AfxGetAlternateWndInit();

// The file-system path of a shell item; empty when it has none.
CString AfxGetShellItemPath(IShellItem* item);

enum : DWORD {
    HX_OFN_DEFAULT_FLAGS = 0x0006   // OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
};

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)

private:
    std::unique_ptr<tagOFNW> m_pOFN;    // what m_ofn refers to

public:
    // filter: pairs "description|pattern|", best ended by a further "|"; the list is ended the
    // same without it. size: the structure size to report, 0 for the full one. fileName is cut to
    // 259 characters. m_ofn.Flags gets OFN_ENABLEHOOK and OFN_EXPLORER beside flags.
    explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                         DWORD flags = HX_OFN_DEFAULT_FLAGS, LPCWSTR filter = nullptr, CWnd* parent = nullptr,
                         DWORD size = 0, BOOL vistaStyle = TRUE);
    ~CFileDialog() override;

    // IDOK or IDCANCEL. After IDOK, m_ofn.lpstrFile holds the chosen path, or for several files
    // the folder and the names, each ended by a NUL, with a further NUL after the last. A newer-
    // style selection that does not fit in nMaxFile leaves an empty name and gives IDCANCEL.
    INT_PTR DoModal() override;

    // The name in the dialog's name box while it runs (several quoted names for a multiple
    // selection), else the name part of m_ofn.lpstrFile.
    CString GetFileName() const;
    // The newer-style object's customisation interface, which the caller releases; null in the
    // classic style.
    IFileDialogCustomize* GetIFileDialogCustomize();
    // The newer-style object's file type (1-based); 0 when it gives none, and in the classic style.
    UINT GetShellFileTypeIndex() const;

    tagOFNW& m_ofn;
    BOOL m_bOpenFileDialog;
    BOOL m_bVistaStyle;                     // FALSE when running in the classic style
    IFileDialog* m_pIFileDialog = nullptr;  // the newer-style object, owned; null in the classic style

protected:
    // The hooks the dialog calls as the user works in it. OnFileNameOK: non-zero keeps the dialog
    // open. OnShareViolation: OFN_SHAREWARN (0), OFN_SHARENOWARN or OFN_SHAREFALLTHROUGH.
    virtual UINT OnShareViolation(LPCWSTR pathName);
    virtual BOOL OnFileNameOK();
    // Old style: a selection change in a list box (current is -1 for none).
    virtual void OnLBSelChangedNotify(UINT box, UINT current, UINT code);
    virtual void OnInitDone();
    virtual void OnFileNameChange();
    virtual void OnFolderChange();
    virtual void OnTypeChange();
    // Newer style: the controls added through the customisation interface.
    virtual void OnItemSelected(DWORD controlId, DWORD itemId);
    virtual void OnButtonClicked(DWORD controlId);
    virtual void OnCheckButtonToggled(DWORD controlId, BOOL checked);
    virtual void OnControlActivating(DWORD controlId);

    // The common dialog decides what OK and Cancel do.
    void OnOK() override;
    void OnCancel() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The steps of a modal run, for runs of derived classes. Everything after the name in the
    // name buffer is zeroed (a name filling the whole buffer loses its last character).
    static void ClearAfterFileName(tagOFNW& ofn);
    // Remembers the focus, sets m_ofn.hwndOwner, disables an enabled owner for the run, and
    // arranges for the dialog's window to be attached to this object: the creation hook in the
    // newer style and the old style, the alternate window in the Explorer style.
    struct CModalRun {
        HWND focus;
        HWND owner;
        BOOL ownerDisabled;
    };
    CModalRun BeginModalRun();
    // Undoes BeginModalRun; postActivate also posts WM_NCACTIVATE (active) to the owner it enables.
    void EndModalRun(const CModalRun& run, BOOL postActivate);
    // The newer-style run: m_ofn handed to the object, shown with the owner, and after OK the
    // results (name, type index) written back to m_ofn. IDOK or IDCANCEL.
    INT_PTR RunShellDialog(HWND owner);

    // The name buffer m_ofn starts with, filled from the name given at construction.
    wchar_t m_szFileName[MAX_PATH] = {};

private:
    class CShellEventSink;
    class CShellEvents;

    static UINT_PTR CALLBACK HookProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HookMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL CheckFileName(const MSG& notification);
    void ApplyOFNToShellDialog();
    BOOL UpdateOFNFromShellDialog();

    std::vector<wchar_t> m_filter;          // the filter pairs, each text NUL-ended, then a NUL
    // The hooks hear the newer-style object's events through this sink, advised from construction
    // to destruction: a sink that a derived class advises for a run comes after it, so where the
    // object takes one answer from its sinks it is the derived class's.
    std::unique_ptr<CShellEvents> m_pShellEvents;
    DWORD m_dwCookie = 0;
};

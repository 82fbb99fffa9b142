// The newer-style file dialog, HxFileDialog2: the framework's file dialog over the system's
// IFileDialog object, run with an event sink of its own that hands every event of the object to a
// virtual hook; a save dialog's name and file type kept in step (a name whose extension a type
// lists selects that type, the first such type where several list it, unlike the classic dialog,
// which takes the last; picking a type puts its first extension on the name); and an open dialog
// for very large multiple selections.
//
// Needs COM on the calling thread (a single-threaded apartment). Without the newer-style object
// (no COM, or the classic style asked for) DoModal runs the framework's classic dialog without the
// sink, and the calls below that need the object give their "nothing" results. Process-wide:
// g_LastFileDialogWnd, written at every selection change and never read by the library. A dialog
// object is used by the thread that runs it. A framework exception that a hook throws is
// deleted and its event answered with a failure (E_FAIL, E_OUTOFMEMORY): a file check that fails
// keeps the dialog open.
#pragma once

#include "framework/dialogs.h"
#include "support/scoped.h"

// The newer-style dialog's window at the last selection change in any HxFileDialog2; for the
// application.
extern HWND g_LastFileDialogWnd;

enum : DWORD {
    HX_MULTISELECT_CAPACITY = 7800000,  // characters of the multiple-selection buffer
};

class HxFileDialog2 : public CFileDialog {
public:
    using CFileDialog::CFileDialog;     // made as the framework's file dialog
    ~HxFileDialog2() override;

    // The framework's run, with the event sink advised for its length. IDOK or IDCANCEL.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // An open dialog's run with multiple selection into a buffer of HX_MULTISELECT_CAPACITY
    // characters that the object keeps (m_ofn points at it afterwards; a later call clears it).
    // 0 for a save dialog, or when the buffer cannot be had (m_ofn then stays as it was).
    virtual int DoModalMultiSelect();

    // The hooks: each event of the dialog object, for a derived class to hear. OnVistaFileOk:
    // non-zero keeps the dialog open. OnVistaShareViolation: 0, 1 or 2 for the default, accept
    // and refuse answers; any other value leaves the answer alone. OnVistaOverwrite: response is
    // FDEOR_DEFAULT (0), FDEOR_ACCEPT (1) or FDEOR_REFUSE (2), for the hook to change; the
    // dialog hears S_OK for a non-zero result and S_FALSE for 0.
    virtual BOOL OnVistaFileOk();
    virtual void OnVistaFolderChanging(IShellItem* folder);
    virtual void OnVistaFolderChange();
    virtual void OnVistaSelectionChange();
    virtual int OnVistaShareViolation(LPCWSTR path);
    virtual void OnVistaTypeChange();
    virtual BOOL OnVistaOverwrite(IShellItem* item, int* response);

    // Save dialogs. The type index's extension on the dialog's name: 1, or 0 for an open dialog
    // or an empty name.
    virtual int ApplyFilterExtension();
    // Selects the first type whose pattern lists the name's extension (null: the dialog's own
    // name), letter case ignored: its 1-based index; 0 when the name has no extension or no type
    // lists it; -1 for an open dialog or no name.
    virtual int SelectFilterByExtension(LPCWSTR name);

    virtual void OnVistaItemSelected(DWORD controlId, DWORD itemId);
    virtual void OnVistaButtonClicked(DWORD controlId);
    virtual void OnVistaCheckButtonToggled(DWORD controlId, BOOL checked);
    virtual void OnVistaControlActivating(DWORD controlId);

    // The dialog object's window while it shows; else 0.
    HWND GetDialogWindow();

protected:
    // The framework's own forwarding of the events stays silent: the sink above hears them.
    UINT OnShareViolation(LPCWSTR pathName) override;
    BOOL OnFileNameOK() override;
    void OnFileNameChange() override;
    void OnFolderChange() override;
    void OnTypeChange() override;
    void OnItemSelected(DWORD controlId, DWORD itemId) override;
    void OnButtonClicked(DWORD controlId) override;
    void OnCheckButtonToggled(DWORD controlId, BOOL checked) override;
    void OnControlActivating(DWORD controlId) override;

    DECLARE_MESSAGE_MAP()

private:
    HxMallocBlock m_multiSelect;    // null until the first DoModalMultiSelect
};

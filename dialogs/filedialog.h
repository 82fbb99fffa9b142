// The library's open and save file dialog, HxFileDialog: the framework's file dialog, run on a
// private copy of its dialog structure, that keeps a save dialog's typed name and file-type list in
// step (a name whose extension one of the filters lists selects that filter, the last such filter
// where several list it; picking a type puts the type's first extension on the name) and can carry
// one extra push button under Cancel. Beside it, the folder browser's callback that preselects a
// folder.
//
// In the classic style a relative initial folder is made absolute against the current directory
// for the run, and a run that fails only because the caller's name buffer was too small still
// counts as OK once the dialog has filled its own selection buffers. The name and type coupling,
// the extra button and the absolute initial folder work in the classic Explorer style only, which
// needs vistaStyle FALSE: the constructor's default, TRUE, runs the newer style (wherever the
// system's dialog object can be made) as the framework runs it. Nothing process-wide; a dialog
// object is used by the thread that runs it. A control the common dialog does not have makes the
// step that needs it do nothing; a cancelled or failed run is IDCANCEL.
#pragma once

#include "framework/dialogs.h"
#include "support/scoped.h"

namespace hx::internal {
class DialogTemplate;
}

class HxFileDialog;

enum : int { HX_FILEDIALOG_EXTRA_BUTTON = 2301 };   // the extra button's id in the child template

// Hears the common dialog window's resizing, to keep the extra button under Cancel.
class HxFileDialogFrame : public CWnd {
public:
    HxFileDialog* m_pOwner = nullptr;

protected:
    void OnSize(UINT type, int width, int height);
    DECLARE_MESSAGE_MAP()
};

// Hears the extra button's clicks.
class HxFileDialogExtraButton : public CButton {
public:
    HxFileDialog* m_pOwner = nullptr;

protected:
    void OnClicked();
    DECLARE_MESSAGE_MAP()
};

class HxFileDialog : public CFileDialog {
    DECLARE_DYNAMIC(HxFileDialog)

private:
    std::unique_ptr<tagOFNW> m_privateOfn;  // what the classic dialog functions receive

public:
    // As the framework's file dialog (made here, where the extra button's template is known).
    explicit HxFileDialog(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                          DWORD flags = HX_OFN_DEFAULT_FLAGS, LPCWSTR filter = nullptr, CWnd* parent = nullptr,
                          DWORD size = 0, BOOL vistaStyle = TRUE);
    ~HxFileDialog() override;

    // Newer style: IDOK or IDCANCEL. Classic style: the dialog function's non-zero result; 1 when
    // the caller's name buffer was too small and the spec buffer exists; else IDCANCEL.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // Selects the file type whose pattern lists the name's extension (letter case ignored; the last
    // such type wins). Null or a name without extension: nothing.
    void SelectFilterByExtension(LPCWSTR name);
    // Puts the selected type's first extension on the name in the name box (save dialogs).
    void ApplyFilterExtension();
    void RepositionExtraButton();
    // Asks for the extra button with this caption: the child template that holds it, and the flag.
    void AddExtraButton(LPCWSTR caption);

    virtual void OnExtraButtonClicked();

    // The selection as the dialog last reported it (classic style), for a selection too large for
    // the caller's name buffer: the folder, and the names (quoted, for several). Null until the
    // first selection change; they only grow, and keep their contents after the run.
    LPCWSTR GetFolderBuffer() const { return static_cast<LPCWSTR>(m_folder.get()); }
    LPCWSTR GetSpecBuffer() const { return static_cast<LPCWSTR>(m_spec.get()); }
    int GetSpecCapacity() const { return m_specCapacity; }         // characters
    int GetFolderCapacity() const { return m_folderCapacity; }

    int m_nTypeRows = 0;        // rows the opened file-type list shows at least; set by the caller
    int m_nFilterIndex = 0;     // 0-based type last selected in, or found selected in, the type list

protected:
    void OnLBSelChangedNotify(UINT box, UINT current, UINT code) override;
    void OnFileNameChange() override;
    void OnFolderChange() override;
    void OnTypeChange() override;
    void OnEnUpdateFileName();

    DECLARE_MESSAGE_MAP()

private:
    void RefillSelectionBuffers();

    BOOL m_bFilterUpdating = FALSE;     // the dialog itself is changing the type selection
    CWnd* m_pFileTypeList = nullptr;    // for the run: temporary objects of the framework
    CWnd* m_pFileNameControl = nullptr;
    HxMallocBlock m_folder;
    HxMallocBlock m_spec;
    int m_specCapacity = 0;
    int m_folderCapacity = 0;
    HxFileDialogFrame m_frame;
    HxFileDialogExtraButton m_extraButton;
    std::unique_ptr<hx::internal::DialogTemplate> m_extraButtonTemplate;

public:
    BOOL m_bExtraButton = FALSE;        // the caller asks for the extra button; cleared without one
};

// The folder browser's callback (BFFCALLBACK): at BFFM_INITIALIZED it selects the folder whose
// item id list the caller put into the browse information's lParam. Always 0.
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);

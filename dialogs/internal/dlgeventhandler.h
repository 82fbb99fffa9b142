// The newer-style file dialog's event sink: a COM object on the stack of HxFileDialog2::DoModal,
// advised to the dialog object for the run, that hands each event to its dialog's hook. With no
// dialog set every method does nothing and answers S_OK. A hook that throws a framework exception
// gives its method a failure HRESULT (AfxComMethodBarrier in framework/com.h).
#pragma once

#include "dialogs/filedialog2.h"
#include "framework/com.h"

#include <shobjidl.h>

class CDlgEventHandler : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CDlgEventHandler, &GUID_NULL>,
                         public IFileDialogEvents,
                         public IFileDialogControlEvents {
public:
    BEGIN_COM_MAP(CDlgEventHandler)
        COM_INTERFACE_ENTRY(IFileDialogEvents)
        COM_INTERFACE_ENTRY(IFileDialogControlEvents)
    END_COM_MAP()

    HxFileDialog2* m_pDialog = nullptr;

    // IFileDialogEvents
    STDMETHOD(OnFileOk)(IFileDialog* dialog) override;
    STDMETHOD(OnFolderChanging)(IFileDialog* dialog, IShellItem* folder) override;
    STDMETHOD(OnFolderChange)(IFileDialog* dialog) override;
    STDMETHOD(OnSelectionChange)(IFileDialog* dialog) override;
    STDMETHOD(OnShareViolation)(IFileDialog* dialog, IShellItem* item, FDE_SHAREVIOLATION_RESPONSE* response) override;
    STDMETHOD(OnTypeChange)(IFileDialog* dialog) override;
    STDMETHOD(OnOverwrite)(IFileDialog* dialog, IShellItem* item, FDE_OVERWRITE_RESPONSE* response) override;

    // IFileDialogControlEvents
    STDMETHOD(OnItemSelected)(IFileDialogCustomize* customize, DWORD controlId, DWORD itemId) override;
    STDMETHOD(OnButtonClicked)(IFileDialogCustomize* customize, DWORD controlId) override;
    STDMETHOD(OnCheckButtonToggled)(IFileDialogCustomize* customize, DWORD controlId, BOOL checked) override;
    STDMETHOD(OnControlActivating)(IFileDialogCustomize* customize, DWORD controlId) override;
};

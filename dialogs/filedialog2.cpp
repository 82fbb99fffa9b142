/*
 * Runs the framework's file dialog with an event sink of its own advised on the system's
 * IFileDialog object, so that each event of the object reaches a virtual hook of HxFileDialog2.
 * DoModal advises the sink only for the length of the framework's run. Every other member that
 * needs the object asks for it again through DialogObject and gives its "nothing" result without
 * it. The sink forwards through AfxForwardEvent: a selection change matches a save dialog's name
 * to a file type, and a type change puts that type's extension on the name.
 */
#include "dialogs/filedialog2.h"

#include "dialogs/internal/dlgeventhandler.h"
#include "dialogs/internal/filters.h"
#include "support/paths.h"

#include <commdlg.h>
#include <shobjidl.h>

#include <cstring>
#include <cwchar>

HWND g_LastFileDialogWnd = nullptr;

namespace {

// The dialog object's IFileDialog interface; empty without a newer-style object.
HxComPtr<IFileDialog> DialogObject(IFileDialog* object)
{
    // Starts empty, and a null object skips the query, so callers test the result rather than the
    // object pointer.
    HxComPtr<IFileDialog> dialog;
    if (object && FAILED(object->QueryInterface(IID_IFileDialog, dialog.put_void())))
        dialog.release();   // a failed query leaves no reference, whatever it wrote
    return dialog;
}

}  // namespace

BEGIN_MESSAGE_MAP(HxFileDialog2, CFileDialog)
END_MESSAGE_MAP()

HxFileDialog2::~HxFileDialog2() = default;

INT_PTR HxFileDialog2::DoModal()
{
    HxComPtr<IFileDialog> dialog = DialogObject(m_pIFileDialog);
    if (!dialog)
        return CFileDialog::DoModal();
    // The sink lives on this stack frame, and the framework's run below does not return until the
    // dialog closes, so the sink outlives every event it is advised for.
    CComObjectStackEx<CDlgEventHandler> events;
    events.m_pDialog = this;
    IFileDialogEvents* sink = nullptr;
    events.QueryInterface(IID_IFileDialogEvents, reinterpret_cast<void**>(&sink));
    DWORD cookie = 0;
    // A failed Advise still runs the dialog, only without hooks; only a successful one is
    // unadvised, with the cookie it wrote.
    HRESULT advised = dialog.get()->Advise(sink, &cookie);
    INT_PTR result = CFileDialog::DoModal();
    if (SUCCEEDED(advised))
        dialog.get()->Unadvise(cookie);
    return result;
}

BOOL HxFileDialog2::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    return TRUE;
}

int HxFileDialog2::DoModalMultiSelect()
{
    if (!m_bOpenFileDialog)
        return 0;
    // A kept buffer is zeroed on every call so that a previous run's names cannot seed this one;
    // the first call allocates it already zeroed.
    const size_t bytes = HX_MULTISELECT_CAPACITY * sizeof(wchar_t);
    if (m_multiSelect)
        std::memset(m_multiSelect.get(), 0, bytes);
    else
        m_multiSelect.reset(calloc(HX_MULTISELECT_CAPACITY, sizeof(wchar_t)));
    if (!m_multiSelect)
        return 0;
    m_ofn.Flags |= OFN_ALLOWMULTISELECT;
    m_ofn.lpstrFile = static_cast<LPWSTR>(m_multiSelect.get());
    // One character short of the buffer, so the last character stays a terminator: with 7800000
    // characters, the dialog may use 7799999.
    m_ofn.nMaxFile = HX_MULTISELECT_CAPACITY - 1;
    return static_cast<int>(DoModal());
}

int HxFileDialog2::SelectFilterByExtension(LPCWSTR name)
{
    HxComPtr<IFileDialog> dialog = DialogObject(m_pIFileDialog);
    if (m_bOpenFileDialog || !dialog)
        return -1;
    CString dialogsName;
    // dialogsName holds the dialog's own name alive while name points into it.
    if (!name) {
        dialogsName = GetFileName();
        name = dialogsName;
    }
    if (!*name)
        return -1;
    wchar_t ext[HX_PATH_CAPACITY] = L"";
    HxSplitPath(name, nullptr, nullptr, nullptr, ext);
    int found = hx::internal::FindFilterListing(m_ofn.lpstrFilter, ext, hx::internal::FilterMatch::first);
    if (found < 0)
        return 0;
    UINT current = GetShellFileTypeIndex();
    // The filter list is 0-based and the shell's type index is 1-based: a match on the third type
    // gives found 2 and index 3.
    UINT index = static_cast<UINT>(found) + 1;
    dialog.get()->SetFileTypeIndex(index);
    // Hooks hear a type change only when the index actually moved; reselecting the current type
    // stays silent.
    if (index != current) {
        OnTypeChange();
        OnVistaTypeChange();
    }
    return static_cast<int>(index);
}

int HxFileDialog2::ApplyFilterExtension()
{
    HxComPtr<IFileDialog> dialog = DialogObject(m_pIFileDialog);
    // An open dialog or a missing object gives an empty name, so both return 0.
    CString name = dialog && !m_bOpenFileDialog ? GetFileName() : CString();
    if (name.IsEmpty())
        return 0;
    // nFilterIndex is 1-based, hence the -1 to reach the filter list's entry.
    LPCWSTR pattern = hx::internal::FilterPattern(m_ofn.lpstrFilter, static_cast<int>(m_ofn.nFilterIndex) - 1);
    LPCWSTR dot = pattern ? wcschr(pattern, L'.') : nullptr;
    // Only the pattern's first extension is used: for "*.htm;*.html" the dot gives ".htm;*.html",
    // which is cut at the semicolon to ".htm".
    if (dot) {
        HxPathParts parts(name);
        if (parts.block)
            name = parts.MakePath(CString(dot, static_cast<int>(wcscspn(dot, L";"))));
    }
    dialog.get()->SetFileName(name);
    return 1;
}

HWND HxFileDialog2::GetDialogWindow()
{
    HxComPtr<IOleWindow> owner;
    // Null for no object, for a failed query, or for a failed GetWindow.
    if (!m_pIFileDialog || FAILED(m_pIFileDialog->QueryInterface(IID_IOleWindow, owner.put_void())))
        return nullptr;
    HWND handle = nullptr;
    return SUCCEEDED(owner.get()->GetWindow(&handle)) ? handle : nullptr;
}

// The default hooks accept: OnVistaFileOk's FALSE lets the file through, and OnVistaOverwrite's
// TRUE answers S_OK.
BOOL HxFileDialog2::OnVistaFileOk() { return FALSE; }
void HxFileDialog2::OnVistaFolderChanging(IShellItem*) {}
void HxFileDialog2::OnVistaFolderChange() {}
void HxFileDialog2::OnVistaSelectionChange() {}
int HxFileDialog2::OnVistaShareViolation(LPCWSTR) { return 0; }
void HxFileDialog2::OnVistaTypeChange() {}
BOOL HxFileDialog2::OnVistaOverwrite(IShellItem*, int*) { return TRUE; }
void HxFileDialog2::OnVistaItemSelected(DWORD, DWORD) {}
void HxFileDialog2::OnVistaButtonClicked(DWORD) {}
void HxFileDialog2::OnVistaCheckButtonToggled(DWORD, BOOL) {}
void HxFileDialog2::OnVistaControlActivating(DWORD) {}

// These framework overrides do nothing; derived classes hear events through the OnVista hooks
// instead.
UINT HxFileDialog2::OnShareViolation(LPCWSTR) { return 0; }
BOOL HxFileDialog2::OnFileNameOK() { return FALSE; }
void HxFileDialog2::OnFileNameChange() {}
void HxFileDialog2::OnFolderChange() {}
void HxFileDialog2::OnTypeChange() {}
void HxFileDialog2::OnItemSelected(DWORD, DWORD) {}
void HxFileDialog2::OnButtonClicked(DWORD) {}
void HxFileDialog2::OnCheckButtonToggled(DWORD, BOOL) {}
void HxFileDialog2::OnControlActivating(DWORD) {}

// CDlgEventHandler

STDMETHODIMP CDlgEventHandler::OnFileOk(IFileDialog*)
{
    // A non-zero hook result answers S_FALSE, which keeps the dialog open.
    return AfxForwardEvent(m_pDialog, [](HxFileDialog2& d) { return d.OnVistaFileOk() ? S_FALSE : S_OK; });
}

STDMETHODIMP CDlgEventHandler::OnFolderChanging(IFileDialog*, IShellItem* folder)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) { d.OnVistaFolderChanging(folder); });
}

STDMETHODIMP CDlgEventHandler::OnFolderChange(IFileDialog*)
{
    return AfxForwardEvent(m_pDialog, [](HxFileDialog2& d) { d.OnVistaFolderChange(); });
}

STDMETHODIMP CDlgEventHandler::OnSelectionChange(IFileDialog*)
{
    // The window is recorded first, then the type is matched to the new name, so the hook sees the
    // updated type.
    return AfxForwardEvent(m_pDialog, [](HxFileDialog2& d) {
        g_LastFileDialogWnd = d.GetDialogWindow();
        d.SelectFilterByExtension(nullptr);
        d.OnVistaSelectionChange();
    });
}

STDMETHODIMP CDlgEventHandler::OnShareViolation(IFileDialog*, IShellItem* item, FDE_SHAREVIOLATION_RESPONSE* response)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) {
        int answer = d.OnVistaShareViolation(AfxGetShellItemPath(item));
        // Only the three known answers are written; any other hook result leaves the shell's
        // response as it came.
        if (response && (answer == FDESVR_DEFAULT || answer == FDESVR_ACCEPT || answer == FDESVR_REFUSE))
            *response = static_cast<FDE_SHAREVIOLATION_RESPONSE>(answer);
    });
}

STDMETHODIMP CDlgEventHandler::OnTypeChange(IFileDialog*)
{
    return AfxForwardEvent(m_pDialog, [](HxFileDialog2& d) {
        // The shell's index is copied into m_ofn first, because ApplyFilterExtension chooses its
        // pattern from m_ofn.nFilterIndex.
        d.m_ofn.nFilterIndex = d.GetShellFileTypeIndex();
        d.ApplyFilterExtension();
        d.OnVistaTypeChange();
    });
}

STDMETHODIMP CDlgEventHandler::OnOverwrite(IFileDialog*, IShellItem* item, FDE_OVERWRITE_RESPONSE* response)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) {
        // Without a response pointer the hook starts from FDEOR_DEFAULT, and whatever it changes
        // is dropped.
        int answer = response ? *response : FDEOR_DEFAULT;
        BOOL handled = d.OnVistaOverwrite(item, &answer);
        if (response)
            *response = static_cast<FDE_OVERWRITE_RESPONSE>(answer);
        return handled ? S_OK : S_FALSE;
    });
}

STDMETHODIMP CDlgEventHandler::OnItemSelected(IFileDialogCustomize*, DWORD controlId, DWORD itemId)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) { d.OnVistaItemSelected(controlId, itemId); });
}

STDMETHODIMP CDlgEventHandler::OnButtonClicked(IFileDialogCustomize*, DWORD controlId)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) { d.OnVistaButtonClicked(controlId); });
}

STDMETHODIMP CDlgEventHandler::OnCheckButtonToggled(IFileDialogCustomize*, DWORD controlId, BOOL checked)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) { d.OnVistaCheckButtonToggled(controlId, checked); });
}

STDMETHODIMP CDlgEventHandler::OnControlActivating(IFileDialogCustomize*, DWORD controlId)
{
    return AfxForwardEvent(m_pDialog, [&](HxFileDialog2& d) { d.OnVistaControlActivating(controlId); });
}

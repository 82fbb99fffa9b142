/*
 * Runs modal dialogs and the system's file dialog for the framework. CDialog::DoModal brackets
 * DialogBoxIndirectParamW with PreModal and PostModal, and the creation hook attaches the new
 * window to the object, so OnWndMsg sees every message. CFileDialog builds its OPENFILENAMEW at
 * construction. Its DoModal goes BeginModalRun, then either GetOpenFileNameW/GetSaveFileNameW or
 * the IFileDialog object, then EndModalRun. In the newer style, m_ofn is copied into the object
 * before Show and the results are written back in the classic layout. The classic hook's
 * notifications and the object's events, through the sink, reach the same virtual hooks.
 */
#include "framework/dialogs.h"

#include "framework/application.h"
#include "framework/com.h"
#include "framework/scoped.h"

#include <commdlg.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <utility>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

static_assert(HX_OFN_DEFAULT_FLAGS == (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT), "default file dialog flags");

namespace {

// How many PreModal calls on this thread are still open; only when the outermost run ends does
// PostModal delete the temporary window map.
thread_local int t_modalDepth = 0;
// The object waiting for the Explorer-style child's WM_INITDIALOG. BeginModalRun sets it,
// HookMessage clears it once the child is attached, and EndModalRun clears it in every case.
thread_local CDialog* t_alternateInit = nullptr;

// The dialog procedure of a framework dialog: its object handles every message through the
// window procedure that the creation hook put in front of the dialog's.
INT_PTR CALLBACK ModalDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Blocks the system allocated with the COM task allocator (the dialog object's texts).
struct CoTaskMemoryTraits {
    using type = void*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { CoTaskMemFree(p); }
};

// The CString is built from text before the owner's destructor frees the block, so the text is
// still valid while it is read.
CString TakeTaskString(PWSTR text)
{
    HxScopedHandle<CoTaskMemoryTraits> owner(text);
    return CString(text);
}

const int kOldStyleNameBox = 1152;   // edt1 of the old-style dialog

// The old-style dialog's list-box selection message: a registered one, so it is asked for only
// of messages in the registered range.
bool IsSelectionChange(UINT message) { return message >= 0xC000 && message == RegisterWindowMessageW(LBSELCHSTRINGW); }

// The part after the last backslash or slash, or the whole path when there is none: "C:\d\f.txt"
// gives "f.txt", and "C:\d\" gives the empty text at its end.
LPCWSTR NameOf(LPCWSTR path)
{
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    return name;
}

// The newer style's options that the structure's flags decide.
const std::pair<DWORD, FILEOPENDIALOGOPTIONS> kShellOptions[] = {
    {OFN_ALLOWMULTISELECT, FOS_ALLOWMULTISELECT},     {OFN_FILEMUSTEXIST, FOS_FILEMUSTEXIST},
    {OFN_PATHMUSTEXIST, FOS_PATHMUSTEXIST},           {OFN_OVERWRITEPROMPT, FOS_OVERWRITEPROMPT},
    {OFN_CREATEPROMPT, FOS_CREATEPROMPT},             {OFN_NOCHANGEDIR, FOS_NOCHANGEDIR},
    {OFN_NOVALIDATE, FOS_NOVALIDATE},                 {OFN_NOREADONLYRETURN, FOS_NOREADONLYRETURN},
    {OFN_NOTESTFILECREATE, FOS_NOTESTFILECREATE},     {OFN_SHAREAWARE, FOS_SHAREAWARE},
    {OFN_NODEREFERENCELINKS, FOS_NODEREFERENCELINKS}, {OFN_DONTADDTORECENT, FOS_DONTADDTORECENT},
    {OFN_FORCESHOWHIDDEN, FOS_FORCESHOWHIDDEN},
};

// Each mapped flag either sets or clears its option, so an option the object already had is
// dropped when flags lack it; unmapped options are kept. FOS_FORCEFILESYSTEM is always added,
// which AfxGetShellItemPath's SIGDN_FILESYSPATH request relies on.
FILEOPENDIALOGOPTIONS ShellOptions(FILEOPENDIALOGOPTIONS current, DWORD flags)
{
    for (const auto& option : kShellOptions)
        current = (flags & option.first) ? (current | option.second) : (current & ~option.second);
    return current | FOS_FORCEFILESYSTEM;
}

// The description and pattern pairs of a filter list, up to its empty text.
std::vector<COMDLG_FILTERSPEC> FilterSpecs(LPCWSTR filter)
{
    // The specs point into filter, so the filter must outlive them. "Text\0*.txt\0\0" gives one
    // spec, and a description followed by an empty pattern ends the list.
    std::vector<COMDLG_FILTERSPEC> specs;
    while (filter && *filter) {
        LPCWSTR pattern = filter + wcslen(filter) + 1;
        if (!*pattern)
            break;
        specs.push_back({filter, pattern});
        filter = pattern + wcslen(pattern) + 1;
    }
    return specs;
}

// A path that cannot be parsed into a shell item leaves the dialog's folder unchanged.
void SetShellFolder(IFileDialog* dialog, LPCWSTR path)
{
    HxComPtr<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(path, nullptr, IID_IShellItem, item.put_void())))
        dialog->SetFolder(item.get());
}

// Any failure getting the result array gives an empty list. Items whose GetItemAt fails are
// skipped. An item with no file-system path adds an empty string, which WriteResults then refuses.
std::vector<CString> OpenResultPaths(IFileDialog* dialog)
{
    std::vector<CString> paths;
    HxComPtr<IFileOpenDialog> openDialog;
    HxComPtr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->QueryInterface(IID_IFileOpenDialog, openDialog.put_void())) ||
        FAILED(openDialog.get()->GetResults(items.put())) || FAILED(items.get()->GetCount(&count)))
        return paths;
    for (DWORD i = 0; i < count; ++i) {
        HxComPtr<IShellItem> item;
        if (SUCCEEDED(items.get()->GetItemAt(i, item.put())))
            paths.push_back(AfxGetShellItemPath(item.get()));
    }
    return paths;
}

std::vector<CString> ResultPaths(IFileDialog* dialog, BOOL open)
{
    // An open dialog may hold several items; a save dialog has exactly one result, from GetResult.
    if (open)
        return OpenResultPaths(dialog);
    std::vector<CString> paths;
    HxComPtr<IShellItem> item;
    if (SUCCEEDED(dialog->GetResult(item.put())))
        paths.push_back(AfxGetShellItemPath(item.get()));
    return paths;
}

// Writes text and its NUL at out[at], when it fits below limit; the next position, or 0.
size_t Put(LPWSTR out, size_t at, size_t limit, const CString& text)
{
    size_t length = static_cast<size_t>(text.GetLength());
    // The NUL counts against limit: "abc" at 0 with limit 4 fits and returns 4, with limit 3 it
    // returns 0. A successful write returns at least 1, so 0 can mean failure.
    if (at + length + 1 > limit)
        return 0;
    std::copy(static_cast<LPCWSTR>(text), static_cast<LPCWSTR>(text) + length + 1, out + at);
    return at + length + 1;
}

// One path as it is; several as their folder and names, each NUL-ended, and a NUL after them.
BOOL WriteResults(OPENFILENAMEW& ofn, const std::vector<CString>& paths)
{
    LPWSTR out = ofn.lpstrFile;
    // A null buffer gets limit 0, so every Put fails and the run reports failure.
    size_t limit = out ? ofn.nMaxFile : 0;
    if (paths.size() == 1) {
        const CString& path = paths[0];
        size_t end = Put(out, 0, limit, path);
        if (!end || path.IsEmpty())
            return FALSE;
        // A second NUL, written only when there is room, makes the single path end like a list.
        if (end < limit)
            out[end] = 0;
        LPCWSTR name = NameOf(path);
        LPCWSTR dot = wcsrchr(name, L'.');
        // Both offsets count from the start of the path. For "C:\d\f.txt", nFileOffset is 5 and
        // nFileExtension is 7, the character after the dot. Without a dot, nFileExtension is the
        // length, the position of the NUL.
        ofn.nFileOffset = static_cast<WORD>(name - static_cast<LPCWSTR>(path));
        ofn.nFileExtension = static_cast<WORD>(dot ? dot + 1 - static_cast<LPCWSTR>(path) : path.GetLength());
        return TRUE;
    }
    // The folder is the first path up to its last separator, without it. "C:\d\a.txt" and
    // "C:\d\b.txt" are written as "C:\d\0a.txt\0b.txt\0\0".
    CString folder = paths[0].Left(static_cast<int>(NameOf(paths[0]) - static_cast<LPCWSTR>(paths[0])) - 1);
    size_t at = Put(out, 0, limit, folder);
    for (const CString& path : paths)
        at = at ? Put(out, at, limit, CString(NameOf(path))) : 0;
    // The final NUL needs one more place than the last Put used.
    if (!at || at >= limit)
        return FALSE;
    out[at] = 0;
    // nFileOffset points at the first name; nFileExtension is 0 for a multiple selection.
    ofn.nFileOffset = static_cast<WORD>(folder.GetLength() + 1);
    ofn.nFileExtension = 0;
    return TRUE;
}

}  // namespace

CString AfxGetShellItemPath(IShellItem* item)
{
    PWSTR path = nullptr;
    if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return CString();
    return TakeTaskString(path);
}

void AfxSetAlternateWndInit(CDialog* dialog) { t_alternateInit = dialog; }

CDialog* AfxGetAlternateWndInit() { return t_alternateInit; }

// Runs the same way in both directions. A control already attached to a window is left alone, so
// repeated UpdateData calls do not subclass it again.
void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (!control.m_hWnd)
        control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

// CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(const DLGTEMPLATE* dialogTemplate, CWnd* parent)
{
    InitModalIndirect(dialogTemplate, parent);
}

// A null template is stored too; DoModal then returns -1 without showing anything.
BOOL CDialog::InitModalIndirect(const DLGTEMPLATE* dialogTemplate, CWnd* parent)
{
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return dialogTemplate != nullptr;
}

INT_PTR CDialog::DoModal()
{
    if (!m_lpDialogTemplate)
        return -1;
    // PreModal hooks the window's creation for this object. ModalDialogProc answers only
    // WM_INITDIALOG, because every other message goes through the object's procedure. PostModal
    // runs whatever the dialog returned.
    HWND owner = PreModal();
    INT_PTR result = DialogBoxIndirectParamW(AfxGetInstanceHandle(), m_lpDialogTemplate, owner, ModalDialogProc, 0);
    PostModal();
    return result;
}

BOOL CDialog::OnInitDialog()
{
    // Members go into the controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // UpdateData here always gives TRUE, so OnOK always ends the dialog unless a derived
    // UpdateData refuses.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    // DoDataExchange has no way to report a failed exchange here, so the result is always TRUE.
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

HWND CDialog::PreModal()
{
    // The depth goes up before anything else; each PreModal must be matched by exactly one
    // PostModal.
    ++t_modalDepth;
    AfxHookWindowCreate(this);
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // GA_ROOT takes a child parent up to its top-level window, so the whole window is the owner.
    return parent && parent->m_hWnd ? GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
}

void CDialog::PostModal()
{
    AfxUnhookWindowCreate();
    // The positive check keeps an unmatched PostModal from taking the depth below zero.
    if (t_modalDepth > 0 && --t_modalDepth == 0)
        CWnd::DeleteTempMap();
}

// The system's own initialisation first, so that the controls are filled when OnInitDialog runs.
// A notification's result is what a dialog's window procedure gives for it: the value it leaves in
// DWLP_MSGRESULT, which is also where senders that call the dialog procedure look.
BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_INITDIALOG) {
        Default();
        *result = OnInitDialog();
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        // When OnNotify does not handle it, the notification goes to the base class unchanged.
        LRESULT notifyResult = 0;
        if (!OnNotify(wParam, lParam, &notifyResult))
            return FALSE;
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, notifyResult);
        *result = notifyResult;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// CFileDialog's newer-style events, forwarded to the dialog's hooks.

class CFileDialog::CShellEventSink : public CComObjectRootEx<CComSingleThreadModel>,
                                     public IFileDialogEvents,
                                     public IFileDialogControlEvents {
public:
    // m_dialog is set by the CFileDialog constructor right after the sink is made.
    BEGIN_COM_MAP(CShellEventSink)
        COM_INTERFACE_ENTRY(IFileDialogEvents)
        COM_INTERFACE_ENTRY(IFileDialogControlEvents)
    END_COM_MAP()

    CFileDialog* m_dialog = nullptr;

    STDMETHOD(OnFileOk)(IFileDialog*) override
    {
        // S_FALSE refuses the name, so a non-zero OnFileNameOK keeps the dialog open, as in the
        // classic style.
        return AfxForwardEvent(m_dialog, [](CFileDialog& d) { return d.OnFileNameOK() ? S_FALSE : S_OK; });
    }
    // S_OK lets every folder change go ahead.
    STDMETHOD(OnFolderChanging)(IFileDialog*, IShellItem*) override { return S_OK; }
    STDMETHOD(OnFolderChange)(IFileDialog*) override
    {
        return AfxForwardEvent(m_dialog, [](CFileDialog& d) { d.OnFolderChange(); });
    }
    STDMETHOD(OnSelectionChange)(IFileDialog*) override
    {
        return AfxForwardEvent(m_dialog, [](CFileDialog& d) { d.OnFileNameChange(); });
    }
    STDMETHOD(OnShareViolation)(IFileDialog*, IShellItem* item, FDE_SHAREVIOLATION_RESPONSE* response) override
    {
        return AfxForwardEvent(m_dialog, [&](CFileDialog& d) {
            switch (d.OnShareViolation(AfxGetShellItemPath(item))) {
            // The classic answers map onto the object's: fall through accepts the file, no warning
            // refuses it, anything else lets the object decide.
            case OFN_SHAREFALLTHROUGH: *response = FDESVR_ACCEPT; break;
            case OFN_SHARENOWARN: *response = FDESVR_REFUSE; break;
            default: *response = FDESVR_DEFAULT; break;
            }
        });
    }
    STDMETHOD(OnTypeChange)(IFileDialog*) override
    {
        return AfxForwardEvent(m_dialog, [](CFileDialog& d) {
            // nFilterIndex is brought up to date before the hook runs, so OnTypeChange reads the
            // type just chosen.
            d.m_ofn.nFilterIndex = d.GetShellFileTypeIndex();
            d.OnTypeChange();
        });
    }
    // Returns S_OK and leaves the response untouched.
    STDMETHOD(OnOverwrite)(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }

    STDMETHOD(OnItemSelected)(IFileDialogCustomize*, DWORD controlId, DWORD itemId) override
    {
        return AfxForwardEvent(m_dialog, [&](CFileDialog& d) { d.OnItemSelected(controlId, itemId); });
    }
    STDMETHOD(OnButtonClicked)(IFileDialogCustomize*, DWORD controlId) override
    {
        return AfxForwardEvent(m_dialog, [&](CFileDialog& d) { d.OnButtonClicked(controlId); });
    }
    STDMETHOD(OnCheckButtonToggled)(IFileDialogCustomize*, DWORD controlId, BOOL checked) override
    {
        return AfxForwardEvent(m_dialog, [&](CFileDialog& d) { d.OnCheckButtonToggled(controlId, checked); });
    }
    STDMETHOD(OnControlActivating)(IFileDialogCustomize*, DWORD controlId) override
    {
        return AfxForwardEvent(m_dialog, [&](CFileDialog& d) { d.OnControlActivating(controlId); });
    }
};

// With CComObjectStackEx, reference counts do not delete the sink; it lives as long as
// m_pShellEvents.
class CFileDialog::CShellEvents : public CComObjectStackEx<CShellEventSink> {
};

// CFileDialog

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                         CWnd* parent, DWORD size, BOOL vistaStyle)
    : m_pOFN(std::make_unique<OPENFILENAMEW>()),
      m_ofn(*m_pOFN),
      m_bOpenFileDialog(openFileDialog),
      m_bVistaStyle(vistaStyle)
{
    m_pParentWnd = parent;
    // A caller's size is reported as given; 0 means the full structure.
    m_ofn.lStructSize = size ? size : sizeof(OPENFILENAMEW);
    m_ofn.hInstance = AfxGetInstanceHandle();
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrDefExt = defaultExt;
    // OFN_ENABLEHOOK makes the system call HookProc. OFN_EXPLORER selects the Explorer-style
    // dialog, whose template child HookMessage attaches.
    m_ofn.Flags = flags | OFN_ENABLEHOOK | OFN_EXPLORER;
    m_ofn.lpfnHook = HookProc;
    if (fileName)
        wcsncpy(m_szFileName, fileName, MAX_PATH - 1);
    if (filter) {
        // "A|*.a" becomes "A\0*.a\0\0", and "A|*.a|" becomes "A\0*.a\0\0\0". Either way, at least
        // two NULs end the list.
        m_filter.assign(filter, filter + wcslen(filter));
        m_filter.insert(m_filter.end(), 2, L'\0');
        std::replace(m_filter.begin(), m_filter.end(), L'|', L'\0');
        m_ofn.lpstrFilter = m_filter.data();
    }
    if (!m_bVistaStyle)
        return;
    HxComPtr<IFileDialog> object;
    if (FAILED(CoCreateInstance(openFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog, nullptr,
                                CLSCTX_INPROC_SERVER, IID_IFileDialog, object.put_void()))) {
        // The object could not be made, so the dialog falls back to the classic style.
        m_bVistaStyle = FALSE;
        return;
    }
    m_pIFileDialog = object.release();   // the dialog's reference, given back by the destructor
    m_pShellEvents = std::make_unique<CShellEvents>();
    m_pShellEvents->m_dialog = this;
    // A failed Advise leaves the cookie 0, so the destructor skips Unadvise; the object still
    // runs, but without the hooks.
    if (FAILED(m_pIFileDialog->Advise(static_cast<IFileDialogEvents*>(m_pShellEvents.get()), &m_dwCookie)))
        m_dwCookie = 0;
}

CFileDialog::~CFileDialog()
{
    // Takes over the owned reference and releases it after Unadvise; m_pIFileDialog is null from
    // here on.
    HxComPtr<IFileDialog> object(std::exchange(m_pIFileDialog, nullptr));
    if (object && m_dwCookie)
        object.get()->Unadvise(m_dwCookie);
}

INT_PTR CFileDialog::DoModal()
{
    ClearAfterFileName(m_ofn);
    // Every BeginModalRun must be followed by EndModalRun, even after a failed run, so the owner
    // is enabled again.
    CModalRun run = BeginModalRun();
    INT_PTR result = IDCANCEL;
    if (m_bVistaStyle)
        result = RunShellDialog(m_ofn.hwndOwner);
    else if (m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn))
        result = IDOK;
    EndModalRun(run, FALSE);
    return result;
}

void CFileDialog::ClearAfterFileName(tagOFNW& ofn)
{
    if (!ofn.lpstrFile || !ofn.nMaxFile)
        return;
    // With nMaxFile 260 and a 10-character name, places 10 to 259 are zeroed. A buffer with no NUL
    // gets its last place zeroed.
    size_t length = wcsnlen(ofn.lpstrFile, ofn.nMaxFile);
    if (length == ofn.nMaxFile)
        --length;
    std::fill(ofn.lpstrFile + length, ofn.lpstrFile + ofn.nMaxFile, L'\0');
}

CFileDialog::CModalRun CFileDialog::BeginModalRun()
{
    CModalRun run = {::GetFocus(), nullptr, FALSE};
    // PreModal's creation hook is removed at once; the choice below decides how the dialog's
    // window is attached.
    run.owner = m_ofn.hwndOwner = PreModal();
    AfxUnhookWindowCreate();
    // Only an owner that was enabled is disabled, so EndModalRun re-enables only what this run
    // changed.
    if (run.owner && ::IsWindowEnabled(run.owner)) {
        ::EnableWindow(run.owner, FALSE);
        run.ownerDisabled = TRUE;
    }
    if (!m_bVistaStyle && (m_ofn.Flags & OFN_EXPLORER))
        AfxSetAlternateWndInit(this);
    else
        AfxHookWindowCreate(this);
    return run;
}

void CFileDialog::EndModalRun(const CModalRun& run, BOOL postActivate)
{
    AfxSetAlternateWndInit(nullptr);
    if (run.ownerDisabled) {
        ::EnableWindow(run.owner, TRUE);
        if (postActivate)
            ::PostMessageW(run.owner, WM_NCACTIVATE, TRUE, 0);
    }
    // The focus goes back only to a window that still exists.
    if (run.focus && ::IsWindow(run.focus))
        ::SetFocus(run.focus);
    PostModal();
}

INT_PTR CFileDialog::RunShellDialog(HWND owner)
{
    ApplyOFNToShellDialog();
    HRESULT shown = m_pIFileDialog->Show(owner);
    // Show gives S_OK only for OK; a cancel or any error gives IDCANCEL.
    if (shown != S_OK)
        return IDCANCEL;
    return UpdateOFNFromShellDialog() ? IDOK : IDCANCEL;
}

void CFileDialog::ApplyOFNToShellDialog()
{
    IFileDialog* dialog = m_pIFileDialog;
    // The specs point into m_ofn.lpstrFilter, which must stay valid while the object uses the
    // types.
    std::vector<COMDLG_FILTERSPEC> types = FilterSpecs(m_ofn.lpstrFilter);
    if (!types.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        // The object's type index is 1-based, so an nFilterIndex of 0 selects the first type.
        dialog->SetFileTypeIndex(std::max<UINT>(1, m_ofn.nFilterIndex));
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(ShellOptions(options, m_ofn.Flags));
    if (m_ofn.lpstrTitle)
        dialog->SetTitle(m_ofn.lpstrTitle);
    if (m_ofn.lpstrDefExt)
        dialog->SetDefaultExtension(m_ofn.lpstrDefExt);
    if (m_ofn.lpstrInitialDir && *m_ofn.lpstrInitialDir)
        SetShellFolder(dialog, m_ofn.lpstrInitialDir);
    // A folder in lpstrFile is applied after lpstrInitialDir and replaces it. "C:\d\f.txt" gives
    // the folder "C:\d" and the name "f.txt".
    if (m_ofn.lpstrFile && *m_ofn.lpstrFile) {
        LPCWSTR name = NameOf(m_ofn.lpstrFile);
        if (name != m_ofn.lpstrFile)
            SetShellFolder(dialog, CString(m_ofn.lpstrFile, static_cast<int>(name - m_ofn.lpstrFile) - 1));
        dialog->SetFileName(name);
    }
}

BOOL CFileDialog::UpdateOFNFromShellDialog()
{
    // An index of 0, meaning none given, leaves nFilterIndex as it was.
    if (UINT index = GetShellFileTypeIndex())
        m_ofn.nFilterIndex = index;
    std::vector<CString> paths = ResultPaths(m_pIFileDialog, m_bOpenFileDialog);
    if (!paths.empty() && WriteResults(m_ofn, paths))
        return TRUE;
    // Zeroes at most the first two places, the empty name and the list's end, within nMaxFile.
    for (DWORD i = 0; m_ofn.lpstrFile && i < m_ofn.nMaxFile && i < 2; ++i)
        m_ofn.lpstrFile[i] = 0;
    return FALSE;
}

CString CFileDialog::GetFileName() const
{
    if (m_bVistaStyle) {
        PWSTR name = nullptr;
        return SUCCEEDED(m_pIFileDialog->GetFileName(&name)) && name ? TakeTaskString(name) : CString();
    }
    CString name;
    // In the Explorer style m_hWnd is the template child, so the name is asked of its parent, the
    // system's dialog.
    if (m_hWnd && (m_ofn.Flags & OFN_EXPLORER)) {
        HWND dialog = ::GetParent(m_hWnd);
        wchar_t probe[1] = {};
        // A one-character buffer makes CDM_GETSPEC report the size it needs, NUL included. A
        // result of 1 means an empty name.
        int needed = static_cast<int>(::SendMessageW(dialog, CDM_GETSPEC, 1, reinterpret_cast<LPARAM>(probe)));
        if (needed > 1) {
            ::SendMessageW(dialog, CDM_GETSPEC, needed, reinterpret_cast<LPARAM>(name.GetBuffer(needed)));
            name.ReleaseBuffer();
        }
    } else if (CWnd* nameBox = m_hWnd ? GetDlgItem(kOldStyleNameBox) : nullptr) {
        nameBox->GetWindowText(name);
    } else if (m_ofn.lpstrFile) {
        name = NameOf(m_ofn.lpstrFile);
    }
    return name;
}

UINT CFileDialog::GetShellFileTypeIndex() const
{
    UINT index = 0;
    return m_pIFileDialog && SUCCEEDED(m_pIFileDialog->GetFileTypeIndex(&index)) ? index : 0;
}

IFileDialogCustomize* CFileDialog::GetIFileDialogCustomize()
{
    IFileDialogCustomize* customize = nullptr;
    // A failed QueryInterface leaves customize null.
    if (m_pIFileDialog)
        m_pIFileDialog->QueryInterface(IID_IFileDialogCustomize, reinterpret_cast<void**>(&customize));
    return customize;
}

UINT CFileDialog::OnShareViolation(LPCWSTR) { return OFN_SHAREWARN; }
BOOL CFileDialog::OnFileNameOK() { return FALSE; }
void CFileDialog::OnLBSelChangedNotify(UINT, UINT, UINT) {}
void CFileDialog::OnInitDone() {}
void CFileDialog::OnFileNameChange() {}
void CFileDialog::OnFolderChange() {}
void CFileDialog::OnTypeChange() {}
void CFileDialog::OnItemSelected(DWORD, DWORD) {}
void CFileDialog::OnButtonClicked(DWORD) {}
void CFileDialog::OnCheckButtonToggled(DWORD, BOOL) {}
void CFileDialog::OnControlActivating(DWORD) {}

void CFileDialog::OnOK() { Default(); }
void CFileDialog::OnCancel() { Default(); }

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    // In the newer style the notifications do not come from the object, so they are not handled.
    // Other results default to 0.
    if (m_bVistaStyle || !notify)
        return FALSE;
    *result = 0;
    switch (notify->hdr.code) {
    case CDN_INITDONE: OnInitDone(); return TRUE;
    case CDN_SELCHANGE: OnFileNameChange(); return TRUE;
    case CDN_FOLDERCHANGE: OnFolderChange(); return TRUE;
    case CDN_TYPECHANGE: OnTypeChange(); return TRUE;
    case CDN_SHAREVIOLATION: *result = OnShareViolation(notify->pszFile); return TRUE;
    // A non-zero CDN_FILEOK result refuses the name.
    case CDN_FILEOK: *result = CheckFileName({m_hWnd, WM_NOTIFY, wParam, lParam, 0, {}}); return TRUE;
    default: return FALSE;
    }
}

// A name check that fails refuses the name, as the newer style's sink does: the dialog stays open
// rather than hand back a name that was never approved. The failure is handled as the failed
// message's, and the refusal stands whatever its handler gives.
BOOL CFileDialog::CheckFileName(const MSG& notification)
{
    return AfxCallAtBarrier([this] { return OnFileNameOK(); },
                            [&notification](CException* e) {
                                AfxProcessWndProcException(e, &notification);
                                return TRUE;
                            });
}

BOOL CFileDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (IsSelectionChange(message)) {
        // current is sign-extended from the low word, so 0xFFFF becomes -1, which as a UINT is
        // 0xFFFFFFFF.
        UINT current = static_cast<UINT>(static_cast<int>(static_cast<short>(LOWORD(lParam))));
        OnLBSelChangedNotify(static_cast<UINT>(wParam), current, HIWORD(lParam));
        *result = 0;
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

// The classic dialog's hook. At the Explorer-style child's WM_INITDIALOG the pending object takes
// the child and initialises. Every other message that reaches the hook came through the object's
// window procedure first, except the list-box selection message that the old-style dialog hands
// the hook directly: only that one is passed to the object here. Either way the object's handling
// runs from here, so it runs at the barrier of a failed message.
UINT_PTR CALLBACK CFileDialog::HookProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The hooked message, handed to the barrier for its exception handling.
    const MSG msg = {hWnd, message, wParam, lParam, 0, {}};
    return static_cast<UINT_PTR>(AfxWndProcBarrier(msg, [&] { return HookMessage(hWnd, message, wParam, lParam); }));
}

LRESULT CFileDialog::HookMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CDialog* pending = AfxGetAlternateWndInit();
        // Attaches only when an object is waiting, the window has no object yet and subclassing
        // succeeds; otherwise TRUE leaves the focus to the system.
        if (!pending || CWnd::FromHandlePermanent(hWnd) || !pending->SubclassWindow(hWnd))
            return TRUE;
        // Cleared before OnInitDialog, so a later dialog's WM_INITDIALOG cannot attach the same
        // object again.
        AfxSetAlternateWndInit(nullptr);
        return pending->OnInitDialog();
    }
    if (!IsSelectionChange(message))
        return 0;
    const MSG* current = CWnd::GetCurrentMessage();
    // When the object's window procedure is already handling this exact message, it has seen it,
    // and handling it here would run it twice.
    if (current && current->hwnd == hWnd && current->message == message && current->wParam == wParam &&
        current->lParam == lParam)
        return 0;
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    // Only a window attached to a CFileDialog gets the selection hook.
    if (!wnd || !wnd->IsKindOf(RUNTIME_CLASS(CFileDialog)))
        return 0;
    LRESULT result = 0;
    static_cast<CFileDialog*>(wnd)->OnWndMsg(message, wParam, lParam, &result);
    return result;
}

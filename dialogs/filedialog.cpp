/*
 * Runs the common open and save dialogs on a private OPENFILENAMEW copy and keeps a save dialog's
 * name box and file-type list in step. DoModal copies m_ofn into the private structure and runs
 * either the shell-style dialog or the classic GetOpenFileNameW/GetSaveFileNameW. A classic run
 * copies the result back. In a classic run, OnInitDialog finds the type list and name box,
 * enlarges the list and may move the extra button onto the common dialog, subclassing both
 * windows. Typed names pick a matching type, and a picked type rewrites the name's extension;
 * m_bFilterUpdating stops the two from setting each other off. Selection changes refill two
 * growable malloc buffers with the dialog's spec and folder texts.
 */
#include "dialogs/filedialog.h"

#include "dialogs/internal/dialogtemplate.h"
#include "dialogs/internal/filters.h"
#include "dialogs/internal/screen.h"
#include "framework/application.h"
#include "support/paths.h"

#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>

IMPLEMENT_DYNAMIC(HxFileDialog, CFileDialog)

namespace {

using hx::internal::DialogControl;
using hx::internal::Height;
using hx::internal::Width;

enum : int {
    kFileTypeList = 1136,   // cmb1
    kFileNameEdit = 1152,   // edt1
    kFileNameCombo = 1148,  // cmb13, where the dialog has no edt1
};

// Longest name the name box is read and written with, the terminator not counted.
const int kNameLimit = 259;
// Smallest size, in characters, that BufferSize ever returns.
const int kMinimumBufferSize = 520;

// The text of a relative folder made absolute against the current directory; empty for none.
CString AbsoluteFolder(LPCWSTR folder)
{
    // A null, empty or absolute folder gives the empty string, and the caller's folder is then
    // used unchanged.
    if (!folder || !*folder || !PathIsRelativeW(folder))
        return CString();
    CString current;
    // Asked with no buffer, GetCurrentDirectoryW returns the length it needs including the
    // terminator.
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed) {
        GetCurrentDirectoryW(needed, current.GetBuffer(static_cast<int>(needed)));
        current.ReleaseBuffer();
    }
    return current + L"\\" + folder;
}

// What the common dialog answers for the size of a text (CDM_GETSPEC, CDM_GETFOLDERPATH) asked
// with a one-character buffer.
int AskedSize(HWND dialog, UINT message)
{
    wchar_t probe[1] = {};
    // Given a one-character buffer, the dialog answers with the size the text needs, or a negative
    // value on failure.
    return static_cast<int>(SendMessageW(dialog, message, 1, reinterpret_cast<LPARAM>(probe)));
}

int BufferSize(int asked, int extra)
{
    if (asked <= 0)
        return kMinimumBufferSize;
    // Doubling is done in long long so a huge answer cannot overflow int. For example, asked 300
    // with extra 2 gives 602; asked 100 gives 200, raised to 520; the result is capped at
    // INT_MAX/2.
    long long size = 2LL * asked + extra;
    return static_cast<int>(std::min<long long>(std::max<long long>(size, kMinimumBufferSize), INT_MAX / 2));
}

// Grows the block to size characters, the new part zeroed; a block that cannot grow stays.
void Grow(HxMallocBlock& block, int& capacity, int size)
{
    if (capacity >= size)
        return;
    // realloc keeps the old contents; on failure the old block and capacity stay as they were.
    void* grown = realloc(block.get(), static_cast<size_t>(size) * sizeof(wchar_t));
    if (!grown)
        return;
    // The pointer is released before reset because realloc may already have freed or moved the old
    // block, and the holder must not free it again.
    block.release();
    block.reset(grown);
    std::fill(static_cast<wchar_t*>(grown) + capacity, static_cast<wchar_t*>(grown) + size, L'\0');
    capacity = size;
}

void Fill(HWND dialog, UINT message, HxMallocBlock& block, int capacity)
{
    if (!block)
        return;
    auto* buffer = static_cast<wchar_t*>(block.get());
    // The whole buffer is cleared, so a shorter answer than last time leaves no old characters
    // after its terminator.
    std::fill(buffer, buffer + capacity, L'\0');
    SendMessageW(dialog, message, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer));
}

// The first of several quoted names, or the name as it is.
CString FirstName(const CString& name)
{
    // A name of two characters or fewer, or one not starting with a quote, is returned as is. For
    // example, "a.txt" "b.txt" with its quotes has its second quote at 6 and gives a.txt. A quoted
    // single character has its closing quote at 2 and stays whole.
    if (name.GetLength() <= 2 || name[0] != L'"')
        return name;
    int close = name.Find(L'"', 1);
    return close >= 3 ? name.Mid(1, close - 1) : name;
}

// The name with the extension in place of its own: only a dot after the last separator starts one.
CString WithExtension(const CString& name, LPCWSTR ext, int extLength)
{
    // A dot before the last separator is part of a folder name. For example, in C:\a.b\file the
    // dot at 4 lies before the separator at 6, so the extension is appended to the whole name.
    int separator = std::max(name.ReverseFind(L'\\'), name.ReverseFind(L'/'));
    int dot = name.ReverseFind(L'.');
    CString result = dot > separator ? name.Left(dot) : name;
    result.Append(ext, extLength);
    return result;
}

}  // namespace

// HxFileDialogFrame and HxFileDialogExtraButton

BEGIN_MESSAGE_MAP(HxFileDialogFrame, CWnd)
    ON_WM_SIZE()
END_MESSAGE_MAP()

void HxFileDialogFrame::OnSize(UINT type, int width, int height)
{
    // The base handler runs first, so the OK and Cancel buttons read in RepositionExtraButton are
    // already laid out.
    CWnd::OnSize(type, width, height);
    if (m_pOwner)
        m_pOwner->RepositionExtraButton();
}

BEGIN_MESSAGE_MAP(HxFileDialogExtraButton, CButton)
    ON_CONTROL_REFLECT(BN_CLICKED, &HxFileDialogExtraButton::OnClicked)
END_MESSAGE_MAP()

void HxFileDialogExtraButton::OnClicked()
{
    // The owner is set only when OnInitDialog subclasses the button; before that, clicks are not
    // forwarded.
    if (m_pOwner)
        m_pOwner->OnExtraButtonClicked();
}

// HxFileDialog

BEGIN_MESSAGE_MAP(HxFileDialog, CFileDialog)
    ON_EN_UPDATE(kFileNameEdit, &HxFileDialog::OnEnUpdateFileName)
END_MESSAGE_MAP()

HxFileDialog::HxFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                           CWnd* parent, DWORD size, BOOL vistaStyle)
    : CFileDialog(openFileDialog, defaultExt, fileName, flags, filter, parent, size, vistaStyle),
      m_privateOfn(std::make_unique<OPENFILENAMEW>())
{
}

// Defined here, where DialogTemplate is a complete type, as its unique_ptr's deleter needs.
HxFileDialog::~HxFileDialog() = default;

void HxFileDialog::AddExtraButton(LPCWSTR caption)
{
    // A child dialog of 200 by 20 dialog units with one 50 by 14 push button at its origin;
    // OnInitDialog later moves the button onto the common dialog.
    m_extraButtonTemplate = std::make_unique<hx::internal::DialogTemplate>(
        WS_CHILD | WS_CLIPSIBLINGS | DS_3DLOOK | DS_CONTROL | DS_SETFONT, 200, 20);
    m_extraButtonTemplate->AddItem(DialogControl::button, caption, HX_FILEDIALOG_EXTRA_BUTTON,
                                   BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 0, 50, 14);
    // With OFN_ENABLETEMPLATEHANDLE the common dialog reads hInstance as the template in memory,
    // so m_extraButtonTemplate must outlive the run.
    m_ofn.Flags = (m_ofn.Flags & ~OFN_ENABLETEMPLATE) | OFN_ENABLETEMPLATEHANDLE;
    m_ofn.hInstance = reinterpret_cast<HINSTANCE>(const_cast<DLGTEMPLATE*>(m_extraButtonTemplate->Get()));
    m_bExtraButton = TRUE;
}

// The framework's modal run, but on the private structure, with the initial folder made absolute,
// the owner told it is active again, and a too-small name buffer accepted once the dialog's own
// selection buffers hold the selection.
INT_PTR HxFileDialog::DoModal()
{
    ClearAfterFileName(m_ofn);
    CModalRun run = BeginModalRun();
    *m_privateOfn = m_ofn;
    // lpstrInitialDir points into initialFolder, so this local must live until the run ends.
    CString initialFolder = AbsoluteFolder(m_ofn.lpstrInitialDir);
    if (!initialFolder.IsEmpty())
        m_privateOfn->lpstrInitialDir = initialFolder;
    INT_PTR result = 0;
    DWORD error = 0;
    if (m_bVistaStyle) {
        // The shell-style run works on m_ofn, and error stays 0, so the too-small-buffer rule
        // below never applies to it.
        result = RunShellDialog(m_ofn.hwndOwner);
    } else {
        result = m_bOpenFileDialog ? GetOpenFileNameW(m_privateOfn.get()) : GetSaveFileNameW(m_privateOfn.get());
        // CommDlgExtendedError is read straight after the failed call, before anything else can
        // change it.
        error = result ? 0 : CommDlgExtendedError();
        // The newer-style run wrote its results into m_ofn itself: only a classic run copies back.
        LPCWSTR callersFolder = m_ofn.lpstrInitialDir;
        // The private lpstrInitialDir may point into the local initialFolder, so the caller's
        // pointer is put back before that string dies.
        m_ofn = *m_privateOfn;
        m_ofn.lpstrInitialDir = callersFolder;
    }
    EndModalRun(run, TRUE);
    // Both pointers are temporary framework objects for the run only, so they must not be used
    // afterwards.
    m_pFileTypeList = m_pFileNameControl = nullptr;
    // A too-small caller buffer still counts as OK only when m_spec exists, which needs at least
    // one earlier selection change.
    if (!result && error == FNERR_BUFFERTOOSMALL && m_spec)
        result = 1;
    return result ? result : IDCANCEL;
}

BOOL HxFileDialog::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    BOOL explorer = (m_ofn.Flags & OFN_EXPLORER) != 0;
    // The newer-style dialog has no classic controls: its window's parent is the caller's window.
    if (!m_bVistaStyle) {
        // In Explorer style this object is a child of the common dialog, so the classic controls
        // sit on its parent; in old style they are its own.
        CWnd* controls = explorer ? GetParent() : this;
        m_pFileTypeList = controls ? controls->GetDlgItem(kFileTypeList) : nullptr;
        m_pFileNameControl = controls ? controls->GetDlgItem(kFileNameEdit) : nullptr;
        // Where the dialog has no edit box, the name is typed in the combo box kFileNameCombo.
        if (!m_pFileNameControl && explorer && controls)
            m_pFileNameControl = controls->GetDlgItem(kFileNameCombo);
    }
    if (m_pFileTypeList) {
        TEXTMETRICW metrics = {};
        HDC dc = ::GetDC(m_hWnd);
        GetTextMetricsW(dc, &metrics);
        ::ReleaseDC(m_hWnd, dc);
        RECT list;
        m_pFileTypeList->GetWindowRect(&list);
        // The list is never made shorter. For example, with m_nTypeRows 5 and a text height of 16
        // pixels it becomes at least 128 pixels high.
        int height = std::max<int>(Height(list), (m_nTypeRows + 3) * metrics.tmHeight);
        m_pFileTypeList->SetWindowPos(nullptr, 0, 0, Width(list), height, SWP_NOZORDER | SWP_NOMOVE);
        // The initial name in m_szFileName preselects the type that lists its extension.
        SelectFilterByExtension(m_szFileName);
    }
    // The button moves onto the common dialog's window: only an Explorer-style child template has
    // such a parent (an old-style dialog's parent is the caller's window).
    CWnd* button = GetDlgItem(HX_FILEDIALOG_EXTRA_BUTTON);
    CWnd* commonDialog = GetParent();
    // Without all of these conditions the flag is cleared, so RepositionExtraButton later does
    // nothing.
    if (m_bExtraButton && button && explorer && !m_bVistaStyle && commonDialog) {
        button->SetParent(commonDialog);
        m_extraButton.m_pOwner = this;
        m_extraButton.SubclassWindow(button->m_hWnd);
        m_frame.m_pOwner = this;
        // Subclassing the common dialog's window routes its WM_SIZE to HxFileDialogFrame::OnSize,
        // which keeps the button placed.
        m_frame.SubclassWindow(commonDialog->m_hWnd);
        RECT client;
        GetClientRect(&client);
        // The emptied child template is sent to the bottom with zero width and hidden, since the
        // button has left it.
        SetWindowPos(HWND_BOTTOM, 0, 0, 0, Height(client), 0);
        ShowWindow(SW_HIDE);
    } else {
        m_bExtraButton = FALSE;
    }
    // Called once at the start, so a save dialog's initial name gets the selected type's
    // extension.
    OnTypeChange();
    return TRUE;
}

void HxFileDialog::RepositionExtraButton()
{
    // Nothing is done unless the button was moved and subclassed and the common dialog has both OK
    // and Cancel.
    CWnd* commonDialog = m_bExtraButton && m_extraButton.m_hWnd ? GetParent() : nullptr;
    HWND ok = commonDialog ? ::GetDlgItem(commonDialog->m_hWnd, IDOK) : nullptr;
    HWND cancel = commonDialog ? ::GetDlgItem(commonDialog->m_hWnd, IDCANCEL) : nullptr;
    if (!ok || !cancel)
        return;
    RECT okRect, cancelRect;
    ::GetWindowRect(ok, &okRect);
    ::GetWindowRect(cancel, &cancelRect);
    RECT place;
    place.left = cancelRect.left;
    // The button goes under Cancel with the same gap as between OK and Cancel, one pixel narrower
    // and shorter than Cancel. For example, OK's bottom at 200 and Cancel at 208 to 231 give a top
    // of 239.
    place.top = cancelRect.bottom + (cancelRect.top - okRect.bottom);
    place.right = place.left + (cancelRect.right - cancelRect.left) - 1;
    place.bottom = place.top + (cancelRect.bottom - cancelRect.top) - 1;
    commonDialog->ScreenToClient(&place);
    m_extraButton.SetWindowPos(nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                               SWP_NOZORDER);
}

// Does nothing here; a derived dialog overrides it to act on the extra button.
void HxFileDialog::OnExtraButtonClicked() {}

void HxFileDialog::OnFileNameChange()
{
    // The buffers are refilled only in the classic style, where the dialog answers CDM_GETSPEC and
    // CDM_GETFOLDERPATH.
    if (!m_bVistaStyle)
        RefillSelectionBuffers();
    OnEnUpdateFileName();
}

void HxFileDialog::RefillSelectionBuffers()
{
    CWaitCursor wait;
    HWND commonDialog = ::GetParent(m_hWnd);
    int specSize = BufferSize(AskedSize(commonDialog, CDM_GETSPEC), 0);
    int folderSize = BufferSize(AskedSize(commonDialog, CDM_GETFOLDERPATH), 2);
    Grow(m_spec, m_specCapacity, specSize);
    Grow(m_folder, m_folderCapacity, folderSize);
    // If Grow failed, the old capacity is sent, so the dialog is never told of more room than the
    // block has.
    Fill(commonDialog, CDM_GETSPEC, m_spec, m_specCapacity);
    Fill(commonDialog, CDM_GETFOLDERPATH, m_folder, m_folderCapacity);
}

void HxFileDialog::OnEnUpdateFileName()
{
    // Only a save dialog's typed name selects a type; for several names, the first one is used.
    CString name = FirstName(GetFileName());
    if (!m_bOpenFileDialog)
        SelectFilterByExtension(name);
}

void HxFileDialog::SelectFilterByExtension(LPCWSTR name)
{
    if (!name)
        return;
    wchar_t ext[HX_PATH_CAPACITY] = L"";
    HxSplitPath(name, nullptr, nullptr, nullptr, ext);
    // Where several types list the extension, FilterMatch::last picks the later one.
    int found = hx::internal::FindFilterListing(m_ofn.lpstrFilter, ext, hx::internal::FilterMatch::last);
    if (found < 0 || !m_pFileTypeList)
        return;
    int current = static_cast<int>(m_pFileTypeList->SendMessage(CB_GETCURSEL));
    // Nothing is done when the type is already selected, or when the index lies beyond the list's
    // entries.
    if (current == found || found >= static_cast<int>(m_pFileTypeList->SendMessage(CB_GETCOUNT)))
        return;
    // The flag makes OnTypeChange and OnLBSelChangedNotify ignore any type change that this
    // selection itself causes, so the name is not rewritten.
    m_bFilterUpdating = TRUE;
    m_pFileTypeList->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(found));
    m_bFilterUpdating = FALSE;
    m_nFilterIndex = found;
}

void HxFileDialog::ApplyFilterExtension()
{
    int selection = m_pFileTypeList ? static_cast<int>(m_pFileTypeList->SendMessage(CB_GETCURSEL)) : -1;
    if (selection < 0)
        return;
    // The index is recorded for open dialogs as well; only the name rewrite below is for save
    // dialogs.
    m_nFilterIndex = selection;
    if (m_bOpenFileDialog || m_bFilterUpdating || !m_pFileNameControl)
        return;
    LPCWSTR pattern = hx::internal::FilterPattern(m_ofn.lpstrFilter, selection);
    LPCWSTR dot = pattern ? wcschr(pattern, L'.') : nullptr;
    if (!dot)
        return;
    wchar_t text[kNameLimit + 1] = L"";
    ::GetWindowTextW(m_pFileNameControl->m_hWnd, text, kNameLimit + 1);
    // The extension runs from the pattern's first dot to a semicolon or parenthesis. For example,
    // *.txt;*.log gives .txt, so report.doc becomes report.txt.
    CString name = WithExtension(text, dot, static_cast<int>(wcscspn(dot, L");")));
    // A result longer than kNameLimit leaves the name box unchanged.
    if (name.GetLength() <= kNameLimit)
        m_pFileNameControl->SetWindowText(name);
}

void HxFileDialog::OnTypeChange()
{
    if (!m_bFilterUpdating)
        ApplyFilterExtension();
}

void HxFileDialog::OnLBSelChangedNotify(UINT box, UINT current, UINT)
{
    // Only a save dialog's type list with a real selection, not -1, rewrites the name.
    if (!m_bOpenFileDialog && box == kFileTypeList && current != static_cast<UINT>(-1) && !m_bFilterUpdating)
        ApplyFilterExtension();
}

void HxFileDialog::OnFolderChange() {}

int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED)
        SendMessageW(window, BFFM_SETSELECTIONW, 0, data);
    return 0;
}

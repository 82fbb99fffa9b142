#include "dialogs/folderdialog.h"

#include "dialogs/internal/dialogtemplate.h"
#include "dialogs/internal/screen.h"
#include "framework/application.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlwapi.h>

IMPLEMENT_DYNAMIC(CXFolderDialog, CFileDialog)

int g_UseJapaneseText = 1;

namespace {

using hx::internal::DialogControl;
using hx::internal::Height;
using hx::internal::Width;

// The folder dialog's texts, by language.
struct Texts {
    LPCWSTR label;
    LPCWSTR caption;
    LPCWSTR noFolder;
    LPCWSTR notAccessible;      // formatted with the path
};

const Texts kJapanese = {L"フォルダ名(&N):", L"フォルダを選択", L"Please select a folder.",
                         L"指定のフォルダ '%s' へはアクセスできません。"};
const Texts kEnglish = {L"Folder &name:", L"Select Folder", L"Please select a folder.",
                        L"The folder '%s' isn't accessible."};

const Texts& CurrentTexts() { return g_UseJapaneseText ? kJapanese : kEnglish; }

// A filter no file matches, so that the shell view lists folders only.
const wchar_t kFoldersOnlyFilter[] = L"Files (*.XFolderDialog-8C0C924B-7A86-4e8d-8D6E-A1C50D74E8DF)|"
                                     L"*.XFolderDialog-8C0C924B-7A86-4e8d-8D6E-A1C50D74E8DF||";

// The child template's controls and the common dialog's.
enum : int {
    kLabel = 1001,
    kHistory = 1002,
    kShellView = 1121,              // lst2: the shell view window
    kFileNameCombo = 1148,          // cmb13
    kFileNameEdit = 1152,           // edt1
    kFileNameLabel = 1090,          // stc3: gives the label's left edge
    kFileTypeLabel = 1089,          // stc2
    kFileTypeList = 1136,           // cmb1
    kPlacesBar = 1184,              // ctl1
};

enum : UINT_PTR { kPlacesBarTimer = 1 };
const UINT kPlacesBarDelayMs = 20;
const int kDefaultLabelX = 60;
const int kHideAt = 10000;

const wchar_t kHistorySection[] = L"FolderHistory";
const wchar_t kHistoryPrefix[] = L"Folder";
const int kHistoryEntries = 20;
const wchar_t kViewSection[] = L"XFolderDialog";
const wchar_t kViewKey[] = L"ViewMode";

// Only the first folder dialog of the process: it hides the places bar at start and shows it
// enlarged once it has its size.
int g_firstSize = 1;
int g_firstInitialisation = 1;

bool IsExistingFolder(LPCWSTR path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The common dialog has two children with the id of OK: the button first, then a toolbar.
HWND ButtonWithId(HWND parent, int id)
{
    for (HWND child = FindWindowExW(parent, nullptr, L"Button", nullptr); child;
         child = FindWindowExW(parent, child, L"Button", nullptr))
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

RECT ClientRectOf(HWND window, HWND client)
{
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, client, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

void MoveTo(HWND window, const RECT& rect, BOOL repaint = TRUE)
{
    MoveWindow(window, rect.left, rect.top, Width(rect), Height(rect), repaint);
}

// Shell view commands by list view mode.
enum : int {
    kViewIconsLarge = 28749,
    kViewIcons = 28750,
    kViewIconsMedium = 28751,
    kViewDetails = 28747,
    kViewTiles = 28748,
    kViewSmallIcons = 28752,
    kViewList = 28753,
    kViewRefresh = 40966,
};

}  // namespace

// CXFileOpenListView

int CXFileOpenListView::GetViewCommand(int view, HWND list)
{
    switch (view) {
    case LV_VIEW_ICON: {
        if (!list)
            return kViewIconsMedium;
        int spacing = static_cast<short>(LOWORD(::SendMessageW(list, LVM_GETITEMSPACING, FALSE, 0)));
        int system = GetSystemMetrics(SM_CXICONSPACING);
        if (spacing == system)
            return kViewIcons;
        return spacing > 2 * system ? kViewIconsLarge : kViewIconsMedium;
    }
    case LV_VIEW_DETAILS: return kViewDetails;
    case LV_VIEW_SMALLICON: return kViewSmallIcons;
    case LV_VIEW_LIST: return kViewList;
    case LV_VIEW_TILE: return kViewTiles;
    default: return 0;
    }
}

int CXFileOpenListView::GetViewMode()
{
    HWND list = m_hWnd ? FindWindowExW(m_hWnd, nullptr, L"SysListView32", nullptr) : nullptr;
    return list ? GetViewCommand(static_cast<int>(::SendMessageW(list, LVM_GETVIEW, 0, 0)), list) : 0;
}

BOOL CXFileOpenListView::SetViewMode(int command)
{
    if (!m_hWnd)
        return FALSE;
    SendMessage(WM_COMMAND, static_cast<WPARAM>(command ? command : kViewList));
    ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, kViewRefresh, 0);
    return TRUE;
}

// The view goes with its window: it is recorded first, and the window's own procedure still
// finishes the message after the object let go of it.
LRESULT CXFileOpenListView::WindowProc(UINT message, WPARAM, LPARAM)
{
    if (message == WM_DESTROY) {
        m_nViewCommand = GetViewMode();
        UnsubclassWindow();
    }
    return Default();
}

// CXFolderDialog

BEGIN_MESSAGE_MAP(CXFolderDialog, CFileDialog)
    ON_WM_SIZE()
    ON_CBN_SELENDOK(kHistory, &CXFolderDialog::OnSelEndOkHistory)
    ON_CBN_KILLFOCUS(kHistory, &CXFolderDialog::OnKillFocusHistory)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CXFolderDialog::CXFolderDialog(LPCWSTR initialFolder, CWnd* parent)
    : CFileDialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLETEMPLATEHANDLE,
                  kFoldersOnlyFilter, parent, 0, FALSE),
      m_strInitialFolder(initialFolder),
      m_privateOfn(std::make_unique<OPENFILENAMEW>()),
      m_nLabelReferenceId(kFileNameLabel),
      m_nFileNameId(kFileNameCombo),
      m_nHiddenId1(kFileTypeLabel),
      m_nHiddenId2(kFileTypeList),
      m_nPlacesBarId(kPlacesBar),
      m_template(std::make_unique<hx::internal::DialogTemplate>(
          WS_CHILD | WS_CLIPSIBLINGS | DS_3DLOOK | DS_CONTROL | DS_SETFONT, 280, 16))
{
    // Laid out again on every resize; only the label's size stays as made here.
    m_template->AddItem(DialogControl::staticText, L"", kLabel, SS_LEFT | WS_VISIBLE, 0, 2, 64, 10);
    m_template->AddItem(DialogControl::comboBox, L"", kHistory,
                        CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 66, 0, 160, 120);
    m_template->AddItem(DialogControl::button, L"OK", IDOK, BS_PUSHBUTTON | WS_TABSTOP, 230, 0, 50, 14);
    m_ofn.hInstance = reinterpret_cast<HINSTANCE>(const_cast<DLGTEMPLATE*>(m_template->Get()));
    if (CWinApp* app = AfxGetApp())
        m_nViewCommand = static_cast<int>(app->GetProfileInt(kViewSection, kViewKey, 0));
}

CXFolderDialog::~CXFolderDialog()
{
    CWinApp* app = AfxGetApp();
    if (m_bSaveViewMode && m_bListViewActive && app)
        app->WriteProfileInt(kViewSection, kViewKey, m_listView.m_nViewCommand);
}

INT_PTR CXFolderDialog::DoModal()
{
    m_listView.SetOwner(this);
    ClearAfterFileName(m_ofn);
    CModalRun run = BeginModalRun();
    *m_privateOfn = m_ofn;
    if (!m_privateOfn->hInstance)
        m_privateOfn->hInstance = AfxGetInstanceHandle();
    m_privateOfn->Flags |= OFN_ENABLESIZING;
    m_privateOfn->lStructSize = sizeof(OPENFILENAMEW);
    m_privateOfn->lpstrInitialDir = m_strInitialFolder;
    BOOL result = GetOpenFileNameW(m_privateOfn.get());
    m_ofn = *m_privateOfn;
    EndModalRun(run, FALSE);
    return result ? result : IDCANCEL;
}

void CXFolderDialog::DoDataExchange(CDataExchange* dx)
{
    CFileDialog::DoDataExchange(dx);
    DDX_Control(dx, kHistory, m_cbHistory);
}

BOOL CXFolderDialog::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    m_cbHistory.SetMaxHistory(kHistoryEntries);
    m_cbHistory.SetDropDownItems(kHistoryEntries);
    m_cbHistory.SetCheckAccess(1);
    m_cbHistory.LoadHistory(kHistorySection, kHistoryPrefix, 1, nullptr);
    if (m_cbHistory.GetCount() > 0) {
        CString first;
        m_cbHistory.GetLBText(0, first);
        m_cbHistory.SetWindowText(first);
    }
    if (!m_strSelectedPath.IsEmpty())
        m_cbHistory.SetWindowText(m_strSelectedPath);
    OnKillFocusHistory();
    HWND common = ::GetParent(m_hWnd);
    if (!::GetDlgItem(common, m_nFileNameId))
        m_nFileNameId = kFileNameEdit;
    HWND reference = ::GetDlgItem(common, m_nLabelReferenceId);
    m_nLabelX = reference ? ClientRectOf(reference, common).left : kDefaultLabelX;
    ::SetDlgItemTextW(m_hWnd, kLabel, CurrentTexts().label);
    ::SetWindowTextW(common, m_strTitle.IsEmpty() ? CurrentTexts().caption : static_cast<LPCWSTR>(m_strTitle));
    if (g_firstInitialisation) {
        g_firstInitialisation = 0;
        if (HWND placesBar = ::GetDlgItem(common, m_nPlacesBarId))
            ::ShowWindow(placesBar, SW_HIDE);
    }
    if (HWND ok = ::GetDlgItem(m_hWnd, IDOK))
        ::ShowWindow(ok, SW_SHOW);
    return TRUE;
}

// A navigation asked for while the common dialog was still making its shell view runs now.
void CXFolderDialog::OnInitDone()
{
    CString folder = m_strPendingFolder;
    m_strPendingFolder.Empty();
    if (!folder.IsEmpty())
        Navigate(folder);
}

CString CXFolderDialog::GetDialogPath(UINT message)
{
    HWND common = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!common)
        return CString();
    wchar_t path[780];
    path[0] = 0;
    ::SendMessageW(common, message, 778, reinterpret_cast<LPARAM>(path));
    path[779] = 0;
    return path;
}

// The folder a typed or picked text names: a relative one is taken from the folder the dialog
// shows, as the dialog itself would take it. Empty unless it is an existing folder: a file must not
// reach the dialog's OK, which would end the dialog with it.
CString CXFolderDialog::FolderFor(const CString& text)
{
    if (text.IsEmpty())
        return CString();
    CString folder = text;
    if (PathIsRelativeW(text)) {
        wchar_t combined[MAX_PATH] = L"";
        CString shown = GetDialogPath(CDM_GETFOLDERPATH);
        if (shown.IsEmpty() || !PathCombineW(combined, shown, text))
            return CString();
        folder = combined;
    }
    return IsExistingFolder(folder) ? folder : CString();
}

// The common dialog opens a folder that its name box holds when its OK is pressed. The name box's
// text is put back afterwards. Only while the dialog has its shell view: before (at start-up) the
// navigation waits for the dialog to be ready, after (while closing) it is dropped.
void CXFolderDialog::Navigate(const CString& folder)
{
    HWND common = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    HWND nameBox = common ? ::GetDlgItem(common, m_nFileNameId) : nullptr;
    if (!nameBox)
        return;
    if (!::GetDlgItem(common, kShellView)) {
        m_strPendingFolder = folder;
        return;
    }
    wchar_t saved[520] = L"";
    ::SendMessageW(nameBox, WM_GETTEXT, 519, reinterpret_cast<LPARAM>(saved));
    ::SendMessageW(common, CDM_SETCONTROLTEXT, static_cast<WPARAM>(m_nFileNameId), reinterpret_cast<LPARAM>(
                                                                                       static_cast<LPCWSTR>(folder)));
    ::SendMessageW(common, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK)));
    ::SendMessageW(common, CDM_SETCONTROLTEXT, static_cast<WPARAM>(m_nFileNameId), reinterpret_cast<LPARAM>(saved));
}

void CXFolderDialog::OnSelEndOkHistory()
{
    int selected = m_cbHistory.m_hWnd ? m_cbHistory.GetCurSel() : CB_ERR;
    if (selected < 0)
        return;
    CString text;
    m_cbHistory.GetLBText(selected, text);
    CString folder = FolderFor(text);
    if (!folder.IsEmpty())
        Navigate(folder);
}

void CXFolderDialog::OnKillFocusHistory()
{
    CString text;
    m_cbHistory.GetWindowText(text);
    CString folder = FolderFor(text);
    if (folder.IsEmpty() || !m_hWnd || !::GetParent(m_hWnd))
        return;
    Navigate(folder);
    m_strSelectedPath = folder;
}

void CXFolderDialog::OnSize(UINT type, int width, int height)
{
    CFileDialog::OnSize(type, width, height);
    HWND common = ::GetParent(m_hWnd);
    if (!common)
        return;
    for (int id : {m_nFileNameId, m_nLabelReferenceId, m_nHiddenId2, m_nHiddenId1}) {
        if (HWND control = ::GetDlgItem(common, id)) {
            MoveTo(control, {kHideAt, kHideAt, kHideAt + 1, kHideAt + 1});
            ::EnableWindow(control, FALSE);
        }
    }
    PlaceRow(common);
    FitToCancel(common);
    if (g_firstSize) {
        g_firstSize = 0;
        m_cbHistory.SetFocus();
        SetTimer(kPlacesBarTimer, kPlacesBarDelayMs);
    } else {
        m_cbHistory.SetEditSel(-1, 0);
        if (HWND nameBox = ::GetDlgItem(common, m_nFileNameId))
            ::SetFocus(nameBox);
    }
}

// The label, the combo box and the own OK button on the row of the common dialog's OK, which
// hides. Positions in the common dialog's client coordinates serve the child unchanged.
void CXFolderDialog::PlaceRow(HWND common)
{
    HWND commonOk = ButtonWithId(common, IDOK);
    if (!commonOk)
        return;
    RECT ok = ClientRectOf(commonOk, common);
    ::ShowWindow(commonOk, SW_HIDE);
    if (HWND ownOk = ::GetDlgItem(m_hWnd, IDOK))
        MoveTo(ownOk, ok);
    RECT label = {m_nLabelX, ok.top + 2, m_nLabelX, ok.top + 2};
    if (HWND labelWindow = ::GetDlgItem(m_hWnd, kLabel)) {
        RECT size;
        ::GetWindowRect(labelWindow, &size);
        label.right = label.left + Width(size);
        label.bottom = label.top + Height(size);
        MoveTo(labelWindow, label);
    }
    if (m_cbHistory.m_hWnd) {
        RECT size;
        m_cbHistory.GetWindowRect(&size);
        MoveTo(m_cbHistory.m_hWnd, {label.right + 2, ok.top, ok.left - 6, ok.top + (size.bottom - size.top)});
    }
}

// The places bar as tall as the dialog down to Cancel, and the dialog ending a little below Cancel.
void CXFolderDialog::FitToCancel(HWND common)
{
    HWND cancel = ::GetDlgItem(common, IDCANCEL);
    if (!cancel)
        return;
    RECT cancelScreen;
    ::GetWindowRect(cancel, &cancelScreen);
    RECT cancelClient = ClientRectOf(cancel, common);
    if (HWND placesBar = ::GetDlgItem(common, m_nPlacesBarId)) {
        RECT bar = ClientRectOf(placesBar, common);
        bar.bottom = cancelClient.bottom;
        MoveTo(placesBar, bar);
    }
    RECT frame;
    ::GetWindowRect(common, &frame);
    frame.bottom = cancelScreen.bottom + (cancelScreen.bottom - cancelScreen.top) / 2 + 3;
    frame.right = cancelScreen.right + 10;
    MoveTo(common, frame);
}

void CXFolderDialog::OnTimer(UINT_PTR id)
{
    KillTimer(id);
    if (id == kPlacesBarTimer) {
        HWND common = ::GetParent(m_hWnd);
        HWND placesBar = common ? ::GetDlgItem(common, m_nPlacesBarId) : nullptr;
        if (placesBar) {
            RECT bar;
            ::GetWindowRect(placesBar, &bar);
            int buttons = static_cast<int>(::SendMessageW(placesBar, TB_BUTTONCOUNT, 0, 0));
            int needed = buttons * HIWORD(::SendMessageW(placesBar, TB_GETBUTTONSIZE, 0, 0)) + 2;
            int height = bar.bottom - bar.top;
            if (height < needed && needed < GetSystemMetrics(SM_CYSCREEN)) {
                RECT frame;
                ::GetWindowRect(common, &frame);
                frame.bottom += needed - height;
                MoveTo(common, frame);
            }
            ::ShowWindow(placesBar, SW_SHOW);
        }
        SetFocus();
    }
    CFileDialog::OnTimer(id);
}

void CXFolderDialog::OnDestroy()
{
    m_nViewCommand = m_listView.m_nViewCommand;
    CFileDialog::OnDestroy();
}

BOOL CXFolderDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    m_ofn = *m_privateOfn;
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == CDN_SELCHANGE || code == CDN_FOLDERCHANGE) {
        m_strSelectedPath = GetDialogPath(code == CDN_SELCHANGE ? CDM_GETFILEPATH : CDM_GETFOLDERPATH);
        if (!m_strSelectedPath.IsEmpty())
            m_cbHistory.SetWindowText(m_strSelectedPath);
    }
    if (code == CDN_FOLDERCHANGE && m_bListViewActive) {
        if (m_listView.m_hWnd && ::IsWindow(m_listView.m_hWnd))
            m_listView.UnsubclassWindow();
        m_listView.Detach();
        HWND common = ::GetParent(m_hWnd);
        m_listView.SubclassWindow(::GetDlgItem(common, kShellView));
        m_listView.SetViewMode(m_nViewCommand);
    }
    return CFileDialog::OnNotify(wParam, lParam, result);
}

void CXFolderDialog::OnOK()
{
    CString path = GetDialogPath(CDM_GETFILEPATH);
    if (!path.IsEmpty()) {
        m_strSelectedPath = path;
        m_cbHistory.SetWindowText(path);
    } else {
        m_cbHistory.GetWindowText(m_strSelectedPath);
    }
    const Texts& texts = CurrentTexts();
    if (m_strSelectedPath.IsEmpty()) {
        AfxMessageBox(texts.noFolder, MB_OK);
        return;
    }
    // Only a folder: the text of a file that exists is no answer either.
    if (!IsExistingFolder(m_strSelectedPath)) {
        CString message;
        message.Format(texts.notAccessible, static_cast<LPCWSTR>(m_strSelectedPath));
        AfxMessageBox(message, MB_OK);
        return;
    }
    m_cbHistory.SaveHistory(1);
    ::EndDialog(::GetParent(m_hWnd), IDOK);
}

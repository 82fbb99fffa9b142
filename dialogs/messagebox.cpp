// The message box's dialog procedure, its icon control and its run.
#include "dialogs/messagebox.h"

#include "dialogs/internal/dialogtemplate.h"
#include "dialogs/internal/screen.h"
#include "framework/executable.h"
#include "framework/windows.h"
#include "support/settings.h"

#include <algorithm>

using hx::internal::DialogControl;
using hx::internal::DialogTemplate;
using hx::internal::Height;
using hx::internal::Width;

namespace {

constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kDisabledTimer = 2;
constexpr UINT kTickMs = 1000;
constexpr int kPlacementSlack = 32;         // pixels a remembered position may reach past the screen
constexpr int kHelpPathCapacity = 520;      // characters with the terminator: the longest help file name offered
constexpr wchar_t kHelpExtension[] = L".hlp";

constexpr LPCWSTR kSettingsX = L"XPos";
constexpr LPCWSTR kSettingsY = L"YPos";

constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_CENTER;

HWND Control(HWND box, UINT id) { return GetDlgItem(box, static_cast<int>(id)); }

void GiveFont(HWND control, HFONT font) { SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE); }

bool IsButtonClass(HWND control)
{
    wchar_t name[16] = L"";
    GetClassNameW(control, name, 16);
    return CompareStringOrdinal(name, -1, L"Button", -1, TRUE) == CSTR_EQUAL;
}

void SetCloseCommand(HWND box, bool enabled)
{
    EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The command buttons' and other controls with the ids 1 to 26, when they are buttons.
void EnableCommandButtons(HWND box, BOOL enable)
{
    for (UINT id = 1; id <= HX_MB_LAST_COMMAND_ID; ++id) {
        HWND control = Control(box, id);
        if (control && IsButtonClass(control))
            EnableWindow(control, enable);
    }
}

COLORREF ColourOr(COLORREF colour, int systemColour)
{
    return colour == HX_MB_SYSTEM_COLOUR ? GetSysColor(systemColour) : colour;
}

// The box's placement measures the screen as GetVirtualScreenRect gives it, right and bottom on
// its last pixels inside (so Width(screen) is one less than its width).
//
// The remembered position's test: absolute bounds for the corner, sizes against the screen's
// extent, each with some slack.
bool AcceptsRememberedPosition(const RECT& screen, int x, int y, int width, int height)
{
    return x >= screen.left && y >= screen.top && x < screen.right - kPlacementSlack &&
           y < screen.bottom - kPlacementSlack && width + x <= Width(screen) + kPlacementSlack &&
           height + y <= Height(screen) + kPlacementSlack;
}

// Centred on the owner, then pushed inside the screen (a box wider than the screen ends at its
// right edge).
POINT CentredOn(HWND owner, const RECT& screen, int width, int height)
{
    RECT around = {};
    GetWindowRect(owner, &around);
    POINT at = {std::max<LONG>((around.left + around.right) / 2 - width / 2, screen.left),
                std::max<LONG>((around.top + around.bottom) / 2 - height / 2, screen.top)};
    if (at.x >= screen.right - width)
        at.x = screen.right - width;
    if (at.y >= screen.bottom - height)
        at.y = screen.bottom - height;
    return at;
}

// The help file beside the executable: its path with the extension from the last "." on. False
// when the path is empty or has no ".", or when the help file's name would not fit in
// kHelpPathCapacity.
bool HelpFilePath(CString& path)
{
    path = HxExecutablePath();
    const int dot = path.ReverseFind(L'.');
    if (dot < 0 || dot + static_cast<int>(std::size(kHelpExtension)) > kHelpPathCapacity)
        return false;
    path = path.Left(dot) + kHelpExtension;
    return true;
}

// The thread's messages, the box's through the dialog manager, until done is set or the box is
// gone. False when WM_QUIT came first, with its code.
bool RunUntilDone(HWND box, const BOOL& done, int& quitCode)
{
    MSG msg = {};
    while (!done && IsWindow(box)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quitCode = static_cast<int>(msg.wParam);
            return false;
        }
        if (got == -1)
            break;
        if (!IsDialogMessageW(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

}  // namespace

// ---- Creating and running --------------------------------------------------------------------

CXDialogItem::CXDialogItem(WORD controlClass, UINT id, DWORD style, const RECT& units, LPCWSTR text)
    : m_controlClass(controlClass), m_id(id), m_style(style), m_units(units), m_text(text)
{
}

CXDialogItem::~CXDialogItem() = default;

CXDialogTemplate::CXDialogTemplate(const HxMessageBoxParams& params) { Build(params); }

CXDialogTemplate::~CXDialogTemplate()
{
    if (m_hBox)
        DestroyWindow(m_hBox);
}

HWND CXDialogTemplate::Create()
{
    if (m_hBox)
        return m_hBox;
    DialogTemplate dialog(kBoxStyle, static_cast<short>(m_clientUnits.cx), static_cast<short>(m_clientUnits.cy),
                          m_strInitialCaption);
    for (const auto& item : m_pItems) {
        if (!item)
            continue;
        const RECT& at = item->m_units;
        dialog.AddItem(static_cast<DialogControl>(item->m_controlClass), item->m_text, static_cast<WORD>(item->m_id),
                       item->m_style, static_cast<short>(at.left), static_cast<short>(at.top),
                       static_cast<short>(Width(at)), static_cast<short>(Height(at)));
    }
    m_hBox = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), m_hOwner, MessageBoxDialogProc,
                                        reinterpret_cast<LPARAM>(this));
    return m_hBox;
}

UINT CXDialogTemplate::Display()
{
    HWND box = Create();
    if (!box)
        return 0;
    // Modal over the owner, which gets the activation back before the box goes.
    const bool ownerDisabled = m_hOwner && IsWindowEnabled(m_hOwner);
    if (ownerDisabled)
        EnableWindow(m_hOwner, FALSE);
    int quitCode = 0;
    const bool quit = !RunUntilDone(box, m_bDone, quitCode);
    if (ownerDisabled)
        EnableWindow(m_hOwner, TRUE);
    if (m_hBox)
        DestroyWindow(m_hBox);
    if (quit)
        PostQuitMessage(quitCode);
    return m_bDone ? m_nResult : 0;
}

UINT HxShowMessageBox(const HxMessageBoxParams& params)
{
    CXDialogTemplate box(params);
    return box.Display();
}

// ---- The dialog procedure --------------------------------------------------------------------

// The caller's report function may throw: the box's handling runs at the barrier of a failed
// message, so that nothing unwinds into the dialog manager and the box goes on.
INT_PTR CALLBACK MessageBoxDialogProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    return AfxWndProcBarrier({box, message, wParam, lParam, 0, {}}, [&]() -> INT_PTR {
        if (message == WM_INITDIALOG)
            SetWindowLongPtrW(box, GWLP_USERDATA, lParam);
        auto* self = reinterpret_cast<CXDialogTemplate*>(GetWindowLongPtrW(box, GWLP_USERDATA));
        if (!self)
            return 0;
        switch (message) {
        case WM_INITDIALOG:
            self->OnInitDialog(box);
            return 0;   // the focus is where OnInitDialog put it
        case WM_TIMER:
            if (wParam == kTimeoutTimer)
                self->OnTimeoutTick(box);
            else if (wParam == kDisabledTimer)
                self->OnDisabledTick(box);
            return 0;
        case WM_COMMAND:
            // The whole wParam: the timed answer comes with its flag in the high bit.
            return self->OnCommand(box, static_cast<UINT>(wParam));
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
            self->OnClick(box);
            return 0;   // dragging by the caption goes on
        case WM_CTLCOLORSTATIC:
            return self->OnCtlColorStatic(box, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_ERASEBKGND:
            return self->OnEraseBackground(box, reinterpret_cast<HDC>(wParam));
        case WM_DESTROY:
            self->OnDestroy(box);
            return 0;
        default:
            return 0;
        }
    });
}

void CXDialogTemplate::OnInitDialog(HWND box)
{
    HFONT font = m_font.get();
    for (UINT id = HX_MB_ID_FIRST_OWN; id < m_nControlIdEnd; ++id) {
        HWND control = Control(box, id);
        if (!control)
            break;
        GiveFont(control, font);
    }
    for (UINT id = 1; id <= HX_MB_LAST_COMMAND_ID; ++id) {
        if (HWND control = Control(box, id))
            GiveFont(control, font);
    }
    if (m_nDisabledCount > 0) {
        EnableCommandButtons(box, FALSE);
        SetCloseCommand(box, false);
    }
    for (UINT id : {HX_MB_ID_HELP, HX_MB_ID_CHECK_BOX, HX_MB_ID_REPORT}) {
        if (HWND control = Control(box, id))
            GiveFont(control, font);
    }
    if (HWND check = Control(box, HX_MB_ID_CHECK_BOX))
        SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
    if (HWND button = m_nDefaultButton ? Control(box, m_nDefaultButton) : nullptr)
        SetFocus(button);
    if (!HasOption(HX_MB_CANCEL_GIVES_CANCEL | HX_MB_CANCEL_GIVES_OK))
        SetCloseCommand(box, false);
    HWND iconControl = Control(box, HX_MB_ID_ICON);
    if (m_icon && iconControl) {
        SetWindowLongPtrW(iconControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MessageBoxIconProc));
        SetWindowLongPtrW(iconControl, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_icon.get()));
    }
    if (m_nStyle & MB_TOPMOST)
        SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (m_nStyle & MB_SETFOREGROUND)
        SetForegroundWindow(box);
    Place(box);
    if (m_nTimeoutCount > 0)
        SetTimer(box, kTimeoutTimer, kTickMs, nullptr);
    if (m_nDisabledCount > 0)
        SetTimer(box, kDisabledTimer, kTickMs, nullptr);
    SetForegroundWindow(box);
}

// The first rule that applies: the remembered position, the caller's, centred on the owner; else
// where the template put the box.
void CXDialogTemplate::Place(HWND box)
{
    RECT screen = {};
    GetVirtualScreenRect(&screen);
    RECT window = {};
    GetWindowRect(box, &window);
    const int width = Width(window);
    const int height = Height(window);
    if (RemembersPosition()) {
        const int x = HxGetProfileInt(m_pszSettingsSection, kSettingsX, -1);
        const int y = HxGetProfileInt(m_pszSettingsSection, kSettingsY, -1);
        if (AcceptsRememberedPosition(screen, x, y, width, height)) {
            SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            return;
        }
    }
    if (m_nX || m_nY) {
        MoveWindow(box, m_nX, m_nY, width, height, TRUE);
        return;
    }
    if (HWND owner = GetParent(box)) {
        const POINT at = CentredOn(owner, screen, width, height);
        SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

// Shows the count on the default button, then counts down; the tick after "= 1" answers.
void CXDialogTemplate::OnTimeoutTick(HWND box)
{
    if (m_nTimeoutCount <= 0) {
        KillTimer(box, kTimeoutTimer);
        SendMessageW(box, WM_COMMAND, static_cast<WPARAM>(m_nDefaultButton | HX_MB_TIMED_OUT), 0);
        return;
    }
    HWND button = m_nDefaultButton ? Control(box, m_nDefaultButton) : nullptr;
    if (!button)
        return;
    if (!m_szSavedCaption[0])
        GetWindowTextW(button, m_szSavedCaption, kSavedCaptionLength);
    SetWindowTextW(button, CountdownCaption(m_szSavedCaption, m_nTimeoutCount));
    --m_nTimeoutCount;
}

void CXDialogTemplate::OnDisabledTick(HWND box)
{
    if (m_nDisabledCount > 0) {
        --m_nDisabledCount;
        return;
    }
    KillTimer(box, kDisabledTimer);
    EnableCommandButtons(box, TRUE);
    if (HasOption(HX_MB_CANCEL_GIVES_CANCEL | HX_MB_CANCEL_GIVES_OK))
        SetCloseCommand(box, true);
    SetWindowTextW(box, m_strTitle);
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

INT_PTR CXDialogTemplate::OnCommand(HWND box, UINT command)
{
    RestoreDefaultCaption(box);
    switch (command) {
    case HX_MB_ID_HELP:
        OnHelp(box);
        return 0;
    case IDCANCEL:
        // The timed answer keeps counting when Cancel gives none.
        if (HasOption(HX_MB_CANCEL_GIVES_CANCEL))
            Answer(IDCANCEL);
        else if (HasOption(HX_MB_CANCEL_GIVES_OK))
            Answer(IDOK);
        return 0;
    case IDCLOSE:
        KillTimer(box, kTimeoutTimer);
        return 1;
    case HX_MB_ID_REPORT:
        if (m_pfnReport)
            m_pfnReport(m_strMessage, m_nReportData);
        return 0;
    case HX_MB_ID_CHECK_BOX:
        return 0;
    default:
        KillTimer(box, kTimeoutTimer);
        Answer(command + CheckedFlag(box));
        return 0;
    }
}

void CXDialogTemplate::OnHelp(HWND box)
{
    CString path;
    if (!HelpFilePath(path))
        return;
    // The help engine reports nothing the box could act on.
    if (m_nHelpContext)
        WinHelpW(box, path, HELP_CONTEXT, m_nHelpContext);
    else
        WinHelpW(box, path, HELP_PARTIALKEY, 0);
    KillTimer(box, kTimeoutTimer);
}

// A click stops the count for good.
void CXDialogTemplate::OnClick(HWND box)
{
    KillTimer(box, kTimeoutTimer);
    RestoreDefaultCaption(box);
}

void CXDialogTemplate::RestoreDefaultCaption(HWND box)
{
    HWND button = m_nDefaultButton ? Control(box, m_nDefaultButton) : nullptr;
    if (button && m_szSavedCaption[0])
        SetWindowTextW(button, m_szSavedCaption);
}

// The flag the ticked check box adds (any non-zero state counts), by the first option that selects one.
UINT CXDialogTemplate::CheckedFlag(HWND box) const
{
    HWND check = Control(box, HX_MB_ID_CHECK_BOX);
    if (!check || !SendMessageW(check, BM_GETCHECK, 0, 0))
        return 0;
    if (HasOption(HX_MB_CHECK_DONT_ASK))
        return HX_MB_DONT_ASK_CHECKED;
    if (HasOption(HX_MB_CHECK_DONT_TELL))
        return HX_MB_DONT_TELL_CHECKED;
    if (HasOption(HX_MB_CHECK_DONT_SHOW))
        return HX_MB_DONT_SHOW_CHECKED;
    return 0;
}

void CXDialogTemplate::Answer(UINT result)
{
    m_nResult = result;
    m_bDone = TRUE;
}

INT_PTR CXDialogTemplate::OnCtlColorStatic(HWND box, HDC dc, HWND control)
{
    if (!m_brush)
        return 0;
    SetBkColor(dc, ColourOr(m_backColour, COLOR_WINDOW));
    SetTextColor(dc, ColourOr(m_textColour, COLOR_WINDOWTEXT));
    return control == Control(box, m_nMessageControl) ? reinterpret_cast<INT_PTR>(m_brush.get()) : 0;
}

// The face colour everywhere, then the band at the top in the box's own.
INT_PTR CXDialogTemplate::OnEraseBackground(HWND box, HDC dc)
{
    if (!m_brush)
        return 0;
    RECT client = {};
    GetClientRect(box, &client);
    HxGdiObject<HBRUSH> face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
    FillRect(dc, &client, face.get());
    RECT band = client;
    band.bottom = std::min<LONG>(client.bottom, client.top + m_nBandHeight);
    FillRect(dc, &band, m_brush.get());
    return 1;
}

void CXDialogTemplate::OnDestroy(HWND box)
{
    m_hBox = nullptr;
    if (!RemembersPosition())
        return;
    RECT window = {};
    GetWindowRect(box, &window);
    // A position that could not be stored is only forgotten: the box goes all the same.
    HxWriteProfileInt(m_pszSettingsSection, kSettingsX, window.left);
    HxWriteProfileInt(m_pszSettingsSection, kSettingsY, window.top);
}

// ---- The icon control and the screen ---------------------------------------------------------

LRESULT CALLBACK MessageBoxIconProc(HWND control, UINT message, WPARAM, LPARAM)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint = {};
        HDC dc = BeginPaint(control, &paint);
        if (auto icon = reinterpret_cast<HICON>(GetWindowLongPtrW(control, GWLP_USERDATA)))
            DrawIcon(dc, 0, 0, icon);
        EndPaint(control, &paint);
    }
    return 0;
}

void GetVirtualScreenRect(LPRECT rect)
{
    *rect = hx::internal::VirtualScreen();
    --rect->right;
    --rect->bottom;
}

/*
 * Shows a modeless progress window with a text, a bar, a percentage and a Cancel button, laid out
 * in the system's message font. Create registers the window class once, builds the controls, sizes
 * them from font measures, puts the window where the profile keys "X" and "Y" of section
 * "Settings" say or centres it, and shows it. The caller then drives it with SetText and the bar
 * calls, each of which refreshes the percentage, and polls m_bCancelled, which Cancel sets.
 * GoModal disables the parent. DestroyWindow saves the position when m_bSavePosition is set and
 * enables the parent again; DestroyAfter does that later from a timer, and PostNcDestroy deletes
 * an auto-deleting object.
 */
#include "dialogs/progresswnd.h"

#include "dialogs/internal/screen.h"
#include "support/settings.h"

#include <algorithm>
#include <climits>
#include <utility>

using hx::internal::Height;
using hx::internal::Width;

namespace {

constexpr LPCWSTR kSection = L"Settings";
constexpr LPCWSTR kKeyX = L"X";
constexpr LPCWSTR kKeyY = L"Y";
// The default for a missing key, so a position counts only when both keys were found.
constexpr int kNoPosition = INT_MIN;
constexpr wchar_t kClassName[] = L"HxProgressWnd";
constexpr int kTextWidthInLines = 24;

// The window's class: its background is painted by the window; without a close command, Alt+F4
// does not end the window behind the caller's back (CS_NOCLOSE).
bool RegisterWindowClass()
{
    // The static runs the registration once per process and keeps its result, failure too; a class
    // already registered counts as success.
    static const bool registered = [] {
        WNDCLASSW cls = {};
        cls.style = CS_NOCLOSE;
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = AfxGetInstanceHandle();
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.lpszClassName = kClassName;
        return RegisterClassW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// The rectangle starts empty and DT_CALCRECT grows it to the text's size; without DT_SINGLELINE a
// "\n" adds a line.
SIZE Measure(CDC& dc, LPCWSTR text)
{
    RECT rect = {};
    dc.DrawText(text, &rect, DT_CALCRECT | DT_NOPREFIX);
    return {rect.right, rect.bottom};
}

// The whole window on the screen.
bool OnScreen(int x, int y, int width, int height)
{
    // True only when the whole window lies within the virtual screen.
    const RECT screen = hx::internal::VirtualScreen();
    return x >= screen.left && y >= screen.top && x + width <= screen.right && y + height <= screen.bottom;
}

}  // namespace

BEGIN_MESSAGE_MAP(CProgressWnd, CWnd)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(HX_PROGRESS_ID_CANCEL, &CProgressWnd::OnCancel)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CProgressWnd::~CProgressWnd()
{
    // Cleared so that destroying the window here does not let PostNcDestroy delete the object
    // already being destroyed; the qualified call still saves the position and enables the parent.
    m_bAutoDelete = FALSE;
    if (::IsWindow(m_hWnd))
        CProgressWnd::DestroyWindow();
}

BOOL CProgressWnd::Create(CWnd* parent, LPCWSTR title, BOOL english)
{
    // A second Create on an object that already has a window fails.
    if (m_hWnd || !RegisterWindowClass())
        return FALSE;
    m_pParent = parent;
    // The owner is the parent's top-level window, so the popup stays above it.
    HWND owner = parent && parent->m_hWnd ? GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    // Created at size zero; Layout sizes it and PlaceAtRememberedPosition moves it.
    if (!CreateEx(WS_EX_DLGMODALFRAME, kClassName, title, WS_POPUP | WS_CAPTION, 0, 0, 0, 0, owner, nullptr))
        return FALSE;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        m_font.CreateFontIndirect(&metrics.lfMessageFont);
    const RECT none = {};
    // The && stops at the first control that fails, and the rest are not made.
    const bool made = m_text.Create(L"", SS_LEFT | SS_NOPREFIX | WS_VISIBLE, none, this) &&
                      m_percentage.Create(L"", SS_RIGHT | WS_VISIBLE, none, this) &&
                      m_progress.Create(WS_VISIBLE, none, this, 0xFFFF) &&
                      m_cancel.Create(english ? L" Cancel " : L" キャンセル ", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE,
                                      none, this, HX_PROGRESS_ID_CANCEL);
    if (!made) {
        // The caller still owns the object after a failed Create.
        const BOOL autoDelete = std::exchange(m_bAutoDelete, FALSE);
        CWnd::DestroyWindow();
        // The flag is restored, so a later successful Create still deletes the object on
        // destruction.
        m_bAutoDelete = autoDelete;
        return FALSE;
    }
    // Every control but the bar gets the message font.
    for (CWnd* control : {static_cast<CWnd*>(&m_text), static_cast<CWnd*>(&m_percentage), static_cast<CWnd*>(&m_cancel)})
        control->SetFont(&m_font, FALSE);
    // Layout must come first, as placing measures the window's size; ShowPercentage then shows the
    // starting share.
    Layout();
    PlaceAtRememberedPosition();
    ShowPercentage();
    ShowWindow(SW_SHOWNORMAL);
    UpdateWindow(m_hWnd);
    return TRUE;
}

// In the font's measures: "M" a line, "\nM" two, "  " the space between controls; the text
// above, the bar with the widest percentage beside it, the button below.
void CProgressWnd::Layout()
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(m_font.GetSafeHandle() ? m_font.GetSafeHandle() : GetStockObject(DEFAULT_GUI_FONT));
    const int line = Measure(dc, L"M").cy;
    // The height of two lines with the font's line spacing, and the width of two spaces, serve as
    // units of the layout.
    const int twoLines = Measure(dc, L"\nM").cy;
    const int space = Measure(dc, L"  ").cx;
    CString widest;
    // "100%" is the widest percentage, so the label is sized for it and never clips.
    widest.Format(L"%d%%", 100);
    const SIZE percentage = Measure(dc, widest);
    CString caption;
    m_cancel.GetWindowText(caption);
    const SIZE button = Measure(dc, caption);
    dc.SelectObject(old);

    const int margin = line;
    const int width = line * kTextWidthInLines;
    int y = margin;
    const RECT text = {margin, y, margin + width, y + twoLines};
    m_text.MoveWindow(&text);
    y += twoLines + space;
    // The bar leaves room for the label and a space: with margin 16, width 384, label 40 and space
    // 8, the bar runs from 16 to 352 and the label from 360 to 400.
    const RECT bar = {margin, y, margin + width - percentage.cx - space, y + line};
    m_progress.MoveWindow(&bar);
    const RECT percent = {margin + width - percentage.cx, y, margin + width, y + line};
    m_percentage.MoveWindow(&percent);
    y += line + margin;
    const int buttonWidth = button.cx + 2 * space;
    const int buttonLeft = margin + (width - buttonWidth) / 2;
    const RECT cancel = {buttonLeft, y, buttonLeft + buttonWidth, y + line * 7 / 4};
    m_cancel.MoveWindow(&cancel);
    // The client size becomes a window size through the window's styles, without a menu.
    RECT window = {0, 0, width + 2 * margin, cancel.bottom + margin};
    AdjustWindowRectEx(&window, GetStyle(), FALSE, static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)));
    SetWindowPos(nullptr, 0, 0, Width(window), Height(window), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Where the last window was when the whole of it is on the screen, else centred on the parent
// or on the work area.
void CProgressWnd::PlaceAtRememberedPosition()
{
    RECT window = {};
    GetWindowRect(&window);
    const int x = HxGetProfileInt(kSection, kKeyX, kNoPosition);
    const int y = HxGetProfileInt(kSection, kKeyY, kNoPosition);
    // Both keys must be found and the whole window must fit on the screen, else the window is
    // centred.
    if (x != kNoPosition && y != kNoPosition && OnScreen(x, y, Width(window), Height(window))) {
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    RECT around = {};
    // A parent whose window is gone fails GetWindowRect and the window centres on the work area.
    if (!m_pParent || !::GetWindowRect(m_pParent->m_hWnd, &around))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    SetWindowPos(nullptr, (around.left + around.right - Width(window)) / 2,
                 (around.top + around.bottom - Height(window)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CProgressWnd::GoModal()
{
    // Does nothing when already modal, without a parent, or when the parent is already disabled,
    // so DestroyWindow only enables a parent this call disabled.
    if (m_bModal || !m_pParent || !::IsWindow(m_pParent->m_hWnd) || !m_pParent->IsWindowEnabled())
        return;
    m_pParent->EnableWindow(FALSE);
    m_bModal = TRUE;
}

void CProgressWnd::SetText(LPCWSTR text)
{
    m_strText = text;
    m_text.SetWindowText(m_strText);
}

void CProgressWnd::SetRange(int lower, int upper)
{
    m_progress.SetRange32(lower, upper);
    ShowPercentage();
}

int CProgressWnd::SetPos(int position)
{
    const int before = m_progress.SetPos(position);
    ShowPercentage();
    return before;
}

int CProgressWnd::OffsetPos(int delta)
{
    const int before = m_progress.OffsetPos(delta);
    ShowPercentage();
    return before;
}

int CProgressWnd::StepIt()
{
    const int before = m_progress.StepIt();
    ShowPercentage();
    return before;
}

int CProgressWnd::SetStep(int step) { return m_progress.SetStep(step); }

// The share of the range the position has reached; the text changes only with the number.
void CProgressWnd::ShowPercentage()
{
    int lower = 0, upper = 0;
    m_progress.GetRange(lower, upper);
    // 64-bit arithmetic keeps a range as wide as INT_MIN to INT_MAX from overflowing; range 0 to
    // 200 at 50 gives 25%, and an empty or inverted range gives 0%.
    const long long span = static_cast<long long>(upper) - lower;
    const long long reached = static_cast<long long>(m_progress.GetPos()) - lower;
    const int percent = span > 0 ? static_cast<int>(std::clamp(reached * 100 / span, 0LL, 100LL)) : 0;
    CString text;
    text.Format(L"%d%%", percent);
    // The label is set only when the number changes, not at every step.
    if (text == m_strPercentage)
        return;
    m_strPercentage = text;
    m_percentage.SetWindowText(m_strPercentage);
}

// The timer's tick reaches OnTimer, which destroys the window.
void CProgressWnd::DestroyAfter(UINT delayMs) { SetTimer(HX_PROGRESS_TIMER_DESTROY, delayMs); }

void CProgressWnd::SavePosition()
{
    if (!::IsWindow(m_hWnd))
        return;
    RECT window = {};
    GetWindowRect(&window);
    // A position that could not be stored is only forgotten: the window goes all the same.
    HxWriteProfileInt(kSection, kKeyX, window.left);
    HxWriteProfileInt(kSection, kKeyY, window.top);
}

BOOL CProgressWnd::DestroyWindow()
{
    // The position is read while the window still exists, and the parent is enabled before the
    // window goes so that activation can return to it.
    if (m_bSavePosition)
        SavePosition();
    if (m_bModal) {
        m_bModal = FALSE;
        if (m_pParent)
            m_pParent->EnableWindow(TRUE);
    }
    return CWnd::DestroyWindow();
}

void CProgressWnd::PostNcDestroy()
{
    // Deletes only when auto-delete is set; the destructor clears the flag first.
    if (m_bAutoDelete)
        delete this;
}

BOOL CProgressWnd::OnEraseBkgnd(CDC* dc)
{
    // The class has no background brush, so the clip box is filled with the button face colour and
    // TRUE tells the system it is erased.
    CBrush face(GetSysColor(COLOR_BTNFACE));
    HGDIOBJ old = dc->SelectObject(face);
    RECT box = {};
    dc->GetClipBox(&box);
    dc->PatBlt(box.left, box.top, Width(box), Height(box), PATCOPY);
    dc->SelectObject(old);
    return TRUE;
}

// Only sets the flag; the window stays until the caller destroys it.
void CProgressWnd::OnCancel() { m_bCancelled = TRUE; }

void CProgressWnd::OnTimer(UINT_PTR id)
{
    if (id == HX_PROGRESS_TIMER_DESTROY) {
        DestroyWindow();    // may delete the object
        return;
    }
    // Timers other than the destroy timer go to the default handling.
    CWnd::OnTimer(id);
}

// The standard and common controls beside the combo box (framework/windows.cpp).
#include "framework/windows.h"

#include <commctrl.h>

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // "BUTTON" is the system's window class for push buttons, check boxes and radio buttons, as
    // chosen by style.
    return CWnd::Create(L"BUTTON", caption, style, rect, parent, id);
}

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"STATIC", text, style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Registers the class with the common controls; a second call does nothing.
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    // The progress class must be registered before the window is made.
    InitCommonControlsEx(&classes);
    return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
}

// PBM_SETRANGE32 takes full int bounds, where PBM_SETRANGE is limited to 16 bits.
void CProgressCtrl::SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, lower, upper); }

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    PBRANGE range = {};
    // Both bounds come back in range; the FALSE only chooses which one the return value would
    // carry, and that value is ignored.
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

// SetPos, OffsetPos and StepIt give the position before the change; SetStep gives the step before.
int CProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, position)); }
int CProgressCtrl::OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, delta)); }
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
int CProgressCtrl::SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, step)); }
int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }

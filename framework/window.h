// The framework's window object, as far as the library reaches it: the window handle it wraps.
#pragma once

#include "framework/object.h"

class CWnd : public CObject {
public:
    CWnd() = default;
    explicit CWnd(HWND window) : m_hWnd(window) {}

    HWND GetSafeHwnd() const { return m_hWnd; }

    HWND m_hWnd = nullptr;      // null while no window is attached
};

// The framework's drawing objects: CGdiObject and its kinds CFont and CBrush, each owning one GDI
// object that it deletes when it goes, and CDC, a device context.
//
// A CDC either made its context (CreateCompatibleDC: deleted with the object) or was handed one
// (Attach: the context stays its owner's; Detach before the object goes). Nothing here throws;
// failures are FALSE, 0 or null results.
#pragma once

#include "framework/object.h"
#include "framework/strings.h"

class CDC;

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override;

    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);    // FALSE for null or while the object holds one
    HGDIOBJ Detach();
    BOOL DeleteObject();            // FALSE when it held none
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }

    BOOL CreateFontIndirect(const LOGFONTW* font);
    // pointSize in tenths of a point, for the screen (or dc when given).
    BOOL CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc = nullptr);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }

    BOOL CreateSolidBrush(COLORREF colour);
};

class CDC : public CObject {
public:
    CDC() = default;
    ~CDC() override;    // deletes a context it made

    HDC m_hDC = nullptr;

    HDC GetSafeHdc() const { return m_hDC; }
    // A memory context compatible with dc (null: with the screen).
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL Attach(HDC dc);    // FALSE for null or while the object holds one
    HDC Detach();

    // The object selected before; null on failure.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }
    // DT_CALCRECT: the rectangle the text needs, from rect's top left.
    int DrawText(const CString& text, LPRECT rect, UINT format);

private:
    bool m_created = false;
};

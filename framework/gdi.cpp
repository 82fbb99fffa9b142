/*
 * Wraps GDI handles so that each object deletes what it owns. Attach refuses while a handle is
 * held. The destructors keep the caller's last error. CDC's created flag limits deletion to
 * contexts it made itself.
 */
#include "framework/gdi.h"

#include <utility>

// Destruction is cleanup: the caller's last error stays.
CGdiObject::~CGdiObject()
{
    const DWORD lastError = GetLastError();
    DeleteObject();
    SetLastError(lastError);
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object || m_hObject)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject()
{
    // Detaching first leaves the object empty even when the system deletion fails.
    HGDIOBJ object = Detach();
    return object && ::DeleteObject(object);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc)
{
    HDC context = dc ? dc->m_hDC : GetDC(nullptr);
    LOGFONTW font = {};
    font.lfCharSet = DEFAULT_CHARSET;
    // The negative height asks for that character height in pixels. pointSize is in tenths of a
    // point, so 720 is 72 points per inch times 10: 90 at 96 dpi gives -12.
    font.lfHeight = -MulDiv(pointSize, GetDeviceCaps(context, LOGPIXELSY), 720);
    lstrcpynW(font.lfFaceName, faceName, LF_FACESIZE);
    // The screen context is only needed for its resolution, so it is released before the font is
    // made.
    if (!dc)
        ReleaseDC(nullptr, context);
    return CreateFontIndirect(&font);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }

CDC::~CDC()
{
    const DWORD lastError = GetLastError();
    if (m_created && m_hDC)
        DeleteDC(m_hDC);
    SetLastError(lastError);
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    if (m_hDC)
        return FALSE;
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    // The flag is set only on success, so the destructor never deletes a context that was
    // attached.
    m_created = m_hDC != nullptr;
    return m_created;
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = dc;
    m_created = false;
    return TRUE;
}

HDC CDC::Detach()
{
    m_created = false;
    return std::exchange(m_hDC, nullptr);
}

int CDC::DrawText(const CString& text, LPRECT rect, UINT format)
{
    return ::DrawTextW(m_hDC, text, text.GetLength(), rect, format);
}

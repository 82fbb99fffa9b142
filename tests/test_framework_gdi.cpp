// The framework's drawing objects: GDI objects deleted with their owners, device contexts made or
// lent, and a message map's erase entry that paints through a lent context.
#include "framework/framework.h"

#include <gtest/gtest.h>

namespace {

// Sends WM_ERASEBKGND with a memory context holding an 8×8 bitmap made for the screen, so that it
// keeps colours, and returns the pixel at (2, 2). That pixel is set to the given colour first, so
// a pixel that comes back unchanged means nothing was painted.
COLORREF PixelAfterErase(HWND window, COLORREF before)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetPixel(memory, 2, 2, before);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
    const COLORREF after = GetPixel(memory, 2, 2);
    // The bitmap is selected out before it is deleted, since a bitmap that is still selected into
    // a context cannot be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return after;
}

TEST(FrameworkGdiTest, ObjectsGoWithTheirOwnersButNotWhenDetached)
{
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ fontHandle = nullptr;
    HGDIOBJ detached = nullptr;
    {
        CBrush brush(RGB(1, 2, 3));
        CFont font;
        ASSERT_TRUE(font.CreatePointFont(90, L"MS UI Gothic"));
        brushHandle = brush.GetSafeHandle();
        fontHandle = font.GetSafeHandle();
        EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), GetObjectType(brushHandle));
        EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(fontHandle));
        // A CBrush that already holds a brush refuses to create another: CreateSolidBrush returns
        // FALSE and the brush it holds is kept.
        EXPECT_FALSE(brush.CreateSolidBrush(RGB(0, 0, 0))) << "a second object would be lost";

        CBrush other(RGB(4, 5, 6));
        // Detach gives up ownership, so the brush outlives the object and the test deletes it
        // itself.
        detached = other.Detach();
        EXPECT_EQ(nullptr, other.GetSafeHandle());
    }
    // Type 0 means the handle no longer names a GDI object: both were deleted with their owners.
    EXPECT_EQ(0u, GetObjectType(brushHandle));
    EXPECT_EQ(0u, GetObjectType(fontHandle));
    EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), GetObjectType(detached));
    DeleteObject(detached);
}

TEST(FrameworkGdiTest, PointFontIsTenthsOfAPointForTheScreen)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(120, L"MS UI Gothic"));
    LOGFONTW described = {};
    ASSERT_NE(0, GetObjectW(font, sizeof(described), &described));
    HDC screen = GetDC(nullptr);
    // CreatePointFont takes tenths of a point, so 120 is 12 points; the height is the negative
    // character height in screen pixels, which at 96 pixels per inch is -MulDiv(12, 96, 72) = -16.
    EXPECT_EQ(-MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72), described.lfHeight);
    ReleaseDC(nullptr, screen);
    EXPECT_STREQ(L"MS UI Gothic", described.lfFaceName);
}

TEST(FrameworkGdiTest, DeviceContextDeletesWhatItMadeAndLeavesWhatItWasLent)
{
    HDC made = nullptr;
    HDC lent = CreateCompatibleDC(nullptr);
    {
        CDC own;
        ASSERT_TRUE(own.CreateCompatibleDC(nullptr));
        made = own.GetSafeHdc();
        CDC borrowed;
        ASSERT_TRUE(borrowed.Attach(lent));
        // A CDC that already holds a context refuses a second one.
        EXPECT_FALSE(borrowed.Attach(made));
        // Detached before it goes out of scope, so its destructor leaves the lent context alone.
        borrowed.Detach();
    }
    EXPECT_EQ(0u, GetObjectType(made));
    EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(lent));
    DeleteDC(lent);
}

TEST(FrameworkGdiTest, DrawTextMeasuresWithTheSelectedFont)
{
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CFont small, large;
    ASSERT_TRUE(small.CreatePointFont(80, L"MS UI Gothic"));
    ASSERT_TRUE(large.CreatePointFont(240, L"MS UI Gothic"));
    HGDIOBJ old = dc.SelectObject(small);
    RECT one = {}, two = {};
    // DT_CALCRECT only measures: it fills in the rectangle without drawing anything.
    dc.DrawText(L"M", &one, DT_CALCRECT);
    dc.DrawText(L"\nM", &two, DT_CALCRECT);
    // Two lines measure exactly twice the height of one, which shows the line height comes from
    // the font that is selected.
    EXPECT_EQ(2 * (one.bottom - one.top), two.bottom - two.top);
    dc.SelectObject(large);
    RECT bigger = {};
    dc.DrawText(L"M", &bigger, DT_CALCRECT);
    EXPECT_GT(bigger.bottom - bigger.top, one.bottom - one.top);
    dc.SelectObject(old);
}

// Paints the clip box red through the lent context and says it erased.
class RedBackground : public CWnd {
public:
    int m_erases = 0;

protected:
    // Counts its calls and paints the context's clip box red with PATCOPY. The old brush is
    // selected back before returning so that the red brush is no longer selected when it is
    // deleted at the end of the scope.
    BOOL OnEraseBkgnd(CDC* dc)
    {
        ++m_erases;
        CBrush red(RGB(255, 0, 0));
        HGDIOBJ old = dc->SelectObject(red);
        RECT box = {};
        dc->GetClipBox(&box);
        dc->PatBlt(box.left, box.top, box.right - box.left, box.bottom - box.top, PATCOPY);
        dc->SelectObject(old);
        // TRUE tells the sender the background was erased; the test checks that the message map
        // passes this value on.
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RedBackground, CWnd)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST(FrameworkGdiTest, EraseEntryGivesTheHandlersResultAndPaintsThroughTheLentContext)
{
    RedBackground wnd;
    ASSERT_TRUE(wnd.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The count is taken after CreateEx, since the window may already have been erased while it
    // was being created.
    const int before = wnd.m_erases;
    EXPECT_EQ(RGB(255, 0, 0), PixelAfterErase(wnd.m_hWnd, RGB(0, 0, 255)));
    EXPECT_EQ(before + 1, wnd.m_erases);

    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(TRUE, SendMessageW(wnd.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0));
    // The handler gets the context through a CDC, and that wrapper must not delete the caller's
    // context.
    EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(memory)) << "the lent context was deleted";
    DeleteDC(memory);
}

TEST(FrameworkGdiTest, WithoutAnEraseEntryTheWindowsOwnProcedureErases)
{
    // Registered once for the whole run, because the class is static; COLOR_WINDOW + 1 as the
    // background brush stands for the system's window colour.
    static const ATOM windowClass = [] {
        WNDCLASSW cls = {};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        cls.lpszClassName = L"HxTestWindowColour";
        return RegisterClassW(&cls);
    }();
    ASSERT_NE(0, windowClass);
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, L"HxTestWindowColour", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The CWnd's map has no erase entry, so the message falls through to DefWindowProcW, which
    // paints with the class background brush.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), PixelAfterErase(wnd.m_hWnd, RGB(0, 0, 255)));
}

}  // namespace

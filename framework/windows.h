// The framework's windows: a CWnd object stands for one window of the calling thread, and the
// window's messages reach the object through its message map.
//
// An object becomes a window's permanent object by Attach, by SubclassWindow (its window procedure
// then runs first and passes what it does not handle on to the window's own procedure) or by being
// the target of the creation hook while the thread creates a window. FromHandle gives the permanent
// object, or else a temporary one that lives until the outermost modal run of the thread ends
// (DeleteTempMap). Objects and maps are per thread: a window is handled on the thread that made it.
//
// When the window goes (WM_NCDESTROY) its object is detached first, then PostNcDestroy runs; the
// object may delete itself there. A PostNcDestroy that throws fails as a handler of WM_NCDESTROY
// does (see "A failed message" below). Destroying an object whose window still exists destroys the
// window. Nothing here throws; failures are FALSE or null results.
//
// A handler that throws is stopped where the window procedure returns to the system (see "A
// failed message" below): the message gets a failure result and the window goes on.
//
// A message map lists the messages a class handles; a message that no entry of the class or its
// bases takes goes on to the window's own procedure. WM_COMMAND from a child control is offered to
// the child's permanent object first (its ON_CONTROL_REFLECT entries), and only when that object
// does not take it to the parent's ON_BN_/ON_CBN_/ON_EN_ entries.
#pragma once

#include "framework/exceptions.h"
#include "framework/object.h"
#include "framework/strings.h"

#include <type_traits>
#include <utility>

class CDC;
class CFont;
class CWnd;

// One row of a message map: the message (WM_COMMAND with notification code and control id for
// command entries) and the handler, called with the message's parameters; what it returns is the
// message's result (0 for handlers without a result).
struct CMessageMapEntry {
    UINT message;
    UINT code;
    UINT id;
    LRESULT (*handler)(CWnd* wnd, WPARAM wParam, LPARAM lParam);
};

struct CMessageMap {
    const CMessageMap* (*base)();       // null for the root of the chain
    const CMessageMapEntry* entries;    // ends with a row whose handler is null
};

// The message under which a control's map lists the notifications it hears from itself.
enum : UINT { HX_WM_REFLECTED_COMMAND = 0xBC00 + WM_COMMAND };

class CWnd : public CObject {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    // Holds the handle without attaching it: the object neither hears nor destroys the window.
    explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    HWND m_hWnd = nullptr;      // null while no window is attached

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The permanent object of the window, else a temporary one; null for a null handle.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Deletes the thread's temporary objects (their windows stay).
    static void DeleteTempMap();

    BOOL Attach(HWND hWnd);     // FALSE for null or a window that already has an object
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();    // gives the window its own procedure back and detaches

    // A child window (a control) with the id, attached from its first message on.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Creates the window, attached from its first message on. PreCreateWindow may change cs.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();   // the system's result; the object is not used after the call

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window's own procedure for the given message.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window's own procedure for the message being handled, the one that procedure had when
    // the message arrived: still right after the object unsubclassed the window while handling it.
    LRESULT Default();
    // The message the thread's framework window procedure is handling; null outside one.
    static const MSG* GetCurrentMessage();

    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification of this control, offered to it before its parent; TRUE when taken.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // Window helpers over the handle.
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* newParent);
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    void GetWindowText(CString& text) const;
    void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
    void SetFont(CFont* font, BOOL redraw = TRUE);
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void ScreenToClient(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
    void ClientToScreen(LPRECT rect) const;
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags);
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    CWnd* SetFocus();
    static CWnd* GetFocus();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

protected:
    // The handlers that ON_WM_* entries call; each passes the message on.
    void OnSize(UINT type, int width, int height);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* dc);

    // TRUE when the message was handled, with its result.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // TRUE when an entry of the map chain took the message; its result goes to *result when given.
    BOOL DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);

    virtual const CMessageMap* GetMessageMap() const;
    static const CMessageMap* GetThisMessageMap();

private:
    static LRESULT CALLBACK FrameworkWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void FinishDestroyedWindow(const MSG& lastMessage, CWnd* wnd);

    WNDPROC m_pfnSuper = nullptr;   // the window's own procedure while subclassed
};

// The thread's window-creation hook: the next window the thread creates is attached to wnd (and
// subclassed) before its first message; then the hook removes itself, so windows that the system
// makes on the way (the Japanese input method's, for one) stay unattached.
void AfxHookWindowCreate(CWnd* wnd);
void AfxUnhookWindowCreate();

HINSTANCE AfxGetInstanceHandle();

// ---- A failed message ----
//
// The framework's window procedure, and every dialog and hook procedure built on the framework,
// handles its message inside AfxWndProcBarrier, which keeps the rules of
// AfxCallAtBarrier (framework/exceptions.h): a framework exception that a handler lets out goes
// to AfxProcessWndProcException, whose result becomes the message's, and is deleted afterwards.

// Hands the exception to the application object's ProcessWndProcException, or without one to
// AfxReportWndProcException, and gives its result. A failed WM_PAINT validates the window first:
// left invalid, it would ask for the failing paint again at once, for ever.
LRESULT AfxProcessWndProcException(CException* e, const MSG* msg);
// The default: tells the user what failed, in a message box (AfxMessageBox) with the exception's
// error message, and gives AfxWndProcFailureResult. A failed paint is not told (a box over the
// window would bring the paint back when it closes, box after box), nor a failure while such a
// box is up on the thread (a failing timer would stack one box on another).
LRESULT AfxReportWndProcException(CException* e, const MSG* msg);
// A failed message's result: -1 for WM_CREATE, so that the window is not made; else 0.
LRESULT AfxWndProcFailureResult(const MSG* msg);

template <class Call>
LRESULT AfxWndProcBarrier(const MSG& msg, Call&& call) noexcept
{
    return AfxCallAtBarrier(std::forward<Call>(call),
                            [&msg](CException* e) { return AfxProcessWndProcException(e, &msg); });
}

// A message box owned by the thread's active window, captioned with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);

// The standard controls.
class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
};

class CStatic : public CWnd {
public:
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

// The common controls' progress bar (the library registers its class on the first Create).
class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int position);       // each of these three gives the position before
    int OffsetPos(int delta);
    int StepIt();
    int SetStep(int step);          // the step before
    int GetPos() const;
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    int GetCount() const { return Send(CB_GETCOUNT); }
    int GetCurSel() const { return Send(CB_GETCURSEL); }
    int SetCurSel(int index) { return Send(CB_SETCURSEL, index); }
    int AddString(LPCWSTR text) { return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    int InsertString(int index, LPCWSTR text) { return Send(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text)); }
    int DeleteString(UINT index) { return Send(CB_DELETESTRING, index); }
    // Searches after start (-1: from the first item), wrapping round; letter case is ignored.
    int FindStringExact(int start, LPCWSTR text) const
    {
        return Send(CB_FINDSTRINGEXACT, start, reinterpret_cast<LPARAM>(text));
    }
    int GetLBTextLen(int index) const { return Send(CB_GETLBTEXTLEN, index); }
    void GetLBText(int index, CString& text) const;
    BOOL SetEditSel(int start, int end) { return Send(CB_SETEDITSEL, 0, MAKELPARAM(start, end)); }
    int GetItemHeight(int index) const { return Send(CB_GETITEMHEIGHT, index); }

private:
    int Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return static_cast<int>(::SendMessageW(m_hWnd, message, wParam, lParam));
    }
};

// Message maps. In the class:            DECLARE_MESSAGE_MAP()
// In its source file:                    BEGIN_MESSAGE_MAP(CMine, CBase)
//                                            ON_WM_SIZE()
//                                            ON_CBN_SELENDOK(1002, &CMine::OnPick)
//                                        END_MESSAGE_MAP()
#define DECLARE_MESSAGE_MAP()                                                  \
protected:                                                                     \
    static const CMessageMap* GetThisMessageMap();                             \
    const CMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                 \
    const CMessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const CMessageMap* theClass::GetThisMessageMap()                           \
    {                                                                          \
        using ThisClass [[maybe_unused]] = theClass;                           \
        using TheBaseClass = baseClass;                                        \
        static const CMessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                      \
            {0, 0, 0, nullptr}};                                               \
        static const CMessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                           \
    }

// The handler's result as the message's, 0 for a handler that gives none.
template <class Call>
LRESULT HxMapResult(Call call)
{
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return 0;
    } else {
        return static_cast<LRESULT>(call());
    }
}

#define HX_MAP_HANDLER(call) \
    [](CWnd* wnd, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT { \
        return HxMapResult([&] { return static_cast<ThisClass*>(wnd)->call; }); }

#define ON_WM_SIZE() \
    {WM_SIZE, 0, 0, HX_MAP_HANDLER(OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), \
                                          static_cast<short>(HIWORD(lParam))))},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, HX_MAP_HANDLER(OnTimer(static_cast<UINT_PTR>(wParam)))},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, HX_MAP_HANDLER(OnDestroy())},
// The handler borrows the message's device context for the call (framework/gdi.h).
#define ON_WM_ERASEBKGND()                                                                \
    {WM_ERASEBKGND, 0, 0, [](CWnd* wnd, WPARAM wParam, LPARAM) -> LRESULT {               \
        CDC dc;                                                                           \
        dc.Attach(reinterpret_cast<HDC>(wParam));                                         \
        const BOOL erased = static_cast<ThisClass*>(wnd)->OnEraseBkgnd(&dc);              \
        dc.Detach();                                                                      \
        return erased; }},

#define HX_MAP_MEMBER(memberFn) \
    [](CWnd* wnd, WPARAM, LPARAM) -> LRESULT { (static_cast<ThisClass*>(wnd)->*(memberFn))(); return 0; }

#define ON_CONTROL(code, id, memberFn) \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), HX_MAP_MEMBER(memberFn)},
#define ON_COMMAND(id, memberFn) ON_CONTROL(BN_CLICKED, id, memberFn)
#define ON_BN_CLICKED(id, memberFn) ON_CONTROL(BN_CLICKED, id, memberFn)
#define ON_EN_UPDATE(id, memberFn) ON_CONTROL(EN_UPDATE, id, memberFn)
#define ON_CBN_SELENDOK(id, memberFn) ON_CONTROL(CBN_SELENDOK, id, memberFn)
#define ON_CBN_KILLFOCUS(id, memberFn) ON_CONTROL(CBN_KILLFOCUS, id, memberFn)
// A notification the control hears from itself before its parent does; the parent then does not.
#define ON_CONTROL_REFLECT(code, memberFn) \
    {HX_WM_REFLECTED_COMMAND, static_cast<UINT>(code), 0, HX_MAP_MEMBER(memberFn)},

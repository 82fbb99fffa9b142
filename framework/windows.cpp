/*
 * Binds CWnd objects to the calling thread's windows and carries each window's messages to its
 * object. Each thread keeps its own table of permanent objects, set by Attach, SubclassWindow or
 * the creation hook, and of temporary wrappers that FromHandle makes. FrameworkWndProc looks the
 * window up there and records the message as the thread's current one, so that Default and
 * DefWindowProc reach the window's own procedure. It then runs WindowProc inside
 * AfxWndProcBarrier, and WindowProc walks the message map chain. CreateEx installs the CBT hook
 * before CreateWindowExW and removes it after, and WM_NCDESTROY ends with FinishDestroyedWindow.
 */
#include "framework/windows.h"

#include "framework/application.h"
#include "framework/gdi.h"
#include "framework/scoped.h"

#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {

// The message the framework's window procedure is handling, with the window procedure the window
// had when it arrived.
struct CurrentMessage {
    MSG msg;
    CWnd* wnd;
    // Captured when the message arrives, so Default still reaches the right procedure after the
    // object unsubclasses the window while handling it.
    WNDPROC proc;
};

// Scoped-handle traits: a null hook means none is installed, and closing one unhooks it.
struct WindowsHookTraits {
    using type = HHOOK;
    static type invalid() noexcept { return nullptr; }
    static void close(type hook) noexcept { UnhookWindowsHookEx(hook); }
};

// One per thread, reached only through Windows(), so no locking is needed.
struct ThreadWindows {
    // Not owned: the objects belong to their creators, and entries are removed by Detach.
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    // Points at the stack record of the innermost FrameworkWndProc call; nested calls save and
    // restore the outer one.
    const CurrentMessage* current = nullptr;
    // Set only between AfxHookWindowCreate and the thread's next HCBT_CREATEWND.
    CWnd* hookTarget = nullptr;
    HxScopedHandle<WindowsHookTraits> hook;

    ThreadWindows() = default;
    ThreadWindows(const ThreadWindows&) = delete;
    ThreadWindows& operator=(const ThreadWindows&) = delete;
    ~ThreadWindows() { DeleteTemporaries(); }

    CWnd* Permanent(HWND hWnd) const
    {
        auto found = permanent.find(hWnd);
        return found == permanent.end() ? nullptr : found->second;
    }

    // A temporary object only wraps the handle: it must not destroy the window when it goes.
    void DeleteTemporaries()
    {
        // Clearing the handle makes ~CWnd return at once, so deleting a wrapper never destroys its
        // window.
        for (auto& entry : temporary)
            entry.second->m_hWnd = nullptr;
        temporary.clear();
    }
};

ThreadWindows& Windows()
{
    // Built on the thread's first use and destroyed at thread exit, which also deletes any
    // temporaries left.
    thread_local ThreadWindows state;
    return state;
}

// Attaching runs the object's PreSubclassWindow. When that throws, it counts as the window's
// failed WM_CREATE: the object has let go, and the window is not made.
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    ThreadWindows& state = Windows();
    // The target is taken and the hook dropped at the first creation, so windows made later
    // (children created during WM_CREATE, for one) are not attached.
    if (code == HCBT_CREATEWND && state.hookTarget) {
        CWnd* target = std::exchange(state.hookTarget, nullptr);
        state.hook.reset();
        const auto window = reinterpret_cast<HWND>(wParam);
        bool attachingEnded = false;
        // The MSG is a WM_CREATE, so a throwing PreSubclassWindow is reported and given a result
        // as a failed WM_CREATE would be.
        AfxWndProcBarrier({window, WM_CREATE, 0, 0, 0, {}}, [&] {
            target->SubclassWindow(window);
            attachingEnded = true;
            return LRESULT{0};
        });
        // A nonzero return from a CBT hook for HCBT_CREATEWND makes CreateWindowExW fail.
        if (!attachingEnded)
            return 1;   // refuses the creation
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// What a failed message tells the user when its exception has no text of its own.
const wchar_t kUnexpectedFailure[] = L"予期しないエラーのため、操作を完了できませんでした。";

// The root of every message map chain.
const CMessageMapEntry g_noEntries[] = {{0, 0, 0, nullptr}};

}  // namespace

const CMessageMap* CWnd::GetThisMessageMap()
{
    // Its null base ends every walk of the chain in DispatchToMap.
    static const CMessageMap map = {nullptr, g_noEntries};
    return &map;
}

const CMessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::~CWnd()
{
    // Only the window's permanent object destroys it: temporaries and objects made with CWnd(HWND)
    // are not in the table.
    if (!m_hWnd || Windows().Permanent(m_hWnd) != this)
        return;
    ::DestroyWindow(m_hWnd);
    // WM_NCDESTROY normally detaches the object; this covers a window that survived DestroyWindow,
    // so the table never keeps a deleted object.
    if (m_hWnd)
        UnsubclassWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return hWnd ? Windows().Permanent(hWnd) : nullptr; }

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    ThreadWindows& state = Windows();
    if (CWnd* wnd = state.Permanent(hWnd))
        return wnd;
    // operator[] inserts an empty slot on first lookup, so repeated calls return the same wrapper
    // until DeleteTempMap.
    std::unique_ptr<CWnd>& temporary = state.temporary[hWnd];
    if (!temporary) {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = hWnd;
    }
    return temporary.get();
}

void CWnd::DeleteTempMap() { Windows().DeleteTemporaries(); }

BOOL CWnd::Attach(HWND hWnd)
{
    ThreadWindows& state = Windows();
    // Refuses a null handle, an object already holding a window, and a window another object
    // already holds.
    if (!hWnd || m_hWnd || state.Permanent(hWnd))
        return FALSE;
    state.permanent[hWnd] = this;
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = std::exchange(m_hWnd, nullptr);
    if (hWnd)
        Windows().permanent.erase(hWnd);
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd))
        return FALSE;
    try {
        // Runs attached but before the procedure is swapped, so FromHandlePermanent already finds
        // this object.
        PreSubclassWindow();
    } catch (...) {
        Detach();   // not half attached: the window stays its own
        throw;
    }
    auto ours = reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc);
    // SetWindowLongPtrW returns the previous procedure; null is taken as failure and the attach is
    // undone.
    m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, ours));
    if (m_pfnSuper)
        return TRUE;
    Detach();
    return FALSE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return item && SubclassWindow(item);
}

HWND CWnd::UnsubclassWindow()
{
    // The window's own procedure is restored only when this object installed its own.
    if (m_pfnSuper && m_hWnd)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The rect becomes position and size: {10, 20, 110, 45} gives x 10, y 20, width 100, height
    // 25. The id travels in the menu argument, as child windows require.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    CREATESTRUCTW cs = {};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = param;
    // PreCreateWindow may rewrite any field of cs; FALSE stops before the hook is installed.
    if (!PreCreateWindow(cs))
        return FALSE;
    AfxHookWindowCreate(this);
    HWND created = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                                   cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // Removes the hook even when no creation event reached it.
    AfxUnhookWindowCreate();
    // True only when the window exists and the hook attached it to this object.
    return created && m_hWnd == created;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CALLBACK CWnd::FrameworkWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadWindows& state = Windows();
    CWnd* wnd = state.Permanent(hWnd);
    // A window that still has this procedure but no permanent object is handled by the system's
    // default.
    if (!wnd)
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    CurrentMessage record = {{hWnd, message, wParam, lParam, 0, {}}, wnd, wnd->m_pfnSuper};
    // The record lives on this stack frame; the outer one comes back afterwards so that outer
    // handlers see their own message again.
    const CurrentMessage* outer = std::exchange(state.current, &record);
    const LRESULT result = AfxWndProcBarrier(record.msg, [&] { return wnd->WindowProc(message, wParam, lParam); });
    state.current = outer;
    if (message == WM_NCDESTROY)
        FinishDestroyedWindow(record.msg, wnd);
    return result;
}

// The window is gone: its object lets go of it before it hears of it, so that PostNcDestroy may
// delete the object. An object that already let go (or was deleted) is not touched. PostNcDestroy
// is the object's last call from the system, so a failure there is handled as the message's.
void CWnd::FinishDestroyedWindow(const MSG& lastMessage, CWnd* wnd)
{
    // Compares pointers only: an object deleted during the message has already left the table and
    // is not dereferenced.
    if (Windows().Permanent(lastMessage.hwnd) != wnd)
        return;
    // Detaching first lets PostNcDestroy delete the object without its destructor destroying the
    // window again.
    wnd->UnsubclassWindow();
    AfxWndProcBarrier(lastMessage, [wnd] {
        wnd->PostNcDestroy();
        return LRESULT{0};
    });
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage* current = Windows().current;
    // During its own message the recorded procedure is used; otherwise the current super
    // procedure, and without one the system default.
    if (current && current->wnd == this)
        return CallWindowProcW(current->proc, current->msg.hwnd, message, wParam, lParam);
    if (m_pfnSuper)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    const CurrentMessage* current = Windows().current;
    // Outside the object's own message there is nothing to pass on, and the result is 0.
    if (!current || current->wnd != this)
        return 0;
    return CallWindowProcW(current->proc, current->msg.hwnd, current->msg.message, current->msg.wParam,
                           current->msg.lParam);
}

const MSG* CWnd::GetCurrentMessage()
{
    const CurrentMessage* current = Windows().current;
    return current ? &current->msg : nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW&) { return TRUE; }
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, result);
    return DispatchToMap(message, 0, 0, wParam, lParam, result);
}

BOOL CWnd::DispatchToMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Walks the class's entries, then each base's, until the root; the first match wins, so a
    // derived entry shadows a base one.
    for (const CMessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const CMessageMapEntry* entry = map->entries; entry->handler; ++entry) {
            if (entry->message == message && entry->code == code && entry->id == id) {
                // The handler may delete the object: nothing here touches it afterwards.
                const LRESULT handled = entry->handler(this, wParam, lParam);
                if (result)
                    *result = handled;
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    CWnd* control = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
    LRESULT ignored = 0;
    // The control's own object is asked first; the check against this keeps a window from being
    // offered its own command. Menu commands have lParam 0, so no control is found.
    if (control && control != this && control->OnChildNotify(WM_COMMAND, wParam, lParam, &ignored))
        return TRUE;
    // For example, wParam with id 1002 in the low word and CBN_SELENDOK in the high word matches
    // the entry {WM_COMMAND, CBN_SELENDOK, 1002}.
    return DispatchToMap(WM_COMMAND, HIWORD(wParam), LOWORD(wParam), wParam, lParam);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    // Reflected entries are listed with id 0, so only the notification code is matched.
    return message == WM_COMMAND && DispatchToMap(HX_WM_REFLECTED_COMMAND, HIWORD(wParam), 0, wParam, lParam);
}

// These base handlers pass the message on to the window's own procedure.
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnDestroy() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::SetParent(CWnd* newParent)
{
    return FromHandle(::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr));
}

void CWnd::GetWindowText(CString& text) const
{
    int length = GetWindowTextLengthW(m_hWnd);
    if (length <= 0) {
        text.Empty();
        return;
    }
    // The buffer holds length characters plus the terminator, so a length of 5 allows 6
    // characters, the NUL included; the count actually copied sets the final length.
    int copied = ::GetWindowTextW(m_hWnd, text.GetBuffer(length), length + 1);
    text.ReleaseBuffer(copied > 0 ? copied : 0);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    // A RECT is two POINTs, so a count of 2 maps both corners.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::ClientToScreen(LPRECT rect) const
{
    MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, width, height, flags);
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : nullptr), redraw);
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

void AfxHookWindowCreate(CWnd* wnd)
{
    ThreadWindows& state = Windows();
    state.hookTarget = wnd;
    // An installed hook is reused; only the target changes.
    if (!state.hook)
        state.hook.reset(SetWindowsHookExW(WH_CBT, CreationHook, nullptr, GetCurrentThreadId()));
}

void AfxUnhookWindowCreate()
{
    ThreadWindows& state = Windows();
    state.hook.reset();
    state.hookTarget = nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleW(nullptr); }

int AfxMessageBox(LPCWSTR text, UINT type, UINT)
{
    return MessageBoxW(GetActiveWindow(), text, AfxGetAppName(), type);
}

LRESULT AfxProcessWndProcException(CException* e, const MSG* msg)
{
    if (msg->message == WM_PAINT)
        ValidateRect(msg->hwnd, nullptr);
    CWinApp* app = AfxGetApp();
    return app ? app->ProcessWndProcException(e, msg) : AfxReportWndProcException(e, msg);
}

LRESULT AfxReportWndProcException(CException* e, const MSG* msg)
{
    // Per thread: the message box's modal loop may dispatch further failing messages, which are
    // then not told.
    thread_local bool t_reporting = false;
    if (msg->message != WM_PAINT && !t_reporting) {
        t_reporting = true;
        // Telling may fail in turn (no memory left for the text): the failure result stands.
        AfxCallAtBarrier(
            [e] {
                wchar_t text[1024] = L"";
                // The fallback text is used when the exception gives no message or an empty one.
                if (!e->GetErrorMessage(text, static_cast<UINT>(std::size(text))) || !text[0])
                    lstrcpynW(text, kUnexpectedFailure, static_cast<int>(std::size(text)));
                AfxMessageBox(text, MB_OK | MB_ICONSTOP);
            },
            [](CException*) {});
        t_reporting = false;
    }
    return AfxWndProcFailureResult(msg);
}

// -1 from WM_CREATE makes CreateWindowExW fail.
LRESULT AfxWndProcFailureResult(const MSG* msg) { return msg->message == WM_CREATE ? -1 : 0; }

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"COMBOBOX", nullptr, style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const
{
    int length = GetLBTextLen(index);
    if (length <= 0) {
        text.Empty();
        return;
    }
    int copied = Send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.GetBuffer(length)));
    // CB_GETLBTEXT returns a negative error code on failure, which is taken as an empty string.
    text.ReleaseBuffer(copied > 0 ? copied : 0);
}

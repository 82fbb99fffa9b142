/*
 * Drives modal dialogs from inside their own message loops. A thread timer calls OnTick, which
 * runs the steps one at a time and in order, moving on when a step returns true. After the
 * watchdog limit it reports the open dialogs once, then cancels every dialog of the thread on each
 * tick. The helpers find, fill and close the thread's dialogs and common-dialog controls.
 * CountLeftovers counts the thread's windows and the used entries of the GDI handle table, which
 * RepeatRuns compares before and after repeated runs.
 */
#include "common/dialogdriver.h"

#include "common/importhook.h"
#include "common/testkit.h"

#include <commctrl.h>
#include <commdlg.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace hxtest {

namespace {

// The constructor sets this and the destructor clears it. Tick reaches the driver only through
// this pointer, so only one driver may live at a time.
DialogDriver* g_driver = nullptr;      // the one driver of the test thread

BOOL CALLBACK AddDialog(HWND window, LPARAM list)
{
    // Only visible windows of class #32770 count as dialogs.
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770")
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CountChild(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Counts the top-level window, then every descendant, because EnumChildWindows walks nested
// children as well, so CountChild need not recurse.
BOOL CALLBACK CountWithChildren(HWND window, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    EnumChildWindows(window, CountChild, count);
    return TRUE;
}

struct TextSearch {
    std::wstring text;
    bool found = false;
};

BOOL CALLBACK FindStaticText(HWND window, LPARAM search)
{
    auto* s = reinterpret_cast<TextSearch*>(search);
    // Matches a Static child whose text contains the search text anywhere. Returning FALSE ends
    // the enumeration at the first match.
    if (ClassOf(window) == L"Static" && WindowText(window).find(s->text) != std::wstring::npos) {
        s->found = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// The watchdog counts from construction. The timer has no window, so it is delivered through
// whatever loop this thread runs, a modal dialog's included.
DialogDriver::DialogDriver(std::vector<Step> steps, DWORD watchdogMs)
    : m_steps(std::move(steps)), m_start(GetTickCount()), m_limit(watchdogMs)
{
    g_driver = this;
    m_timer = SetTimer(nullptr, 0, kTickMs, Tick);
}

DialogDriver::~DialogDriver()
{
    KillTimer(nullptr, m_timer);
    g_driver = nullptr;
}

// A thread timer carries no window, so the id is the only check that the tick belongs to the live
// driver.
void CALLBACK DialogDriver::Tick(HWND, UINT, UINT_PTR id, DWORD)
{
    if (g_driver && g_driver->m_timer == id)
        g_driver->OnTick();
}

namespace {

// What a dialog shows, for the report of a dialog the watchdog had to cancel.
BOOL CALLBACK AppendStaticText(HWND window, LPARAM description)
{
    if (ClassOf(window) == L"Static" && IsWindowVisible(window))
        *reinterpret_cast<std::wstring*>(description) += L" | " + WindowText(window);
    return TRUE;
}

std::wstring Describe(HWND dialog)
{
    std::wstring description = L"\"" + WindowText(dialog) + L"\"";
    EnumChildWindows(dialog, AppendStaticText, reinterpret_cast<LPARAM>(&description));
    return description;
}

}  // namespace

void DialogDriver::OnTick()
{
    // The unsigned subtraction survives a wrap of GetTickCount: a start of 0xFFFFFF00 and a now of
    // 0x100 give 0x200, which is 512 ms.
    if (!m_fired && GetTickCount() - m_start > m_limit) {
        m_fired = true;
        std::wstring open;
        for (HWND dialog : ThreadDialogs())
            open += L"\n  " + Describe(dialog);
        ADD_FAILURE() << "the watchdog cancels what is still open after step " << m_next << " of " << m_steps.size()
                      << ":" << Narrow(open);
    }
    // Once the watchdog has fired, every later tick cancels again, so dialogs opened after the
    // report close too, and no further step runs.
    if (m_fired) {
        CancelThreadDialogs();
        return;
    }
    // m_inStep blocks re-entry. A step that opens a modal dialog runs that dialog's loop inside
    // this call, where more ticks arrive that must not start another step.
    if (m_inStep || Finished())
        return;
    m_inStep = true;
    // A step that returns false is tried again on the next tick.
    if (m_steps[m_next]())
        ++m_next;
    m_inStep = false;
}

Step Do(std::function<void()> action)
{
    return [action] {
        action();
        return true;
    };
}

Step WaitUntil(std::function<bool()> condition) { return condition; }

Step Pause(int ticks)
{
    // The counter is shared, so copies of the step count down one value. Pause(3) gives false,
    // false, then true on the third tick.
    auto left = std::make_shared<int>(ticks);
    return [left] { return --*left <= 0; };
}

Step CloseWith(int id, std::function<HWND()> window)
{
    // The command is posted rather than sent, so the dialog handles it in its own loop after the
    // tick returns. A null window or a failed post leaves the step to be retried.
    return [id, window] {
        HWND target = window();
        return target && PostMessageW(target, WM_COMMAND, static_cast<WPARAM>(id), 0);
    };
}

INT_PTR RunDriven(std::vector<Step> steps, const std::function<INT_PTR()>& run)
{
    // The driver lives only for the duration of run(), so its timer ticks only inside the loops
    // that run() enters.
    DialogDriver driver(std::move(steps));
    INT_PTR result = run();
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(driver.WatchdogFired());
    return result;
}

std::vector<HWND> ThreadDialogs()
{
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), AddDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

int CancelThreadDialogs()
{
    std::vector<HWND> dialogs = ThreadDialogs();
    // Posting only asks. The dialogs close when their loops handle IDCANCEL.
    for (HWND dialog : dialogs)
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return static_cast<int>(dialogs.size());
}

int CountThreadWindows()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWithChildren, reinterpret_cast<LPARAM>(&count));
    return count;
}

HWND FindThreadDialogWithText(const std::wstring& text)
{
    for (HWND dialog : ThreadDialogs()) {
        TextSearch search{text};
        EnumChildWindows(dialog, FindStaticText, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return dialog;
    }
    return nullptr;
}

std::wstring WindowText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    // The buffer holds the length plus the terminator, then is cut to the count that
    // GetWindowTextW actually copied.
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], length + 1)));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

HWND FindChild(HWND parent, int id, const wchar_t* className)
{
    // Walks the direct children of the given class (any class when null) and returns the first one
    // with the control id.
    for (HWND child = FindWindowExW(parent, nullptr, className, nullptr); child;
         child = FindWindowExW(parent, child, className, nullptr))
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

HWND ShellList(HWND commonDialog)
{
    HWND view = GetDlgItem(commonDialog, 1121);
    return view ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
}

bool SelectFiles(HWND commonDialog, const std::vector<std::wstring>& names)
{
    return SelectListItems(ShellList(commonDialog), names);
}

bool SelectListItems(HWND list, const std::vector<std::wstring>& names)
{
    // Each name is searched from the start (-1) by its item text. The first name not found fails
    // the call, and earlier names stay selected.
    for (const std::wstring& name : names) {
        LVFINDINFOW find = {};
        find.flags = LVFI_STRING;
        find.psz = name.c_str();
        int item = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        if (item < 0)
            return false;
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
    }
    // With no names, the result only tells whether a list was found.
    return list != nullptr;
}

void PickFileType(HWND commonDialog, int index)
{
    HWND types = GetDlgItem(commonDialog, 1136);
    // CB_SETCURSEL raises no notification, so the change is sent by hand for the dialog to react
    // to the new type.
    SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(commonDialog, WM_COMMAND, MAKEWPARAM(1136, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
}

HWND FindDescendant(HWND parent, const wchar_t* className, const wchar_t* text)
{
    // Depth first: a child is checked before its descendants, and they are checked before its
    // later siblings. A null text matches any text.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == className && (!text || WindowText(child) == text))
            return child;
        if (HWND found = FindDescendant(child, className, text))
            return found;
    }
    return nullptr;
}

void PickNewerStyleFileType(HWND dialog, int index)
{
    HWND types = FindChild(dialog, 1136, L"ComboBox");
    SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1136, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

void TypeFileName(HWND commonDialog, const std::wstring& name)
{
    SendMessageW(commonDialog, CDM_SETCONTROLTEXT, 1148, reinterpret_cast<LPARAM>(name.c_str()));
}

namespace {

// One entry of the GDI handle table as Wine lays it out: the object, its owner, the handle's upper
// word, the object's type (0 for a free entry), flags and a user pointer.
struct GdiHandleEntry {
    UINT64 object;
    ULONG owner;
    USHORT unique;
    UCHAR type;
    UCHAR flags;
    UINT64 userPointer;
};
// The fields take 8, 4, 2, 1, 1 and 8 bytes, which fill 24 bytes with no padding.
static_assert(sizeof(GdiHandleEntry) == 24, "Wine's GDI handle entry");

const size_t kGdiHandleEntries = 0x10000;

template <class Value>
Value At(const BYTE* base, size_t offset)
{
    // memcpy reads a value at any byte offset, aligned or not, without breaking the aliasing
    // rules.
    Value value;
    memcpy(&value, base + offset, sizeof value);
    return value;
}

// THREAD_BASIC_INFORMATION, which mingw's headers leave out.
struct ThreadBasics {
    NTSTATUS exitStatus;
    const BYTE* teb;
    CLIENT_ID clientId;
    KAFFINITY affinityMask;
    LONG priority;
    LONG basePriority;
};

// The function is looked up at run time. Null when it is missing or the query fails, which leaves
// CountLeftovers reporting an unknown count.
const BYTE* ThreadEnvironmentBlock()
{
    using QueryThread = NTSTATUS(NTAPI*)(HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = SystemFunction<QueryThread>(L"ntdll.dll", "NtQueryInformationThread");
    ThreadBasics basic = {};
    if (!query || query(GetCurrentThread(), ThreadBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return nullptr;
    return basic.teb;
}

// The table that PEB.GdiSharedHandleTable points to. A 32-bit process in Wine's 64-bit prefix
// finds it in the 64-bit PEB beside its own, which leaves the entry empty: the 64-bit TEB lies
// TEB.WowTebOffset bytes from the thread's own.
const GdiHandleEntry* GdiHandleTable()
{
    const BYTE* teb = ThreadEnvironmentBlock();
    if (!teb)
        return nullptr;
#ifdef _WIN64
    return At<const GdiHandleEntry*>(At<const BYTE*>(teb, 0x60), 0xF8);
#else
    // A 32-bit process first tries its own PEB, and only an empty entry falls back to the 64-bit
    // one.
    if (auto table = At<const GdiHandleEntry*>(At<const BYTE*>(teb, 0x30), 0x94))
        return table;
    const LONG wowTebOffset = At<LONG>(teb, 0xFDC);
    if (wowTebOffset == 0)
        return nullptr;
    const UINT64 peb64 = At<UINT64>(teb + wowTebOffset, 0x60);
    const UINT64 table = peb64 ? At<UINT64>(reinterpret_cast<const BYTE*>(static_cast<UINT_PTR>(peb64)), 0xF8) : 0;
    // A table above 4 GB cannot be addressed from 32 bits, so it counts as none.
    return table <= 0xFFFFFFFFu ? reinterpret_cast<const GdiHandleEntry*>(static_cast<UINT_PTR>(table)) : nullptr;
#endif
}

}  // namespace

Leftovers CountLeftovers()
{
    // gdiObjects stays -1 when no table is found, and Describe prints it as it is.
    Leftovers leftovers = {CountThreadWindows(), -1};
    if (const GdiHandleEntry* table = GdiHandleTable()) {
        leftovers.gdiObjects = 0;
        for (size_t i = 0; i < kGdiHandleEntries; ++i)
            leftovers.gdiObjects += table[i].type != 0;
    }
    return leftovers;
}

std::string Describe(const Leftovers& leftovers)
{
    return std::to_string(leftovers.windows) + " windows, " + std::to_string(leftovers.gdiObjects) + " GDI objects";
}

RunsReport RepeatRuns(const char* what, int runs, INT_PTR expected, const std::function<INT_PTR()>& run)
{
    // Two warm-up runs, whose results are ignored, so that whatever the first runs create and keep
    // is already in the before count.
    run();
    run();
    RunsReport report = {CountLeftovers(), {}, 0};
    DWORD start = GetTickCount();
    for (int i = 0; i < runs; ++i)
        report.ended += run() == expected;
    DWORD elapsed = GetTickCount() - start;
    report.after = CountLeftovers();
    std::printf("[ FIGURES  ] %s: %d of %d runs ended as expected in %lu ms; before: %s; after: %s\n", what,
                report.ended, runs, elapsed, Describe(report.before).c_str(), Describe(report.after).c_str());
    return report;
}

MemoryCanvas::MemoryCanvas(int width, int height, COLORREF fill) : m_dc(CreateCompatibleDC(nullptr))
{
    BITMAPINFO info = {};
    // A negative height makes the DIB top-down, with 24 bits per pixel and no compression.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The previous bitmap is kept so the destructor can select it back before deleting the DIB and
    // the DC.
    m_old = SelectObject(m_dc, m_bitmap);
    RECT all = {0, 0, width, height};
    HxGdiObject<HBRUSH> brush(CreateSolidBrush(fill));
    FillRect(m_dc, &all, brush.get());
}

MemoryCanvas::~MemoryCanvas()
{
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

ULONG ReferenceCount(IUnknown* object)
{
    object->AddRef();
    // Release returns the count after it, which is the count before the AddRef.
    return object->Release();
}

const wchar_t* TestWindowClass(const wchar_t* name, WNDPROC procedure)
{
    WNDCLASSW cls = {};
    cls.lpfnWndProc = procedure;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = name;
    // A class that is already registered is accepted, so each test case may call this again.
    if (!RegisterClassW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        ADD_FAILURE() << "cannot register the window class " << Narrow(name);
    return name;
}

HWND MakeTestWindow(const wchar_t* className, HWND parent)
{
    // Makes a child when a parent is given and a popup otherwise, 10 by 10 at the origin with an
    // empty title.
    return CreateWindowExW(0, className, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace hxtest

#include "common/dialogdriver.h"

#include <memory>
#include <utility>

namespace hxtest {

namespace {

DialogDriver* g_driver = nullptr;      // the one driver of the test thread

BOOL CALLBACK AddDialog(HWND window, LPARAM list)
{
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770")
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CountChild(HWND, LPARAM count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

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
    if (ClassOf(window) == L"Static" && WindowText(window).find(s->text) != std::wstring::npos) {
        s->found = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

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

void CALLBACK DialogDriver::Tick(HWND, UINT, UINT_PTR id, DWORD)
{
    if (g_driver && g_driver->m_timer == id)
        g_driver->OnTick();
}

void DialogDriver::OnTick()
{
    if (m_fired || GetTickCount() - m_start > m_limit) {
        m_fired = true;
        CancelThreadDialogs();
        return;
    }
    if (m_inStep || Finished())
        return;
    m_inStep = true;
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
    auto left = std::make_shared<int>(ticks);
    return [left] { return --*left <= 0; };
}

Step CloseWith(int id, std::function<HWND()> window)
{
    return [id, window] {
        HWND target = window();
        return target && PostMessageW(target, WM_COMMAND, static_cast<WPARAM>(id), 0);
    };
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
    for (HWND child = FindWindowExW(parent, nullptr, className, nullptr); child;
         child = FindWindowExW(parent, child, className, nullptr))
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

void PressKey(WORD virtualKey)
{
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace hxtest

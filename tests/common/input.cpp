/*
 * Drives the shared keyboard through SendInput and watches this thread's message queue. HeldKey
 * sends a key-down when built and one key-up later, while QueuePeekCounter posts its thread a
 * message and then counts, through a process-wide hook counter, each peek that finds it.
 */
#include "common/input.h"

#include <atomic>

namespace hxtest {
namespace {

bool SendKey(WORD key, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    return SendInput(1, &input, sizeof input) == 1;
}

constexpr UINT kPostedMessage = WM_APP + 0x4858;
std::atomic<int> g_peeks{0};

LRESULT CALLBACK CountPeeks(int code, WPARAM removal, LPARAM message)
{
    if (code == HC_ACTION)
        ++g_peeks;
    return CallNextHookEx(nullptr, code, removal, message);
}

}  // namespace

// m_pressed is true only when SendInput injected the key-down, so Release sends a key-up only for
// a key this object pressed.
HeldKey::HeldKey(WORD key) : m_key(key), m_pressed(SendKey(key, 0)) {}

HeldKey::~HeldKey() { Release(); }

void HeldKey::Release()
{
    if (m_pressed)
        SendKey(m_key, KEYEVENTF_KEYUP);
    m_pressed = false;
}

void ForgetKeyPresses(WORD key)
{
    // Each nonzero query also clears the pressed-since-last-query report, so the loop ends once
    // the key is up; it gives up after about 100 one-millisecond waits.
    for (int i = 0; i < 100 && GetAsyncKeyState(key) != 0; ++i)
        Sleep(1);
}

QueuePeekCounter::QueuePeekCounter()
{
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);     // the thread's queue exists from here
    PostThreadMessageW(GetCurrentThreadId(), kPostedMessage, 0, 0);
    // The count is reset after posting and before hooking, so only peeks made while the hook is in
    // place are counted.
    g_peeks = 0;
    m_hook = SetWindowsHookExW(WH_GETMESSAGE, CountPeeks, nullptr, GetCurrentThreadId());
}

QueuePeekCounter::~QueuePeekCounter()
{
    if (m_hook)
        UnhookWindowsHookEx(m_hook);
    MSG message;
    while (PeekMessageW(&message, nullptr, kPostedMessage, kPostedMessage, PM_REMOVE)) {
    }
}

int QueuePeekCounter::count() const { return g_peeks; }

}  // namespace hxtest

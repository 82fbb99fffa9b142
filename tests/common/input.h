// The keyboard and the message queue, as a test drives and watches them.
//
// Keys go through SendInput into the key state that every process of the Wine server shares: a
// test executable that presses keys holds the CTest resource lock "keyboard" (tests/CMakeLists.txt),
// and every key pressed here is released by the time its object goes.
#pragma once

#include "framework/platform.h"

namespace hxtest {

// A key held down from construction until Release() or destruction.
class HeldKey {
public:
    explicit HeldKey(WORD key);
    ~HeldKey();
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

    bool pressed() const { return m_pressed; }
    void Release();

private:
    WORD m_key;
    bool m_pressed;
};

// Queries the key until the system no longer reports it down or pressed since the last query.
void ForgetKeyPresses(WORD key);

// Counts this thread's message-queue peeks that find a message (a WH_GETMESSAGE hook), with one
// message posted to the thread so that every peek finds it. The message is removed at the end.
class QueuePeekCounter {
public:
    QueuePeekCounter();
    ~QueuePeekCounter();
    QueuePeekCounter(const QueuePeekCounter&) = delete;
    QueuePeekCounter& operator=(const QueuePeekCounter&) = delete;

    bool installed() const { return m_hook != nullptr; }
    int count() const;

private:
    HHOOK m_hook;
};

}  // namespace hxtest

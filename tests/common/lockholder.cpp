/*
 * Runs a child process that takes a lock file and holds it while the test watches. LockHolder
 * names two events, starts the hold_lock child with the path and both names, and waits for the
 * ready event. Release sets the let-go event and returns the child's exit code; Kill and the
 * destructor terminate the child instead.
 */
#include "common/lockholder.h"

#include "support/lockfile.h"

namespace hxtest {
namespace {

constexpr DWORD kWaitMs = 30000;

}  // namespace

// Takes the lock, says so, and keeps it until told to let go (or until it is killed).
HX_CHILD(hold_lock)
{
    // Arguments are the lock path, the ready event name and the let-go event name; exit codes are
    // 90 for too few arguments, 91 for an event that cannot be opened, 2 when the lock is not
    // taken, 3 when no let-go comes within the wait, and 0 otherwise.
    if (argc < 3)
        return 90;
    HxHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
    HxHandle letGo(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
    if (!ready || !letGo)
        return 91;
    HxSemaphore lock(argv[0]);
    if (!lock.IsLocked())
        return 2;
    SetEvent(ready.get());
    return WaitForSingleObject(letGo.get(), kWaitMs) == WAIT_OBJECT_0 ? 0 : 3;
}

LockHolder::LockHolder(const std::wstring& path)
{
    m_process = StartChild(L"hold_lock", Quoted(path) + L" " + m_ready.name + L" " + m_letGo.name);
    HANDLE both[] = {m_ready.handle.get(), m_process.get()};
    // Ready is listed first, so WAIT_OBJECT_0 means the child said it holds the lock; a child that
    // ended first gives WAIT_OBJECT_0 + 1, and a timeout gives WAIT_TIMEOUT, both leaving
    // m_holding false.
    m_holding = m_process && WaitForMultipleObjects(2, both, FALSE, kWaitMs) == WAIT_OBJECT_0;
}

LockHolder::~LockHolder()
{
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(m_process.get(), 99);
}

int LockHolder::Release()
{
    SetEvent(m_letGo.handle.get());
    return WaitChild(m_process, kWaitMs);
}

void LockHolder::Kill()
{
    TerminateProcess(m_process.get(), 99);
    WaitForSingleObject(m_process.get(), kWaitMs);
}

}  // namespace hxtest

#include "common/lockholder.h"

#include "support/lockfile.h"

namespace hxtest {

// Takes the lock, says so, and keeps it until told to let go (or until it is killed).
HX_CHILD(hold_lock)
{
    if (argc < 3)
        return 90;
    HxSemaphore lock(argv[0]);
    if (!lock.IsLocked())
        return 2;
    return SayHeldAndWait(argv[1], argv[2]);
}

LockHolder::LockHolder(const std::wstring& path) : ChildHolder(L"hold_lock", Quoted(path)) {}

}  // namespace hxtest

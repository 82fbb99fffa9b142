// A second process that holds the lock files of a shared file (support/lockfile.h) until it is
// told to let go or is killed.
#pragma once

#include "common/testkit.h"

#include <string>

namespace hxtest {

// Starts the child and waits until it holds the lock on path (or has ended).
class LockHolder {
public:
    explicit LockHolder(const std::wstring& path);
    ~LockHolder();      // kills a child still running
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return m_holding; }
    int Release();      // lets go; the child's exit code, 0 when it held the lock to the end
    void Kill();        // ends the child while it holds the lock

private:
    NamedEvent m_ready, m_letGo;
    HxHandle m_process;
    bool m_holding = false;
};

}  // namespace hxtest

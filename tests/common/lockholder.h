// A second process that holds the lock files of a shared file (support/lockfile.h) until it is
// told to let go or is killed.
#pragma once

#include "common/testkit.h"

#include <string>

namespace hxtest {

// Starts the child and waits until it holds the lock on path (or has ended).
class LockHolder : public ChildHolder {
public:
    explicit LockHolder(const std::wstring& path);
};

}  // namespace hxtest

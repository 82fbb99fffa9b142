// The executable's path as this executable's own code reads it (GetModuleFileNameW), replaced for
// as long as the object lives: for paths that no scratch folder can have, longer than MAX_PATH or
// without an extension. The replacement answers as the system does, cutting a path that does not
// fit and filling the whole buffer. One at a time.
#pragma once

#include "common/importhook.h"

#include <string>

namespace hxtest {

class FakeExecutablePath {
public:
    explicit FakeExecutablePath(std::wstring path);
    ~FakeExecutablePath();
    FakeExecutablePath(const FakeExecutablePath&) = delete;
    FakeExecutablePath& operator=(const FakeExecutablePath&) = delete;

    bool installed() const { return m_hook.installed(); }

private:
    HX_IMPORT_HOOK(GetModuleFileNameW) m_hook;
};

}  // namespace hxtest

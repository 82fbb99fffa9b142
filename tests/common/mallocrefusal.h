// Running out of memory on demand: every malloc of one size that this executable's own code makes
// (operator new's blocks included) refused while the object lives. For the paths that a failed
// allocation takes; the system DLLs' own memory still comes.
#pragma once

#include "common/importhook.h"

#include <cstddef>
#include <cstdlib>

namespace hxtest {

class MallocRefusal {
public:
    explicit MallocRefusal(size_t size);
    MallocRefusal(const MallocRefusal&) = delete;
    MallocRefusal& operator=(const MallocRefusal&) = delete;

    bool installed() const { return m_hook.installed(); }

private:
    HX_IMPORT_HOOK(malloc) m_hook;
};

}  // namespace hxtest

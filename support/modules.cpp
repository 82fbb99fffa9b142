#include "support/modules.h"
#include "support/scoped.h"

namespace {

// Through the owner, which keeps the caller's last error: these run from destructors at exit.
void Free(HMODULE module) { HxModule released(module); }

}  // namespace

HxModuleList::HxModuleList() { m_modules.SetSize(0, -1); }

HxModuleList::~HxModuleList() { FreeAll(); }

void HxModuleList::FreeAll()
{
    for (INT_PTR i = m_modules.GetUpperBound(); i >= 0; --i)
        Free(m_modules[i]);
    m_modules.RemoveAll();
}

HxDllCache::~HxDllCache() { FreeAll(); }

void HxDllCache::FreeAll()
{
    for (HMODULE& slot : m_slots)
        Free(std::exchange(slot, nullptr));
}

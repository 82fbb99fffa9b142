/*
 * While the object lives, this executable's imported malloc returns null for the given size and
 * forwards every other size to the original.
 */
#include "common/mallocrefusal.h"

namespace hxtest {

namespace {

decltype(&malloc) g_realMalloc = nullptr;
size_t g_refusedSize = 0;

void* __cdecl RefusingMalloc(size_t size)
{
    return size == g_refusedSize ? nullptr : g_realMalloc(size);
}

}  // namespace

MallocRefusal::MallocRefusal(size_t size) : m_hook(HX_IMPORTED(malloc), RefusingMalloc)
{
    g_realMalloc = m_hook.original();
    g_refusedSize = size;
}

}  // namespace hxtest

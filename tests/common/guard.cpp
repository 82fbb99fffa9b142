/*
 * Allocates whole pages followed by one no-access page and places the requested bytes flush
 * against that page, so the first read past them faults.
 */
#include "common/guard.h"

#include <cstring>

namespace hxtest {
namespace {

size_t PageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

GuardedMemory::GuardedMemory(size_t bytes)
{
    size_t page = PageSize();
    // Rounds up to whole pages: with 4096-byte pages, 10 bytes take one page and m_data starts 10
    // bytes before the guard.
    size_t usable = (bytes + page - 1) / page * page;
    m_base = VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old = 0;
    // On either failure m_data stays null, so valid() reports false.
    if (!m_base || !VirtualProtect(static_cast<char*>(m_base) + usable, page, PAGE_NOACCESS, &old))
        return;
    m_data = static_cast<char*>(m_base) + usable - bytes;
}

GuardedMemory::~GuardedMemory()
{
    if (m_base)
        VirtualFree(m_base, 0, MEM_RELEASE);
}

GuardedText::GuardedText(const std::wstring& text) : m_memory((text.size() + 1) * sizeof(wchar_t))
{
    if (m_memory.valid())
        std::memcpy(m_memory.As<wchar_t>(), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

}  // namespace hxtest

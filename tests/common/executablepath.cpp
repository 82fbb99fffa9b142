/*
 * Answers GetModuleFileNameW calls from this executable with the path held in g_path, a single
 * global that the constructor sets and the destructor clears.
 */
#include "common/executablepath.h"

#include <algorithm>
#include <utility>

namespace hxtest {
namespace {

std::wstring g_path;

DWORD WINAPI ModuleFileName(HMODULE, LPWSTR buffer, DWORD size)
{
    if (size == 0)
        return 0;
    // Size 5 with an 8-character path copies 4 characters plus the terminator and returns 5 with
    // ERROR_INSUFFICIENT_BUFFER.
    const DWORD copied = std::min<DWORD>(static_cast<DWORD>(g_path.size()), size - 1);
    g_path.copy(buffer, copied);
    buffer[copied] = L'\0';
    if (copied == g_path.size())
        return copied;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace

FakeExecutablePath::FakeExecutablePath(std::wstring path)
    : m_hook(HX_IMPORTED(GetModuleFileNameW), ModuleFileName)
{
    g_path = std::move(path);
}

FakeExecutablePath::~FakeExecutablePath() { g_path.clear(); }

}  // namespace hxtest

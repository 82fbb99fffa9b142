// Import-table hooks: a system function that this executable calls, replaced for as long as the
// hook lives. For faults the real system cannot be made to produce on demand (a write that fails a
// few times and then succeeds, a write that reports success with 0 bytes) and for seeing the
// arguments the library passes. Only calls made from this executable's own code are diverted; the
// system DLLs' calls among themselves are not.
#pragma once

#include "framework/platform.h"

#include <vector>

namespace hxtest {

class ImportHook {
public:
    // function: the imported name, e.g. "WriteFile"; replacement: a function of the same type.
    ImportHook(const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool installed() const { return !m_slots.empty(); }
    // The real function, for the replacement to call on.
    template <typename Function>
    Function original() const { return reinterpret_cast<Function>(m_original); }

private:
    std::vector<void**> m_slots;    // every import-table entry that named the function
    void* m_original = nullptr;
};

// A system DLL's own export, for a replacement that must not go through this executable's (hooked)
// import table: SystemFunction<void(__cdecl*)(void*)>(L"msvcrt.dll", "free").
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(dll), name)));
}

}  // namespace hxtest

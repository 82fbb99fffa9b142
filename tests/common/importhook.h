// Import-table hooks: a system function that this executable calls, replaced for as long as the
// hook lives; and method-table hooks on a system COM class (MethodHook below). For faults the
// real system cannot be made to produce on demand (a write that fails a few times and then
// succeeds, a write that reports success with 0 bytes) and for seeing the arguments the library
// passes. Only calls made from this executable's own code are diverted; the system DLLs' calls
// among themselves are not.
//
//     BOOL WINAPI RecordingCloseHandle(HANDLE handle);
//     hxtest::ImportHook hook(HX_IMPORTED(CloseHandle), RecordingCloseHandle);
//     HX_IMPORT_HOOK(CloseHandle) m_hook;      // a member, made with the same HX_IMPORTED
//
// The hook takes the function's name and its type from the system's own declaration, and compiles
// only with a replacement of exactly that type: one that lacks WINAPI, or takes other arguments,
// is refused by the compiler rather than corrupting the stack when the 32-bit build runs.
#pragma once

#include "framework/platform.h"

#include <type_traits>
#include <vector>

namespace hxtest {

// For decltype only: a function's declared type as deduced, which keeps its calling convention
// but drops the attributes that cannot go into a template argument (malloc's alloc_size).
template <typename Function>
Function DeclaredType(Function);

// An imported function's name with its declared type; made by HX_IMPORTED.
template <typename Function>
struct Imported {
    static_assert(std::is_function_v<std::remove_pointer_t<Function>>, "a pointer to a function");
    using type = Function;
    const char* name;
};

// Writes value into a slot of read-only memory (an import table, a method table).
void PatchSlot(void** slot, void* value);

// ImportHook's untyped part: the import-table entries that name one function, patched for the
// life of the object.
class ImportSlots {
public:
    ImportSlots(const char* function, void* replacement);
    ~ImportSlots();
    ImportSlots(const ImportSlots&) = delete;
    ImportSlots& operator=(const ImportSlots&) = delete;

    bool installed() const { return !m_slots.empty(); }
    void* original() const { return m_original; }

private:
    std::vector<void**> m_slots;    // every import-table entry that named the function
    void* m_original = nullptr;
};

template <typename Function>
class ImportHook {
public:
    // The hook's type comes from `function` alone; the replacement must be a function of it.
    ImportHook(Imported<Function> function, typename Imported<Function>::type replacement)
        : m_slots(function.name, reinterpret_cast<void*>(replacement))
    {
    }

    bool installed() const { return m_slots.installed(); }
    // The real function, for the replacement to call on.
    Function original() const { return reinterpret_cast<Function>(m_slots.original()); }

private:
    ImportSlots m_slots;
};

// A method of a system COM class replaced for as long as the hook lives, for seeing what the
// library hands a system object (the event sink it advises, say). The class's method table is
// shared by all its objects: the hook, made on one object, serves every object of the class.
// Function is the method as a free function, its interface pointer first, in the method's
// calling convention (STDMETHODCALLTYPE); slot is its place in the table, counted from
// QueryInterface as 0.
template <typename Function>
class MethodHook {
public:
    MethodHook(void* object, size_t slot, Function replacement)
        : m_slot(*static_cast<void***>(object) + slot), m_original(*m_slot)
    {
        PatchSlot(m_slot, reinterpret_cast<void*>(replacement));
    }
    ~MethodHook() { PatchSlot(m_slot, m_original); }
    MethodHook(const MethodHook&) = delete;
    MethodHook& operator=(const MethodHook&) = delete;

    Function original() const { return reinterpret_cast<Function>(m_original); }

private:
    void** m_slot;
    void* m_original;
};

// A system DLL's own export, for a replacement that must not go through this executable's (hooked)
// import table: SystemFunction<void(__cdecl*)(void*)>(L"msvcrt.dll", "free").
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(dll), name)));
}

}  // namespace hxtest

// The system function `function`, with the type the system's headers declare, for an ImportHook;
// and the type of the hook on it.
#define HX_IMPORTED(function) (::hxtest::Imported<decltype(::hxtest::DeclaredType(&::function))>{#function})
#define HX_IMPORT_HOOK(function) ::hxtest::ImportHook<decltype(::hxtest::DeclaredType(&::function))>

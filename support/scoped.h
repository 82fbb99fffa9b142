// Owners for system resources: every handle and block the library takes is released by one of
// these, whatever way its scope is left. Releasing keeps the caller's last error, so an owner
// going out of scope never hides the error of the call that failed before it.
//
//     HxHandle file(CreateFileW(...));          // closed at the end of the scope
//     HxScopeExit restore([&] { SetCursor(old); });
//
// A new kind of handle is a traits struct of a few lines: its `type`, the `invalid()` value an
// empty owner holds, `close(value)`, and, where more than one value means "none", `holds(value)`.
#pragma once

#include "framework/platform.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

template <class Traits>
class HxScopedHandle {
public:
    using type = typename Traits::type;

    HxScopedHandle() noexcept = default;
    explicit HxScopedHandle(type value) noexcept : m_value(value) {}
    HxScopedHandle(HxScopedHandle&& other) noexcept : m_value(other.release()) {}
    HxScopedHandle& operator=(HxScopedHandle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    HxScopedHandle(const HxScopedHandle&) = delete;
    HxScopedHandle& operator=(const HxScopedHandle&) = delete;
    ~HxScopedHandle() { reset(); }

    type get() const noexcept { return m_value; }
    bool valid() const noexcept { return Holds(m_value); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the value up without closing it.
    type release() noexcept { return std::exchange(m_value, Traits::invalid()); }
    void reset(type value = Traits::invalid()) noexcept
    {
        type old = std::exchange(m_value, value);
        if (!Holds(old))
            return;
        const DWORD lastError = GetLastError();
        Traits::close(old);
        SetLastError(lastError);
    }

private:
    template <class T>
    static auto HoldsBy(type value, int) noexcept -> decltype(T::holds(value)) { return T::holds(value); }
    template <class T>
    static bool HoldsBy(type value, long) noexcept { return value != T::invalid(); }
    static bool Holds(type value) noexcept { return HoldsBy<Traits>(value, 0); }

    type m_value = Traits::invalid();
};

// Kernel handles: files, events, threads, processes, pipes. The system says "none" with null
// (CreateEventW, CreateThread) or with INVALID_HANDLE_VALUE (CreateFileW): neither is closed.
struct HxKernelHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static bool holds(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { CloseHandle(h); }
};

struct HxModuleTraits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { FreeLibrary(h); }
};

struct HxGlobalMemoryTraits {
    using type = HGLOBAL;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { GlobalFree(h); }
};

struct HxLocalMemoryTraits {
    using type = HLOCAL;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { LocalFree(h); }
};

struct HxMallocTraits {
    using type = void*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { free(p); }
};

// Registry keys from RegOpenKeyExW and RegCreateKeyExW.
struct HxRegKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static void close(type k) noexcept { RegCloseKey(k); }
};

// COM interface pointers, each holding one reference. The interface's declaration comes from
// the unit that uses the owner.
template <class Interface>
struct HxComTraits {
    using type = Interface*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { p->Release(); }
};

// GDI objects of one kind (HFONT, HBRUSH, HBITMAP): deleted, so never while selected into a context.
template <class Object>
struct HxGdiObjectTraits {
    using type = Object;
    static type invalid() noexcept { return nullptr; }
    static void close(type object) noexcept { DeleteObject(object); }
};

// Icons the holder made (CreateIcon, CopyIcon), never the system's shared ones (LoadIcon).
struct HxIconTraits {
    using type = HICON;
    static type invalid() noexcept { return nullptr; }
    static void close(type icon) noexcept { DestroyIcon(icon); }
};

// A C run-time stream (_wfopen). A caller that must know whether the last bytes reached the file
// calls fclose(owner.release()) itself.
struct HxCrtFileTraits {
    using type = FILE*;
    static type invalid() noexcept { return nullptr; }
    static void close(type f) noexcept { fclose(f); }
};

using HxHandle = HxScopedHandle<HxKernelHandleTraits>;
using HxModule = HxScopedHandle<HxModuleTraits>;
using HxGlobalMemory = HxScopedHandle<HxGlobalMemoryTraits>;
using HxLocalMemory = HxScopedHandle<HxLocalMemoryTraits>;
using HxMallocBlock = HxScopedHandle<HxMallocTraits>;
using HxRegKey = HxScopedHandle<HxRegKeyTraits>;
template <class Object>
using HxGdiObject = HxScopedHandle<HxGdiObjectTraits<Object>>;
using HxIcon = HxScopedHandle<HxIconTraits>;
template <class Interface>
using HxComPtr = HxScopedHandle<HxComTraits<Interface>>;
using HxCrtFile = HxScopedHandle<HxCrtFileTraits>;

// Runs a callable when the scope ends: a lock to release, a state to restore.
template <class F>
class HxScopeExit {
public:
    explicit HxScopeExit(F action) : m_action(std::move(action)) {}
    HxScopeExit(const HxScopeExit&) = delete;
    HxScopeExit& operator=(const HxScopeExit&) = delete;
    ~HxScopeExit() { if (m_armed) m_action(); }
    void dismiss() noexcept { m_armed = false; }

private:
    F m_action;
    bool m_armed = true;
};

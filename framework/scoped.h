// Owners for system resources, beneath the framework and the library alike: every handle and
// block either takes is released by one of these, whatever way its scope is left. Releasing keeps
// the caller's last error, so an owner going out of scope never hides the error of the call that
// failed before it.
//
//     HxHandle file(CreateFileW(...));          // closed at the end of the scope
//     HxRegKey key;
//     RegOpenKeyExW(root, path, 0, KEY_READ, key.put());
//     HxScopeExit restore([&] { SetCursor(old); });
//
// A new kind of handle is a traits struct of a few lines: its `type`, the `invalid()` value an
// empty owner holds, `close(value)`, and, where more than one value means "none", `holds(value)`.
// The kinds that both the framework and the library hold are here; support/scoped.h adds the
// library's own.
#pragma once

#include "framework/platform.h"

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
    // The place for a call that makes the value through an out-parameter; what the owner held
    // is closed first.
    type* put() noexcept
    {
        reset();
        return &m_value;
    }
    // The same place as the void** that COM's creation and query calls take.
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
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

struct HxLocalMemoryTraits {
    using type = HLOCAL;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { LocalFree(h); }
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

using HxHandle = HxScopedHandle<HxKernelHandleTraits>;
using HxLocalMemory = HxScopedHandle<HxLocalMemoryTraits>;
using HxRegKey = HxScopedHandle<HxRegKeyTraits>;
template <class Interface>
using HxComPtr = HxScopedHandle<HxComTraits<Interface>>;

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

// Owners for system resources: every handle and block the library takes is released by one of
// these, whatever way its scope is left.
//
//     HxFileHandle file(CreateFileW(...));      // closed at the end of the scope
//     HxScopeExit restore([&] { SetCursor(old); });
#pragma once

#include "framework/platform.h"

#include <cstdlib>
#include <utility>

// Traits: a `type`, its `invalid()` value and a `close(value)` for a valid one.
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
    bool valid() const noexcept { return m_value != Traits::invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the value up without closing it.
    type release() noexcept { return std::exchange(m_value, Traits::invalid()); }
    void reset(type value = Traits::invalid()) noexcept
    {
        type old = std::exchange(m_value, value);
        if (old != Traits::invalid())
            Traits::close(old);
    }

private:
    type m_value = Traits::invalid();
};

struct HxKernelHandleTraits {   // events, threads, processes, pipes: null when absent
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { CloseHandle(h); }
};

struct HxFileHandleTraits {     // CreateFileW's handles: INVALID_HANDLE_VALUE when absent
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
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

struct HxInternetHandleTraits {
    using type = HINTERNET;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { InternetCloseHandle(h); }
};

struct HxMallocTraits {
    using type = void*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { free(p); }
};

using HxHandle = HxScopedHandle<HxKernelHandleTraits>;
using HxFileHandle = HxScopedHandle<HxFileHandleTraits>;
using HxModule = HxScopedHandle<HxModuleTraits>;
using HxGlobalMemory = HxScopedHandle<HxGlobalMemoryTraits>;
using HxLocalMemory = HxScopedHandle<HxLocalMemoryTraits>;
using HxInternetHandle = HxScopedHandle<HxInternetHandleTraits>;
using HxMallocBlock = HxScopedHandle<HxMallocTraits>;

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

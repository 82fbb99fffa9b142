// The library's owners: the one owner template and the kinds the framework holds come from
// framework/scoped.h (kernel handles, registry keys, COM pointers, local memory, the scope guard)
// and WinINet's handles from framework/internet.h; the kinds only the library takes are added here.
//
//     HxModule library(LoadLibraryW(L"version.dll"));
//     HxGdiObject<HFONT> font(CreateFontIndirectW(&logFont));
#pragma once

#include "framework/scoped.h"

#include <cstdio>
#include <cstdlib>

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

struct HxMallocTraits {
    using type = void*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { free(p); }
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

using HxModule = HxScopedHandle<HxModuleTraits>;
using HxGlobalMemory = HxScopedHandle<HxGlobalMemoryTraits>;
using HxMallocBlock = HxScopedHandle<HxMallocTraits>;
template <class Object>
using HxGdiObject = HxScopedHandle<HxGdiObjectTraits<Object>>;
using HxIcon = HxScopedHandle<HxIconTraits>;
using HxCrtFile = HxScopedHandle<HxCrtFileTraits>;


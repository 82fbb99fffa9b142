// Module holders: modules that stay loaded for the whole run, freed when the process ends.
//
// g_ModuleList and g_DllCache are built before the application starts and destroyed at exit
// (support/statics.cpp): g_ModuleList first, so it is destroyed last, after every other static
// object of the library, and g_DllCache last of them, so it is destroyed first. A holder owns one
// reference to each module it holds; whoever loads a module it is to keep puts the handle in.
// FreeLibrary failures are not reported. The holders are not locked: they are filled from one
// thread, and the run time destroys them on the thread that ends the process.
//
// The library also installs the C run time's math-error hook (statics.cpp): every error of the
// run time's own math functions (acos, asin, log10, tan...) of the six standard kinds makes the
// function return 0.0 without a message, errno unchanged. mingw's own replacements (log, exp,
// sqrt, pow, sin...) report to the hook but keep their NaN and errno whatever it answers.
#pragma once

#include "framework/collections.h"

class HxModuleList {
public:
    HxModuleList();
    ~HxModuleList();                   // FreeAll
    HxModuleList(const HxModuleList&) = delete;
    HxModuleList& operator=(const HxModuleList&) = delete;

    // Frees every module from the last entered to the first, then empties the list.
    void FreeAll();

    // The application appends the handles of the modules it loaded.
    CArray<HINSTANCE, HINSTANCE> m_modules;
};

class HxDllCache {
public:
    static constexpr int kSlots = 10;

    constexpr HxDllCache() noexcept = default;
    ~HxDllCache();                     // FreeAll
    HxDllCache(const HxDllCache&) = delete;
    HxDllCache& operator=(const HxDllCache&) = delete;

    // Frees the non-null slots from 0 to 9 and makes every slot null.
    void FreeAll();

    // Filled by whoever loads a module for the cache to keep; null is an empty slot.
    HMODULE m_slots[kSlots] = {};
};

extern HxModuleList g_ModuleList;
extern HxDllCache g_DllCache;

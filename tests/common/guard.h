// Memory that ends at an inaccessible page, for showing that a function never reads past the end
// of what it was given: one element too far and the process faults.
#pragma once

#include "framework/platform.h"

#include <string>

namespace hxtest {

class GuardedMemory {
public:
    explicit GuardedMemory(size_t bytes);   // `bytes` usable bytes ending right at the guard page
    ~GuardedMemory();
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    bool valid() const { return m_data != nullptr; }
    template <class T>
    T* As() const { return static_cast<T*>(m_data); }

private:
    void* m_base = nullptr;
    void* m_data = nullptr;
};

// The text with its terminator, placed so that the terminator is the last element before the guard.
class GuardedText {
public:
    explicit GuardedText(const std::wstring& text);
    LPCWSTR c_str() const { return m_memory.As<wchar_t>(); }
    LPWSTR data() { return m_memory.As<wchar_t>(); }

private:
    GuardedMemory m_memory;
};

}  // namespace hxtest

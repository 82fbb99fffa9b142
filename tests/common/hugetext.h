// Texts longer than INT_MAX characters, for showing what the int lengths of the text functions do
// with them, at the cost of a few megabytes: one section of memory filled with a pattern is mapped
// again and again at consecutive addresses, with a head before it and the terminator after it.
// Only a 64-bit process has the address space for them.
#pragma once

#include "framework/platform.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hxtest {

template <class Char>
class HugeText {
public:
    // length characters, terminator not counted: the head, then the pattern over and over (it
    // starts again at every megabyte). Not valid when the address space cannot take it.
    HugeText(const std::basic_string<Char>& head, const std::basic_string<Char>& pattern, size_t length);
    ~HugeText();
    HugeText(const HugeText&) = delete;
    HugeText& operator=(const HugeText&) = delete;

    bool valid() const { return m_text != nullptr; }
    const Char* c_str() const { return m_text; }
    size_t length() const { return m_length; }

private:
    bool MapAt(char* base, size_t sections);
    void Unmap();

    HxHandle m_head, m_filler, m_tail;      // sections
    std::vector<void*> m_views;
    const Char* m_text = nullptr;
    size_t m_length;
};

extern template class HugeText<char>;
extern template class HugeText<wchar_t>;

// Process-wide texts, made on first use: making one costs little, but the first pass over it
// faults in every page. The narrow one is INT_MAX + 6 bytes of "あ" in UTF-8 (as an int, its
// length is negative); the wide one is UINT_MAX + 7 'x' (cut to 32 bits, its length is 6).
const HugeText<char>& NarrowBeyondIntMax();
const HugeText<wchar_t>& WideBeyondUintMax();

// A fixture for tests over such texts: skipped in a 32-bit process, which has no room for them,
// and failed where they cannot be made.
class HugeTextTest : public testing::Test {
protected:
    void SetUp() override;
    const char* Narrow() const { return NarrowBeyondIntMax().c_str(); }
    const wchar_t* Wide() const { return WideBeyondUintMax().c_str(); }
};

}  // namespace hxtest

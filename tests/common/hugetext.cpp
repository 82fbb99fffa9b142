/*
 * Builds each huge text from three one-megabyte page-file sections (a head, a filler and a tail
 * holding the terminator) and maps them back to back into one free stretch of address space, the
 * filler repeated in between. Unmap drops a partial placement and, in the destructor, the whole
 * text.
 */
#include "common/hugetext.h"

#include <climits>

namespace hxtest {
namespace {

const size_t kSection = 1 << 20;    // a multiple of the 64 KB granularity of mapped views
const int kPlacingTries = 8;

// A section of kSection bytes: the head, then the pattern repeated, then the terminator when the
// text ends inside it (at character index end).
template <class Char>
HxHandle MakeSection(const std::basic_string<Char>& head, const std::basic_string<Char>& pattern, size_t end)
{
    HxHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSection, nullptr));
    if (!section)
        return section;
    auto text = static_cast<Char*>(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, kSection));
    if (!text)
        return HxHandle();
    const size_t count = kSection / sizeof(Char);
    for (size_t i = 0; i < count; ++i)
        text[i] = i < head.size() ? head[i] : i == end ? Char(0) : pattern[(i - head.size()) % pattern.size()];
    UnmapViewOfFile(text);
    return section;
}

}  // namespace

template <class Char>
HugeText<Char>::HugeText(const std::basic_string<Char>& head, const std::basic_string<Char>& pattern,
                         size_t length)
    : m_length(length)
{
    const size_t perSection = kSection / sizeof(Char);
    // With char, length 3 * 2^20 + 10 gives 4 sections, the tail holding the terminator at its
    // index 10, which is overall index length.
    const size_t sections = length / perSection + 1;    // the last one holds the terminator
    // An empty pattern would make the modulo in MakeSection divide by zero.
    if (sizeof(void*) < 8 || head.size() >= perSection || pattern.empty() || sections < 3)
        return;
    m_head = MakeSection(head, pattern, SIZE_MAX);
    m_filler = MakeSection(std::basic_string<Char>(), pattern, SIZE_MAX);
    m_tail = MakeSection(std::basic_string<Char>(), pattern, length % perSection);
    if (!m_head || !m_filler || !m_tail)
        return;
    // Another thread may take part of the free range between finding it and mapping into it.
    for (int attempt = 0; attempt < kPlacingTries && !m_text; ++attempt) {
        // The range is reserved and released at once only to learn a free address; the views are
        // then mapped into it one by one.
        auto base = static_cast<char*>(VirtualAlloc(nullptr, sections * kSection, MEM_RESERVE, PAGE_NOACCESS));
        if (!base)
            return;
        VirtualFree(base, 0, MEM_RELEASE);
        // A failed placement unmaps its partial views before the next try; if every try fails,
        // m_text stays null and valid() is false.
        if (MapAt(base, sections))
            m_text = reinterpret_cast<const Char*>(base);
        else
            Unmap();
    }
}

template <class Char>
HugeText<Char>::~HugeText()
{
    Unmap();
}

template <class Char>
bool HugeText<Char>::MapAt(char* base, size_t sections)
{
    for (size_t i = 0; i < sections; ++i) {
        HANDLE section = i == 0 ? m_head.get() : i + 1 == sections ? m_tail.get() : m_filler.get();
        void* view = MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, kSection, base + i * kSection);
        if (!view)
            return false;
        m_views.push_back(view);
    }
    return true;
}

template <class Char>
void HugeText<Char>::Unmap()
{
    for (void* view : m_views)
        UnmapViewOfFile(view);
    m_views.clear();
}

template class HugeText<char>;
template class HugeText<wchar_t>;

const HugeText<char>& NarrowBeyondIntMax()
{
    // Built on the first call only, and unmapped when static objects are destroyed at exit.
    static const HugeText<char> text("", "\xE3\x81\x82", size_t(INT_MAX) + 6);
    return text;
}

const HugeText<wchar_t>& WideBeyondUintMax()
{
    static const HugeText<wchar_t> text(L"", L"x", size_t(UINT_MAX) + 7);
    return text;
}

void HugeTextTest::SetUp()
{
    // The 32-bit check comes first so that such runs never try to build the texts.
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "holds on x86_64 only: a 32-bit process has no room for a text longer than INT_MAX";
    ASSERT_TRUE(NarrowBeyondIntMax().valid());
    ASSERT_TRUE(WideBeyondUintMax().valid());
}

}  // namespace hxtest

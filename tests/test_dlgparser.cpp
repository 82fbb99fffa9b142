// The dialog-parser holder: seven maps ordered by character code, released whole with the holder.
// This executable counts its own heap blocks by replacing the global allocation functions.
#include "dialogs/dlgparser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

long g_liveBlocks = 0;
long g_allocations = 0;

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    ++g_liveBlocks;
    ++g_allocations;
    return block;
}

void Free(void* block)
{
    if (!block)
        return;
    --g_liveBlocks;
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }

namespace {

std::vector<HxDlgNameMap*> Maps(HxDlgParser& holder)
{
    return {&holder.m_map1, &holder.m_map2, &holder.m_map3, &holder.m_map4,
            &holder.m_map5, &holder.m_map6, &holder.m_map7};
}

std::vector<std::wstring> Keys(const HxDlgNameMap& map)
{
    std::vector<std::wstring> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return keys;
}

}  // namespace

// A pointer-sized table pointer and the seven maps, nothing more: an added member or a lost
// virtual destructor shows here.
static_assert(sizeof(HxDlgParser) == sizeof(void*) + 7 * sizeof(HxDlgNameMap));
static_assert(std::is_polymorphic_v<HxDlgParser> && std::has_virtual_destructor_v<HxDlgParser>);
static_assert(std::is_same_v<HxDlgNameMap, std::map<std::wstring, std::uint32_t>>);

TEST(HxDlgParser, StartsWithSevenEmptyMaps)
{
    HxDlgParser holder;
    for (HxDlgNameMap* map : Maps(holder))
        EXPECT_TRUE(map->empty());
}

TEST(HxDlgParser, DestroyingAFilledHolderFreesEveryKeyAndNode)
{
    const long before = g_liveBlocks;
    const long allocationsBefore = g_allocations;
    {
        std::unique_ptr<HxDlgParser> holder(new HxDlgParser);
        std::uint32_t value = 0;
        for (HxDlgNameMap* map : Maps(*holder)) {
            for (int i = 0; i < 100; ++i) {
                // Long names live on the heap beside their nodes.
                (*map)[L"コントロール名-" + std::to_wstring(i) + std::wstring(40, L'x')] = ++value;
                (*map)[std::to_wstring(i)] = ++value;
            }
        }
        EXPECT_EQ(200u, holder->m_map7.size());
    }
    EXPECT_GE(g_allocations - allocationsBefore, 7 * 300) << "the maps did not allocate as counted";
    EXPECT_EQ(before, g_liveBlocks);
}

TEST(HxDlgParser, EachMapOrdersItsNamesByCodeUnit)
{
    HxDlgParser holder;
    int row = 0;
    for (HxDlgNameMap* map : Maps(holder)) {
        SCOPED_TRACE(testing::Message() << "map " << ++row);
        for (const wchar_t* name : {L"b", L"\xFF21", L"a", L"\xD83D\xDE00", L"B", L"A", L"ab"})
            (*map)[name] = static_cast<std::uint32_t>(row);
        // Upper case before lower case, a surrogate pair before a full-width letter.
        EXPECT_EQ((std::vector<std::wstring>{L"A", L"B", L"a", L"ab", L"b", L"\xD83D\xDE00", L"\xFF21"}), Keys(*map));
    }
}

TEST(HxDlgParser, ValuesKeepAllThirtyTwoBits)
{
    HxDlgParser holder;
    holder.m_map4[L"IDC_TOP"] = 0xFFFFFFFFu;
    holder.m_map4[L"IDC_ZERO"] = 0;
    EXPECT_EQ(0xFFFFFFFFu, holder.m_map4.at(L"IDC_TOP"));
    EXPECT_EQ(0u, holder.m_map4.at(L"IDC_ZERO"));
}

TEST(HxDlgParser, CopyIsDeep)
{
    HxDlgParser original;
    original.m_map2[L"OK"] = 1;
    HxDlgParser copy(original);
    copy.m_map2[L"OK"] = 2;
    copy.m_map2[L"Cancel"] = 3;
    EXPECT_EQ(1u, original.m_map2.at(L"OK"));
    EXPECT_EQ(1u, original.m_map2.size());
}

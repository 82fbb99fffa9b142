// HxDlgParser: the tables of a parser of dialog descriptions, seven ordered maps from names to
// 32-bit values. The library holds the tables only; what fills them and what reads them is the
// application's.
//
// Nothing here reads a process-wide switch or fails but by running out of memory (std::bad_alloc
// from the maps). The values are plain numbers: destroying the holder frees the maps' keys and
// nodes and nothing a value might stand for.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Ordered by character code (UTF-16 code unit), as std::wstring compares.
using HxDlgNameMap = std::map<std::wstring, std::uint32_t>;

class HxDlgParser {
public:
    HxDlgParser() = default;
    HxDlgParser(const HxDlgParser&) = default;
    HxDlgParser& operator=(const HxDlgParser&) = default;
    virtual ~HxDlgParser();     // the maps go from the seventh to the first

    HxDlgNameMap m_map1;
    HxDlgNameMap m_map2;
    HxDlgNameMap m_map3;
    HxDlgNameMap m_map4;
    HxDlgNameMap m_map5;
    HxDlgNameMap m_map6;
    HxDlgNameMap m_map7;
};

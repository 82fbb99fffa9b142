// A tour of the library: what an application gets from it, shown on the console.
#include "demo/demo.h"

#include <cstdio>
#include <map>
#include <utility>

namespace hxdemo {
namespace {

std::multimap<int, std::pair<const char*, Section>>& Sections()
{
    static std::multimap<int, std::pair<const char*, Section>> sections;
    return sections;
}

}  // namespace

bool Register(int order, const char* title, Section section)
{
    Sections().emplace(order, std::make_pair(title, section));
    return true;
}

std::string Utf8(LPCWSTR text) { return HxWideToMultiByteString(text, CP_UTF8); }

std::string Hex(const std::string& bytes)
{
    std::string out;
    char pair[4];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", b);
        out += pair;
    }
    return out;
}

}  // namespace hxdemo

int main()
{
    std::printf("hx support library: a tour\n");
    for (const auto& [order, section] : hxdemo::Sections()) {
        std::printf("\n== %s ==\n", section.first);
        section.second();
    }
    return 0;
}

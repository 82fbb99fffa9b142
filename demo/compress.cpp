// Stream compression: a text compressed from one memory file into another, with a sink that
// hears about it; and a list of names sorted as the user's locale sorts them.
#include "demo/demo.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

HX_DEMO_SECTION(130, "Stream compression")
{
    std::string text;
    for (int i = 1; i <= 500; ++i)
        text += "行 " + std::to_string(i) + ": 設定値を読み込みました\r\n";
    CMemFile source(reinterpret_cast<BYTE*>(&text[0]), static_cast<UINT>(text.size()));
    HxMemFile packed(TRUE);
    int code = -99;
    const int size = HxCompressFileEx(&packed, &source, nullptr, &code);
    std::printf("%zu bytes of text -> %d bytes of zlib stream (code %d)\n", text.size(), size, code);
    HxMallocBlock block(packed.Detach());
    const std::string head(static_cast<const char*>(block.get()), 8);
    std::printf("the stream begins: %s\n", hxdemo::Hex(head).c_str());

    LPCWSTR names[] = {L"b", L"Banana", L"A", L"10", L"apple", L"9", L"B", L"a", L"1"};
    qsort(names, std::size(names), sizeof names[0], HxCompareStringsLocale);
    std::printf("sorted by the user's locale:");
    for (LPCWSTR name : names)
        std::printf(" %s", hxdemo::Utf8(name).c_str());
    std::printf("\n");
}

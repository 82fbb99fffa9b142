// Text and code pages, and paths.
#include "demo/demo.h"

#include <cstdio>
#include <string>

HX_DEMO_SECTION(10, "Text and code pages")
{
    // 葛 followed by VARIATION SELECTOR-17 (U+E0100): the glyph variant of Katsushika's 葛.
    const wchar_t text[] = L"葛\xDB40\xDD00飾区の地図";
    // The count of selector pairs in text is printed beside the description.
    std::printf("UTF-16 text: 葛 + U+E0100 + 飾区の地図 (%d selector pair)\n", HxCountVariationSelectors(text, 1));

    std::string sjis = HxWideToMultiByteString(text, 932);
    std::printf("Shift-JIS (932), the selector dropped: %s\n", hxdemo::Hex(sjis).c_str());

    wchar_t back[64];
    // Converts exactly the Shift-JIS bytes, not a terminator, back into 64 wide characters, then
    // into UTF-8, to compare with the original's UTF-8 printed next.
    HxMultiByteToWideBuffer(sjis.c_str(), static_cast<int>(sjis.size()), back, 64, 932);
    std::string utf8Again = HxWideToMultiByteString(back, CP_UTF8);
    std::printf("back from 932, then UTF-8:             %s  (%s)\n", hxdemo::Hex(utf8Again).c_str(),
                utf8Again.c_str());

    std::string utf8 = HxWideToMultiByteString(text, CP_UTF8);
    std::printf("UTF-8 of the original, selector kept:  %s\n", hxdemo::Hex(utf8).c_str());
    // Both strings are null-terminated and passed with length -1.
    std::printf("the bytes look like UTF-8: %s=%d, %s=%d\n", "UTF-8", HxLooksLikeUtf8(utf8.c_str(), -1),
                "Shift-JIS", HxLooksLikeUtf8(sjis.c_str(), -1));

    char small[8];
    // The Shift-JIS text does not fit in 8 bytes; the printed count and contents show how a buffer
    // that is too small is handled.
    int converted = HxWideToMultiByteBuffer(text, 0, small, sizeof small, 932);
    std::printf("into 8 bytes: %d converted, \"%s\" (never a cut text)\n", converted, small);
    std::printf("system text for error 2: %s", hxdemo::Utf8(HxGetSystemErrorText(ERROR_FILE_NOT_FOUND)).c_str());
}

namespace {

void ShowParts(LPCWSTR path)
{
    // Splits the path into drive, folder, name and extension; the object is then rebuilt with its
    // own extension and with .bak, and asked for its folder.
    HxPathParts parts(path, 0);
    std::printf("%s\n  drive \"%s\"  dir \"%s\"  name \"%s\"  ext \"%s\"\n", hxdemo::Utf8(path).c_str(),
                hxdemo::Utf8(parts.drive).c_str(), hxdemo::Utf8(parts.dir).c_str(), hxdemo::Utf8(parts.name).c_str(),
                hxdemo::Utf8(parts.ext).c_str());
    std::printf("  joined again:      %s\n", hxdemo::Utf8(parts.MakePath(parts.ext)).c_str());
    std::printf("  with .bak:         %s\n", hxdemo::Utf8(parts.MakePath(L".bak")).c_str());
    std::printf("  folder:            %s\n", hxdemo::Utf8(parts.GetFolder()).c_str());
}

}  // namespace

HX_DEMO_SECTION(20, "Paths")
{
    // The name holds two dots, so the line shows which one starts the extension.
    ShowParts(L"D:\\業務\\見積書\\2024年度.最終版.xlsx");
    ShowParts(L"\\\\fileserver\\共有\\報告書\\月報.docx");
    // A share root with no folder or file part.
    ShowParts(L"\\\\fileserver\\共有");

    // The buffer is HX_PATH_CAPACITY long, giving the trailing backslash room in place.
    wchar_t folder[HX_PATH_CAPACITY] = L"C:\\作業";
    std::printf("trailing backslash: %s\n", hxdemo::Utf8(HxAddTrailingBackslash(folder)).c_str());
    // The module base path is set so the .ini path comes from a fixed program path; it is emptied
    // afterwards so later sections do not see it.
    wcscpy(g_ModuleBasePath, L"C:\\Apps\\viewer.exe");
    std::printf("settings beside the program C:\\Apps\\viewer.exe: %s\n",
                hxdemo::Utf8(HxGetModulePath(nullptr, L".ini", 0)).c_str());
    g_ModuleBasePath[0] = 0;
}

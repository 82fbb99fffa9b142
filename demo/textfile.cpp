// Text files: the same Japanese lines written as Shift-JIS, UTF-8 and UTF-16 and read back, and
// unmarked UTF-8 read with and without the sniff.
#include "demo/demo.h"

#include <cstdio>
#include <string>

namespace {

// Each demo file holds these four lines, each followed by CR LF.
const wchar_t* const kLines[] = {
    L"[設定]",
    L"名前=\"山田 太郎\"",
    L"住所=\"東京都\n千代田区\"",     // a line break inside quotes stays in its line
    L"表示=はい",                       // 表 ends in the byte 5C, which is no backslash here
};

const char* EncodingName(int encoding)
{
    // Any value other than the four named ones is shown as the OEM code page.
    switch (encoding) {
    case HX_TEXT_UTF16LE: return "UTF-16 LE";
    case HX_TEXT_UTF16BE: return "UTF-16 BE";
    case HX_TEXT_UTF8: return "UTF-8";
    case HX_TEXT_MULTIBYTE: return "multibyte (sniffed)";
    default: return "OEM code page (Shift-JIS)";
    }
}

// A new file holding only the mark; HxTextFile writes after a UTF-8 mark in UTF-8.
CFile* CreateWithMark(const std::wstring& path, const std::string& mark)
{
    auto* file = new CFile(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    file->Write(mark.data(), UINT(mark.size()));
    // The position is set back to the start, where the mark is, before the file is handed over.
    file->SeekToBegin();
    return file;
}

void WriteUtf16(const std::wstring& path)
{
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    // FF FE followed by wchar_t text as it lies in memory: 16-bit little-endian units on Windows.
    file.Write("\xFF\xFE", 2);
    for (LPCWSTR line : kLines) {
        std::wstring text = std::wstring(line) + L"\r\n";
        file.Write(text.data(), UINT(text.size() * sizeof(wchar_t)));
    }
}

void CopyWithoutMark(const std::wstring& from, const std::wstring& to)
{
    CFile source(from.c_str(), CFile::modeRead);
    std::string bytes(size_t(source.GetLength()), '\0');
    source.Read(&bytes[0], UINT(bytes.size()));
    CFile target(to.c_str(), CFile::modeCreate | CFile::modeWrite);
    // Drops the first three bytes, the UTF-8 mark CreateWithMark wrote, so the source must hold at
    // least three bytes.
    target.Write(bytes.data() + 3, UINT(bytes.size() - 3));
}

void Show(const char* title, const std::wstring& path)
{
    CFile* file = new CFile(path.c_str(), CFile::modeRead);
    std::string head(24, '\0');
    // At most 24 bytes are read for the hex dump, and the file is then rewound so HxTextFile sees
    // it from offset 0.
    head.resize(file->Read(&head[0], UINT(head.size())));
    file->SeekToBegin();
    HxTextFile text(file);
    std::printf("%s: %s...\n  detected: %s\n", title, hxdemo::Hex(head).c_str(), EncodingName(text.GetEncoding()));
    wchar_t line[256];
    // Lines are read into 256 wide characters until ReadLine returns false; a break inside quotes
    // is shown as \n.
    while (text.ReadLine(line, 256)) {
        std::wstring shown(line);
        for (size_t at; (at = shown.find(L'\n')) != std::wstring::npos;)
            shown.replace(at, 1, L"\\n");
        std::printf("  | %s\n", hxdemo::Utf8(shown.c_str()).c_str());
    }
}

}  // namespace

HX_DEMO_SECTION(60, "Text files")
{
    const std::wstring sjis = hxdemo::TempPath(L"hx_demo_sjis.txt");
    const std::wstring utf8 = hxdemo::TempPath(L"hx_demo_utf8.txt");
    const std::wstring utf16 = hxdemo::TempPath(L"hx_demo_utf16.txt");
    const std::wstring unmarked = hxdemo::TempPath(L"hx_demo_utf8_unmarked.txt");
    {
        // An empty mark writes nothing, so this file gets the default multibyte encoding. Both
        // text files are closed at the block's end, before the files are reopened.
        HxTextFile text(CreateWithMark(sjis, ""));
        HxTextFile text8(CreateWithMark(utf8, "\xEF\xBB\xBF"));
        for (LPCWSTR line : kLines) {
            text.Printf(L"%s\r\n", line);
            text8.Printf(L"%s\r\n", line);
        }
    }
    WriteUtf16(utf16);
    // The copy is made only after the block above has closed the UTF-8 file.
    CopyWithoutMark(utf8, unmarked);
    Show("Shift-JIS, no mark", sjis);
    Show("UTF-8 with its mark", utf8);
    Show("UTF-16 LE with its mark", utf16);
    Show("UTF-8 without a mark, each line tried in Shift-JIS first", unmarked);
    {
        // The sniff switch is on only for this block.
        HxFile::Utf8CodeCheck sniff(1);
        Show("UTF-8 without a mark, sniffed (g_Utf8CodeCheck on)", unmarked);
    }
    DeleteFileW(unmarked.c_str());
    DeleteFileW(sjis.c_str());
    DeleteFileW(utf8.c_str());
    DeleteFileW(utf16.c_str());
}

// Text files: reading 32 MB line by line against one read and one conversion of the whole file,
// and writing lines against one conversion and one write of the whole text.
#include "harness.h"

#include "support/support.h"

#include <string>
#include <vector>

namespace {

// The Shift-JIS file's target size; the line count below is derived from it.
constexpr int kFileBytes = 32 * 1024 * 1024;

// The bench's files, written once and removed at exit.
struct Files {
    std::wstring sjis = hxbench::TempPath(L"hx_bench_sjis.txt");
    std::wstring utf16 = hxbench::TempPath(L"hx_bench_utf16.txt");
    std::wstring written = hxbench::TempPath(L"hx_bench_written.txt");
    std::wstring line = L"日本語のテキスト、一行ずつ読み書きする。 abc,\"123\"\r\n";   // line end included
    // Declared after line, so line is already built when this runs; the line converts to 52 bytes
    // in code page 932, giving 33554432 / 52 = 645277 lines and a Shift-JIS file of 33554404
    // bytes.
    int lines = kFileBytes / int(Convert(line, 932).size());

    Files()
    {
        std::wstring text;
        text.reserve(size_t(lines) * line.size());
        for (int i = 0; i < lines; ++i)
            text += line;
        Save(sjis, Convert(text, 932));
        // A UTF-16 LE byte-order mark, then the same text's raw units: 645277 lines of 32 units
        // make 41297728 bytes, 41297730 with the mark.
        std::string le("\xFF\xFE");
        le.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        Save(utf16, le);
    }
    ~Files()
    {
        DeleteFileW(sjis.c_str());
        DeleteFileW(utf16.c_str());
        DeleteFileW(written.c_str());
    }

    static std::string Convert(const std::wstring& text, UINT codePage)
    {
        int size = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
        std::string bytes(size, '\0');
        WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), &bytes[0], size, nullptr, nullptr);
        return bytes;
    }
    static void Save(const std::wstring& path, const std::string& bytes)
    {
        // CREATE_ALWAYS replaces any earlier file, so each run starts from the same bytes.
        HxHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr);
    }
};

Files& TheFiles()
{
    // Built on first use, which is the first case's warm-up call, not static initialisation;
    // destroyed at exit, which removes the files.
    static Files files;
    return files;
}

int ReadAllLines(const std::wstring& path)
{
    HxTextFile text(new CFile(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
    // 1024 characters are ample for the 32-unit line.
    wchar_t line[1024];
    int lines = 0;
    while (text.ReadLine(line, 1024))
        ++lines;
    return lines;
}

// The whole file in one ReadFile, converted in one call, split at each LF.
int ReadWhole(const std::wstring& path, UINT codePage)
{
    HxHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    GetFileSizeEx(file.get(), &size);
    std::vector<char> bytes(size_t(size.QuadPart));
    DWORD read = 0;
    ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &read, nullptr);
    std::vector<wchar_t> text;
    const wchar_t* wide;
    size_t count;
    if (codePage == 1200) {
        // Skips the two-byte mark: the pointer starts one wchar_t in and one unit fewer is
        // counted.
        wide = reinterpret_cast<const wchar_t*>(bytes.data()) + 1;
        count = read / 2 - 1;
    } else {
        // Code page 932 yields at most one wide unit per byte, so read units suffice.
        text.resize(read);
        count = size_t(MultiByteToWideChar(codePage, 0, bytes.data(), int(read), text.data(), int(text.size())));
        wide = text.data();
    }
    int lines = 0;
    // Counts LF characters: after each wmemchr hit the pointer moves past the match and the rest
    // is searched.
    for (const wchar_t* end = wide + count; (wide = wmemchr(wide, L'\n', end - wide)) != nullptr; ++wide)
        ++lines;
    return lines;
}

HX_BENCH("ReadLine, 32 MB Shift-JIS", 1,
         [] { ReadAllLines(TheFiles().sjis); },
         [] { ReadWhole(TheFiles().sjis, 932); });

HX_BENCH("ReadLine, 32 MB UTF-16 LE", 1,
         [] { ReadAllLines(TheFiles().utf16); },
         [] { ReadWhole(TheFiles().utf16, 1200); });

HX_BENCH("WriteText, 32 MB of Shift-JIS lines", 1,
         [] {
             // modeCreate truncates the file on each call, so every round writes the full text
             // afresh.
             HxTextFile text(new CFile(TheFiles().written.c_str(), CFile::modeCreate | CFile::modeWrite));
             for (int i = 0; i < TheFiles().lines; ++i)
                 text.WriteText(TheFiles().line.c_str());
         },
         [] {
             // Reserving the final length keeps the appends from reallocating.
             std::wstring all;
             all.reserve(size_t(TheFiles().lines) * TheFiles().line.size());
             for (int i = 0; i < TheFiles().lines; ++i)
                 all += TheFiles().line;
             Files::Save(TheFiles().written, Files::Convert(all, CP_OEMCP));
         });

}  // namespace

HX_BENCH_MAIN()

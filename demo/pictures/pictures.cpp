// The pictures program: `hx_pictures FOLDER [NAME...]` saves FOLDER\NAME.bmp for every scene (or
// the scenes named) and prints one line per scene; the exit code counts the scenes not saved.
#include "demo/pictures/pictures.h"

#include "support/scoped.h"

#include <cstdio>
#include <map>
#include <shellapi.h>
#include <vector>

namespace hxpictures {
namespace {

std::map<std::string, Scene>& Scenes()
{
    static std::map<std::string, Scene> scenes;
    return scenes;
}

bool WriteBitmapFile(const std::wstring& path, const BITMAPINFOHEADER& header, const void* bits)
{
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;   // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + header.biSizeImage;
    HxHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return out && WriteFile(out.get(), &file, sizeof(file), &written, nullptr) &&
           WriteFile(out.get(), &header, sizeof(header), &written, nullptr) &&
           WriteFile(out.get(), bits, header.biSizeImage, &written, nullptr) && written == header.biSizeImage;
}

}  // namespace

bool Register(const char* name, Scene scene)
{
    Scenes()[name] = scene;
    return true;
}

bool SaveWindow(HWND window, const std::wstring& path)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT rect = {};
    GetWindowRect(window, &rect);
    BITMAPINFO info = {};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(header);
    header.biWidth = rect.right - rect.left;
    header.biHeight = rect.bottom - rect.top;     // bottom-up, as BMP files are
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(((header.biWidth * 3 + 3) & ~3) * header.biHeight);

    HDC source = GetWindowDC(window);
    HxScopeExit release([&] { ReleaseDC(window, source); });
    void* bits = nullptr;
    HxGdiObject<HBITMAP> picture(CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    HDC memory = CreateCompatibleDC(source);
    HxScopeExit removeMemory([&] { DeleteDC(memory); });
    if (!picture || !memory)
        return false;
    HGDIOBJ old = SelectObject(memory, picture.get());
    const BOOL copied = BitBlt(memory, 0, 0, header.biWidth, header.biHeight, source, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    GdiFlush();
    return copied && WriteBitmapFile(path, header, bits);
}

}  // namespace hxpictures

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: hx_pictures FOLDER [NAME...]\n");
        return 2;
    }
    std::vector<std::string> wanted;
    for (int i = 2; i < argc; ++i)
        wanted.emplace_back(argv[i], argv[i] + wcslen(argv[i]));  // scene names are ASCII
    int failed = 0;
    for (const auto& [name, scene] : hxpictures::Scenes()) {
        bool pick = wanted.empty();
        for (const std::string& w : wanted)
            pick = pick || w == name;
        if (!pick)
            continue;
        const std::wstring path = std::wstring(argv[1]) + L"\\" + std::wstring(name.begin(), name.end()) + L".bmp";
        const bool saved = scene(path);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", name.c_str());
        failed += saved ? 0 : 1;
    }
    LocalFree(argv);
    return failed;
}

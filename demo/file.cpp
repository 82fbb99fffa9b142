// The file class: the same bytes written in each of its four modes and read back, in a scratch
// folder that the section removes.
#include "demo/demo.h"

#include <cstdio>
#include <string>

namespace {

struct Mode {
    const char* name;
    int type;
    UINT extraFlags;
};

const Mode kModes[] = {
    {"plain", 0, 0},
    {"buffered (64 KB)", 2, 0},
    {"memory", 1, 0},
    {"overlapped", 0, HxFile::osOverlapped},
};

std::string Sample()
{
    std::string bytes = "\x83\x74\x83\x40\x83\x43\x83\x8B ";     // ファイル in Shift-JIS
    while (bytes.size() < 100000)
        bytes += "0123456789abcdef";
    return bytes;
}

// Writes the sample, seeks back and reads it all; what the disk holds after Close.
void Show(const Mode& mode, const std::wstring& path, const std::string& sample)
{
    HxFile file(mode.type);
    UINT flags = CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone | mode.extraFlags;
    if (!file.Open(path.c_str(), flags)) {
        std::printf("  %-18s cannot open the file\n", mode.name);
        return;
    }
    file.Write(sample.data(), UINT(sample.size()));
    ULONGLONG length = file.GetLength();
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    DWORD onDiskBeforeClose = data.nFileSizeLow;
    file.Seek(0, CFile::begin);
    std::string back(sample.size(), '\0');
    UINT read = file.Read(&back[0], UINT(back.size()));
    file.Close();
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    std::printf("  %-18s length %llu, read back %u (%s), on disk %lu before Close and %lu after\n",
                mode.name, length, read, back == sample ? "same bytes" : "DIFFERENT",
                onDiskBeforeClose, data.nFileSizeLow);
    std::printf("  %-18s first bytes: %s\n", "", hxdemo::Hex(back.substr(0, 9)).c_str());
}

}  // namespace

HX_DEMO_SECTION(40, "File class")
{
    std::wstring folder = hxdemo::TempPath(L"hx_demo_ファイル\\");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string sample = Sample();
    std::printf("%zu bytes, starting with ファイル in Shift-JIS, written in each mode:\n", sample.size());
    for (const Mode& mode : kModes)
        Show(mode, folder + L"sample.bin", sample);

    CString longName = HxMakeLongPath((folder + std::wstring(250, L'長') + L".txt").c_str());
    std::printf("A name past 260 characters is opened as \"%s...\"\n",
                hxdemo::Utf8(longName.Left(12)).c_str());

    HxFile temporary;
    temporary.OpenTemp(1);
    CString name = temporary.GetFilePath();
    std::printf("A temporary file %s exists while open: %s\n", hxdemo::Utf8(name).c_str(),
                GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES ? "yes" : "no");
    temporary.Close();
    std::printf("  and after Close: %s\n", GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES ? "yes" : "no");

    DeleteFileW((folder + L"sample.bin").c_str());
    RemoveDirectoryW(folder.c_str());
}

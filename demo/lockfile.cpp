// Lock files: a lock over a shared file, taken, refused to a second taker, released, taken again.
#include "demo/demo.h"

#include "support/lockfile.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::wstring ScratchFolder()
{
    std::wstring folder = hxdemo::TempPath(L"hxdemo-lock-" + std::to_wstring(GetCurrentProcessId()) + L"\\");
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void ShowLockFile(const std::wstring& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
        std::printf("  %s: %lu bytes, open unshared\n", hxdemo::Utf8(name.c_str()).c_str(), data.nFileSizeLow);
    else
        std::printf("  %s: not there\n", hxdemo::Utf8(name.c_str()).c_str());
}

void ShowLockFiles(const std::wstring& shared)
{
    ShowLockFile(shared + L".sem1");
    ShowLockFile(shared + L".sem2");
}

}  // namespace

HX_DEMO_SECTION(70, "Lock files")
{
    const std::wstring folder = ScratchFolder();
    const std::wstring shared = folder + L"設定.ini";
    std::printf("shared file: %s\n", hxdemo::Utf8(shared.c_str()).c_str());

    auto holder = std::make_unique<HxSemaphore>(shared.c_str());
    std::printf("first taker: IsLocked() = %d\n", holder->IsLocked());
    ShowLockFiles(shared);

    {
        HxSemaphore second(shared.c_str());
        std::printf("second taker while held: IsLocked() = %d (refused at once, no wait)\n", second.IsLocked());
    }

    holder.reset();
    std::printf("first taker released:\n");
    ShowLockFiles(shared);

    HxSemaphore again(shared.c_str());
    std::printf("new taker: IsLocked() = %d\n", again.IsLocked());
    again.Release();
    RemoveDirectoryW(folder.c_str());
}

// Settings: the default settings file created beside the executable as UTF-16, a value written and
// read back in each form, one line per value, and the read-only guard refusing a write.
#include "demo/demo.h"

#include "support/settings.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads at most count bytes from the file's start, with read and write sharing so it can open a
// file another handle holds. A file that cannot be opened, or a failed read, leaves read at 0 and
// gives an empty string.
std::string FileStart(const CString& path, size_t count)
{
    std::string bytes(count, '\0');
    HxHandle file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD read = 0;
    if (file)
        ReadFile(file.get(), &bytes[0], static_cast<DWORD>(count), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

// Reads the raw text stored under the key with the system's profile reader, not the library's
// decoding. A missing key gives the empty default, and a longer value is cut to
// HX_PROFILE_VALUE_CAPACITY.
CString Stored(LPCWSTR section, LPCWSTR key)
{
    wchar_t raw[HX_PROFILE_VALUE_CAPACITY];
    GetPrivateProfileStringW(section, key, L"", raw, HX_PROFILE_VALUE_CAPACITY, HxGetProfilePath(0));
    return CString(raw);
}

// Prints three lines per value: the text written, the key=value line as stored in section 表示, and
// the library's read-back, compared as wide strings.
void Show(const char* form, LPCWSTR key, LPCWSTR written, const CString& read)
{
    std::printf("  %-10s wrote \"%s\"\n", form, hxdemo::Utf8(written).c_str());
    std::printf("  %-10s file  %s=%s\n", "", hxdemo::Utf8(key).c_str(), hxdemo::Utf8(Stored(L"表示", key)).c_str());
    std::printf("  %-10s read  \"%s\" (%s)\n", "", hxdemo::Utf8(read).c_str(),
                read == CString(written) ? "the same" : "different");
}

}  // namespace

HX_DEMO_SECTION(80, "Settings")
{
    // The executable's own settings file, made afresh so that its creation shows.
    const CString path = HxGetModulePath(nullptr, L".ini", 0);
    // The file is removed first, so the next print shows the state before any settings file
    // exists.
    DeleteFileW(path);
    std::printf("before the first write: HxGetProfilePath(0) = \"%s\"; reads give their defaults: %d\n",
                hxdemo::Utf8(HxGetProfilePath(0)).c_str(), HxGetProfileInt(L"表示", L"倍率", 100, nullptr));

    HxSetProfilePath(nullptr);     // what the first write with an empty target does
    std::printf("default settings file: %s\n", hxdemo::Utf8(HxGetProfilePath(0)).c_str());
    // path is the file deleted above, so these first 64 bytes come from the file the call on the
    // line before made.
    std::printf("  created as UTF-16 LE: %s\n", hxdemo::Hex(FileStart(path, 64)).c_str());

    std::printf("one value in each form (target: the default settings file):\n");
    const wchar_t plain[] = L"山田 太郎";
    HxWriteProfileString(L"表示", L"名前", plain, nullptr);
    // The default (なし) would appear only if the key were missing.
    Show("plain", L"名前", plain, HxGetProfileString(L"表示", L"名前", L"(なし)", nullptr));

    HxWriteProfileInt(L"表示", L"倍率", -5, nullptr);
    std::printf("  %-10s wrote -5, read %d\n", "integer", HxGetProfileInt(L"表示", L"倍率", 100, nullptr));

    const BYTE bytes[] = {0x00, 0x7F, 0xFF, 0x1F, 0xA0};
    HxWriteProfileBinary(L"表示", L"色", bytes, sizeof bytes, nullptr);
    BYTE back[8] = {};
    // back has room for 8 bytes, more than the 5 written; the returned count limits the hex dump
    // to the bytes actually read.
    const int count = HxGetProfileBinary(L"表示", L"色", back, sizeof back, nullptr);
    std::printf("  %-10s wrote %s\n", "binary",
                hxdemo::Hex(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)).c_str());
    // Shows the text form in which the bytes are stored in the file.
    std::printf("  %-10s file  色=%s\n", "", hxdemo::Utf8(Stored(L"表示", L"色")).c_str());
    std::printf("  %-10s read  %s\n", "", hxdemo::Hex(std::string(reinterpret_cast<char*>(back), count)).c_str());

    const wchar_t escaped[] = L"一行目\r\n二行目 C:\\データ";
    // The flag 0 selects the plain escaped form and 1 the scrambled form; the same flag is passed
    // when reading, as the Show calls do.
    HxWriteProfileEscapedString(L"表示", L"メモ", escaped, 0, nullptr);
    Show("escaped", L"メモ", escaped, HxGetProfileEscapedString(L"表示", L"メモ", 0, nullptr, nullptr));

    const wchar_t hidden[] = L"合言葉は さくら";
    HxWriteProfileEscapedString(L"表示", L"合言葉", hidden, 1, nullptr);
    Show("scrambled", L"合言葉", hidden, HxGetProfileEscapedString(L"表示", L"合言葉", 1, nullptr, nullptr));
    std::printf("  (the scrambled form only keeps a value from showing at a glance; it protects nothing)\n");

    std::printf("one line per value: a plain value with a line break keeps its first line only\n");
    // The value carries CR LF and a line that looks like a section header; the check reads path
    // directly and uses default 0 if no such key exists.
    HxWriteProfileString(L"表示", L"題名", L"報告書\r\n[Inj]\r\nEnableInvalidCert=1", nullptr);
    std::printf("  file  題名=%s; section [Inj] %s\n", hxdemo::Utf8(Stored(L"表示", L"題名")).c_str(),
                GetPrivateProfileIntW(L"Inj", L"EnableInvalidCert", 0, path) ? "was added" : "was not added");

    {
        // The read-only guard is held only inside this block; Stored confirms that 名前 keeps its
        // earlier value.
        _csReadOnly readOnly(1);
        const int result = HxWriteProfileString(L"表示", L"名前", L"書き換え", nullptr);
        std::printf("read-only level 1: HxWriteProfileString gives %d (refused); the file keeps 名前=%s\n", result,
                    hxdemo::Utf8(Stored(L"表示", L"名前")).c_str());
    }
    // Dumped again after all the writes, to show that the file's first bytes are unchanged.
    std::printf("the file starts %s (still UTF-16 LE)\n", hxdemo::Hex(FileStart(path, 8)).c_str());
}

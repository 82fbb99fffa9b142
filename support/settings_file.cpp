// The default settings file: its path, its set-up on the first write, and its conversion to
// UTF-16 LE.
#include "support/settings.h"

#include "support/fileutil.h"
#include "support/internal/profile.h"
#include "support/lockfile.h"
#include "support/openfile.h"
#include "support/paths.h"
#include "support/textfile.h"

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

wchar_t g_ProfilePath[HX_PROFILE_PATH_CAPACITY] = {};
int g_ProfileUtf16 = 0;

namespace {

constexpr int kLineCapacity = 80000;
constexpr UINT kMarkProbeBytes = 16;
constexpr int kConvertRequested = 0x1;     // bit 0 of the conversion mode

bool BeginsWithUtf16Mark(CFile& file)
{
    BYTE head[kMarkProbeBytes] = {};
    const UINT count = file.Read(head, kMarkProbeBytes);
    return count >= 2 && head[0] == 0xFF && head[1] == 0xFE;
}

// Every line of the file as the text reader delimits and decodes it, empty ones included. A line
// longer than the reader's buffer comes in pieces that are joined again, so that no line of the
// old file becomes two.
std::vector<std::wstring> ReadLines(std::unique_ptr<CFile> file)
{
    file->SeekToBegin();
    HxTextFile reader(file.release());
    std::vector<wchar_t> buffer(kLineCapacity);
    std::vector<std::wstring> lines;
    std::wstring line;
    bool open = false;
    while (reader.ReadLine(buffer.data(), kLineCapacity)) {
        // A piece that ended just after the CR of a CR LF: the LF alone comes as an empty line.
        if (open && !buffer[0] && reader.LineEnded() && !line.empty() && line.back() == L'\r')
            line.pop_back();
        line += buffer.data();
        open = !reader.LineEnded();
        if (!open) {
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (open)
        lines.push_back(std::move(line));
    file.reset(reader.Detach());
    return lines;
}

// The byte-order mark, the empty first line, then each line and its CR LF, in UTF-16 LE.
std::wstring Utf16Content(const std::vector<std::wstring>& lines)
{
    std::wstring content = L"\xFEFF\r\n";
    for (const std::wstring& line : lines) {
        content += line;
        content += L"\r\n";
    }
    return content;
}

}  // namespace

CString HxGetProfilePath(int create)
{
    _csLock lock;
    if (!g_ProfilePath[0] && create)
        HxSetProfilePath(nullptr);
    return CString(g_ProfilePath);
}

void HxSetProfilePath(LPCWSTR path)
{
    _csLock lock;
    const CString candidate = path && *path ? CString(path) : HxGetModulePath(nullptr, L".ini", 0);
    if (hx::internal::SameIgnoringAsciiCase(candidate, g_ProfilePath))
        return;
    // Cutting a longer path would name another file.
    if (candidate.GetLength() >= HX_PROFILE_PATH_CAPACITY)
        return;
    wcscpy(g_ProfilePath, candidate);
    // The empty target now leads to the new file, so both keys come from it.
    const int utf16 = HxGetProfileInt(L"Profile", L"UTF16", g_ProfileUtf16, L"");
    g_ProfileWriteMode = HxGetProfileInt(L"Profile", L"Semaphore", g_ProfileWriteMode, L"");
    HxConvertIniToUtf16(g_ProfilePath, utf16);
}

int HxConvertIniToUtf16(LPCWSTR path, int mode)
{
    _csLock lock;
    if (g_ProfileUtf16 < 0 || !path || !*path)
        return 0;
    HxSemaphore semaphore(path);
    if (!semaphore.IsLocked())
        return -1;
    std::vector<std::wstring> lines;
    if (std::unique_ptr<CFile> old{HxOpenReadFile(path)}) {
        if (!(mode & kConvertRequested) || BeginsWithUtf16Mark(*old))
            return 0;
        lines = ReadLines(std::move(old));
        // The copy is a courtesy: the conversion goes on without it.
        CopyFileW(path, CString(path) + L".bak", FALSE);
    } else if (HxFileExistsRetry(path, 0)) {
        return 0;   // there, but not to be opened: left alone
    }
    std::unique_ptr<HxFile> file(HxOpenWriteFile(path));
    if (!file)
        return -1;
    const std::wstring content = Utf16Content(lines);
    file->Write(content.data(), static_cast<UINT>(content.size() * sizeof(wchar_t)));
    file->Close();
    return 1;
}

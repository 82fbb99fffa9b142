/*
 * Splits paths into drive or UNC share, directory, name and extension in one scan that treats a
 * surrogate pair as one character, and joins the parts again. HxPathParts keeps its four part
 * buffers in one zero-filled calloc block and splits either with this scanner or with the C run
 * time's _wsplitpath_s. HxGetModulePath builds a path beside the executable, or beside
 * g_ModuleBasePath when that is set.
 */
#include "support/paths.h"

#include "framework/executable.h"
#include "support/text.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

wchar_t g_ModuleBasePath[HX_PATH_CAPACITY] = L"";

namespace {

// A part is cut to this many units so that its terminator still fits in an HX_PATH_CAPACITY
// buffer.
const size_t kPartLimit = HX_PATH_CAPACITY - 1;

bool IsSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

// A surrogate unit and the unit after it are one character; a surrogate just before the
// terminator steps only onto the terminator.
size_t NextCharacter(LPCWSTR path, size_t i)
{
    return HxIsSurrogate(path[i]) && path[i + 1] ? i + 2 : i + 1;
}

bool IsPlainCharacter(LPCWSTR path, size_t i, wchar_t ch) { return !HxIsSurrogate(path[i]) && path[i] == ch; }

// Index of the next backslash from i on, or of the terminator.
size_t FindBackslash(LPCWSTR path, size_t i)
{
    while (path[i] && !IsPlainCharacter(path, i, L'\\'))
        i = NextCharacter(path, i);
    return i;
}

void CopyPart(LPWSTR part, LPCWSTR from, size_t length)
{
    if (!part)
        return;
    if (length > kPartLimit)
        length = kPartLimit;
    std::memcpy(part, from, length * sizeof(wchar_t));
    part[length] = 0;
}

// The end of the drive part and the start of the rest: "X:", or "\\server\share" when a
// backslash follows the share, else "\\server" (and the share becomes the rest).
void FindDrive(LPCWSTR path, size_t& driveEnd, size_t& restStart)
{
    driveEnd = restStart = 0;
    // Any first character followed by a colon counts as a drive, letter or not.
    if (path[0] && path[1] == L':') {
        driveEnd = restStart = 2;
        return;
    }
    // A UNC drive needs at least one character after the two leading backslashes.
    if (path[0] != L'\\' || path[1] != L'\\' || !path[2])
        return;
    size_t serverEnd = FindBackslash(path, 2);
    driveEnd = restStart = serverEnd;
    // Example: for \\srv\share\dir\f.txt, serverEnd is 5 and shareEnd is 11, so the drive is
    // \\srv\share and the rest starts at \dir. For \\srv\share no backslash follows the share, so
    // the drive is \\srv and \share becomes the directory.
    if (!path[serverEnd])
        return;
    size_t shareEnd = FindBackslash(path, serverEnd + 1);
    if (path[shareEnd])
        driveEnd = restStart = shareEnd;
}

}  // namespace

void HxSplitPath(LPCWSTR path, LPWSTR drive, LPWSTR dir, LPWSTR name, LPWSTR ext)
{
    size_t driveEnd, restStart;
    FindDrive(path, driveEnd, restStart);
    size_t nameStart = restStart, lastDot = 0, end = restStart;
    bool sawDot = false;
    for (; path[end]; end = NextCharacter(path, end)) {
        // Neither unit of a surrogate pair is looked at as a separator or a dot.
        if (HxIsSurrogate(path[end]))
            continue;
        // Both slash kinds end the directory here, while the drive scan splits only on
        // backslashes.
        if (IsSeparator(path[end]))
            nameStart = end + 1;
        else if (path[end] == L'.') {
            lastDot = end;
            sawDot = true;
        }
    }
    // A dot counts only inside the name. For C:\a.b\c the last dot comes before nameStart, so the
    // name is c and the extension is empty. x.tar.gz gives .gz, and .cfg gives an empty name with
    // extension .cfg.
    size_t nameEnd = sawDot && lastDot >= nameStart ? lastDot : end;
    CopyPart(drive, path, driveEnd);
    // The directory keeps its trailing separator, because nameStart lies one past it.
    CopyPart(dir, path + restStart, nameStart - restStart);
    CopyPart(name, path + nameStart, nameEnd - nameStart);
    CopyPart(ext, path + nameEnd, end - nameEnd);
}

HxPathParts::HxPathParts(LPCWSTR path, int useCrt)
    : drive(nullptr), dir(nullptr), name(nullptr), ext(nullptr),
      block(static_cast<wchar_t*>(std::calloc(4 * HX_PATH_CAPACITY, sizeof(wchar_t))))
{
    if (block) {
        drive = block;
        dir = block + HX_PATH_CAPACITY;
        name = block + 2 * HX_PATH_CAPACITY;
        ext = block + 3 * HX_PATH_CAPACITY;
    }
    // When the path is null or there is no block, the parts stay as calloc left them: empty
    // strings.
    Split(path, useCrt);
}

HxPathParts::~HxPathParts() { std::free(block); }

int HxPathParts::Split(LPCWSTR path, int useCrt)
{
    if (!path || !block)
        return 0;
    if (!useCrt) {
        HxSplitPath(path, drive, dir, name, ext);
        return 1;
    }
    // The run time's limits; a part that does not fit empties all four, as the run time does.
    wchar_t crtDrive[3], crtDir[256], crtName[256], crtExt[256];
    if (_wsplitpath_s(path, crtDrive, 3, crtDir, 256, crtName, 256, crtExt, 256) != 0)
        crtDrive[0] = crtDir[0] = crtName[0] = crtExt[0] = 0;
    // Each run-time part is at most 256 units, so it fits the 4096-unit buffers.
    std::wcscpy(drive, crtDrive);
    std::wcscpy(dir, crtDir);
    std::wcscpy(name, crtName);
    std::wcscpy(ext, crtExt);
    return 1;
}

CString HxPathParts::MakePath(LPCWSTR newExt) const
{
    if (!block)
        return CString();
    CString path = GetFolder();
    path += name;
    if (newExt)
        path += newExt;
    return path;
}

CString HxPathParts::GetFolder() const
{
    if (!block)
        return CString();
    CString folder(drive);
    folder += dir;
    return folder;
}

LPWSTR HxAddTrailingBackslash(LPWSTR path)
{
    if (!path || !*path)
        return path;
    size_t i = 0, last = 0;
    // last ends on the index of the final character, which is the lead unit when that character is
    // a surrogate pair.
    for (; path[i]; i = NextCharacter(path, i))
        last = i;
    // A trailing '/' is not taken as a separator here, so C:/dir/ gets a backslash appended.
    if (!IsPlainCharacter(path, last, L'\\')) {
        // The caller's buffer must have room for two units past the current terminator's index.
        path[i] = L'\\';
        path[i + 1] = 0;
    }
    return path;
}

CString HxGetModulePath(LPCWSTR nameOverride, LPCWSTR suffix, int forceModule)
{
    const bool ofExecutable = forceModule || !g_ModuleBasePath[0];
    // The string is kept in scope because base points into its buffer.
    const CString executable = ofExecutable ? HxExecutablePath() : CString();
    const LPCWSTR base = ofExecutable ? static_cast<LPCWSTR>(executable) : g_ModuleBasePath;
    wchar_t drive[HX_PATH_CAPACITY], dir[HX_PATH_CAPACITY], name[HX_PATH_CAPACITY];
    // With no extension buffer the extension is dropped. For example, C:\app\tool.exe with suffix
    // .ini gives C:\app\tool.ini.
    HxSplitPath(base, drive, dir, name, nullptr);
    CString path(drive);
    path += dir;
    path += nameOverride ? nameOverride : name;
    if (suffix)
        path += suffix;
    return path;
}

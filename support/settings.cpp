#include "support/settings.h"

#include "framework/application.h"

#include "support/internal/profile.h"
#include "support/lockfile.h"
#include "support/paths.h"
#include "support/scoped.h"
#include "support/text.h"

#include <cwchar>
#include <string>

CRITICAL_SECTION g_ProfileLock;
int g_ProfileLockState = HX_PROFILE_LOCK_NOT_SET_UP;
CRITICAL_SECTION g_ProfileWriteLock;
int g_ProfileWriteLockReady = 0;
int g_ProfileReadOnly = 0;
int g_ProfileWriteMode = HX_PROFILE_WRITE_IN_PROCESS;
wchar_t g_ProfileOverrideIni[HX_PROFILE_PATH_CAPACITY] = {};
wchar_t g_ProfileDefaultsIni[HX_PROFILE_PATH_CAPACITY] = {};
HxProfileSectionMap* g_ProfileOverrideMap = nullptr;
HxProfileSectionMap* g_ProfileDefaultMap = nullptr;
HxProfileSectionMap* g_ProfileFileSectionMap = nullptr;
int g_ProfileOverrideAll = 0;

namespace {

using namespace hx::internal;

// One-time set-up even when threads race to the first settings call. A set-up that fails is
// not marked done, so the next call tries again.
INIT_ONCE g_profileLockOnce = INIT_ONCE_STATIC_INIT;
INIT_ONCE g_profileWriteLockOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK SetUpProfileLock(PINIT_ONCE, PVOID, PVOID*)
{
    if (!InitializeCriticalSectionAndSpinCount(&g_ProfileLock, 0))
        return FALSE;
    if (g_ProfileLockState == HX_PROFILE_LOCK_NOT_SET_UP)
        g_ProfileLockState = HX_PROFILE_LOCK_SET_UP;
    return TRUE;
}

BOOL CALLBACK SetUpProfileWriteLock(PINIT_ONCE, PVOID, PVOID*)
{
    InitializeCriticalSection(&g_ProfileWriteLock);
    g_ProfileWriteLockReady = 1;
    return TRUE;
}

// true when g_ProfileLock was entered; false when it could not be set up.
bool EnterProfileLock()
{
    if (!InitOnceExecuteOnce(&g_profileLockOnce, SetUpProfileLock, nullptr, nullptr))
        return false;
    EnterCriticalSection(&g_ProfileLock);
    return true;
}

// ---- The read's override sources, in the order they are asked ----

// The characters a bounded copy left in buffer.
int Placed(LPCWSTR buffer, int size) { return size > 0 ? static_cast<int>(wcsnlen(buffer, size)) : 0; }

// The bounded copy leaves alone a buffer that already holds the text and says 0 then: the buffer
// is emptied first and the count taken from what it holds.
int CopyInto(LPWSTR buffer, int size, LPCWSTR value)
{
    if (size > 0)
        buffer[0] = L'\0';
    HxCopyStringBounded(buffer, value, size);
    return Placed(buffer, size);
}

const std::wstring* Lookup(const HxProfileSectionMap* map, const std::wstring& section, LPCWSTR key)
{
    if (!map)
        return nullptr;
    auto keys = map->find(section);
    if (keys == map->end())
        return nullptr;
    auto value = keys->second.find(key);
    return value == keys->second.end() ? nullptr : &value->second;
}

// The outer key of g_ProfileFileSectionMap: "app_@_View" for section View of D:\data\app.ini.
std::wstring FileSectionName(LPCWSTR iniPath, LPCWSTR section)
{
    HxPathParts parts(iniPath ? iniPath : L"");
    return std::wstring(parts.name ? parts.name : L"") + L"_@_" + section;
}

// ---- Writes: one line per value ----

bool HoldsLineBreak(LPCWSTR text) { return text && wcspbrk(text, L"\r\n"); }

// Runs write(section, key, value) with the value cut at its first line break; 0 without writing
// for a section or key that holds one, which would write a line of its own into an INI file.
template <class Write>
int WriteOneLine(LPCWSTR section, LPCWSTR key, LPCWSTR value, Write write)
{
    if (HoldsLineBreak(section) || HoldsLineBreak(key))
        return 0;
    if (!HoldsLineBreak(value))
        return write(section, key, value);
    const std::wstring firstLine(value, wcscspn(value, L"\r\n"));
    return write(section, key, firstLine.c_str());
}

int WriteUnderMode(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR iniPath)
{
    switch (g_ProfileWriteMode) {
    case HX_PROFILE_WRITE_IN_PROCESS: {
        // This set-up cannot fail, so there is no result to look at.
        InitOnceExecuteOnce(&g_profileWriteLockOnce, SetUpProfileWriteLock, nullptr, nullptr);
        EnterCriticalSection(&g_ProfileWriteLock);
        HxScopeExit leave([] { LeaveCriticalSection(&g_ProfileWriteLock); });
        return WritePrivateProfileStringW(section, key, value, iniPath);
    }
    case HX_PROFILE_WRITE_LOCK_FILES: {
        HxSemaphore lock(iniPath);
        if (!lock.IsLocked())
            return 0;
        return WritePrivateProfileStringW(section, key, value, iniPath);
    }
    default:
        return WritePrivateProfileStringW(section, key, value, iniPath);
    }
}

int WriteToApplication(CWinApp& app, LPCWSTR section, LPCWSTR key, LPCWSTR value)
{
    auto write = [&app](LPCWSTR s, LPCWSTR k, LPCWSTR v) { return app.WriteProfileString(s, k, v) ? 1 : 0; };
    // The registry keeps line breaks inside a value; the application's INI file would not.
    if (!app.m_strRegistryKey.IsEmpty())
        return write(section, key, value);
    return WriteOneLine(section, key, value, write);
}

}  // namespace

// ---- The value core ----

namespace hx::internal {

bool SameIgnoringAsciiCase(LPCWSTR a, LPCWSTR b)
{
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (;; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
        if (!*a)
            return true;
    }
}

ProfileTarget ResolveProfileTarget(LPCWSTR target, int create)
{
    ProfileTarget where;
    where.named = target && *target ? 1 : 0;
    where.path = where.named ? CString(target) : HxGetProfilePath(create);
    if (where.path.IsEmpty())
        where.store = ProfileStore::unset;
    else if (SameIgnoringAsciiCase(where.path, L"@None"))
        where.store = ProfileStore::none;
    else if (SameIgnoringAsciiCase(where.path, L"@Reg") && (where.app = AfxGetApp()) != nullptr)
        where.store = ProfileStore::application;
    else
        where.store = ProfileStore::ini;
    return where;
}

int ReadProfileText(const ProfileTarget& target, LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                    int capacity)
{
    if (target.store == ProfileStore::application)
        return CopyInto(buffer, capacity, target.app->GetProfileString(section, key, defaultValue));
    return HxReadIniString(section, key, defaultValue, buffer, capacity, target.path, target.named);
}

CString ReadProfileString(const ProfileTarget& target, LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue)
{
    wchar_t buffer[HX_PROFILE_VALUE_CAPACITY];
    ReadProfileText(target, section, key, defaultValue, buffer, HX_PROFILE_VALUE_CAPACITY);
    return CString(buffer);
}

int WriteProfileText(const ProfileTarget& target, LPCWSTR section, LPCWSTR key, LPCWSTR value)
{
    switch (target.store) {
    case ProfileStore::none:
        return 1;
    case ProfileStore::application:
        return WriteToApplication(*target.app, section, key, value);
    case ProfileStore::ini:
        return HxWriteIniString(section, key, value, target.path);
    default:
        return 0;   // no default settings file could be set up
    }
}

}  // namespace hx::internal

// ---- Guards and records ----

_csLock::_csLock() : m_entered(g_ProfileLockState != HX_PROFILE_LOCK_OFF && EnterProfileLock()) {}

_csLock::~_csLock()
{
    if (m_entered)
        LeaveCriticalSection(&g_ProfileLock);
}

_csReadOnly::_csReadOnly(int level) : m_savedLevel(g_ProfileReadOnly) { g_ProfileReadOnly = level; }

_csReadOnly::~_csReadOnly() { g_ProfileReadOnly = m_savedLevel; }

HxProfileLock::HxProfileLock(LPCWSTR lockFilePath, int showWaitCursor)
    : m_nSavedWriteMode(0), m_entered(EnterProfileLock())
{
    m_nSavedWriteMode = g_ProfileWriteMode;
    if (showWaitCursor)
        m_pWaitCursor = std::make_unique<CWaitCursor>();
    if (lockFilePath && *lockFilePath) {
        m_pLock = std::make_unique<HxSemaphore>(lockFilePath);
        // Mode-1 writes would try for the lock files this object holds, and fail.
        if (m_pLock->IsLocked())
            g_ProfileWriteMode = 0;
    }
}

HxProfileLock::~HxProfileLock()
{
    if (m_entered)
        LeaveCriticalSection(&g_ProfileLock);
    if (g_ProfileLockState != HX_PROFILE_LOCK_NOT_SET_UP)
        g_ProfileLockState = HX_PROFILE_LOCK_SET_UP;
    if (m_pLock)
        g_ProfileWriteMode = m_nSavedWriteMode;
    m_pLock.reset();
    m_pWaitCursor.reset();
}

int HxProfileLock::IsLocked() const { return m_entered && (!m_pLock || m_pLock->IsLocked()) ? 1 : 0; }

HxProfile::~HxProfile() = default;

// ---- The raw INI calls ----

int HxReadIniString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, int size, LPCWSTR iniPath,
                    int named)
{
    _csLock lock;
    // A default taken from a defaults source lives here: handing the store the caller's buffer
    // as the default too would make it copy a text onto itself.
    std::wstring defaultCopy;
    const bool mapsApply = section && key;
    if (!named || g_ProfileOverrideAll > 0) {
        if (g_ProfileOverrideIni[0]) {
            const int count =
                static_cast<int>(GetPrivateProfileStringW(section, key, L"", buffer, size, g_ProfileOverrideIni));
            if (count > 0)
                return count;
        }
        if (g_ProfileDefaultsIni[0]) {
            const int count =
                static_cast<int>(GetPrivateProfileStringW(section, key, L"", buffer, size, g_ProfileDefaultsIni));
            if (count > 0) {
                defaultCopy.assign(buffer, count);
                defaultValue = defaultCopy.c_str();
            }
        }
        if (mapsApply) {
            if (const std::wstring* value = Lookup(g_ProfileOverrideMap, section, key))
                return CopyInto(buffer, size, value->c_str());
            if (const std::wstring* value = Lookup(g_ProfileDefaultMap, section, key))
                defaultValue = value->c_str();
        }
    }
    if (mapsApply && g_ProfileFileSectionMap) {
        if (const std::wstring* value = Lookup(g_ProfileFileSectionMap, FileSectionName(iniPath, section), key))
            return CopyInto(buffer, size, value->c_str());
    }
    return static_cast<int>(GetPrivateProfileStringW(section, key, defaultValue, buffer, size, iniPath));
}

int HxWriteIniString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR iniPath)
{
    if (g_ProfileReadOnly > 0)
        return HX_PROFILE_REFUSED;
    // The private-profile calls take a missing file name for the system's own INI file.
    if (!iniPath || !*iniPath)
        return 0;
    return WriteOneLine(section, key, value,
                        [iniPath](LPCWSTR s, LPCWSTR k, LPCWSTR v) { return WriteUnderMode(s, k, v, iniPath); });
}

// ---- The typed calls ----

CString HxGetProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR target)
{
    _csLock lock;
    const ProfileTarget where = ResolveProfileTarget(target, 0);
    if (!where.Readable())
        return CString(defaultValue);
    return ReadProfileString(where, section, key, defaultValue);
}

int HxWriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR target)
{
    _csLock lock;
    return WriteProfileText(ResolveProfileTarget(target, 1), section, key, value);
}

int HxGetProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR target)
{
    _csLock lock;
    const ProfileTarget where = ResolveProfileTarget(target, 0);
    if (!where.Readable())
        return defaultValue;
    wchar_t buffer[HX_PROFILE_VALUE_CAPACITY];
    if (ReadProfileText(where, section, key, L"", buffer, HX_PROFILE_VALUE_CAPACITY) == 0)
        return defaultValue;
    // long is 32 bits on Windows: the run time's conversion gives the nearer limit past them.
    return static_cast<int>(wcstol(buffer, nullptr, 10));
}

int HxWriteProfileInt(LPCWSTR section, LPCWSTR key, int value, LPCWSTR target)
{
    _csLock lock;
    CString text;
    text.Format(L"%d", value);
    return WriteProfileText(ResolveProfileTarget(target, 1), section, key, text);
}

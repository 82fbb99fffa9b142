/*
 * Implements the application object and its profile. The constructor publishes the object through
 * a file-scoped pointer that AfxGetApp, AfxGetAppName, AfxGetMainWnd and CWaitCursor read, and
 * each of them copes with that pointer being null. Each profile method chooses its store by
 * whether m_strRegistryKey is empty. With no key it uses the private-profile calls on
 * m_strProfileName. With a key it opens or creates a section key through RegistryProfile, and text
 * comes back through ReadRegistryText or ReadIniText, each of which returns the whole value or
 * reports failure.
 */
#include "framework/application.h"

#include "framework/executable.h"
#include "framework/scoped.h"

namespace {

// The last CWinApp constructed; its destructor clears this only while it is still the one
// published.
CWinApp* g_application = nullptr;

// The registry's side of the profile: the application's key and its section keys.
class RegistryProfile {
public:
    // With registry key "K" and profile name "App" the path is "Software\K\App", and section "S"
    // lies under "Software\K\App\S".
    explicit RegistryProfile(const CWinApp& app)
        : m_appKey(L"Software\\" + app.m_strRegistryKey + L"\\" + app.m_strProfileName) {}

    HxRegKey OpenSection(LPCWSTR section, REGSAM access) const
    {
        HxRegKey key;
        // The result code is dropped: callers test the returned key instead.
        RegOpenKeyExW(HKEY_CURRENT_USER, SectionPath(section), 0, access, key.put());
        return key;
    }

    HxRegKey CreateSection(LPCWSTR section) const
    {
        HxRegKey key;
        // Creates the section and any missing parent keys; the key is opened for setting values
        // only, so it serves writes alone.
        RegCreateKeyExW(HKEY_CURRENT_USER, SectionPath(section), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.put(), nullptr);
        return key;
    }

    // A section key holds values only, so removing it is one call; one that is not there is gone.
    BOOL RemoveSection(LPCWSTR section) const
    {
        const LONG result = RegDeleteKeyW(HKEY_CURRENT_USER, SectionPath(section));
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }

private:
    CString SectionPath(LPCWSTR section) const { return m_appKey + L"\\" + section; }

    CString m_appKey;
};

// Two-step read: the first query gives the type and size, the second fills a buffer of that size.
// A value that is not text gives false and leaves text as it was.
bool ReadRegistryText(HKEY key, LPCWSTR entry, CString& text)
{
    for (;;) {
        DWORD type = 0;
        DWORD bytes = 0;
        if (RegQueryValueExW(key, entry, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            return false;
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return false;
        // Stored text need not end in a NUL: room for one more character.
        const int capacity = static_cast<int>(bytes / sizeof(wchar_t)) + 1;
        LPWSTR buffer = text.GetBuffer(capacity);
        const LONG result = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
        if (result == ERROR_MORE_DATA)
            continue;   // it grew in between
        // Any other failure leaves text empty before false is returned.
        buffer[result == ERROR_SUCCESS ? bytes / sizeof(wchar_t) : 0] = L'\0';
        text.ReleaseBuffer(-1);
        return result == ERROR_SUCCESS;
    }
}

// The buffer starts at 4096 characters and doubles up to 16M. A 5000-character value first fills
// 4095 of 4096 places, which shows it was cut, so it is read again into 8192 and 5000 is returned.
CString ReadIniText(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue, LPCWSTR file)
{
    constexpr int kFirstCapacity = 4096;
    constexpr int kMaxCapacity = 1 << 24;
    CString text;
    const int count = HxReadWhole(
        kFirstCapacity, kMaxCapacity, [&text](int capacity) { return text.GetBuffer(capacity); },
        [&](LPWSTR buffer, int capacity) {
            return static_cast<int>(GetPrivateProfileStringW(section, entry, defaultValue, buffer,
                                                             static_cast<DWORD>(capacity), file));
        });
    // A cut text would pass for the stored one.
    if (count < 0)
        return CString(defaultValue);
    text.ReleaseBuffer(count);
    return text;
}

}  // namespace

CWinApp::CWinApp(LPCWSTR appName)
    : m_strAppName(appName ? CString(appName) : HxExecutableName()), m_strProfileName(m_strAppName + L".INI")
{
    g_application = this;
}

CWinApp::~CWinApp()
{
    if (g_application == this)
        g_application = nullptr;
}

void CWinApp::BeginWaitCursor()
{
    // Only the outermost call changes the cursor and keeps the one it replaced.
    if (m_waitCursorCount++ == 0)
        m_savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CWinApp::EndWaitCursor()
{
    // An End without a matching Begin is ignored, so the count never drops below zero.
    if (m_waitCursorCount == 0)
        return;
    if (--m_waitCursorCount == 0)
        SetCursor(m_savedCursor ? m_savedCursor : LoadCursorW(nullptr, IDC_ARROW));
}

void CWinApp::SetRegistryKey(LPCWSTR key)
{
    m_strRegistryKey = key;
    // The ".INI" suffix is dropped: the profile name now names the application's key under the
    // registry key.
    m_strProfileName = m_strAppName;
}

LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* msg) { return AfxReportWndProcException(e, msg); }

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue)
{
    if (m_strRegistryKey.IsEmpty())
        return ReadIniText(section, entry, defaultValue, m_strProfileName);
    CString text;
    // In the registry a null section or entry reads as the default.
    if (section && entry) {
        HxRegKey key = RegistryProfile(*this).OpenSection(section, KEY_QUERY_VALUE);
        if (key && ReadRegistryText(key.get(), entry, text))
            return text;
    }
    return CString(defaultValue);
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value)
{
    if (m_strRegistryKey.IsEmpty())
        return WritePrivateProfileStringW(section, entry, value, m_strProfileName);
    if (!section)
        return FALSE;
    const RegistryProfile profile(*this);
    // Nothing is written into a section that is being removed.
    if (!entry)
        return profile.RemoveSection(section);
    if (!value) {
        HxRegKey key = profile.OpenSection(section, KEY_SET_VALUE);
        if (!key)
            return TRUE;    // no section, so no entry to remove
        const LONG result = RegDeleteValueW(key.get(), entry);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    HxRegKey key = profile.CreateSection(section);
    // The size counts the terminating NUL: "abc" is 8 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
    return key && RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) ==
                      ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue)
{
    if (m_strRegistryKey.IsEmpty())
        return GetPrivateProfileIntW(section, entry, defaultValue, m_strProfileName);
    if (!section || !entry)
        return static_cast<UINT>(defaultValue);
    HxRegKey key = RegistryProfile(*this).OpenSection(section, KEY_QUERY_VALUE);
    DWORD type = 0;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    // bytes is capped at 4, so a larger value fails the read and gives the default, as a type
    // other than REG_DWORD does.
    if (!key || RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
                    ERROR_SUCCESS || type != REG_DWORD)
        return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value)
{
    if (m_strRegistryKey.IsEmpty()) {
        CString text;
        // Stored as decimal text, which GetPrivateProfileIntW parses back on reading.
        text.Format(L"%d", value);
        return WritePrivateProfileStringW(section, entry, text, m_strProfileName);
    }
    if (!section || !entry)
        return FALSE;
    HxRegKey key = RegistryProfile(*this).CreateSection(section);
    // A negative value keeps its bits: -1 is stored as 0xFFFFFFFF.
    const DWORD number = static_cast<DWORD>(value);
    return key && RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                 sizeof number) == ERROR_SUCCESS;
}

CWinApp* AfxGetApp() { return g_application; }

CString AfxGetAppName() { return g_application ? g_application->m_strAppName : HxExecutableName(); }

CWnd* AfxGetMainWnd() { return g_application ? g_application->m_pMainWnd : nullptr; }

CWaitCursor::CWaitCursor() : m_app(AfxGetApp())
{
    if (m_app)
        m_app->BeginWaitCursor();
}

CWaitCursor::~CWaitCursor()
{
    if (m_app)
        m_app->EndWaitCursor();
}

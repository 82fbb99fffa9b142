// The application object, as far as the library reaches it. There may be none (AfxGetApp()
// returns null, as in a console program or a test): the library then skips what needs it.
//
// The application's profile: named values under a section and an entry, kept in the registry
// once SetRegistryKey has named a key, else in a private INI file. In the registry a section is
// the key HKEY_CURRENT_USER\Software\<m_strRegistryKey>\<m_strProfileName>\<section>, an entry a
// value of it (text as REG_SZ, numbers as REG_DWORD); in an INI file they are the private-profile
// calls' sections and keys. A profile failure is the call's result (the default, FALSE), never
// an exception; a text too long to be read whole (16M characters) reads as missing.
#pragma once

#include "framework/object.h"
#include "framework/strings.h"
#include "framework/windows.h"

class CWinApp : public CObject {
public:
    // Becomes the application object. appName null: the executable's name without its extension.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    // The wait cursor: nested calls count; the arrow comes back with the last EndWaitCursor.
    void BeginWaitCursor();
    void EndWaitCursor();
    int WaitCursorDepth() const { return m_waitCursorCount; }

    // Moves the profile into the registry under HKEY_CURRENT_USER\Software\<key>\<application name>.
    void SetRegistryKey(LPCWSTR key);

    // A framework exception that a message handler of the thread's windows let out, caught where
    // the window procedure returns to the system (framework/windows.h); msg is the failed message.
    // The result becomes the message's; the framework deletes the exception afterwards, and an
    // exception out of this function ends the process. The default tells the user and gives the
    // failure result (AfxReportWndProcException).
    virtual LRESULT ProcessWndProcException(CException* e, const MSG* msg);

    // The stored text; the default (empty for null) when the entry is missing or, in the registry,
    // not text.
    CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
    // A null value removes the entry, a null entry the whole section; removing what is not there
    // succeeds. FALSE when the store refused.
    BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
    // The stored number; the default when missing or, in the registry, not a number.
    UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);

    CString m_strAppName;
    CString m_strRegistryKey;       // empty: the profile is the INI file m_strProfileName
    // The INI file (a bare name lands in the Windows folder, as the private-profile calls place
    // it; the default is the application name with ".INI"), or the key under m_strRegistryKey.
    CString m_strProfileName;

    CWnd* m_pMainWnd = nullptr;     // the application's main window, set by the application

private:
    int m_waitCursorCount = 0;
    HCURSOR m_savedCursor = nullptr;
};

// Reads a text whole through a call that fills the buffer it is given and shows that it cut the
// text by filling the buffer to its last two places, as the private-profile read does (a value
// cut leaves capacity - 1 characters, a list of names capacity - 2). room(capacity) gives a
// buffer of capacity characters, or null when none can be had; read(buffer, capacity) fills it
// and gives the characters placed. The capacity starts at the one given (3 or more) and doubles,
// up to maxCapacity. The characters read; -1 when no room could be had or the text does not fit
// in maxCapacity characters, which the caller treats as a failure rather than use a cut text.
template <class Room, class Read>
int HxReadWhole(int capacity, int maxCapacity, Room room, Read read)
{
    for (;;) {
        LPWSTR buffer = room(capacity);
        if (!buffer)
            return -1;
        const int count = read(buffer, capacity);
        if (capacity - count > 2)
            return count;
        if (capacity >= maxCapacity)
            return -1;
        capacity = capacity > maxCapacity / 2 ? maxCapacity : 2 * capacity;
    }
}

CWinApp* AfxGetApp();
// The application object's name; without one, the executable's name without its extension.
CString AfxGetAppName();
// The application object's main window; null without an application object or main window.
CWnd* AfxGetMainWnd();

// The application's wait cursor for the life of the object; nothing without an application object.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    CWinApp* m_app;
};

// The application object, as far as the library reaches it. There may be none (AfxGetApp()
// returns null, as in a console program or a test): the library then skips what needs it.
#pragma once

#include "framework/object.h"
#include "framework/strings.h"
#include "framework/window.h"

class CWinApp : public CObject {
public:
    CWinApp();                      // becomes the application object
    ~CWinApp() override;

    // The wait cursor: nested calls count; the arrow comes back with the last EndWaitCursor.
    void BeginWaitCursor();
    void EndWaitCursor();
    int WaitCursorDepth() const { return m_waitCursorCount; }

    CWnd* m_pMainWnd = nullptr;     // the application's main window, set by the application

private:
    int m_waitCursorCount = 0;
    HCURSOR m_savedCursor = nullptr;
};

CWinApp* AfxGetApp();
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

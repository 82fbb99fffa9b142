#include "framework/application.h"

namespace {
CWinApp* g_application = nullptr;
}

CWinApp::CWinApp() { g_application = this; }

CWinApp::~CWinApp()
{
    if (g_application == this)
        g_application = nullptr;
}

void CWinApp::BeginWaitCursor()
{
    if (m_waitCursorCount++ == 0)
        m_savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CWinApp::EndWaitCursor()
{
    if (m_waitCursorCount == 0)
        return;
    if (--m_waitCursorCount == 0)
        SetCursor(m_savedCursor ? m_savedCursor : LoadCursorW(nullptr, IDC_ARROW));
}

CWinApp* AfxGetApp() { return g_application; }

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

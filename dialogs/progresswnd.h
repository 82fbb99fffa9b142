// CProgressWnd: a small free-standing progress window for a long operation of the application: a
// text, a progress bar with its percentage and a Cancel button whose click only sets a flag that
// the caller reads while its operation runs (it keeps the thread's messages flowing, for instance
// through HxProgress).
//
// The window can run modally over a parent (disabled while the window shows, enabled again when
// it goes), remember its screen position in the default settings file (section "Settings", keys
// "X" and "Y": written when the window is destroyed, read when the next one is created), destroy
// itself from its timer 999 and delete itself once its window is gone. The window is ended through
// the object (DestroyWindow, the timer, deleting the object): destroyed by other means (the
// system's DestroyWindow, its owner's destruction) it neither stores its position nor enables the
// parent, though it still deletes itself when asked to.
//
// Process-wide state: the default settings file (support/settings.h) through the position; a
// settings write that fails is not reported. Nothing here throws but memory exhaustion; Create
// gives FALSE when the window cannot be made. One thread: the window's.
//
//     auto* progress = new CProgressWnd;
//     progress->SetAutoDelete(TRUE);
//     progress->Create(this, L"コピー中");
//     progress->GoModal();
//     for (...) { progress->SetPos(done); ...; if (progress->IsCancelled()) break; }
//     progress->DestroyWindow();     // deletes the object: it is not used afterwards
#pragma once

#include "framework/gdi.h"
#include "framework/windows.h"

// The Cancel button's command id, and the timer that destroys the window.
enum : UINT { HX_PROGRESS_ID_CANCEL = 10, HX_PROGRESS_TIMER_DESTROY = 999 };

class CProgressWnd : public CWnd {
public:
    CProgressWnd() = default;
    // Destroys a window that still exists as DestroyWindow does (position, parent), without
    // deleting the object a second time.
    ~CProgressWnd() override;

    // Creates the window, shown over the parent (which may be null) at the remembered position
    // when it lies on the screen, else centred; the Cancel button's caption is " キャンセル ", or
    // " Cancel " when english is set. FALSE when the window exists already or cannot be made.
    BOOL Create(CWnd* parent, LPCWSTR title, BOOL english = FALSE);
    // Disables the parent until the window is destroyed; nothing when there is no parent or it
    // is disabled already (it is then left so).
    void GoModal();

    void SetText(LPCWSTR text);
    // The bar's range, position and step; the percentage beside it follows the position.
    void SetRange(int lower, int upper);
    int SetPos(int position);       // each of these three gives the position before
    int OffsetPos(int delta);
    int StepIt();
    int SetStep(int step);          // the step before

    BOOL IsCancelled() const { return m_bCancelled; }
    void SetSavePosition(BOOL save) { m_bSavePosition = save; }
    // Set: the object deletes itself when its window is gone, however that happens.
    void SetAutoDelete(BOOL autoDelete) { m_bAutoDelete = autoDelete; }
    // Destroys the window from its own timer after delayMs.
    void DestroyAfter(UINT delayMs);

    // Stores the window's left and top edges; nothing when the window does not exist.
    void SavePosition();
    // Saves the position when asked to, enables a parent that the modal mode disabled, then
    // destroys the window. With auto-deletion the object is gone when this returns.
    BOOL DestroyWindow() override;

protected:
    void PostNcDestroy() override;
    BOOL OnEraseBkgnd(CDC* dc);
    void OnCancel();
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void ShowPercentage();
    void PlaceAtRememberedPosition();

    CWnd* m_pParent = nullptr;
    BOOL m_bCancelled = FALSE;
    BOOL m_bModal = FALSE;
    BOOL m_bSavePosition = FALSE;
    CStatic m_text;             // the caller's text, two lines
    CStatic m_percentage;       // "%d%%" beside the bar
    CProgressCtrl m_progress;
    CButton m_cancel;
    CString m_strText;
    CString m_strPercentage;
    CFont m_font;
    BOOL m_bAutoDelete = FALSE;
};

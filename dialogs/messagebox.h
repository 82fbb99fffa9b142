// The message box: a dialog built in memory and run by a dialog procedure of its own, with what the
// system's message box lacks:
//   - a timed default answer: the default button counts down ("OK = 5", "OK = 4", ...) once a
//     second and answers when the count has run out; a click into the box stops the count for good;
//   - a phase at the start while the command buttons are disabled (the caption appears when it ends);
//   - a Help button that opens the application's help file (the executable's path with ".hlp" for
//     everything from its last ".") at a context, and a Report button that hands the message text
//     to the caller's function;
//   - a check box for not asking again, whose state comes back as a flag in the result;
//   - colours and a painted band behind the message, the style's icon or the caller's;
//   - a screen position remembered in the default settings file: keys "XPos" and "YPos" of a
//     section the caller names, read when the box opens and written when it closes.
//
// Process-wide state: the default settings file (support/settings.h), and only while a settings
// section is named; its reads give their defaults until that file is set up. Nothing here throws
// but memory exhaustion; a box that cannot be shown gives 0. Everything runs on the calling
// thread: while a box waits for its answer it dispatches the thread's other messages too, and a
// WM_QUIT it meets ends it without an answer and is posted again.
//
//     HxMessageBoxParams params;
//     params.owner = m_hWnd;
//     params.message = L"上書きしますか?";
//     params.style = MB_YESNO | MB_ICONQUESTION;
//     params.options = HX_MB_CHECK_DONT_ASK;
//     params.timeoutSeconds = 10;
//     const UINT answer = HxShowMessageBox(params);
//     if ((answer & HX_MB_COMMAND_MASK) == IDYES && (answer & HX_MB_DONT_ASK_CHECKED)) ...
#pragma once

#include "framework/strings.h"
#include "support/scoped.h"

#include <memory>

// ---- Ids, options and results ----------------------------------------------------------------

// The controls of a box: command buttons have the command ids 1 to 26 (IDOK 1 ... IDCONTINUE 11,
// then the extra buttons below); the box's other own controls are numbered from 1001.
enum : UINT {
    HX_MB_LAST_COMMAND_ID = 26,
    HX_MB_ID_HELP = 300,
    HX_MB_ID_REPORT = 301,
    HX_MB_ID_ICON = 1000,
    HX_MB_ID_FIRST_OWN = 1001,      // the message text
    HX_MB_ID_CHECK_BOX = 5555,
};

// Command ids of the extra buttons (HxMessageBoxParams::extraButtons).
enum : UINT { HX_IDIGNOREALL = 12, HX_IDYESTOALL = 13, HX_IDNOTOALL = 14, HX_IDSKIP = 15, HX_IDSKIPALL = 16 };

// Extra buttons, after the style's: each adds one.
enum : UINT {
    HX_MB_BUTTON_YES_TO_ALL = 0x01,
    HX_MB_BUTTON_NO_TO_ALL = 0x02,
    HX_MB_BUTTON_IGNORE_ALL = 0x04,
    HX_MB_BUTTON_SKIP = 0x08,
    HX_MB_BUTTON_SKIP_ALL = 0x10,
};

// Options. A check box is shown for the first of the three check-box options that is set, and a
// ticked box adds its flag to any answer but Cancel's. Cancel (the Cancel button, Esc and the
// close command) answers only under one of the two Cancel options (the first wins); without
// either it does nothing and the close command stays greyed. The builder adds
// HX_MB_CANCEL_GIVES_CANCEL to a box with a Cancel button and HX_MB_CANCEL_GIVES_OK to a box whose
// only button is OK, as the system's message box answers Esc.
enum : UINT {
    HX_MB_CHECK_DONT_ASK = 0x01,        // "以降問い合わせなし" / "Don't ask me again"
    HX_MB_CHECK_DONT_TELL = 0x02,       // "以降問い合わせなし" / "Don't tell me again"
    HX_MB_CHECK_DONT_SHOW = 0x04,       // "以降表示なし" / "Don't show again"
    HX_MB_CANCEL_GIVES_CANCEL = 0x08,   // the answer IDCANCEL (2)
    HX_MB_CANCEL_GIVES_OK = 0x10,       // the answer IDOK (1)
};

// The answer: the command id of the button (or of the default button when the count ran out),
// with these flags added.
enum : UINT {
    HX_MB_COMMAND_MASK = 0xFFFF,
    HX_MB_DONT_ASK_CHECKED = 0x1000000,
    HX_MB_DONT_TELL_CHECKED = 0x2000000,
    HX_MB_DONT_SHOW_CHECKED = 0x4000000,
    HX_MB_TIMED_OUT = 0x80000000,
};

// A colour left to the system: COLOR_WINDOWTEXT for the text, COLOR_WINDOW for the background.
constexpr COLORREF HX_MB_SYSTEM_COLOUR = static_cast<COLORREF>(-1);

// ---- Button captions -------------------------------------------------------------------------

// One row of a caption table: a caption id and its text.
struct CXButtonText {
    UINT nId;
    LPCWSTR pszText;
};

enum : UINT {
    HX_MBTEXT_OK = 9001,
    HX_MBTEXT_CANCEL = 9002,
    HX_MBTEXT_IGNORE = 9003,
    HX_MBTEXT_RETRY = 9004,
    HX_MBTEXT_ABORT = 9005,
    HX_MBTEXT_HELP = 9006,
    HX_MBTEXT_YES = 9007,
    HX_MBTEXT_NO = 9008,
    HX_MBTEXT_CONTINUE = 9009,
    HX_MBTEXT_DONT_ASK = 9010,
    HX_MBTEXT_DONT_TELL = 9011,
    HX_MBTEXT_DONT_SHOW = 9012,
    HX_MBTEXT_YES_TO_ALL = 9013,
    HX_MBTEXT_NO_TO_ALL = 9014,
    HX_MBTEXT_TRY_AGAIN = 9015,
    HX_MBTEXT_REPORT = 9016,
    HX_MBTEXT_IGNORE_ALL = 9017,
    HX_MBTEXT_SKIP = 9018,
    HX_MBTEXT_SKIP_ALL = 9019,
};

// A caption for every caption id, one row each, in the same order in both tables: the
// alphabetical order of the English captions (the access keys' '&' aside), but for the three
// "Don't" rows, which keep the order of their ids (ask, tell, show), so "Don't tell me again" comes
// before "Don't show again". The box looks a caption up by its id. The texts are used as they stand
// (the Japanese "はい(Y)" has no access key).
constexpr int HX_BUTTON_TEXT_COUNT = 19;
extern const CXButtonText g_ButtonTextsJapanese[HX_BUTTON_TEXT_COUNT];
extern const CXButtonText g_ButtonTextsEnglish[HX_BUTTON_TEXT_COUNT];

// ---- Building and running a box --------------------------------------------------------------

// The caller's function behind the Report button: the message text and the caller's value.
using CXReportFunction = void (*)(LPCWSTR messageText, DWORD_PTR data);

// What a box shows and how it behaves; only the message is needed.
struct HxMessageBoxParams {
    HWND owner = nullptr;           // disabled while the box runs; the box is centred on it
    LPCWSTR message = L"";
    LPCWSTR title = L"";
    // The system's MB_ styles: the buttons (MB_OK ... MB_CANCELTRYCONTINUE), the icon, the default
    // button (MB_DEFBUTTON1 ... 4, counted over the command buttons), MB_HELP for the Help button,
    // MB_TOPMOST and MB_SETFOREGROUND.
    UINT style = MB_OK;
    UINT options = 0;               // HX_MB_CHECK_..., HX_MB_CANCEL_...
    UINT extraButtons = 0;          // HX_MB_BUTTON_...
    UINT defaultButton = 0;         // a command id of the box; 0: the style's
    int timeoutSeconds = 0;         // 0 or less: no timed answer
    int disabledSeconds = 0;        // 0 or less: the buttons work at once
    int x = 0, y = 0;               // screen position; both 0: none
    UINT helpContext = 0;           // 0: the help file's keyword search
    LPCWSTR settingsSection = nullptr;  // null or empty: the position is not remembered
    CXReportFunction report = nullptr;  // set: the box has a Report button
    DWORD_PTR reportData = 0;
    // Either colour set: the message and a band behind it are painted in these colours.
    COLORREF textColour = HX_MB_SYSTEM_COLOUR;
    COLORREF backColour = HX_MB_SYSTEM_COLOUR;
    HICON icon = nullptr;           // the caller's icon, copied; null: the style's
    BOOL english = FALSE;           // captions from g_ButtonTextsEnglish, else g_ButtonTextsJapanese
};

// One control of a box's template, in dialog units. The builder makes them; the template owns them.
class CXDialogItem {
public:
    CXDialogItem(WORD controlClass, UINT id, DWORD style, const RECT& units, LPCWSTR text);
    virtual ~CXDialogItem();

    WORD m_controlClass;    // the predefined class: 0x0080 button, 0x0082 static
    UINT m_id;
    DWORD m_style;
    RECT m_units;
    CString m_text;
};

// A box: its template and, while its window exists, its run-time state (the dialog procedure
// finds the object in the window's user data). The object outlives the window.
class CXDialogTemplate {
public:
    explicit CXDialogTemplate(const HxMessageBoxParams& params);
    // Destroys a box window that still exists (its position is written), then frees the icon,
    // the font, the brush, the items and the texts.
    virtual ~CXDialogTemplate();
    CXDialogTemplate(const CXDialogTemplate&) = delete;
    CXDialogTemplate& operator=(const CXDialogTemplate&) = delete;

    // Shows the box without waiting for it; the window, or null when it could not be made.
    HWND Create();
    // Shows the box (unless Create did), dispatches the thread's messages until it has an answer,
    // destroys it and gives the answer; 0 when it could not be shown or went without an answer.
    UINT Display();

    LPCWSTR GetMessageText() const { return m_strMessage; }
    UINT GetDefaultButton() const { return m_nDefaultButton; }
    UINT HasOption(UINT mask) const { return m_nOptions & mask; }
    UINT GetResult() const { return m_nResult; }    // meaningful once IsDone
    BOOL IsDone() const { return m_bDone; }

private:
    friend INT_PTR CALLBACK MessageBoxDialogProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);

    void Build(const HxMessageBoxParams& params);
    void Lay(const HxMessageBoxParams& params);
    // "OK = 5": the caption with the count.
    static CString CountdownCaption(LPCWSTR caption, int count);
    void OnInitDialog(HWND box);
    void Place(HWND box);
    void OnTimeoutTick(HWND box);
    void OnDisabledTick(HWND box);
    INT_PTR OnCommand(HWND box, UINT command);
    void OnHelp(HWND box);
    void OnClick(HWND box);
    void RestoreDefaultCaption(HWND box);
    UINT CheckedFlag(HWND box) const;
    void Answer(UINT result);
    INT_PTR OnCtlColorStatic(HWND box, HDC dc, HWND control);
    INT_PTR OnEraseBackground(HWND box, HDC dc);
    void OnDestroy(HWND box);
    bool RemembersPosition() const { return m_pszSettingsSection && *m_pszSettingsSection; }

    static constexpr int kItemSlots = 20;
    static constexpr int kSavedCaptionLength = 100;

    std::unique_ptr<CXDialogItem> m_pItems[kItemSlots];
    CXReportFunction m_pfnReport = nullptr;
    DWORD_PTR m_nReportData = 0;
    UINT m_nOptions = 0;
    int m_nTimeoutCount = 0;
    int m_nDisabledCount = 0;
    int m_nX = 0;
    int m_nY = 0;
    UINT m_nResult = 0;
    UINT m_nControlIdEnd = HX_MB_ID_FIRST_OWN;
    UINT m_nDefaultButton = 0;
    UINT m_nHelpContext = 0;
    UINT m_nStyle = 0;
    UINT m_nMessageControl = HX_MB_ID_FIRST_OWN;
    BOOL m_bDone = FALSE;
    int m_nBandHeight = 0;      // pixels
    CString m_strMessage;
    CString m_strTitle;
    HxIcon m_icon;
    HxGdiObject<HFONT> m_font;
    COLORREF m_textColour = HX_MB_SYSTEM_COLOUR;
    COLORREF m_backColour = HX_MB_SYSTEM_COLOUR;
    HxGdiObject<HBRUSH> m_brush;    // null: no colours of the box's own
    wchar_t m_szSavedCaption[kSavedCaptionLength] = {};
    LPCWSTR m_pszSettingsSection = nullptr;

    // The builder's own.
    CString m_strSettingsSection;
    CString m_strInitialCaption;    // empty while the buttons start disabled
    HWND m_hOwner = nullptr;
    HWND m_hBox = nullptr;
    SIZE m_clientUnits = {};        // dialog units
};

// Builds a box, runs it and gives its answer (CXDialogTemplate::Display).
UINT HxShowMessageBox(const HxMessageBoxParams& params);

// The box's dialog procedure; WM_INITDIALOG's lParam is the box's CXDialogTemplate.
INT_PTR CALLBACK MessageBoxDialogProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
// The window procedure of the icon control: paints the icon in the control's user data at (0, 0)
// and gives 0 for every message, passing none on.
LRESULT CALLBACK MessageBoxIconProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// The virtual screen that the box's placement measures. Unlike the system's own rectangles, right
// and bottom are its last pixels inside: one less than the edges GetWindowRect would give it.
void GetVirtualScreenRect(LPRECT rect);

// The message box's builder: the controls a box's parameters ask for, laid out in the system's
// message font and placed in the dialog units of a template without a font of its own.
#include "dialogs/messagebox.h"

#include "dialogs/internal/dialogtemplate.h"
#include "framework/gdi.h"

#include <algorithm>
#include <vector>

using hx::internal::DialogControl;

namespace {

// A command button as the builder sees it: the command id it answers with and the caption id it is
// looked up by in a caption table.
struct ButtonSpec {
    UINT id;
    UINT textId;
};

// The style's buttons from left to right; any MB_TYPEMASK value not matched here, MB_OK among
// them, gives the single OK button.
std::vector<ButtonSpec> StyleButtons(UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, HX_MBTEXT_OK}, {IDCANCEL, HX_MBTEXT_CANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, HX_MBTEXT_ABORT}, {IDRETRY, HX_MBTEXT_RETRY}, {IDIGNORE, HX_MBTEXT_IGNORE}};
    case MB_YESNOCANCEL:
        return {{IDYES, HX_MBTEXT_YES}, {IDNO, HX_MBTEXT_NO}, {IDCANCEL, HX_MBTEXT_CANCEL}};
    case MB_YESNO:
        return {{IDYES, HX_MBTEXT_YES}, {IDNO, HX_MBTEXT_NO}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, HX_MBTEXT_RETRY}, {IDCANCEL, HX_MBTEXT_CANCEL}};
    case MB_CANCELTRYCONTINUE:
        return {{IDCANCEL, HX_MBTEXT_CANCEL}, {IDTRYAGAIN, HX_MBTEXT_TRY_AGAIN}, {IDCONTINUE, HX_MBTEXT_CONTINUE}};
    default:
        return {{IDOK, HX_MBTEXT_OK}};
    }
}

// The command buttons: the style's, then the extra ones asked for.
std::vector<ButtonSpec> CommandButtons(UINT style, UINT extra)
{
    std::vector<ButtonSpec> buttons = StyleButtons(style);
    const struct {
        UINT flag;
        ButtonSpec button;
    } extras[] = {{HX_MB_BUTTON_YES_TO_ALL, {HX_IDYESTOALL, HX_MBTEXT_YES_TO_ALL}},
                  {HX_MB_BUTTON_NO_TO_ALL, {HX_IDNOTOALL, HX_MBTEXT_NO_TO_ALL}},
                  {HX_MB_BUTTON_IGNORE_ALL, {HX_IDIGNOREALL, HX_MBTEXT_IGNORE_ALL}},
                  {HX_MB_BUTTON_SKIP, {HX_IDSKIP, HX_MBTEXT_SKIP}},
                  {HX_MB_BUTTON_SKIP_ALL, {HX_IDSKIPALL, HX_MBTEXT_SKIP_ALL}}};
    // Extras follow the table's order, not the caller's: MB_YESNO with HX_MB_BUTTON_SKIP and
    // HX_MB_BUTTON_YES_TO_ALL gives Yes, No, Yes to all, Skip. At most eight buttons come out:
    // three of the style's and five extras.
    for (const auto& entry : extras) {
        if (extra & entry.flag)
            buttons.push_back(entry.button);
    }
    return buttons;
}

bool HasButton(const std::vector<ButtonSpec>& buttons, UINT id)
{
    return std::any_of(buttons.begin(), buttons.end(), [id](const ButtonSpec& b) { return b.id == id; });
}

// The caller's choice, else the style's MB_DEFBUTTONn over the command buttons (the first when
// there are fewer).
UINT DefaultButton(UINT style, UINT chosen, const std::vector<ButtonSpec>& buttons)
{
    if (chosen)
        return chosen;
    // MB_DEFMASK's bits start at bit 8, so MB_DEFBUTTON2 (0x100) gives index 1 and MB_DEFBUTTON4
    // (0x300) index 3; with MB_YESNO index 3 is past the end and Yes becomes the default. A
    // caller's choice is returned without checking that the box has it.
    const size_t index = (style & MB_DEFMASK) >> 8;
    return buttons[index < buttons.size() ? index : 0].id;
}

// Cancel answers where the system's message box would answer Esc.
UINT CancelOptions(UINT options, const std::vector<ButtonSpec>& buttons)
{
    // The Cancel button is tested first, so an OK/Cancel box gets the Cancel answer, not OK; the
    // caller's own Cancel flags are kept, so both can end up set.
    if (HasButton(buttons, IDCANCEL))
        return options | HX_MB_CANCEL_GIVES_CANCEL;
    // Only a box whose single button is OK qualifies: OK with any extra button has two and gets
    // nothing added.
    if (buttons.size() == 1 && buttons[0].id == IDOK)
        return options | HX_MB_CANCEL_GIVES_OK;
    return options;
}

// The first set flag wins in the order ask, tell, show; 0 means the box gets no check box.
UINT CheckBoxTextId(UINT options)
{
    if (options & HX_MB_CHECK_DONT_ASK)
        return HX_MBTEXT_DONT_ASK;
    if (options & HX_MB_CHECK_DONT_TELL)
        return HX_MBTEXT_DONT_TELL;
    if (options & HX_MB_CHECK_DONT_SHOW)
        return HX_MBTEXT_DONT_SHOW;
    return 0;
}

// A linear search over the table's rows; an id missing from it gives an empty caption, never null.
LPCWSTR ButtonText(const CXButtonText* table, UINT textId)
{
    for (int i = 0; i < HX_BUTTON_TEXT_COUNT; ++i) {
        if (table[i].nId == textId)
            return table[i].pszText;
    }
    return L"";
}

// Own copies: the caller's icon or the style's system icon, which is shared and must not be
// destroyed.
HICON CopyOfIcon(HICON given, UINT style)
{
    // The caller's icon is copied, so the caller keeps and frees its own; a style without one of
    // these four icons gives null and the box has no icon control.
    if (given)
        return CopyIcon(given);
    LPCWSTR system = nullptr;
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        system = IDI_HAND;
        break;
    case MB_ICONQUESTION:
        system = IDI_QUESTION;
        break;
    case MB_ICONEXCLAMATION:
        system = IDI_EXCLAMATION;
        break;
    case MB_ICONASTERISK:
        system = IDI_ASTERISK;
        break;
    default:
        return nullptr;
    }
    return CopyIcon(LoadIconW(nullptr, system));
}

HFONT MessageFont()
{
    // The font the system uses for its own message boxes; null when the metrics cannot be read,
    // and the measuring then falls back to SYSTEM_FONT.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// Pixels into the dialog units of a template without a font of its own, whose base units are the
// system font's; edges round up.
class DialogUnits {
public:
    DialogUnits()
    {
        // The low word is the horizontal base unit and the high word the vertical one; the floor
        // of 1 keeps the divisions below from dividing by zero.
        const LONG base = GetDialogBaseUnits();
        m_baseX = std::max(1, static_cast<int>(LOWORD(base)));
        m_baseY = std::max(1, static_cast<int>(HIWORD(base)));
    }
    // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY, rounded up:
    // with baseX 8, 10 pixels give (40 + 7) / 8 = 5 units and 11 pixels give (44 + 7) / 8 = 6.
    LONG X(int pixels) const { return (pixels * 4 + m_baseX - 1) / m_baseX; }
    LONG Y(int pixels) const { return (pixels * 8 + m_baseY - 1) / m_baseY; }
    RECT Rect(const RECT& pixels) const { return {X(pixels.left), Y(pixels.top), X(pixels.right), Y(pixels.bottom)}; }
    // Back to pixels: with baseY 16, a band edge at 37 pixels becomes (296 + 15) / 16 = 19 units,
    // and 19 units give 38 pixels.
    int PixelsY(LONG units) const { return MulDiv(units, m_baseY, 8); }

private:
    int m_baseX;
    int m_baseY;
};

// Text sizes in the box's font.
class TextMeasure {
public:
    explicit TextMeasure(HFONT font)
    {
        // A memory DC on the screen's format only measures; the font it held is kept and selected
        // back by the destructor.
        m_dc.CreateCompatibleDC(nullptr);
        m_old = m_dc.SelectObject(font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
        TEXTMETRICW metrics = {};
        GetTextMetricsW(m_dc.m_hDC, &metrics);
        // The line height is at least 8 pixels, so margins, gaps and widths derived from it never
        // collapse.
        m_lineHeight = std::max(8, static_cast<int>(metrics.tmHeight));
    }
    ~TextMeasure() { m_dc.SelectObject(m_old); }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    int LineHeight() const { return m_lineHeight; }
    SIZE Line(LPCWSTR text) { return Measure(text, 0, DT_SINGLELINE); }
    SIZE Wrapped(LPCWSTR text, int width) { return Measure(text, width, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS); }

private:
    // The rectangle starts at the origin, so after DT_CALCRECT its right and bottom are the text's
    // size; Line passes width 0 and lets a single line set it.
    SIZE Measure(LPCWSTR text, int width, UINT format)
    {
        RECT rect = {0, 0, width, 0};
        m_dc.DrawText(text, &rect, format | DT_CALCRECT);
        return {rect.right, rect.bottom};
    }

    CDC m_dc;
    HGDIOBJ m_old = nullptr;
    int m_lineHeight = 0;
};

// A box's controls in pixels from its font's line height: the icon and the message in the band
// at the top, then the check box, then the row of buttons, centred; placed in dialog units.
class BoxLayout {
public:
    explicit BoxLayout(HFONT font)
        : m_measure(font), m_line(m_measure.LineHeight()), m_margin(m_line), m_gap(m_line / 2),
          m_textLeft(m_margin), m_bandBottom(m_margin), m_rowWidth(-m_gap)
    {
    }

    void Icon()
    {
        // The icon control is a square of SM_CXICON pixels; the message moves one margin right of
        // it and the band reaches at least its bottom.
        const int size = GetSystemMetrics(SM_CXICON);
        Add(DialogControl::staticText, HX_MB_ID_ICON, SS_LEFT, {m_margin, m_margin, m_margin + size, m_margin + size},
            L"");
        m_textLeft += size + m_margin;
        m_bandBottom = m_margin + size;
    }

    void Message(LPCWSTR text)
    {
        // The message wraps at 28 line heights, 448 pixels with a 16-pixel line.
        m_message = m_measure.Wrapped(text, m_line * kMessageWidthInLines);
        Add(DialogControl::staticText, HX_MB_ID_FIRST_OWN, SS_LEFT | SS_NOPREFIX,
            {m_textLeft, m_margin, m_textLeft + m_message.cx, m_margin + m_message.cy}, text);
        m_bandBottom = std::max<int>(m_bandBottom, m_margin + m_message.cy);
    }

    void CheckBox(LPCWSTR text)
    {
        m_checkText = text;
        // Only measured here: two line heights are added for the box and its spacing, and the
        // control is added by Place below the band.
        m_checkWidth = m_measure.Line(text).cx + 2 * m_line;
    }

    // widest: the longest caption the button will show.
    void Button(UINT id, LPCWSTR text, LPCWSTR widest, bool isDefault)
    {
        // At least five line heights wide, and wide enough for the widest caption, so a default
        // button's countdown caption fits without resizing.
        const int width = std::max<int>(m_line * kMinButtonWidthInLines, m_measure.Line(widest).cx + 2 * m_line);
        m_row.push_back({id, text, width, isDefault});
        m_rowWidth += width + m_gap;
    }

    // The items in dialog units, the client area's size in dialog units and the band's height in
    // pixels, which ends where the dialog manager puts the edge of its last whole unit.
    std::vector<std::unique_ptr<CXDialogItem>> Place(SIZE& clientUnits, int& bandHeight)
    {
        // The client width is the widest of the icon and message row, the button row, the check
        // box row and three minimum button widths.
        const int clientWidth = std::max({m_textLeft + static_cast<int>(m_message.cx) + m_margin,
                                          m_rowWidth + 2 * m_margin, m_checkWidth + 2 * m_margin,
                                          m_line * kMinButtonWidthInLines * 3});
        bandHeight = m_units.PixelsY(m_units.Y(m_bandBottom + m_margin));
        int y = bandHeight + m_gap;
        if (m_checkWidth) {
            // The check box is a line and four pixels high, half a line below the band.
            const int height = m_line + 4;
            Add(DialogControl::button, HX_MB_ID_CHECK_BOX, BS_AUTOCHECKBOX | WS_TABSTOP,
                {m_margin, y, m_margin + m_checkWidth, y + height}, m_checkText);
            y += height + m_gap;
        }
        // Buttons are 1.75 lines high, 28 pixels with a 16-pixel line; the row is centred, so when
        // it is the widest row x is the margin.
        const int buttonHeight = m_line * 7 / 4;
        int x = (clientWidth - m_rowWidth) / 2;
        for (const RowButton& button : m_row) {
            const DWORD kind = button.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            Add(DialogControl::button, button.id, kind | WS_TABSTOP, {x, y, x + button.width, y + buttonHeight},
                button.text);
            x += button.width + m_gap;
        }
        // The height ends one margin below the buttons; both sizes round up to whole dialog units.
        clientUnits = {m_units.X(clientWidth), m_units.Y(y + buttonHeight + m_margin)};
        // The items are moved out, leaving the layout with none, so Place gives them only once.
        return std::move(m_items);
    }

private:
    static constexpr int kMessageWidthInLines = 28;
    static constexpr int kMinButtonWidthInLines = 5;

    struct RowButton {
        UINT id;
        LPCWSTR text;
        int width;
        bool isDefault;
    };

    // Every control is made visible and its pixel rectangle converted with every edge rounded up.
    void Add(DialogControl control, UINT id, DWORD style, const RECT& pixels, LPCWSTR text)
    {
        m_items.push_back(std::make_unique<CXDialogItem>(static_cast<WORD>(control), id, style | WS_VISIBLE,
                                                         m_units.Rect(pixels), text));
    }

    TextMeasure m_measure;
    DialogUnits m_units;
    int m_line, m_margin, m_gap;
    int m_textLeft, m_bandBottom;
    SIZE m_message = {};
    LPCWSTR m_checkText = L"";
    int m_checkWidth = 0;
    std::vector<RowButton> m_row;
    int m_rowWidth;
    std::vector<std::unique_ptr<CXDialogItem>> m_items;
};

}  // namespace

// With "OK" and 5 this gives "OK = 5".
CString CXDialogTemplate::CountdownCaption(LPCWSTR caption, int count)
{
    CString text;
    text.Format(L"%s = %d", caption, count);
    return text;
}

void CXDialogTemplate::Build(const HxMessageBoxParams& params)
{
    const std::vector<ButtonSpec> buttons = CommandButtons(params.style, params.extraButtons);
    m_strMessage = params.message ? params.message : L"";
    m_strTitle = params.title ? params.title : L"";
    // An empty initial caption marks a box whose buttons start disabled, the title coming when
    // that phase ends.
    m_strInitialCaption = params.disabledSeconds > 0 ? CString() : m_strTitle;
    // The section is copied so the pointer stays valid after the caller's string goes; an empty
    // section still sets it, and RemembersPosition rejects it.
    if (params.settingsSection) {
        m_strSettingsSection = params.settingsSection;
        m_pszSettingsSection = m_strSettingsSection;
    }
    m_hOwner = params.owner;
    m_nStyle = params.style;
    m_nOptions = CancelOptions(params.options, buttons);
    m_nTimeoutCount = params.timeoutSeconds;
    m_nDisabledCount = params.disabledSeconds;
    m_nX = params.x;
    m_nY = params.y;
    m_nHelpContext = params.helpContext;
    m_pfnReport = params.report;
    m_nReportData = params.reportData;
    m_nDefaultButton = DefaultButton(params.style, params.defaultButton, buttons);
    m_textColour = params.textColour;
    m_backColour = params.backColour;
    // Either colour set makes a brush, the background falling back to COLOR_WINDOW; a non-null
    // brush is what marks a box with colours of its own.
    if (m_textColour != HX_MB_SYSTEM_COLOUR || m_backColour != HX_MB_SYSTEM_COLOUR) {
        const COLORREF back = m_backColour == HX_MB_SYSTEM_COLOUR ? GetSysColor(COLOR_WINDOW) : m_backColour;
        m_brush.reset(CreateSolidBrush(back));
    }
    // The icon and the font come before Lay, which tests the icon and measures in the font.
    m_icon.reset(CopyOfIcon(params.icon, params.style));
    m_font.reset(MessageFont());
    Lay(params);
}

void CXDialogTemplate::Lay(const HxMessageBoxParams& params)
{
    // The same list as Build's, recomputed from the same style and extras.
    const std::vector<ButtonSpec> buttons = CommandButtons(params.style, params.extraButtons);
    const CXButtonText* texts = params.english ? g_ButtonTextsEnglish : g_ButtonTextsJapanese;
    BoxLayout layout(m_font.get());
    if (m_icon)
        layout.Icon();
    layout.Message(m_strMessage);
    m_nMessageControl = HX_MB_ID_FIRST_OWN;
    m_nControlIdEnd = HX_MB_ID_FIRST_OWN + 1;
    // m_nOptions already holds the Cancel flags Build added; the check-box flags in it are the
    // caller's.
    if (const UINT checkTextId = CheckBoxTextId(m_nOptions))
        layout.CheckBox(ButtonText(texts, checkTextId));
    auto addButton = [&](UINT id, UINT textId) {
        LPCWSTR text = ButtonText(texts, textId);
        // Only the default button of a timed box is sized for its countdown caption at the
        // starting count; the caption it is built with is the plain text.
        const bool counts = id == m_nDefaultButton && m_nTimeoutCount > 0;
        layout.Button(id, text, counts ? CountdownCaption(text, m_nTimeoutCount) : CString(text), id == m_nDefaultButton);
    };
    for (const ButtonSpec& button : buttons)
        addButton(button.id, button.textId);
    // Report and Help come after the command buttons, in that order.
    if (m_pfnReport)
        addButton(HX_MB_ID_REPORT, HX_MBTEXT_REPORT);
    if (params.style & MB_HELP)
        addButton(HX_MB_ID_HELP, HX_MBTEXT_HELP);

    // At most 13 controls: icon, message, check box, eight command buttons, Report and Help.
    std::vector<std::unique_ptr<CXDialogItem>> items = layout.Place(m_clientUnits, m_nBandHeight);
    // The items fill the slots from the first in their order of adding, icon and message first.
    for (size_t i = 0; i < items.size(); ++i)
        m_pItems[i] = std::move(items[i]);
}

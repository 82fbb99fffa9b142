/*
 * Builds a DLGTEMPLATE and its item records as a growing array of WORDs. The constructor writes
 * the header, the title and, with DS_SETFONT, the font. Each AddItem pads to a DWORD boundary,
 * appends one item and increments the item count in the header. Get points into the array, so
 * adding an item may move it.
 */
#include "dialogs/internal/dialogtemplate.h"

namespace hx::internal {

namespace {

// Offset of DLGTEMPLATE.cdit, the item count, in WORDs.
const size_t kItemCountAt = 4;

}  // namespace

DialogTemplate::DialogTemplate(DWORD style, short width, short height, LPCWSTR title, LPCWSTR font, WORD pointSize)
{
    PutDword(style);
    PutDword(0);                                // extended style
    // The item count sits at word 4 and starts at 0; x and y are 0, then come the width and
    // height.
    m_words.insert(m_words.end(), {0, 0, 0, static_cast<WORD>(width), static_cast<WORD>(height)});
    m_words.insert(m_words.end(), {0, 0});      // no menu, the standard dialog class
    PutText(title);
    if (style & DS_SETFONT) {
        m_words.push_back(pointSize);
        PutText(font);
    }
}

void DialogTemplate::AddItem(DialogControl control, LPCWSTR text, WORD id, DWORD style, short x, short y,
                             short width, short height)
{
    // Each item must start on a DWORD boundary; the array's start is aligned, so an even word
    // count is enough.
    AlignToDword();
    PutDword(style | WS_CHILD);
    PutDword(0);                                // extended style
    m_words.insert(m_words.end(), {static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(width),
                                   static_cast<WORD>(height), id});
    // 0xFFFF marks the next word as a predefined class atom instead of a class name.
    m_words.insert(m_words.end(), {0xFFFF, static_cast<WORD>(control)});
    PutText(text);
    m_words.push_back(0);                       // no creation data
    ++m_words[kItemCountAt];
}

void DialogTemplate::PutDword(DWORD value)
{
    m_words.push_back(LOWORD(value));
    m_words.push_back(HIWORD(value));
}

void DialogTemplate::PutText(LPCWSTR text)
{
    // A null text writes only the terminator, the same as an empty one.
    for (; text && *text; ++text)
        m_words.push_back(*text);
    m_words.push_back(0);
}

void DialogTemplate::AlignToDword()
{
    if (m_words.size() % 2)
        m_words.push_back(0);
}

}  // namespace hx::internal

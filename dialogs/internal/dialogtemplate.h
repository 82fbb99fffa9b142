// Dialog templates built in memory: a static library carries no resource script, so a dialog that
// needs a template of its own (a file dialog's child template, a test's host dialog) builds it here.
#pragma once

#include "framework/platform.h"

#include <vector>

namespace hx::internal {

// The predefined control classes, as a template names them.
enum class DialogControl : WORD { button = 0x0080, edit = 0x0081, staticText = 0x0082, comboBox = 0x0085 };

// A DLGTEMPLATE and its items. Coordinates are dialog units; font and point size are used when the
// style holds DS_SETFONT.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, short width, short height, LPCWSTR title = L"", LPCWSTR font = L"MS Shell Dlg",
                   WORD pointSize = 9);

    void AddItem(DialogControl control, LPCWSTR text, WORD id, DWORD style, short x, short y, short width,
                 short height);

    // Valid while the object lives and no item is added.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void PutDword(DWORD value);
    void PutText(LPCWSTR text);
    void AlignToDword();

    std::vector<WORD> m_words;  // the block; its allocation is aligned for the DWORDs in it
};

}  // namespace hx::internal

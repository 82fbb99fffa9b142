// The dialogs' pictures for the README: each dialog family shows its dialogs in representative
// states from a source of its own, and this program saves them as the screen shows them.
//
//     HX_PICTURE(messagebox_ja) { ...show the dialog...; return SaveWindow(box, path); }
//
// A scene gets the path to save to (a .bmp) and says whether it saved. Modal dialogs save from a
// thread timer, which fires inside every modal loop. Under Wine's null graphics driver the
// picture comes from the window's own device context (GetWindowDC and BitBlt), children
// included; Japanese texts need a Japanese font on the machine (fonts-ipafont-gothic).
#pragma once

#include "framework/platform.h"

#include <string>

namespace hxpictures {

using Scene = bool (*)(const std::wstring& path);
bool Register(const char* name, Scene scene);

// Paints the window with its children now and saves it, frame included, as a 24-bit BMP.
bool SaveWindow(HWND window, const std::wstring& path);

}  // namespace hxpictures

#define HX_PICTURE(name)                                                                            \
    static bool hx_picture_##name(const std::wstring& path);                                        \
    static const bool hx_picture_registered_##name = ::hxpictures::Register(#name, hx_picture_##name); \
    static bool hx_picture_##name([[maybe_unused]] const std::wstring& path)

// The pictures program's shared step and each dialog family's pictures beside the file dialogs'.
#pragma once

#include "framework/platform.h"

#include <string>
#include <vector>

// Copies the windows from their device contexts into one picture over the rectangle that holds
// them all and saves it as NAME.bmp in the pictures' folder; a picture not saved is counted.
bool Capture(const std::wstring& name, const std::vector<HWND>& windows);

// The message box, in Japanese and in English (messagebox.cpp).
void MessageBoxPictures();
// The progress window (progresswnd.cpp).
void ProgressWindowPictures();

// Rectangles and the screen, for the dialogs that size and place their windows. Every RECT here
// is as the system gives one: left and top inside, right and bottom just outside, so that a
// width is right - left.
#pragma once

#include "framework/platform.h"

namespace hx::internal {

inline int Width(const RECT& rect) { return rect.right - rect.left; }
inline int Height(const RECT& rect) { return rect.bottom - rect.top; }

// The virtual screen, the bounding rectangle of every monitor, in screen coordinates: its left
// and top lie below zero when a monitor sits left of or above the primary one.
RECT VirtualScreen();

}  // namespace hx::internal

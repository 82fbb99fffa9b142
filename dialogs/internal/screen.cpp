/*
 * Builds the virtual screen from the system's origin and size metrics, with right and bottom one
 * past the last pixel.
 */
#include "dialogs/internal/screen.h"

namespace hx::internal {

RECT VirtualScreen()
{
    const LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace hx::internal

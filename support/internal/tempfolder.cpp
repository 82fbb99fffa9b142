/*
 * Gives GetTempPathW's folder with a trailing backslash, or empty when the call fails or the path
 * fills MAX_PATH.
 */
#include "support/internal/tempfolder.h"

#include "support/paths.h"

namespace hx::internal {

CString SystemTempFolder()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH)
        return CString();
    return HxAddTrailingBackslash(folder);
}

}  // namespace hx::internal

#include "framework/executable.h"

CString HxExecutablePath()
{
    CString path;
    // A path that does not fit is cut, and the call says so by filling the whole buffer.
    for (DWORD capacity = MAX_PATH;; capacity *= 2) {
        const DWORD length = GetModuleFileNameW(nullptr, path.GetBuffer(static_cast<int>(capacity)), capacity);
        if (length < capacity) {
            path.ReleaseBuffer(static_cast<int>(length));
            return path;
        }
    }
}

CString HxExecutableName()
{
    CString path = HxExecutablePath();
    CString name = path.Mid(path.ReverseFind(L'\\') + 1);
    const int dot = name.ReverseFind(L'.');
    return dot > 0 ? name.Left(dot) : name;
}

// The running executable's own file, for the names made from it: the application's name, the
// settings and help files beside it, the user agent. Its path may be longer than MAX_PATH (a
// long-path folder, or a \\?\ prefix): these read it whole.
#pragma once

#include "framework/strings.h"

// The executable's full path, however long; empty when the system gives none.
CString HxExecutablePath();
// The executable's file name without its folder and extension.
CString HxExecutableName();

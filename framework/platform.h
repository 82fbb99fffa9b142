// The one place that includes the Windows headers for the framework and the library: the lean
// <windows.h> only. A unit that calls the shell, sockets, WinINet or another family of the system
// includes that header itself (WinINet's comes with framework/internet.h).
//
// <windows.h> maps GetMessage to GetMessageW. The library has members of that name of its own,
// so the macro is removed here, once: code that means the Win32 call writes GetMessageW.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef GetMessage

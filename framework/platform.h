// The one place that includes the Windows headers for the framework and the library.
//
// <windows.h> maps GetMessage to GetMessageW. The library has members of that name of its own,
// so the macro is removed here, once: code that means the Win32 call writes GetMessageW.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wininet.h>

#undef GetMessage

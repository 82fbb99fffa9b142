// The library's process-wide objects that have constructors and destructors, all in this one
// unit: across units C++ gives no order, within one it is the order of definition. They are built
// before the application starts, each registering its destruction as soon as it is built, in
// this order:
//
//   1. g_ModuleList, the modules held to the end of the run (empty)
//   2. the file layer's: g_LastWriteErrorFile, then the saved values of the write-mode,
//      buffered-mode and throw-on-write-error switches
//   3. the six strings of the machine snapshot (empty)
//   4. g_DllCache, ten empty module slots
//
// and destroyed in the reverse order at exit. Every other unit defines only constant-initialised
// values, readable from any constructor here.
//
// The run time's math-error hook lives here too. The start-up code of the run time refers to it,
// and hx_support's link interface names it as undefined (support/CMakeLists.txt), so this unit is
// in every program that links the library, whether or not the program uses anything from it.
#include "support/file.h"
#include "support/machine.h"
#include "support/modules.h"

#include <cmath>

HxModuleList g_ModuleList;

CString g_LastWriteErrorFile;
std::vector<int> g_OpenWriteModeStack;
std::vector<int> g_OpenBuffModeStack;
std::vector<int> g_ThrowOnWriteErrorStack;

CString g_IEVersion;
CString g_CpuIdentifier;
CString g_CpuVendor;
CString g_CpuName;
CString g_BiosProductName;
CString g_BiosManufacturer;

HxDllCache g_DllCache;

extern "C" {

// mingw's start-up code installs _matherr only when the program asks for it with this flag.
int _MINGW_INSTALL_DEBUG_MATHERR = 1;

// An error of any of the six standard kinds yields 0.0 and counts as handled: no message, errno
// unchanged. Any other kind is left to the run time.
int __cdecl _matherr(struct _exception* record)
{
    if (record->type < _DOMAIN || record->type > _PLOSS)
        return 0;
    record->retval = 0.0;
    return 1;
}

}  // extern "C"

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
#include "support/file.h"

CString g_LastWriteErrorFile;
std::vector<int> g_OpenWriteModeStack;
std::vector<int> g_OpenBuffModeStack;
std::vector<int> g_ThrowOnWriteErrorStack;

#include "support/paths.h"

wchar_t g_ModuleBasePath[HX_PATH_CAPACITY] = L"";

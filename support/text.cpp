#include "support/text.h"

UINT g_ConsoleCodePage = 0;

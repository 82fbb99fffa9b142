// The framework stand-in: the classes the library and its dialogs build on.
#pragma once

#include "framework/platform.h"
#include "framework/object.h"
#include "framework/strings.h"
#include "framework/exceptions.h"
#include "framework/files.h"
#include "framework/collections.h"
#include "framework/windows.h"
#include "framework/application.h"
#include "framework/executable.h"
#include "framework/internet.h"
#include "framework/datetime.h"
#include "framework/ole.h"
#include "framework/gdi.h"
#include "framework/sync.h"
#include "framework/dialogs.h"
#include "framework/com.h"

// The support library: every family header.
#pragma once

#include "framework/framework.h"
#include "support/scoped.h"
#include "support/text.h"
#include "support/paths.h"
#include "support/memfile.h"
#include "support/file.h"
#include "support/textfile.h"
#include "support/download.h"
#include "support/fileutil.h"
#include "support/openfile.h"
#include "support/lockfile.h"
#include "support/machine.h"
#include "support/modules.h"
#include "support/tessellation.h"
#include "support/arrays.h"

// The system's temporary folder, read and checked the same way by every family that makes
// temporary files. Not part of the public interface.
#pragma once

#include "framework/strings.h"

namespace hx::internal {

// GetTempPathW's folder, ending in a backslash; empty when the system gives none, or one of
// MAX_PATH characters or more, which leaves no room for a file name in it.
CString SystemTempFolder();

}  // namespace hx::internal

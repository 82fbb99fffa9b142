// The scan of a Win32_BIOS query's results for the serial number, apart from the COM set-up
// around it, so that it can be fed objects the system's own provider never gives. Not part of
// the public interface.
#pragma once

#include "framework/strings.h"

struct IEnumWbemClassObject;

namespace hx::internal {

// Takes the result objects one at a time until none comes back or one cannot list its property
// names. Each property that reads with exactly S_OK, is named "SerialNumber" (case counts) and
// holds a string goes into *serial, the last one found winning. True when one was found (its
// text may be empty). Every object, names array and value taken is released.
bool ScanBiosSerial(IEnumWbemClassObject* results, CString* serial);

}  // namespace hx::internal

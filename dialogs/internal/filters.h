// The file dialogs' filter lists: pairs of NUL-ended texts, a type's description and its pattern
// ("*.txt;*.text"), the list ended by an empty text. The walks stop at that end, at a missing
// pattern and at a null list.
#pragma once

#include "framework/platform.h"

namespace hx::internal {

// The pattern of the type with that 0-based index; null past the end of the list.
LPCWSTR FilterPattern(LPCWSTR filter, int index);

// Whether the pattern lists the extension (dot included), letter case ignored. Each dot of the
// pattern starts an extension that runs to the next ';' or the end: "*.tar.gz" lists ".tar.gz".
bool PatternListsExtension(LPCWSTR pattern, LPCWSTR ext);

enum class FilterMatch { first, last };

// The 0-based index of the first or last type whose pattern lists the extension; -1 for none and
// for an empty extension.
int FindFilterListing(LPCWSTR filter, LPCWSTR ext, FilterMatch which);

}  // namespace hx::internal

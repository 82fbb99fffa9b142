/*
 * Walks filter lists of description and pattern pairs. FilterPattern steps pair by pair to an
 * index, and PatternListsExtension scans one pattern for a dot-started extension.
 * FindFilterListing asks FilterPattern for each index in turn until it returns null.
 */
#include "dialogs/internal/filters.h"

#include <cwchar>

namespace hx::internal {

namespace {

LPCWSTR NextText(LPCWSTR text) { return text + wcslen(text) + 1; }

}  // namespace

LPCWSTR FilterPattern(LPCWSTR filter, int index)
{
    // Each pass skips one pair, so index 2 returns the third pattern; a negative index returns
    // null.
    for (LPCWSTR description = filter; description && *description && index >= 0; --index) {
        LPCWSTR pattern = NextText(description);
        if (!*pattern)
            return nullptr;
        if (index == 0)
            return pattern;
        description = NextText(pattern);
    }
    return nullptr;
}

bool PatternListsExtension(LPCWSTR pattern, LPCWSTR ext)
{
    size_t extLength = wcslen(ext);
    // At a dot the whole run up to ';' is compared, so ".gz" does not match "*.tar.gz", whose run
    // is ".tar.gz".
    for (LPCWSTR at = pattern; *at;) {
        if (*at != L'.') {
            ++at;
            continue;
        }
        size_t length = wcscspn(at, L";");
        if (length == extLength && _wcsnicmp(at, ext, extLength) == 0)
            return true;
        at += length;
    }
    return false;
}

int FindFilterListing(LPCWSTR filter, LPCWSTR ext, FilterMatch which)
{
    int found = -1;
    if (!ext || !*ext)
        return found;
    // With FilterMatch::last, found keeps being overwritten, so the highest matching index wins.
    for (int index = 0; LPCWSTR pattern = FilterPattern(filter, index); ++index) {
        if (!PatternListsExtension(pattern, ext))
            continue;
        found = index;
        if (which == FilterMatch::first)
            break;
    }
    return found;
}

}  // namespace hx::internal

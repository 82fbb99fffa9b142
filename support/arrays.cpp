/*
 * Instantiates HxArray for unsigned and int once here, orders directory-search records by file
 * name, and has the automation holder release its drivers when connected.
 */
#include "support/arrays.h"

#include <cwchar>

template class HxArray<unsigned, unsigned>;
template class HxArray<int, int>;

int __cdecl HxCompareFindDataNames(const void* a, const void* b)
{
    return wcscmp(static_cast<const WIN32_FIND_DATAW*>(a)->cFileName,
                  static_cast<const WIN32_FIND_DATAW*>(b)->cFileName);
}

HxAutomationClient::~HxAutomationClient()
{
    if (!m_bConnected)
        return;
    m_first.ReleaseDispatch();
    m_second.ReleaseDispatch();
    m_third.ReleaseDispatch();
}

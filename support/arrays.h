// Building blocks: HxArray, the library's array template (the framework's CArray under a name of
// its own); HxCompareFindDataNames, a sort comparator for directory-search records; and
// HxAutomationClient, a holder of three automation dispatch drivers.
//
// Nothing here reads a process-wide switch. HxArray fails as CArray does (CMemoryException*
// when it cannot grow); the comparator cannot fail; the holder's destruction releases what its
// drivers hold.
#pragma once

#include "framework/collections.h"
#include "framework/ole.h"

// Adds no member and no override but its own destructor; its run-time class is CObject's.
template <class TYPE, class ARG_TYPE>
class HxArray : public CArray<TYPE, ARG_TYPE> {
public:
    HxArray() = default;
    ~HxArray() override = default;
};

extern template class HxArray<unsigned, unsigned>;
extern template class HxArray<int, int>;

// For qsort and bsearch over WIN32_FIND_DATAW records: wcscmp of the two cFileName texts, so by
// UTF-16 code unit (upper case before lower case). Nothing else of the records counts.
int __cdecl HxCompareFindDataNames(const void* a, const void* b);

// Filled and connected by the application. Destroying it: when m_bConnected is set, the first,
// second and third drivers release their interfaces in that order; then the drivers are
// destroyed from the third to the first, each releasing what it still holds. A driver releases
// only what it owns (its auto-release flag) and forgets the pointer either way.
class HxAutomationClient {
public:
    HxAutomationClient() = default;
    ~HxAutomationClient();
    HxAutomationClient(const HxAutomationClient&) = delete;
    HxAutomationClient& operator=(const HxAutomationClient&) = delete;

    DWORD m_userData[4] = {};           // the application's
    COleDispatchDriver m_first;
    COleDispatchDriver m_second;
    DWORD m_userValue = 0;              // the application's
    COleDispatchDriver m_third;
    BOOL m_bConnected = FALSE;          // non-zero while connected to the automation server
};

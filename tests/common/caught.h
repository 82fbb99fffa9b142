// Catching the framework's pointer exceptions in tests.
#pragma once

#include "framework/framework.h"

#include <memory>

namespace hxtest {

using FileExceptionPtr = std::unique_ptr<CFileException, void (*)(CFileException*)>;

// Runs the call; the CFileException* it threw, or null. Other exceptions pass.
template <typename Call>
FileExceptionPtr CatchFileException(Call call)
{
    CFileException* caught = nullptr;
    try {
        call();
    } catch (CFileException* e) {
        caught = e;
    }
    return {caught, [](CFileException* e) { if (e) e->Delete(); }};
}

// Runs the call; true when it threw a CMemoryException* (deleted here).
template <typename Call>
bool ThrowsMemoryException(Call call)
{
    try {
        call();
    } catch (CMemoryException* e) {
        e->Delete();
        return true;
    }
    return false;
}

}  // namespace hxtest

// Framework exceptions raised beneath the library become the library's plain results here: the
// exception object is deleted and the caller's failure value given instead. Not part of the
// public interface.
#pragma once

#include "framework/exceptions.h"

#include <utility>

namespace hx::internal {

// call()'s result; `failure` when it throws an Exception* (deleted here). Other exceptions pass.
template <class Exception, class Result, class Call>
Result OrOnException(Result failure, Call&& call)
{
    try {
        return std::forward<Call>(call)();
    } catch (Exception* e) {
        e->Delete();
        return failure;
    }
}

// Runs call(); an Exception* it throws is deleted. For clean-up paths that have no one to tell:
// each caller says why the failure may go unreported.
template <class Exception, class Call>
void DiscardException(Call&& call)
{
    try {
        std::forward<Call>(call)();
    } catch (Exception* e) {
        e->Delete();
    }
}

// For the library's functions that the system calls, such as its thread start routines: call()'s
// result, or `failure` when it throws a framework exception (deleted here) or runs out of memory.
// Nothing leaves: anything else ends the process (AfxCallAtBarrier, framework/exceptions.h).
template <class Result, class Call>
Result AtBarrier(Result failure, Call&& call) noexcept
{
    return AfxCallAtBarrier(std::forward<Call>(call), [failure](CException*) { return failure; });
}

}  // namespace hx::internal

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

}  // namespace hx::internal

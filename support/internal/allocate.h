// Blocks of the C heap for families that report exhaustion as the framework does. Not part of
// the public interface.
#pragma once

#include "framework/exceptions.h"

#include <cstdlib>

namespace hx::internal {

// A malloc block (calloc when zeroed) that the caller frees, or CMemoryException. A request for
// 0 bytes gets a block of its own too, where the C heap may answer null.
inline void* AllocateOrThrow(size_t bytes, bool zeroed = false)
{
    void* block = zeroed ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
    if (!block)
        AfxThrowMemoryException();
    return block;
}

}  // namespace hx::internal

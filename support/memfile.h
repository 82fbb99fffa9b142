// Memory owners: the library's in-memory file and a plain heap block.
//
// HxMemFile is a framework CMemFile whose block grows geometrically (needed size plus twice the
// old capacity), so long runs of appends stay cheap; read and write it as any CFile. HxHeapBuffer
// is a malloc block with its size, freed when the object goes out of scope.
#pragma once

#include "framework/files.h"

class HxMemFile : public CMemFile {
public:
    // autoDelete TRUE: the block belongs to the file and is freed at Close and destruction.
    // Attaching a foreign block to a growable HxMemFile is not supported: growth reallocates it.
    explicit HxMemFile(BOOL autoDelete);
    ~HxMemFile() override;

protected:
    // Throws CMemoryException* when neither the large nor the fallback block can be had; the file
    // then keeps its block and contents.
    void GrowFile(SIZE_T newLength) override;
};

struct HxHeapBuffer {
    HxHeapBuffer() = default;
    ~HxHeapBuffer();
    HxHeapBuffer(const HxHeapBuffer&) = delete;
    HxHeapBuffer& operator=(const HxHeapBuffer&) = delete;

    // A block of bytes (zeroed when zeroFill is non-zero), or null: for size 0 (nothing changes)
    // and when memory is exhausted. A second call frees the first block.
    BYTE* Alloc(DWORD bytes, int zeroFill);

    BYTE* data = nullptr;
    DWORD size = 0;         // meaningful after a successful Alloc
};

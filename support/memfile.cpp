#include "support/memfile.h"

#include <cstdlib>
#include <cstring>

namespace {

// a + b + c, or false when it does not fit in a SIZE_T.
bool CheckedSum(SIZE_T a, SIZE_T b, SIZE_T c, SIZE_T& sum)
{
    return !__builtin_add_overflow(a, b, &sum) && !__builtin_add_overflow(sum, c, &sum);
}

}  // namespace

HxMemFile::HxMemFile(BOOL autoDelete) : CMemFile(0)
{
    m_bAutoDelete = autoDelete;
}

HxMemFile::~HxMemFile() = default;

// A capacity that would not fit counts as a request that failed: never a smaller block.
void HxMemFile::GrowFile(SIZE_T newLength)
{
    if (newLength <= m_nBufferSize)
        return;
    auto request = [this](SIZE_T capacity) {
        return m_lpBuffer ? Realloc(m_lpBuffer, capacity) : Alloc(capacity);
    };
    SIZE_T capacity = 0;
    BYTE* block = nullptr;
    if (CheckedSum(newLength, m_nBufferSize, m_nBufferSize, capacity))
        block = request(capacity);
    if (!block && CheckedSum(newLength, m_nBufferSize, 256, capacity))
        block = request(capacity);
    if (!block)
        AfxThrowMemoryException();
    m_lpBuffer = block;
    m_nBufferSize = capacity;
}

HxHeapBuffer::~HxHeapBuffer()
{
    free(data);
}

BYTE* HxHeapBuffer::Alloc(DWORD bytes, int zeroFill)
{
    if (bytes == 0)
        return nullptr;
    free(data);
    size = bytes;
    data = static_cast<BYTE*>(malloc(bytes));
    if (data && zeroFill)
        memset(data, 0, bytes);
    return data;
}

/*
 * Compresses a source into a zlib stream through pluggable read and write callbacks.
 * HxCompressFileEx zeroes and fills an HxCompressContext and runs HxDeflateStream with the file
 * callbacks. HxDeflateStream reads 4096-byte blocks until a short read, feeds them to deflate, and
 * hands each full output block to the write callback. Every read callback ends in ReportRead,
 * which can cut the input short on a cancel. The context's counters are the only state the
 * callbacks share.
 */
#include "support/compress.h"

#include "support/scoped.h"

#include <zlib.h>

#include <cstring>

namespace {

// A report on the read call that takes the counter past this.
constexpr int kReadsBetweenReports = 1000;

// An initialised deflate stream; ending it releases zlib's state.
struct DeflateStreamTraits {
    using type = z_stream*;
    static type invalid() noexcept { return nullptr; }
    static void close(type stream) noexcept { deflateEnd(stream); }
};
using DeflateStream = HxScopedHandle<DeflateStreamTraits>;

// The read callbacks' last step: n, or 0 when the sink's report is due and it asks to stop.
UINT ReportRead(UINT n, HxCompressContext* context)
{
    HxProgress* progress = context->progress;
    if (!progress || context->srcLength == 0)
        return n;
    // The counter reaches 1001 before a report, then restarts at 0, so the next report comes 1001
    // calls later.
    if (++context->callCounter <= kReadsBetweenReports)
        return n;
    context->callCounter = 0;
    progress->SetProgress(static_cast<LONGLONG>(context->bytesRead), static_cast<LONGLONG>(context->srcLength));
    // A 0 here is below HX_DEFLATE_BLOCK, so HxDeflateStream takes it as the end of input and
    // finishes the stream over the bytes already read.
    return progress->AskCancel() ? 0 : n;
}

void WriteBlock(HxDeflateWriteProc write, BYTE* block, UINT size, HxCompressContext* context)
{
    // The size goes through a local copy, so whatever the callback does with *size leaves the
    // loop's own counts unchanged.
    write(block, &size, context);
}

}  // namespace

int HxCompressFile(CFile* destination, CFile* source, HxProgress* progress)
{
    if (!destination || !source)
        return 0;
    return HxCompressFileEx(destination, source, progress, nullptr);
}

int HxCompressFileEx(CFile* destination, CFile* source, HxProgress* progress, int* codeOut)
{
    if (source->GetLength() == 0)
        return 0;
    HxCompressContext context = {};
    context.srcFile = source;
    context.dstFile = destination;
    context.progress = progress;
    context.srcLength = source->GetLength();
    const int code = HxDeflateStream(HxDeflateReadFile, HxDeflateWriteFile, HX_COMPRESS_DEFAULT_LEVEL, &context);
    if (codeOut)
        *codeOut = code;
    // The cast through UINT keeps the low 32 bits of bytesWritten.
    return code == Z_OK ? static_cast<int>(static_cast<UINT>(context.bytesWritten)) : 0;
}

int HxDeflateStream(HxDeflateReadProc read, HxDeflateWriteProc write, int level, HxCompressContext* context)
{
    BYTE input[HX_DEFLATE_BLOCK];
    BYTE output[HX_DEFLATE_BLOCK];
    z_stream stream = {};
    const int init = deflateInit(&stream, level);
    if (init != Z_OK)
        return init;
    // The owner calls deflateEnd if an error return or a thrown file exception leaves the
    // function; release at the end hands the stream to the final deflateEnd instead.
    DeflateStream owner(&stream);
    stream.next_out = output;
    stream.avail_out = HX_DEFLATE_BLOCK;
    bool endOfInput = false;
    for (;;) {
        // Once the end is marked the source is not asked again: zlib takes no new input after
        // Z_FINISH, and a source that a cancel stopped would go on delivering.
        if (stream.avail_in == 0 && !endOfInput) {
            UINT size = HX_DEFLATE_BLOCK;
            stream.next_in = input;
            stream.avail_in = read(input, &size, context);
            // For example, a read of 1000 bytes marks the end; from then on every deflate call
            // uses Z_FINISH.
            endOfInput = stream.avail_in < HX_DEFLATE_BLOCK;
        }
        // With Z_FINISH, deflate keeps returning Z_OK while output blocks fill up, and
        // Z_STREAM_END only once all its output has been produced.
        const int code = deflate(&stream, endOfInput ? Z_FINISH : Z_NO_FLUSH);
        if (code == Z_STREAM_END)
            break;
        if (code != Z_OK)
            return code;
        // A full output block is handed on before the next deflate call, because deflate needs
        // free output room to make progress.
        if (stream.avail_out == 0) {
            WriteBlock(write, output, HX_DEFLATE_BLOCK, context);
            stream.next_out = output;
            stream.avail_out = HX_DEFLATE_BLOCK;
        }
    }
    // The last deflate may have filled the block exactly: it is written all the same.
    if (stream.avail_out < HX_DEFLATE_BLOCK)
        WriteBlock(write, output, HX_DEFLATE_BLOCK - stream.avail_out, context);
    return deflateEnd(owner.release());
}

UINT HxDeflateReadFile(BYTE* buffer, UINT* size, HxCompressContext* context)
{
    const UINT n = context->srcFile->Read(buffer, *size);
    context->bytesRead += n;
    return ReportRead(n, context);
}

UINT HxDeflateReadBuffer(BYTE* buffer, UINT* size, HxCompressContext* context)
{
    // If bytesRead has already passed srcLength, left is clamped to 0 instead of wrapping around.
    const ULONGLONG left = context->srcLength > context->bytesRead ? context->srcLength - context->bytesRead : 0;
    // For example, with srcLength 10000 and bytesRead 8192, left is 1808, below 4096, so n is 1808
    // and the input ends.
    const UINT n = left < *size ? static_cast<UINT>(left) : *size;
    if (n > 0)
        std::memcpy(buffer, context->srcBuffer + context->bytesRead, n);
    context->bytesRead += n;
    return ReportRead(n, context);
}

void HxDeflateWriteFile(BYTE* buffer, UINT* size, HxCompressContext* context)
{
    context->dstFile->Write(buffer, *size);
    context->bytesWritten += *size;
}

void HxDeflateWriteBuffer(BYTE* buffer, UINT* size, HxCompressContext* context)
{
    const UINT n = *size;
    const ULONGLONG at = context->bytesWritten;
    const ULONGLONG capacity = context->dstCapacity;
    ULONGLONG copied = n;
    // For example, with capacity 5000, at 4096 and n 4096, only 904 bytes are copied.
    if (capacity != 0)
        copied = at >= capacity ? 0 : (capacity - at < n ? capacity - at : n);
    if (copied > 0)
        std::memcpy(context->dstBuffer + at, buffer, static_cast<size_t>(copied));
    context->bytesWritten += n;
}

int __cdecl HxCompareStringsLocale(const void* first, const void* second)
{
    LPCWSTR a = *static_cast<const LPCWSTR*>(first);
    LPCWSTR b = *static_cast<const LPCWSTR*>(second);
    // The -1 lengths make CompareStringW read each string up to its NUL.
    switch (CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1)) {
    case CSTR_LESS_THAN:
        return -1;
    case CSTR_GREATER_THAN:
        return 1;
    default:
        return 0;       // equal, or the comparison failed
    }
}

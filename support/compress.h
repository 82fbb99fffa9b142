// Compression: a file object's content, from its current position to its end, turned into a zlib
// stream (RFC 1950: header, deflate data, Adler-32 of the input) written to another, by zlib's
// deflate in 4096-byte blocks, with progress reports and cancellation through an HxProgress. The
// armour that turns bytes into text lives in a header of its own; this one also holds a
// locale-aware comparator for sorting arrays of wide strings.
//
// Reads no process-wide switch. A zlib failure is its result code (through codeOut for the file
// functions, which then return 0); what was written before it stays written. A CFileException*
// thrown by a file object's Read or Write passes through to the caller, and the zlib state is
// released on that way out too. The driver allocates nothing itself (its two blocks are on the
// stack); zlib allocates its own state.
//
// Progress: a read callback counts its calls while a sink is set and the source length is known;
// on the 1001st call, and every 1001 calls after it (about every 4 MB), it reports
// SetProgress(bytes read, source length) and asks AskCancel. A non-zero answer ends the input
// there: the bytes of that read are dropped and the stream is completed over what came before, so
// the call succeeds with that size and the caller learns of the cancel from its own sink.
//
//     CMemFile packed;
//     int size = HxCompressFile(&packed, &source, nullptr);    // 0: empty source or a zlib error
#pragma once

#include "framework/files.h"
#include "support/progress.h"

enum : int {
    HX_COMPRESS_DEFAULT_LEVEL = -1,     // zlib's default level (6), the file functions' level
};

enum : UINT {
    HX_DEFLATE_BLOCK = 4096,            // bytes a read callback is asked for; the output block's size
};

// The record that HxDeflateStream hands to its callbacks. The caller zeroes it and fills what its
// callbacks use; the counters only grow during one run.
struct HxCompressContext {
    const BYTE* srcBuffer;          // HxDeflateReadBuffer's source
    BYTE* dstBuffer;                // HxDeflateWriteBuffer's destination
    CFile* srcFile;                 // HxDeflateReadFile's source
    CFile* dstFile;                 // HxDeflateWriteFile's destination
    ULONGLONG srcLength;            // bytes the source holds; 0 when not known (no progress then)
    ULONGLONG bytesRead;            // bytes the source delivered so far
    ULONGLONG bytesWritten;         // output bytes offered to the destination so far
    ULONGLONG dstCapacity;          // dstBuffer's size; 0 for no limit (the caller guarantees room)
    HxProgress* progress;           // null: no reports, no cancel
    int callCounter;                // read calls since the last report
};

// Read callbacks are called with *size = HX_DEFLATE_BLOCK and return the bytes put into buffer; a
// result below *size (0 included) is the end of the input. Write callbacks get *size output bytes.
using HxDeflateReadProc = UINT (*)(BYTE* buffer, UINT* size, HxCompressContext* context);
using HxDeflateWriteProc = void (*)(BYTE* buffer, UINT* size, HxCompressContext* context);

// The compressed size (low 32 bits of the byte count); 0 for a null file, an empty source or a
// zlib error. The source is read from its current position.
int HxCompressFile(CFile* destination, CFile* source, HxProgress* progress);
// The same, with zlib's result code stored through codeOut when not null. An empty source (length
// 0) returns 0 before anything is read or written, leaving *codeOut as it was.
int HxCompressFileEx(CFile* destination, CFile* source, HxProgress* progress, int* codeOut);

// The block loop at a zlib level (-1, or 0 to 9): zlib's result code, 0 on success. The read
// callback is not called again once it has marked the end of the input.
int HxDeflateStream(HxDeflateReadProc read, HxDeflateWriteProc write, int level, HxCompressContext* context);

// From srcFile: its Read. From srcBuffer: the bytes left of srcLength, at offset bytesRead.
UINT HxDeflateReadFile(BYTE* buffer, UINT* size, HxCompressContext* context);
UINT HxDeflateReadBuffer(BYTE* buffer, UINT* size, HxCompressContext* context);
// To dstFile: its Write. To dstBuffer at offset bytesWritten: all the bytes with no capacity set,
// else only those that fit below dstCapacity. bytesWritten counts every byte offered, so after an
// overflow it exceeds the capacity by the bytes that did not fit.
void HxDeflateWriteFile(BYTE* buffer, UINT* size, HxCompressContext* context);
void HxDeflateWriteBuffer(BYTE* buffer, UINT* size, HxCompressContext* context);

// A qsort comparator for arrays of const wchar_t*: each argument points at a string pointer. The
// user's locale decides (CompareStringW, no flags): -1, 0 or 1; 0 also when the comparison fails.
int __cdecl HxCompareStringsLocale(const void* first, const void* second);

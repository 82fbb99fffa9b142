// Opening files: the way the library and the application get a file object. Open a path (or a
// URL) for reading, create a file for writing under the process-wide policy for an old file of the
// same name, make a temporary or uniquely named file, or insist on creating one for a while.
//
// Every function returns a new object that the caller owns and deletes (which closes the file
// and removes a temporary one), or null; none throws for a file that cannot be opened.
// They read the switches g_OpenBuffMode and g_OpenWriteMode (support/file.h) on every call, and
// after a failed attempt ask the application's g_FileRetryCallback (support/fileutil.h) once
// whether to try again.
//
// The writers live apart from the readers that may take URLs, so that code which only creates
// files (the lock files, the log) does not link the Internet functions.
#pragma once

#include "support/file.h"

// Read mode word: bits 0-3 the HxFile type (0 plain, 2 buffered; 1 reads its own empty memory
// file), HX_READ_EXCLUSIVE to keep others from reading too (otherwise they may read, not write).
// A mode word of 0 as a whole first tries the path as an "http:", "https:" or "ftp:" URL, whose
// download is copied into a hidden temporary file positioned at its start (null unless every
// byte of the download reached the copy).
enum : int { HX_READ_TYPE_MASK = 0x0F, HX_READ_EXCLUSIVE = 0x1000 };

// Write flags: how an existing file of the name is removed before it is created anew.
//   0                  as g_OpenWriteMode says (temporary paths are never sent to the recycle bin)
//   0x1000 | f         HxDeleteFile(path, 0x1000 | f): clear read-only and hidden first
//   0x8000             a plain DeleteFileW
//   other              HxDeleteFile(path, flags), unless the path is a temporary file
// A file that another opener holds open cannot be replaced: the result is null.
enum : int { HX_WRITE_PLAIN_DELETE = 0x8000 };

// Reading. The last argument is not used.
HxFile* HxOpenFileForRead(LPCWSTR path, int mode, int unused = 0);       // and once more if the hook says so
HxFile* HxOpenFileForReadOnce(LPCWSTR path, int mode, int unused = 0);   // one attempt
// Null for a file that is not there (the hook is not asked); else HxOpenFileForRead(path, 0).
HxFile* HxOpenExistingForRead(LPCWSTR path);
// A URL's download itself (a CMemFile at its start) or the local file; null for empty text.
CFile* HxOpenReadFile(LPCWSTR pathOrUrl);

// Creating, empty, for reading and writing, unshared.
HxFile* HxOpenFileForWrite(LPCWSTR path, int type, int flags);       // and once more if the hook says so
HxFile* HxOpenFileForWriteOnce(LPCWSTR path, int type, int flags);   // one attempt
// The common way: buffered (type 2) when g_OpenBuffMode is 1, else plain; flags 0.
HxFile* HxOpenWriteFile(LPCWSTR path);
// Clears a read-only attribute and tries for up to 1.5 s: at most 21 attempts, null after them
// (each one twice when the retry hook answers non-zero).
HxFile* HxOpenWriteFileRetry(LPCWSTR path);

// Temporary files.
// HxFile::OpenTemp(flags) on a new plain file; never null (it falls back to memory).
HxFile* HxOpenTempFile(int flags);
// Created hidden and unshared; the system deletes it when it is closed.
HxFile* HxOpenDeleteOnCloseFile(LPCWSTR path);
// A file under a free name in the system's temporary folder, which name receives; flags
// HxFile::osTemporary: the system deletes it when it is closed. Never null: when no name is free
// or the file cannot be created, an HxMemFile and an empty name.
CFile* HxCreateUniqueTempFile(LPCWSTR prefix, LPCWSTR ext, CString& name, int flags);

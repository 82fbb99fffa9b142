// File utilities: unique temporary names, the temporary-file test, deleting plainly or to the
// recycle bin, existence tests that do not wait on a missing drive, a date and time read out of
// text, and the session of the current process.
//
// Relies on a process-wide cache of drive availability (one entry per letter A to Z, each
// probed at most once a second, never cleared) and on the application's optional retry hook.
// Nothing here throws or reports through the last error: failures are 0 or an empty string.
#pragma once

#include "framework/datetime.h"
#include "framework/strings.h"

// Asked when a file is not found; a non-zero answer makes the caller look once more. Null by
// default; set by the application.
using HxFileRetryProc = int (*)(LPCWSTR path);
extern HxFileRetryProc g_FileRetryCallback;

// Flags of HxDeleteFile. Any other non-zero flags work as HX_DELETE_RECYCLE_ONLY.
enum : int {
    HX_DELETE_PERMANENT = 0,            // DeleteFileW
    HX_DELETE_RECYCLE_ONLY = 1,         // the recycle bin, or nothing
    HX_DELETE_RECYCLE_OR_PERMANENT = 2, // recycle bin; DeleteFileW when the shell cannot
    HX_DELETE_CLEAR_ATTRIBUTES = 0x1000 // first clear read-only and hidden, then as the rest says
};

// Temporary names. folder (default: the system's temporary folder) is joined unchanged, so it
// ends in a backslash; prefix defaults to "vkr", ext to ".tmp" (empty: no extension). The
// result is a name neither taken nor with "-" appended taken; empty when every candidate is
// taken or the system's temporary folder cannot be read. Nothing is created on disk.
CString HxMakeUniqueFileName(LPCWSTR folder, LPCWSTR prefix, LPCWSTR ext);
CString HxMakeUniqueTempFileName(LPCWSTR prefix, LPCWSTR ext);

// 1 when the extension is ".tmp" or the folder is the system's temporary folder (case ignored).
int HxIsTemporaryPath(LPCWSTR path);

// 0 not deleted, 1 deleted, 2 deleted by DeleteFileW after the shell could not recycle it.
// Only a single existing file of fewer than MAX_PATH characters without wildcards goes to the
// shell; anything else counts as a shell failure.
int HxDeleteFile(LPCWSTR path, int flags);

// 0 for a null or empty path or an unavailable drive letter; paths without a letter give 1.
int HxIsDriveAvailable(LPCWSTR path);
// Non-zero when the drive is available and the file or folder exists.
int HxFileExists(LPCWSTR path);
// HxFileExists, asked once more when it said 0, allowRetry is set and g_FileRetryCallback says so.
int HxFileExistsRetry(LPCWSTR path, int allowRetry);

// Year, month, day, hour, minute, second: the first six numbers of the text, separated by runs
// of '/', '-', ':' and ' '; missing ones are 0. Invalid status when they form no valid moment.
COleDateTime HxParseDateTime(LPCWSTR text);
// _wtoi of the token; 0 for null.
int HxTokenToInt(LPCWSTR token);

// The Terminal Services session of this process; 0 when it cannot be had.
DWORD HxGetSessionId();

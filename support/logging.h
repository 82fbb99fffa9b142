// Logging and timing: one process-wide log file that each call appends one line to, and lap
// timing of a long operation's stages on the performance counter.
//
// The log. Each HxLog call formats its message (wide printf rules: %s is wide text), converts it
// to UTF-8 and appends one line to g_LogPath:
//
//     [<process id, 5 digits or more>] yyyy/mm/dd hh:mm:ss  <message>
//
// with the local time taken when the call begins, before any waiting. The file is opened, appended
// to in text mode ("at": every LF written, the line's own and any in the message, reaches the file
// as CR LF; no byte-order mark) and closed for every line, so several processes can share it.
//
// Process-wide switches, read on every call and never written here (the application sets them
// from one thread before logging starts):
//   g_LogPath          the log file; empty (the default) switches logging off
//   g_LogLevel         a line is written only while g_LogLevel >= g_LogThreshold (both 1)
//   g_LogThreshold
//   g_LogLock          when set, held around each line: keeps the threads of this process apart
//   g_LogUseSemaphore  non-zero: each line also takes the lock-file pair beside the log
//                      ("<log>.sem1", "<log>.sem2"; see support/lockfile.h): keeps processes apart
//                      when every writer has it on
// Lock order: g_LogLock, then the lock files; both are released, in reverse order, after the file
// is closed. Lines that waited for a lock can land after lines with a later time.
//
// Costs and bounds: a line costs one open and one close of the file. With g_LogUseSemaphore on,
// every line, contended or not, also pays the lock pair's pause of 50 to 249 ms between its two
// files; up to 200 attempts are made, each failed one followed by 1 to 64 ms of sleep, and after
// the 200th the line is written without the lock files. The file is opened up to 20 times with the
// same sleep after each failure.
//
// Results: 1 when the line reached the file, 0 when logging is off, the file cannot be opened (a
// missing folder, a file held by another program) or writing or closing the line fails (a full
// disk). Nothing here throws but the allocator.
//
// Timing. HxIntervalCounter reads the performance counter at construction and at each lap and
// keeps every lap in milliseconds; its report is one line "%10d %6d   %s\r\n" per lap (since the
// start, since the previous lap, the label). On a system without a usable performance counter
// (frequency 0) it records nothing and every lap returns 0.
#pragma once

#include "framework/collections.h"
#include "framework/strings.h"
#include "framework/sync.h"
#include "support/memfile.h"

#include <cstdint>
#include <string>
#include <vector>

extern wchar_t g_LogPath[4096];
extern int g_LogLevel;
extern int g_LogThreshold;
extern CCriticalSection* g_LogLock;
extern int g_LogUseSemaphore;

// The application's call: the message is formatted only when logging is on.
int HxLog(LPCWSTR format, ...);
// Writes an already converted UTF-8 text as the line's message.
int HxWriteLogLine(const char* utf8);

// Members of the logging family that the library defines but does not fill: what they hold is the
// application's to decide.
class AppLog {
public:
    AppLog() = default;
    virtual ~AppLog();      // releases the lines, then the three texts

    DWORD flags = 0;
    CString name;
    CString path;
    CString title;
    CStringArray lines;
};

class HxLogHelper {
public:
    HxLogHelper() = default;
    // Deletes the owned object first, while the other members still stand; then the stamps, the
    // section and the memory file go.
    virtual ~HxLogHelper();
    HxLogHelper(const HxLogHelper&) = delete;
    HxLogHelper& operator=(const HxLogHelper&) = delete;

    DWORD values[3] = {};
    CObject* owned = nullptr;       // deleted by the destructor
    HxMemFile buffer{TRUE};
    CCriticalSection lock;
    std::vector<uint64_t> stamps;
};

class HxIntervalCounter {
public:
    HxIntervalCounter();            // the start is now
    virtual ~HxIntervalCounter();

    // Records a lap (a null label is the empty one) and returns its milliseconds since the start
    // + 1, so that a lap in the first millisecond still gives 1; 0 when nothing was recorded.
    int Lap(LPCWSTR label, int value);
    // One line per lap, in order; the lap values are not printed. Empty without laps.
    CString GetReport(int unused);

    int64_t start;                  // performance counter at construction
    int64_t frequency;              // counts per second
    int64_t lastMs = 0;             // milliseconds since the start at the previous lap
    // One entry per lap in each, in the order of the laps.
    std::vector<int64_t> lapMs;             // since the start
    std::vector<int64_t> lapDeltaMs;        // since the previous lap (the start for the first)
    std::vector<int> lapValues;
    std::vector<std::wstring> lapLabels;
};

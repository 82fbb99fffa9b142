// Threads and processes: work outside the caller's thread.
//
//   HxRunThreadAndWait   runs a function on a new thread and waits for it on the calling thread,
//                        which wakes at least every 250 ms, keeps its message queue touched and,
//                        with a verdict callback, watches Escape (both at most every 2000 ms,
//                        through HxProgress); the callback decides to go on waiting, to terminate
//                        or suspend the worker, or to stop waiting
//   HxRunProcess         starts a command line as a child process, optionally waits for it to come
//                        to wait for input, and captures its standard output and error as text
//   HxWorkerPool         worker threads that run one queued task at a time and suspend themselves
//                        in between
// and small pieces of the same family: a thread procedure that sets an event after a delay, a
// window-enumeration callback that finds a top-level window by its title, two scope guards and a
// record that owns heap blocks.
//
// The calling thread is normally the thread of the application's windows. Nothing here
// dispatches its messages: the waits are plain waits, and the queue is only peeked at without
// removing anything. Reads no process-wide switch but the application's main window
// (AfxGetMainWnd) and g_RecursionDepth. Failures are the results below, and nothing here throws
// but when memory runs out: HxRunProcess throws a CMemoryException* when its texts cannot be had
// (the command line's copy in thread mode, the folder, the captured or error text), and
// HxWorkerPool::AddWorker std::bad_alloc when it cannot record a worker. What a caller's verdict
// callback throws passes out of HxRunThreadAndWait.
//
// Terminating or suspending a thread (verdicts 1 and 2, the pool's destructor) stops it wherever
// it is, inside any lock it holds, the heap's included: use them on workers that can stop there.
#pragma once

#include "framework/collections.h"
#include "framework/strings.h"

#include <atomic>
#include <cstdint>
#include <map>

// Results of HxRunThreadAndWait, besides the worker's exit code.
enum : int {
    HX_THREAD_NOT_STARTED = -9999,      // the thread could not be created
    HX_THREAD_STOPPED = 999,            // terminated or suspended on the verdict
};

// The verdict callback's two questions, and its decisions to the second.
enum : int {
    HX_VERDICT_ASK = 0,                 // mode: decide now? non-zero: yes
    HX_VERDICT_DECIDE = 1,              // mode: the decision
};
enum : int {
    HX_VERDICT_WAIT = 0,                // go on waiting; a seen Escape is forgotten
    HX_VERDICT_TERMINATE = 1,           // TerminateThread the worker
    HX_VERDICT_SUSPEND = 2,             // SuspendThread the worker, which keeps existing
    // Any other decision stops waiting and leaves the worker running.
};

using HxVerdictProc = int (*)(int mode, void* param);

// Runs start(param) on a thread made with creationFlags and stackSize (0: the default) and waits
// for it. Each pass: without a verdict, KeepAlive; with one, when PollCancel saw Escape or else
// verdict(HX_VERDICT_ASK) is non-zero, verdict(HX_VERDICT_DECIDE) decides; then the worker's exit
// code is read, and a worker still running is waited for up to 250 ms. A worker that has ended
// is noticed on the pass after (the wait returns as it ends). Returns HX_THREAD_NOT_STARTED,
// HX_THREAD_STOPPED, or the exit code read last: 1 when none was read, 259 (STILL_ACTIVE) when
// the caller stopped waiting on a running worker. The thread's handle is closed on every way out;
// a suspended or abandoned worker is not waited for.
int HxRunThreadAndWait(LPTHREAD_START_ROUTINE start, LPVOID param, DWORD creationFlags, SIZE_T stackSize,
                       HxVerdictProc verdict);

// Flags of HxRunProcess.
enum : int {
    HX_RUN_WAIT_IDLE = 0x01,        // after the start, WaitForInputIdle up to waitMs (0: no limit)
    HX_RUN_NO_WINDOW = 0x02,        // CREATE_NO_WINDOW
    HX_RUN_CAPTURE = 0x04,          // standard output and error into *output; waits for the end
    HX_RUN_ABOVE_NORMAL = 0x08,     // ABOVE_NORMAL_PRIORITY_CLASS
    HX_RUN_BELOW_NORMAL = 0x10,     // BELOW_NORMAL_PRIORITY_CLASS, unless HX_RUN_ABOVE_NORMAL is set
    HX_RUN_ON_THREAD = 0x20,        // the whole call on a worker through HxRunThreadAndWait
};

// Starts commandLine (writable: the system may write into it; a program path with blanks must be
// quoted, since it is not given apart) in the system's temporary folder, or in the current folder
// when that cannot be had. The child inherits handles only when a pipe was made for capture.
//
// Direct mode returns 1 when the child started, right after the start (and the idle wait) while
// it runs on; with HX_RUN_CAPTURE and an output, after it has ended and its last output was read,
// the text (ANSI code page; both streams through one pipe, in the order written) appended to
// *output. A child that cannot be started gives 0, with the system's error text replacing
// *output. A pipe that cannot be made drops the capture.
// Thread mode (HX_RUN_ON_THREAD) runs the same on a worker while this thread only keeps its queue
// touched: the worker's result (or HX_THREAD_NOT_STARTED), the text replacing *output. There
// HX_RUN_CAPTURE alone decides the capture and the wait; the text is dropped without an output.
int HxRunProcess(LPWSTR commandLine, int flags, DWORD waitMs, CString* output);

// One HxRunProcess call carried to a worker thread.
struct HxRunProcessParams {
    CString commandLine;
    int flags = 0;                  // without HX_RUN_ON_THREAD
    DWORD waitMs = 0;
    CString output;                 // the captured text or the error text
};

// Thread procedure over an HxRunProcessParams*: HxRunProcess of its fields, into its output; 0
// when memory runs out on the way (nothing leaves the thread).
DWORD WINAPI HxRunProcessThreadProc(LPVOID params);

// The worker pool. A worker's task is queued by setting task and argument and then, atomically,
// state = HX_WORKER_QUEUED, and started by resuming the worker's thread.
enum : int {
    HX_WORKER_QUEUED = 1,
    HX_WORKER_RUNNING = 2,
    HX_WORKER_DONE = 3,
};

using HxTask = void (*)(void* argument);

struct HxWorker {
    HxTask task = nullptr;
    HANDLE thread = nullptr;        // owned by the pool
    DWORD reserved = 0;
    void* argument = nullptr;
    std::atomic<int> state{0};      // 0 before the first task, then HX_WORKER_*
    std::atomic<int> stop{0};       // non-zero: the thread procedure returns when next resumed
};

class HxWorkerPool {
public:
    HxWorkerPool() = default;
    // Blocking for at most 10 ms: asks every worker to stop, and terminates each thread that is
    // still active after that (a worker suspended between tasks always is), then frees them all.
    ~HxWorkerPool();
    HxWorkerPool(const HxWorkerPool&) = delete;
    HxWorkerPool& operator=(const HxWorkerPool&) = delete;

    // A worker under key, its thread made suspended on WorkerThreadProc. 0 when the key is taken
    // or the thread cannot be made; std::bad_alloc when memory runs out, the key left free.
    int AddWorker(uint32_t key);
    // Queues task(argument) on the worker under key and resumes it: 1, or 0 when there is no such
    // worker, its last task is still queued or running, or its thread cannot be resumed.
    int Queue(uint32_t key, HxTask task, void* argument);
    // The worker's HX_WORKER_* state; 0 before its first task or without such a worker.
    int GetState(uint32_t key) const;

    // Thread procedure over an HxWorker*: until its stop flag is set, runs the queued task (state
    // 2, then 3), then suspends its own thread. Returns 0. A task tells its outcome through its
    // argument: a framework exception (or std::bad_alloc) that it lets out is deleted, and the
    // task counts as done; any other exception ends the process, as it would leaving a thread.
    static DWORD WINAPI WorkerThreadProc(LPVOID worker);

    std::map<uint32_t, HxWorker*> workers;      // owned
};

// Thread procedure over an HxTimerParams*: sleeps, then sets the event. Returns 0.
struct HxTimerParams {
    DWORD milliseconds;
    HANDLE event;
};
DWORD WINAPI HxTimerThreadProc(LPVOID params);

// EnumWindows callback over an HxFindWindowParams* (the LPARAM): skips the application's main
// window, owned windows and titles shorter than the pattern; a title that begins with the pattern
// in any case, or contains it in the same case, ends the enumeration (FALSE) with found set.
struct HxFindWindowParams {
    wchar_t pattern[512];           // terminated
    HWND found;                     // written only on a match
};
BOOL CALLBACK HxFindWindowProc(HWND window, LPARAM params);

// The thread count of parallel loops. The library runs none: the count changes nothing.
namespace HxOmp {

int SetMaxThreads(int count);       // 0 for every count

// Sets the count for the object's scope; the destructor hands savedCount back.
class PushMaxThreads {
public:
    explicit PushMaxThreads(int count);     // savedCount = SetMaxThreads(count)
    virtual ~PushMaxThreads();
    PushMaxThreads(const PushMaxThreads&) = delete;
    PushMaxThreads& operator=(const PushMaxThreads&) = delete;

    int savedCount;
    DWORD reserved = 0;
};

}  // namespace HxOmp

// Depth of the application's guarded recursion: each HxRecursCtrl adds 1 for its lifetime.
// Process-wide and unguarded: for one thread.
extern int g_RecursionDepth;

class HxRecursCtrl {
public:
    HxRecursCtrl();
    virtual ~HxRecursCtrl();
    HxRecursCtrl(const HxRecursCtrl&) = delete;
    HxRecursCtrl& operator=(const HxRecursCtrl&) = delete;
};

// Owns heap blocks from malloc (or calloc/realloc): the destructor frees block, then each of
// blocks in index order, with free().
struct HxOwnedBlocks {
    HxOwnedBlocks() = default;
    ~HxOwnedBlocks();
    HxOwnedBlocks(const HxOwnedBlocks&) = delete;
    HxOwnedBlocks& operator=(const HxOwnedBlocks&) = delete;

    DWORD reserved[2] = {};
    BYTE* block = nullptr;
    CArray<BYTE*, BYTE*> blocks;
};

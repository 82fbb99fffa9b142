#include "support/threads.h"

#include "framework/application.h"
#include "support/internal/exceptions.h"
#include "support/internal/tempfolder.h"
#include "support/progress.h"
#include "support/scoped.h"
#include "support/text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

int g_RecursionDepth = 0;

namespace {

// The thread runner wakes at least this often.
constexpr DWORD kWorkerPassMs = 250;
// The capture loop waits this long on the child per pass, and sleeps this long more while it runs.
constexpr DWORD kChildPassMs = 50;
constexpr DWORD kChildPauseMs = 25;
// The pool gives its workers this long to see their stop flags.
constexpr DWORD kPoolStopMs = 10;
constexpr int kTitleCapacity = 1024;

enum class Verdict { keepWaiting, stopped, stopWaiting };

// The verdict step of one pass; kept waiting, the worker's exit code is read next.
Verdict AskVerdict(HxProgress& progress, HxVerdictProc verdict, void* param, HANDLE worker)
{
    if (!progress.PollCancel() && !verdict(HX_VERDICT_ASK, param))
        return Verdict::keepWaiting;
    switch (verdict(HX_VERDICT_DECIDE, param)) {
    case HX_VERDICT_WAIT:
        progress.SetCancelled(0);
        return Verdict::keepWaiting;
    case HX_VERDICT_TERMINATE:
        TerminateThread(worker, 0);
        return Verdict::stopped;
    case HX_VERDICT_SUSPEND:
        SuspendThread(worker);
        return Verdict::stopped;
    default:
        return Verdict::stopWaiting;
    }
}

struct Pipe {
    HxHandle read;
    HxHandle write;
};

// Both ends inheritable, as the child gets them.
bool MakeInheritablePipe(Pipe& pipe)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return CreatePipe(pipe.read.put(), pipe.write.put(), &inheritable, 0) != FALSE;
}

DWORD CreationFlags(int flags)
{
    DWORD creation = (flags & HX_RUN_NO_WINDOW) ? CREATE_NO_WINDOW : 0;
    if (flags & HX_RUN_ABOVE_NORMAL)
        creation |= ABOVE_NORMAL_PRIORITY_CLASS;
    else if (flags & HX_RUN_BELOW_NORMAL)
        creation |= BELOW_NORMAL_PRIORITY_CLASS;
    return creation;
}

// Appends what the pipe holds now, and never asks for more: the parent keeps the write end open,
// so a read of more would block. A chunk counts up to its first NUL, as text. A chunk that
// cannot be read, or has no room, is dropped for this pass.
void ReadAvailable(HANDLE pipe, std::string& captured)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return;
    const size_t start = captured.size();
    try {
        captured.resize(start + available);
    } catch (const std::bad_alloc&) {
        return;
    }
    DWORD got = 0;
    if (!ReadFile(pipe, &captured[start], available, &got, nullptr))
        got = 0;
    captured.resize(start + strnlen(&captured[start], got));
}

// Reads until the pass after the child is seen ended; a failing GetExitCodeProcess ends it at once.
void CaptureUntilEnd(HANDLE process, HANDLE pipe, std::string& captured)
{
    for (bool last = false; !last;) {
        if (WaitForSingleObject(process, kChildPassMs) == WAIT_TIMEOUT) {
            DWORD code = 0;
            if (!GetExitCodeProcess(process, &code))
                return;
            if (code == STILL_ACTIVE)
                Sleep(kChildPauseMs);
            else
                last = true;
        } else {
            last = true;
        }
        ReadAvailable(pipe, captured);
    }
}

int RunOnThread(LPWSTR commandLine, int flags, DWORD waitMs, CString* output)
{
    HxRunProcessParams params;
    params.commandLine = commandLine;
    params.flags = flags & ~HX_RUN_ON_THREAD;
    params.waitMs = waitMs;
    const int result = HxRunThreadAndWait(HxRunProcessThreadProc, &params, 0, 0, nullptr);
    if (output)
        *output = params.output;
    return result;
}

int RunDirect(LPWSTR commandLine, int flags, DWORD waitMs, CString* output)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // A folder the system cannot give is no folder at all: the child then starts in ours.
    const CString folder = hx::internal::SystemTempFolder();
    Pipe pipe;
    const bool piped = (flags & HX_RUN_CAPTURE) && output && MakeInheritablePipe(pipe);
    if (piped) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;      // not used: STARTF_USESHOWWINDOW is not set
        startup.hStdOutput = pipe.write.get();
        startup.hStdError = pipe.write.get();
    }
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, piped, CreationFlags(flags), nullptr,
                        folder.IsEmpty() ? nullptr : static_cast<LPCWSTR>(folder), &startup, &info)) {
        if (output)
            *output = HxGetSystemErrorText(0);
        return 0;
    }
    HxHandle process(info.hProcess);
    HxHandle thread(info.hThread);
    if (flags & HX_RUN_WAIT_IDLE)
        WaitForInputIdle(process.get(), waitMs ? waitMs : INFINITE);
    if (piped) {
        // The bytes convert once, at the end, so that no double-byte character is cut in two
        // where one chunk ends and the next begins.
        std::string captured;
        CaptureUntilEnd(process.get(), pipe.read.get(), captured);
        *output += captured.c_str();
    }
    return 1;
}

// A task reports its outcome through its argument. A framework exception that it lets out ends
// here (deleted), so that nothing leaves the thread and the worker stays for its next task.
void RunTask(HxWorker& worker) noexcept
{
    AfxCallAtBarrier([&worker] { worker.task(worker.argument); }, [](CException*) {});
}

bool TitleMatches(LPCWSTR title, LPCWSTR pattern, size_t patternLength)
{
    return _wcsnicmp(title, pattern, patternLength) == 0 || wcsstr(title, pattern) != nullptr;
}

}  // namespace

int HxRunThreadAndWait(LPTHREAD_START_ROUTINE start, LPVOID param, DWORD creationFlags, SIZE_T stackSize,
                       HxVerdictProc verdict)
{
    HxHandle worker(CreateThread(nullptr, stackSize, start, param, creationFlags, nullptr));
    if (!worker)
        return HX_THREAD_NOT_STARTED;
    int exitCode = 1;
    HxProgress progress;
    for (;;) {
        if (!verdict) {
            progress.KeepAlive();
        } else {
            const Verdict step = AskVerdict(progress, verdict, param, worker.get());
            if (step == Verdict::stopped)
                return HX_THREAD_STOPPED;
            if (step == Verdict::stopWaiting)
                break;
        }
        // A worker may end with the code 259 itself: only its handle tells that it has ended. The
        // handle is asked first: a worker that ends after its code was read as 259 would
        // otherwise leave 259 as its result.
        const bool ended = WaitForSingleObject(worker.get(), 0) != WAIT_TIMEOUT;
        DWORD code = 0;
        if (!GetExitCodeThread(worker.get(), &code))
            break;
        exitCode = static_cast<int>(code);
        if (ended || code != STILL_ACTIVE)
            break;
        WaitForSingleObject(worker.get(), kWorkerPassMs);
    }
    return exitCode;
}

int HxRunProcess(LPWSTR commandLine, int flags, DWORD waitMs, CString* output)
{
    if (flags & HX_RUN_ON_THREAD)
        return RunOnThread(commandLine, flags, waitMs, output);
    return RunDirect(commandLine, flags, waitMs, output);
}

// Running out of memory for the texts is the one failure that can throw here: the run then
// counts as failed, and nothing leaves the thread.
DWORD WINAPI HxRunProcessThreadProc(LPVOID parameter)
{
    auto* params = static_cast<HxRunProcessParams*>(parameter);
    return hx::internal::AtBarrier(DWORD{0}, [params] {
        const int result = HxRunProcess(params->commandLine.GetBuffer(), params->flags & ~HX_RUN_ON_THREAD,
                                        params->waitMs, &params->output);
        params->commandLine.ReleaseBuffer();
        return static_cast<DWORD>(result);
    });
}

HxWorkerPool::~HxWorkerPool()
{
    for (auto& entry : workers) {
        if (entry.second)
            entry.second->stop = 1;
    }
    Sleep(kPoolStopMs);
    for (auto& entry : workers) {
        std::unique_ptr<HxWorker> worker(entry.second);
        entry.second = nullptr;
        if (!worker || !worker->thread)
            continue;
        HxHandle thread(worker->thread);
        DWORD code = 0;
        if (GetExitCodeThread(thread.get(), &code) && code == STILL_ACTIVE)
            TerminateThread(thread.get(), 0);
    }
}

// The worker is had before its key is taken: running out of memory for it leaves the key free.
int HxWorkerPool::AddWorker(uint32_t key)
{
    auto worker = std::make_unique<HxWorker>();
    const auto [entry, added] = workers.emplace(key, nullptr);
    if (!added)
        return 0;
    // Suspended until the first task, and its handle stored before it runs: the worker suspends
    // itself through that handle.
    worker->thread = CreateThread(nullptr, 0, WorkerThreadProc, worker.get(), CREATE_SUSPENDED, nullptr);
    if (!worker->thread) {
        workers.erase(entry);
        return 0;
    }
    entry->second = worker.release();
    return 1;
}

int HxWorkerPool::Queue(uint32_t key, HxTask task, void* argument)
{
    const auto entry = workers.find(key);
    HxWorker* worker = entry == workers.end() ? nullptr : entry->second;
    if (!worker)
        return 0;
    const int state = worker->state;
    if (state == HX_WORKER_QUEUED || state == HX_WORKER_RUNNING)
        return 0;
    worker->task = task;
    worker->argument = argument;
    worker->state = HX_WORKER_QUEUED;
    // A worker that has just finished may not have suspended itself yet: resuming it then changes
    // nothing (the result is 0), and it would sleep on with the task queued. Resume until it was
    // really suspended.
    DWORD previous;
    while ((previous = ResumeThread(worker->thread)) == 0)
        SwitchToThread();
    return previous == static_cast<DWORD>(-1) ? 0 : 1;
}

int HxWorkerPool::GetState(uint32_t key) const
{
    const auto entry = workers.find(key);
    return entry == workers.end() || !entry->second ? 0 : entry->second->state.load();
}

DWORD WINAPI HxWorkerPool::WorkerThreadProc(LPVOID parameter)
{
    auto* worker = static_cast<HxWorker*>(parameter);
    while (!worker->stop) {
        // The state first: its atomic load makes the task and argument written before it visible.
        if (worker->state == HX_WORKER_QUEUED && worker->task) {
            worker->state = HX_WORKER_RUNNING;
            RunTask(*worker);
            worker->state = HX_WORKER_DONE;
        }
        SuspendThread(worker->thread);
    }
    return 0;
}

DWORD WINAPI HxTimerThreadProc(LPVOID parameter)
{
    const auto* params = static_cast<const HxTimerParams*>(parameter);
    Sleep(params->milliseconds);
    SetEvent(params->event);
    return 0;
}

BOOL CALLBACK HxFindWindowProc(HWND window, LPARAM parameter)
{
    auto* params = reinterpret_cast<HxFindWindowParams*>(parameter);
    const CWnd* mainWindow = AfxGetMainWnd();
    if (mainWindow && mainWindow->GetSafeHwnd() == window)
        return TRUE;
    wchar_t title[kTitleCapacity] = {};
    GetWindowTextW(window, title, kTitleCapacity);
    const size_t patternLength = wcslen(params->pattern);
    if (wcslen(title) < patternLength || GetWindow(window, GW_OWNER))
        return TRUE;
    if (!TitleMatches(title, params->pattern, patternLength))
        return TRUE;
    params->found = window;
    return FALSE;
}

namespace HxOmp {

int SetMaxThreads(int) { return 0; }

PushMaxThreads::PushMaxThreads(int count) : savedCount(SetMaxThreads(count)) {}

PushMaxThreads::~PushMaxThreads() { SetMaxThreads(savedCount); }

}  // namespace HxOmp

HxRecursCtrl::HxRecursCtrl() { ++g_RecursionDepth; }

HxRecursCtrl::~HxRecursCtrl() { --g_RecursionDepth; }

HxOwnedBlocks::~HxOwnedBlocks()
{
    free(block);
    for (INT_PTR i = 0; i < blocks.GetSize(); ++i)
        free(blocks[i]);
}

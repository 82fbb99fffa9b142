// Threads and processes with real threads, real child processes (tests/child: a console and a
// window build), the real key state and clocks the test sets: the runner's verdicts and Escape,
// capture and idle waits, the arguments the system is given (seen at the import table, since Wine
// ignores priority classes at creation), the worker pool, and the small pieces of the family.
#include "common/caught.h"
#include "common/clocks.h"
#include "common/importhook.h"
#include "common/input.h"
#include "common/mallocrefusal.h"
#include "common/testkit.h"
#include "support/text.h"
#include "support/threads.h"

#include <atomic>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// Upper bound on every wait for a child, a worker or an event in this file, so a hang shows up as
// a failed expectation after a minute instead of a stuck run.
constexpr DWORD kWaitMs = 60000;

// The child sits beside the test executable; its path is quoted so a folder with spaces stays one
// argument, and the child's own arguments follow after one space.
std::wstring ChildCommand(LPCWSTR program, const std::wstring& args)
{
    return Quoted(BesideExe(program)) + L" " + args;
}

std::wstring Console(const std::wstring& args) { return ChildCommand(L"hx_child.exe", args); }
std::wstring Window(const std::wstring& args) { return ChildCommand(L"hx_child_window.exe", args); }

// The command is taken by value because HxRunProcess gets a writable buffer, and CreateProcessW
// may write into its command line; the caller's string is left untouched.
int RunCommand(std::wstring command, int flags, DWORD waitMs = 0, CString* output = nullptr)
{
    return HxRunProcess(&command[0], flags, waitMs, output);
}

// A handle of our own to the same object.
HxHandle CopyOf(HANDLE handle)
{
    HxHandle copy;
    // The copy has the same access as the original and stays valid after the library closes its
    // own handle.
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), copy.put(), 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// CreateProcessW as the library calls it: the arguments, and the child's process handle, kept.
struct StartSeen {
    bool called = false;
    bool applicationNameNull = false;
    BOOL inherit = FALSE;
    DWORD creationFlags = 0;
    bool folderNull = false;
    std::wstring folder;
    DWORD startFlags = 0;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
    // A duplicate of the child's process handle, so the test can still wait on the child or end it
    // after HxRunProcess has closed its handle.
    HxHandle process;
};
// A global because the spy is a plain WINAPI function with no context of its own; only one
// StartSpy may be alive at a time.
StartSeen g_start;
HX_IMPORT_HOOK(CreateProcessW)* g_createProcessHook = nullptr;

BOOL WINAPI SpyCreateProcessW(LPCWSTR application, LPWSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                              LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                              LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info)
{
    g_start.called = true;
    g_start.applicationNameNull = application == nullptr;
    g_start.inherit = inherit;
    g_start.creationFlags = flags;
    g_start.folderNull = folder == nullptr;
    g_start.folder = folder ? folder : L"";
    // Only the flags and the three standard handles are copied from the startup record; the table
    // test checks STARTF_USESTDHANDLES and whether output and error share one handle.
    g_start.startFlags = startup->dwFlags;
    g_start.input = startup->hStdInput;
    g_start.output = startup->hStdOutput;
    g_start.error = startup->hStdError;
    const BOOL started = g_createProcessHook->original()(
        application, command, processAttributes, threadAttributes, inherit, flags, environment, folder, startup, info);
    // The last error is saved before CopyOf, whose DuplicateHandle call may overwrite it, and
    // restored before returning; the library reads it after a failed start to build the system's
    // text for ERROR_FILE_NOT_FOUND.
    const DWORD error = GetLastError();
    if (started)
        g_start.process = CopyOf(info->hProcess);
    SetLastError(error);
    return started;
}

class StartSpy {
public:
    StartSpy() : m_hook(HX_IMPORTED(CreateProcessW), SpyCreateProcessW)
    {
        // The record is cleared before the hook is published, so a start seen by an earlier test
        // cannot leak into this one.
        g_start = StartSeen();
        g_createProcessHook = &m_hook;
    }
    ~StartSpy()
    {
        // A child the test left running is not left behind.
        if (g_start.process && WaitForSingleObject(g_start.process.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(g_start.process.get(), 99);
        g_start.process.reset();
    }
    bool installed() const { return m_hook.installed(); }
    const StartSeen& seen() const { return g_start; }
    // Both checks wait zero milliseconds: WAIT_TIMEOUT means the child is still running,
    // WAIT_OBJECT_0 means it has ended.
    bool childRunning() const { return WaitForSingleObject(g_start.process.get(), 0) == WAIT_TIMEOUT; }
    bool childEnded() const { return WaitForSingleObject(g_start.process.get(), 0) == WAIT_OBJECT_0; }

private:
    HX_IMPORT_HOOK(CreateProcessW) m_hook;
};

std::wstring TempFolder()
{
    // The buffer is zero-filled, so if GetTempPathW fails the result is an empty string. On
    // success the path ends with a backslash, which the cwd test strips off.
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

}  // namespace

// --- Child processes ---------------------------------------------------------------------------

TEST(HxRunProcess, CommandThatDoesNotExistGivesZeroAndTheSystemsText)
{
    // The output starts non-empty to show that a failed start replaces it with the system's text
    // rather than appending to it.
    CString output(L"before");
    EXPECT_EQ(0, RunCommand(L"hx-no-such-program-here.exe", HX_RUN_CAPTURE, 0, &output));
    EXPECT_STREQ(HxGetSystemErrorText(ERROR_FILE_NOT_FOUND), output);
    EXPECT_FALSE(output.IsEmpty());
    // Without capture and without an output the failed start still gives 0.
    EXPECT_EQ(0, RunCommand(L"hx-no-such-program-here.exe", 0));
}

TEST(HxRunProcess, CaptureAppendsBothStreamsWithTheirOwnLineEnds)
{
    // The prefix shows that capture appends. The child writes "line1\r\n" to standard output and
    // "err2\n" to standard error; both arrive in one string with their own line ends, because
    // output and error share one handle.
    CString output(L"前:");
    EXPECT_EQ(1, RunCommand(Console(L"lines"), HX_RUN_CAPTURE, 0, &output));
    EXPECT_STREQ(L"前:line1\r\nerr2\n", output);
}

TEST(HxRunProcess, CaptureWithoutAnOutputReturnsAtOnce)
{
    StartSpy spy;
    ASSERT_TRUE(spy.installed());
    // Capture without an output has nowhere to put text, so no pipe is made, nothing is inherited
    // and the call returns while the child still sleeps; the spy's destructor ends the child.
    EXPECT_EQ(1, RunCommand(Console(L"sleep 5000"), HX_RUN_CAPTURE));
    EXPECT_TRUE(spy.childRunning());
    EXPECT_FALSE(spy.seen().inherit) << "no pipe, nothing inherited";
    EXPECT_EQ(0u, spy.seen().startFlags);
}

TEST(HxRunProcess, ThreadModeWaitsForTheEndEvenWithoutAnOutput)
{
    StartSpy spy;
    // Run on a thread, the call waits for the child even with nothing to capture, so the 500 ms
    // child has ended by the time it returns.
    EXPECT_EQ(1, RunCommand(Console(L"sleep 500"), HX_RUN_ON_THREAD | HX_RUN_CAPTURE));
    EXPECT_TRUE(spy.childEnded());
}

TEST(HxRunProcess, ThreadModeReplacesTheOutput)
{
    // In thread mode the old text is replaced, not appended to. This holds on success, on a failed
    // start, and without capture, where the output is left empty.
    CString output(L"old text");
    EXPECT_EQ(1, RunCommand(Console(L"lines"), HX_RUN_ON_THREAD | HX_RUN_CAPTURE, 0, &output));
    EXPECT_STREQ(L"line1\r\nerr2\n", output);

    output = L"old text";
    EXPECT_EQ(0, RunCommand(L"hx-no-such-program-here.exe", HX_RUN_ON_THREAD, 0, &output));
    EXPECT_STREQ(HxGetSystemErrorText(ERROR_FILE_NOT_FOUND), output);

    output = L"old text";
    EXPECT_EQ(1, RunCommand(Console(L"exit 0"), HX_RUN_ON_THREAD, 0, &output));
    EXPECT_TRUE(output.IsEmpty()) << "without capture the record's output stays empty";
}

TEST(HxRunProcess, ThreadModeWithAnEmptyCommandLineFails)
{
    CString output;
    // A null command line in thread mode gives 0 and some error text in the output.
    EXPECT_EQ(0, HxRunProcess(nullptr, HX_RUN_ON_THREAD, 0, &output));
    EXPECT_FALSE(output.IsEmpty());
}

TEST(HxRunProcess, StartArgumentsFollowTheFlags)
{
    struct Row {
        int flags;
        bool withOutput;
        DWORD creationFlags;
        bool piped;
    };
    // Expected starts: with both priority flags, above normal wins; the pipe and
    // STARTF_USESTDHANDLES appear only when capture has an output to fill; the priority and
    // no-window flags pass straight through as creation flags.
    const Row rows[] = {
        {0, false, 0, false},
        {HX_RUN_NO_WINDOW, false, CREATE_NO_WINDOW, false},
        {HX_RUN_ABOVE_NORMAL, false, ABOVE_NORMAL_PRIORITY_CLASS, false},
        {HX_RUN_BELOW_NORMAL, false, BELOW_NORMAL_PRIORITY_CLASS, false},
        {HX_RUN_ABOVE_NORMAL | HX_RUN_BELOW_NORMAL, false, ABOVE_NORMAL_PRIORITY_CLASS, false},
        {HX_RUN_NO_WINDOW | HX_RUN_ABOVE_NORMAL | HX_RUN_BELOW_NORMAL, false,
         CREATE_NO_WINDOW | ABOVE_NORMAL_PRIORITY_CLASS, false},
        {HX_RUN_CAPTURE, true, 0, true},
        {HX_RUN_CAPTURE, false, 0, false},
        {HX_RUN_CAPTURE | HX_RUN_BELOW_NORMAL, true, BELOW_NORMAL_PRIORITY_CLASS, true},
    };
    const std::wstring temp = TempFolder();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags << (row.withOutput ? " with output" : ""));
        StartSpy spy;
        CString output;
        // Every row runs a child that exits at once, so each start can be checked without a child
        // left over.
        EXPECT_EQ(1, RunCommand(Console(L"exit 0"), row.flags, 0, row.withOutput ? &output : nullptr));
        const StartSeen& seen = spy.seen();
        ASSERT_TRUE(seen.called);
        EXPECT_TRUE(seen.applicationNameNull);
        EXPECT_EQ(row.creationFlags, seen.creationFlags);
        EXPECT_EQ(row.piped ? TRUE : FALSE, seen.inherit);
        EXPECT_EQ(row.piped ? DWORD(STARTF_USESTDHANDLES) : 0u, seen.startFlags);
        // Input is never redirected; output and error are always the same handle, which is null
        // when there is no pipe.
        EXPECT_EQ(nullptr, seen.input);
        EXPECT_EQ(seen.output, seen.error);
        EXPECT_EQ(row.piped, seen.output != nullptr);
        // The paths are compared as narrow strings so a mismatch prints readably; every start uses
        // the temporary folder.
        EXPECT_EQ(Narrow(temp), Narrow(seen.folder));
    }
}

TEST(HxRunProcess, ChildStartsInTheTemporaryFolder)
{
    // The process id in the name keeps test runs in parallel from writing the same file.
    const std::wstring name = L"hxtest-cwd-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const std::wstring temp = TempFolder();
    CString output;
    EXPECT_EQ(1, RunCommand(Console(L"cwd " + name), HX_RUN_CAPTURE, 0, &output));
    std::wstring expected = temp;
    // For example, a temp path ending in "Temp\" is expected back from the child as ending in
    // "Temp".
    expected.pop_back();    // the child prints its folder without the trailing backslash
    EXPECT_EQ(Narrow(expected), Narrow(static_cast<LPCWSTR>(output)));
    // The child wrote "here" into a relative name, which proves where it was actually started.
    EXPECT_EQ("here", ReadBytes(temp + name));
    DeleteFileW((temp + name).c_str());
}

namespace {

// Stands in for GetTempPathW failing: it writes an empty string if given a buffer and reports a
// length of 0.
DWORD WINAPI NoTempPath(DWORD, LPWSTR buffer)
{
    if (buffer)
        buffer[0] = L'\0';
    return 0;
}

}  // namespace

TEST(HxRunProcess, WithoutATemporaryFolderTheChildStartsInTheCurrentOne)
{
    ScratchDir dir;
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The scratch folder becomes the current one, so a child given no folder inherits it and its
    // relative file lands there.
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    int result = 0;
    {
        ImportHook temp(HX_IMPORTED(GetTempPathW), NoTempPath);
        ASSERT_TRUE(temp.installed());
        StartSpy spy;
        result = RunCommand(Console(L"cwd here.txt"), 0);
        EXPECT_TRUE(spy.seen().folderNull);
        // Without capture the call returns before the child has written its file, so the test
        // waits on the spy's copy of the child handle.
        WaitForSingleObject(spy.seen().process.get(), kWaitMs);
    }
    // The old current folder is restored before the checks on the result and the file.
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(1, result);
    EXPECT_EQ("here", ReadBytes(dir / L"here.txt"));
}

TEST(HxRunProcess, DoubleByteCharacterCutBetweenTwoWritesArrivesWhole)
{
    CString output;
    EXPECT_EQ(1, RunCommand(Console(L"split"), HX_RUN_CAPTURE, 0, &output));
    // The child writes one double-byte character across two writes; the first byte is held until
    // the second arrives, so the character is decoded whole.
    EXPECT_STREQ(L"あ\r\n", output);
}

TEST(HxRunProcess, LargeOutputArrivesWhole)
{
    // One size well above a single pipe buffer, and one above 3 MiB that is not a round size, so
    // the final chunk is a partial one.
    for (int size : {200 * 1000, 3 * 1024 * 1024 + 7}) {
        SCOPED_TRACE(size);
        CString output;
        EXPECT_EQ(1, RunCommand(Console(L"bytes " + std::to_wstring(size)), HX_RUN_CAPTURE, 0, &output));
        // The length is checked first so a short read fails with a clear count, without comparing
        // megabytes of text.
        ASSERT_EQ(size, output.GetLength());
        EXPECT_EQ(std::wstring(size, L'x'), static_cast<LPCWSTR>(output));
    }
}

TEST(HxRunProcess, ChunkCountsUpToItsFirstNul)
{
    CString output;
    EXPECT_EQ(1, RunCommand(Console(L"zero"), HX_RUN_CAPTURE, 0, &output));
    // The child writes a chunk that holds a NUL; only the text before the NUL is taken from that
    // chunk, which gives "ab".
    EXPECT_STREQ(L"ab", output);
}

TEST(HxRunProcess, ExitCodeOfTheChildIsNotTheResult)
{
    // The child's exit code of 5 is not the result; 1 only says the child was started. With an
    // output, the empty string shows that no text is made up for the code.
    EXPECT_EQ(1, RunCommand(Console(L"exit 5"), HX_RUN_CAPTURE | HX_RUN_NO_WINDOW, 0, nullptr));
    CString output;
    EXPECT_EQ(1, RunCommand(Console(L"exit 5"), HX_RUN_CAPTURE, 0, &output));
    EXPECT_TRUE(output.IsEmpty());
}

namespace {

// WaitForInputIdle as the library calls it: its limit and its result.
DWORD g_idleLimit = 0;
// Both values are set to a sentinel by IdleSpy, so a row can tell whether the wait was made at
// all.
DWORD g_idleResult = 0;
HX_IMPORT_HOOK(WaitForInputIdle)* g_idleHook = nullptr;
DWORD WINAPI SpyWaitForInputIdle(HANDLE process, DWORD limit)
{
    g_idleLimit = limit;
    // The real wait runs first so its answer can be recorded and passed back unchanged to the
    // library.
    g_idleResult = g_idleHook->original()(process, limit);
    return g_idleResult;
}

class IdleSpy {
public:
    IdleSpy() : m_hook(HX_IMPORTED(WaitForInputIdle), SpyWaitForInputIdle)
    {
        // 12345 is the same sentinel the idle table calls kAny.
        g_idleLimit = 12345;
        g_idleResult = 12345;
        g_idleHook = &m_hook;
    }
    bool installed() const { return m_hook.installed(); }

private:
    HX_IMPORT_HOOK(WaitForInputIdle) m_hook;
};

}  // namespace

TEST(HxRunProcessIdle, TheIdleWaitFollowsTheSystemsRule)
{
    constexpr DWORD kAny = 12345;
    struct Row {
        const char* name;
        std::wstring command;
        DWORD waitMs;
        DWORD limit;            // what WaitForInputIdle is given
        DWORD result;           // what it answers (kAny: not looked at)
        bool childRunsOn;       // still running when the call returns
    };
    // A waitMs of 0 reaches WaitForInputIdle as INFINITE. A window child that never reads messages
    // makes a limited wait time out and keeps running; with no limit, the wait returns only after
    // that child has ended, and its answer is not checked. A child waiting in GetMessageW answers
    // 0 at once.
    const Row rows[] = {
        // A console child has no message queue: the wait fails at once and holds nothing up.
        {"console child", Console(L"sleep 5000"), 0, INFINITE, WAIT_FAILED, true},
        {"window child that never asks for a message, limit 500 ms", Window(L"nopump 20000"), 500, 500,
         WAIT_TIMEOUT, true},
        {"window child that never asks for a message, no limit", Window(L"nopump 1500"), 0, INFINITE, kAny, false},
        {"window child waiting in GetMessageW", Window(L"pump 20000"), 0, INFINITE, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartSpy spy;
        IdleSpy idle;
        ASSERT_TRUE(idle.installed());
        // Each row must still give 1: the idle wait's answer, even WAIT_FAILED or WAIT_TIMEOUT,
        // does not change the result.
        EXPECT_EQ(1, RunCommand(row.command, HX_RUN_WAIT_IDLE, row.waitMs));
        EXPECT_EQ(row.limit, g_idleLimit);
        if (row.result != kAny) {
            EXPECT_EQ(row.result, g_idleResult);
        }
        EXPECT_EQ(row.childRunsOn, spy.childRunning());
        // Exactly one of the two checks holds for each row, since a zero wait either times out or
        // finds the child ended.
        EXPECT_EQ(!row.childRunsOn, spy.childEnded());
    }
}

TEST(HxRunProcessThreadProc, RunsTheRecordWithoutTheThreadFlag)
{
    // Called directly, the thread procedure runs the record on this thread; the thread flag is
    // dropped, so the output is appended to, as in a direct HxRunProcess call.
    HxRunProcessParams params;
    params.commandLine = Console(L"lines").c_str();
    params.flags = HX_RUN_ON_THREAD | HX_RUN_CAPTURE;
    params.output = L"before: ";
    EXPECT_EQ(1u, HxRunProcessThreadProc(&params));
    EXPECT_STREQ(L"before: line1\r\nerr2\n", params.output) << "run directly, so appended";
    // The record's command line is still the one it was given after the run.
    EXPECT_STREQ(Console(L"lines").c_str(), params.commandLine);
}

// --- The thread runner ------------------------------------------------------------------------

namespace {

// A worker that beats until told to stop, recording its thread id; it allocates nothing, so it
// may be terminated or suspended anywhere.
struct Heart {
    std::atomic<long> beats{0};
    std::atomic<bool> stop{false};
    // Set first thing on the worker, so tests can open the thread by id even after the runner has
    // closed its own handle.
    std::atomic<DWORD> threadId{0};
    DWORD exitCode = 0;
};

DWORD WINAPI Beat(LPVOID parameter)
{
    auto* heart = static_cast<Heart*>(parameter);
    heart->threadId = GetCurrentThreadId();
    // Only atomics are touched in the loop, and nothing is allocated, so terminating or suspending
    // the thread at any point cannot leave a lock held.
    while (!heart->stop) {
        ++heart->beats;
        Sleep(1);
    }
    return heart->exitCode;
}

DWORD WINAPI Return7AfterASecond(LPVOID)
{
    Sleep(1000);
    return 7;
}

// STILL_ACTIVE is 259, the same value GetExitCodeThread reports for a thread that is running, so
// this worker checks that the runner does not take a real exit for a running thread.
DWORD WINAPI ReturnStillActive(LPVOID) { return STILL_ACTIVE; }

// Whether the heart still beats: its count moves within a little while.
bool Beating(const Heart& heart)
{
    const long before = heart.beats;
    // Up to 100 tries of 10 ms, about a second, before the heart counts as stopped.
    for (int i = 0; i < 100; ++i) {
        Sleep(10);
        if (heart.beats != before)
            return true;
    }
    return false;
}

// The verdict callback's calls, and its answers: to ASK from the given pass on, and to DECIDE in turn.
struct Verdicts {
    std::vector<int> modes;
    // For example, with askFromCall 2 the first ASK answers 0 and the second answers 1.
    int askFromCall = 1;                // ASK answers non-zero from this call on (1: the first)
    // With decisions {WAIT} every DECIDE answers WAIT, because the index is held at the last
    // entry.
    std::vector<int> decisions;         // DECIDE answers in order; the last repeats
    Heart* waitForBeat = nullptr;       // ASK answers 0 until this heart has beaten
    std::function<void(int mode)> onCall;
    int asks = 0;
    size_t decided = 0;
};
Verdicts* g_verdicts = nullptr;

int RecordVerdict(int mode, void* param)
{
    Verdicts& v = *g_verdicts;
    // The runner passes the worker's parameter to the callback, and every test here gives a
    // non-null one.
    EXPECT_NE(nullptr, param);
    v.modes.push_back(mode);
    if (v.onCall)
        v.onCall(mode);
    // ASK answers a plain 0 or 1 and never reads the decision list; a non-zero answer leads the
    // runner to call again with DECIDE.
    if (mode == HX_VERDICT_ASK) {
        ++v.asks;
        // Saying 0 until the worker has beaten makes sure it has really started and set its thread
        // id before any verdict acts on it.
        if (v.waitForBeat && v.waitForBeat->beats == 0)
            return 0;
        return v.asks >= v.askFromCall;
    }
    // The index is clamped: with three entries and decided at 5, entry 2 is used again.
    const int decision = v.decisions[v.decided < v.decisions.size() ? v.decided : v.decisions.size() - 1];
    ++v.decided;
    return decision;
}

class VerdictScope {
public:
    // The scope puts the record where RecordVerdict finds it and takes it away at the end of the
    // test, so a callback made later hits a null record.
    explicit VerdictScope(Verdicts& verdicts) { g_verdicts = &verdicts; }
    ~VerdictScope() { g_verdicts = nullptr; }
};

HxHandle OpenWorker(const Heart& heart, DWORD access)
{
    return HxHandle(OpenThread(access, FALSE, heart.threadId));
}

// A worker the runner left running ends before its heart goes out of scope.
void StopAndWait(Heart& heart)
{
    // The handle is opened before stop is set, while the thread is certain to exist, so the wait
    // below is on this very worker.
    HxHandle worker = OpenWorker(heart, SYNCHRONIZE);
    heart.stop = true;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.get(), kWaitMs));
}

}  // namespace

TEST(HxRunThreadAndWait, WithoutAVerdictReturnsTheWorkersCodeAndPeeksAtMostOnce)
{
    // Without a callback the runner simply waits for the second-long worker, returns its 7 and
    // checks the message queue at most once.
    QueuePeekCounter peeks;
    ASSERT_TRUE(peeks.installed());
    EXPECT_EQ(7, HxRunThreadAndWait(Return7AfterASecond, nullptr, 0, 0, nullptr));
    EXPECT_LE(peeks.count(), 1);
}

TEST(HxRunThreadAndWait, ThreadThatCannotBeMadeGivesMinus9999WithoutAVerdict)
{
    Verdicts verdicts;
    VerdictScope scope(verdicts);
    // More stack than the address space has room for.
    const SIZE_T stack = sizeof(void*) == 4 ? SIZE_T(0x7FF00000) : SIZE_T(1) << 46;
    Heart heart;
    EXPECT_EQ(HX_THREAD_NOT_STARTED, HxRunThreadAndWait(Beat, &heart, 0, stack, RecordVerdict));
    // A thread that never started is not a matter for the verdict: the callback is never called
    // and the heart never beats.
    EXPECT_TRUE(verdicts.modes.empty());
    EXPECT_EQ(0, heart.beats);
}

TEST(HxRunThreadAndWait, TerminateVerdictStopsTheWorkerForGood)
{
    Heart heart;
    Verdicts verdicts;
    verdicts.decisions = {HX_VERDICT_TERMINATE};
    verdicts.waitForBeat = &heart;
    HxHandle worker;
    // The runner closes its handle: one of our own keeps the thread to look at.
    verdicts.onCall = [&](int mode) {
        if (mode == HX_VERDICT_DECIDE)
            worker = OpenWorker(heart, SYNCHRONIZE | THREAD_QUERY_INFORMATION);
    };
    VerdictScope scope(verdicts);
    EXPECT_EQ(HX_THREAD_STOPPED, HxRunThreadAndWait(Beat, &heart, 0, 0, RecordVerdict));
    ASSERT_TRUE(worker);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.get(), kWaitMs));
    DWORD code = 99;
    GetExitCodeThread(worker.get(), &code);
    // A thread ended by TerminateThread with exit code 0 reports 0, not its heart's exit code,
    // which shows it did not end on its own.
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(Beating(heart));
    EXPECT_EQ(HX_VERDICT_DECIDE, verdicts.modes.back());
}

TEST(HxRunThreadAndWait, SuspendVerdictStopsTheWorkerUntilResumed)
{
    Heart heart;
    Verdicts verdicts;
    verdicts.decisions = {HX_VERDICT_SUSPEND};
    verdicts.waitForBeat = &heart;
    VerdictScope scope(verdicts);
    EXPECT_EQ(HX_THREAD_STOPPED, HxRunThreadAndWait(Beat, &heart, 0, 0, RecordVerdict));
    EXPECT_FALSE(Beating(heart));
    HxHandle worker = OpenWorker(heart, SYNCHRONIZE | THREAD_SUSPEND_RESUME);
    ASSERT_TRUE(worker);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(worker.get(), 0)) << "the worker still exists";
    // A previous suspend count of 1 shows the runner suspended the worker exactly once and left it
    // suspended.
    EXPECT_EQ(1u, ResumeThread(worker.get()));
    EXPECT_TRUE(Beating(heart));
    StopAndWait(heart);
}

TEST(HxRunThreadAndWait, WaitVerdictKeepsWaitingAndIsAskedAgain)
{
    Heart heart;
    // A distinct exit code, so the result must come from the worker itself.
    heart.exitCode = 5;
    Verdicts verdicts;
    verdicts.decisions = {HX_VERDICT_WAIT};
    // After the third WAIT decision the heart is told to stop, so the next pass finds the worker
    // ended and returns its 5.
    verdicts.onCall = [&](int) {
        if (verdicts.decided >= 3)
            heart.stop = true;
    };
    VerdictScope scope(verdicts);
    EXPECT_EQ(5, HxRunThreadAndWait(Beat, &heart, 0, 0, RecordVerdict));
    ASSERT_GE(verdicts.modes.size(), 6u);
    // This relies on ASK being 0 and DECIDE being 1: even calls must be ASK and odd ones DECIDE.
    for (size_t i = 0; i < verdicts.modes.size(); ++i)
        EXPECT_EQ(int(i % 2), verdicts.modes[i]) << "call " << i << ": ASK and DECIDE on every pass";
}

TEST(HxRunThreadAndWait, OtherVerdictStopsWaitingAtOnceAndLeavesTheWorker)
{
    Heart heart;
    Verdicts verdicts;
    // 5 is none of the named verdicts; the runner stops waiting at once, leaves the worker running
    // and returns 1, because it has not read an exit code yet.
    verdicts.decisions = {5};
    VerdictScope scope(verdicts);
    EXPECT_EQ(1, HxRunThreadAndWait(Beat, &heart, 0, 0, RecordVerdict)) << "no exit code read yet";
    EXPECT_EQ((std::vector<int>{HX_VERDICT_ASK, HX_VERDICT_DECIDE}), verdicts.modes);
    EXPECT_TRUE(Beating(heart));
    StopAndWait(heart);
}

TEST(HxRunThreadAndWait, OtherVerdictOnALaterPassGivesTheStillRunningCode)
{
    Heart heart;
    Verdicts verdicts;
    // The first ASK answers 0, so the runner reads the still-running code before the second pass;
    // the unknown verdict then returns that 259.
    verdicts.askFromCall = 2;
    verdicts.decisions = {5};
    VerdictScope scope(verdicts);
    EXPECT_EQ(int(STILL_ACTIVE), HxRunThreadAndWait(Beat, &heart, 0, 0, RecordVerdict));
    EXPECT_EQ((std::vector<int>{HX_VERDICT_ASK, HX_VERDICT_ASK, HX_VERDICT_DECIDE}), verdicts.modes);
    StopAndWait(heart);
}

TEST(HxRunThreadAndWait, WorkerThatExitsWith259EndsTheWait)
{
    // A worker that returns 259 ends the wait both without a callback and with one that never says
    // yes.
    EXPECT_EQ(int(STILL_ACTIVE), HxRunThreadAndWait(ReturnStillActive, nullptr, 0, 0, nullptr));
    Verdicts verdicts;
    verdicts.askFromCall = 1000;
    VerdictScope scope(verdicts);
    EXPECT_EQ(int(STILL_ACTIVE), HxRunThreadAndWait(ReturnStillActive, &verdicts, 0, 0, RecordVerdict));
}

namespace {

// GetExitCodeThread that, on its first call, reads the running worker's 259 and only then lets
// the worker end: the worker ends between the code's read and anything the runner asks next.
Heart* g_endingHeart = nullptr;
HX_IMPORT_HOOK(GetExitCodeThread)* g_exitCodeHook = nullptr;
BOOL WINAPI ExitCodeThenEnd(HANDLE thread, LPDWORD code)
{
    // The real read comes first, so on the first call it still sees the running worker's 259.
    const BOOL read = g_exitCodeHook->original()(thread, code);
    if (g_endingHeart) {
        g_endingHeart->stop = true;
        // The worker is made to end inside the hook, after the read but before the runner's next
        // step, so the runner must notice the ending itself and read the real code.
        WaitForSingleObject(thread, kWaitMs);
        // Clearing the pointer limits the trick to the first read; the test checks it was cleared
        // to prove the hook ran.
        g_endingHeart = nullptr;
    }
    return read;
}

}  // namespace

TEST(HxRunThreadAndWait, WorkerEndingRightAfterItsCodeWasReadGivesItsOwnCode)
{
    Heart heart;
    heart.exitCode = 7;
    ImportHook hook(HX_IMPORTED(GetExitCodeThread), ExitCodeThenEnd);
    ASSERT_TRUE(hook.installed());
    g_exitCodeHook = &hook;
    g_endingHeart = &heart;
    EXPECT_EQ(7, HxRunThreadAndWait(Beat, &heart, 0, 0, nullptr));
    EXPECT_EQ(nullptr, g_endingHeart) << "the worker was running at the first read";
}

TEST(HxRunThreadAndWaitKeyboard, EscapeLeadsToTheDecisionWithoutAsking)
{
    // Presses of Escape from before the test are forgotten, so only the ones the callback makes
    // count.
    ForgetKeyPresses(VK_ESCAPE);
    Heart heart;
    Verdicts verdicts;
    verdicts.askFromCall = 1000;
    verdicts.decisions = {HX_VERDICT_WAIT, HX_VERDICT_TERMINATE};
    // A fake clock, moved only by the callback, makes the timing of each pass fixed.
    FakeTickCount clock(1000000);
    ASSERT_TRUE(clock.installed());
    std::optional<HeldKey> escape;
    // Runs on the waiting thread. At the first question the clock passes the gate with Escape
    // down; at the decision to wait the key goes up and is forgotten; at the next question,
    // inside the new gate, Escape goes down again and the clock passes the gate once more.
    verdicts.onCall = [&](int mode) {
        if (mode == HX_VERDICT_DECIDE) {
            escape.reset();
            ForgetKeyPresses(VK_ESCAPE);
            return;
        }
        escape.emplace(VK_ESCAPE);
        // Each question holds Escape down and moves the clock on by 2001 ms, far enough to pass
        // the gate, as the comment above describes.
        clock.Advance(2001);
    };
    VerdictScope scope(verdicts);
    // The second decision, TERMINATE, ends the run, so the result is the stopped code.
    EXPECT_EQ(HX_THREAD_STOPPED, HxRunThreadAndWait(Beat, &heart, 0, 0, RecordVerdict));
    // The key is let go and forgotten here too, so a failed run cannot leave Escape held for later
    // tests.
    escape.reset();
    ForgetKeyPresses(VK_ESCAPE);
    // Pass 1 asks; pass 2 sees Escape and decides to wait (the cancel is forgotten); pass 3 asks
    // again, inside the gate; pass 4 sees Escape again and decides to terminate.
    EXPECT_EQ((std::vector<int>{HX_VERDICT_ASK, HX_VERDICT_DECIDE, HX_VERDICT_ASK, HX_VERDICT_DECIDE}),
              verdicts.modes);
}

// --- The worker pool ---------------------------------------------------------------------------

namespace {

void Count(void* argument) { ++*static_cast<std::atomic<int>*>(argument); }

// A busy wait with no sleep keeps the worker running its task until the test releases it.
void SpinUntilReleased(void* argument)
{
    auto* release = static_cast<std::atomic<bool>*>(argument);
    while (!*release) {
    }
}

bool WaitForState(const HxWorkerPool& pool, uint32_t key, int state)
{
    // Polled once per millisecond, about a minute at most, before the state is given up on.
    for (int i = 0; i < 60000 && pool.GetState(key) != state; ++i)
        Sleep(1);
    return pool.GetState(key) == state;
}

}  // namespace

TEST(HxWorkerPool, WorkerThreadProcRunsAHandFilledTaskOnceAndStopsWhenResumed)
{
    std::atomic<int> runs{0};
    HxWorker worker;
    worker.task = Count;
    worker.argument = &runs;
    worker.state = HX_WORKER_QUEUED;
    // Created suspended so the thread field can be filled in before the procedure reads it.
    HxHandle thread(CreateThread(nullptr, 0, HxWorkerPool::WorkerThreadProc, &worker, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(thread);
    worker.thread = thread.get();
    // A previous count of 1 means the thread had not yet run.
    ASSERT_EQ(1u, ResumeThread(thread.get()));
    for (int i = 0; i < 60000 && worker.state != HX_WORKER_DONE; ++i)
        Sleep(1);
    EXPECT_EQ(HX_WORKER_DONE, worker.state);
    EXPECT_EQ(1, runs);
    worker.stop = 1;
    DWORD previous;
    // ResumeThread returns 0 while the worker is still running; looping until it returns 1 means
    // the worker had suspended itself after the task, and this resume wakes it with stop set.
    while ((previous = ResumeThread(thread.get())) == 0)
        Sleep(1);
    EXPECT_EQ(1u, previous);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), kWaitMs));
    DWORD code = 99;
    GetExitCodeThread(thread.get(), &code);
    // With stop set the procedure returns 0 and runs no task on the way out.
    EXPECT_EQ(0u, code);
    EXPECT_EQ(1, runs) << "a resume without a queued task runs nothing";
}

TEST(HxWorkerPool, KeysAndQueueing)
{
    HxWorkerPool pool;
    // A new key gives 1, the same key again gives 0, and a worker that has never been given a task
    // reports state 0.
    EXPECT_EQ(1, pool.AddWorker(7));
    EXPECT_EQ(0, pool.AddWorker(7));
    EXPECT_EQ(0, pool.GetState(7));
    std::atomic<int> runs{0};
    // Queueing to a key with no worker is refused with 0.
    EXPECT_EQ(0, pool.Queue(8, Count, &runs));
    EXPECT_EQ(1, pool.Queue(7, Count, &runs));
    ASSERT_TRUE(WaitForState(pool, 7, HX_WORKER_DONE));
    EXPECT_EQ(1, runs);
    // The same worker runs a second task after its first is done.
    EXPECT_EQ(1, pool.Queue(7, Count, &runs));
    ASSERT_TRUE(WaitForState(pool, 7, HX_WORKER_DONE));
    EXPECT_EQ(2, runs);
}

// Running out of memory for the worker leaves its key free for the next try.
TEST(HxWorkerPool, AWorkerThatCannotBeHadLeavesItsKeyFree)
{
    HxWorkerPool pool;
    {
        // Allocations of the worker's size are refused while this is alive, so AddWorker throws
        // bad_alloc.
        hxtest::MallocRefusal refusal(sizeof(HxWorker));
        ASSERT_TRUE(refusal.installed());
        EXPECT_THROW(pool.AddWorker(5), std::bad_alloc);
    }
    // After the failure the key has no state, and a second AddWorker with it succeeds and runs
    // tasks.
    EXPECT_EQ(0, pool.GetState(5));
    ASSERT_EQ(1, pool.AddWorker(5));
    std::atomic<int> runs{0};
    EXPECT_EQ(1, pool.Queue(5, Count, &runs));
    ASSERT_TRUE(WaitForState(pool, 5, HX_WORKER_DONE));
    EXPECT_EQ(1, runs);
}

TEST(HxWorkerPool, BusyWorkerRefusesANewTask)
{
    HxWorkerPool pool;
    ASSERT_EQ(1, pool.AddWorker(1));
    std::atomic<bool> release{false};
    ASSERT_EQ(1, pool.Queue(1, SpinUntilReleased, &release));
    ASSERT_TRUE(WaitForState(pool, 1, HX_WORKER_RUNNING));
    std::atomic<int> runs{0};
    // While the first task spins, a second one is refused, and after the release it is not run
    // either.
    EXPECT_EQ(0, pool.Queue(1, Count, &runs));
    release = true;
    ASSERT_TRUE(WaitForState(pool, 1, HX_WORKER_DONE));
    EXPECT_EQ(0, runs);
}

TEST(HxWorkerPool, TaskQueuedRightAfterTheLastOneEndedIsNotLost)
{
    HxWorkerPool pool;
    ASSERT_EQ(1, pool.AddWorker(3));
    std::atomic<int> runs{0};
    // Queued the moment the state says done, the worker has usually not suspended itself yet.
    for (int i = 1; i <= 2000; ++i) {
        ASSERT_EQ(1, pool.Queue(3, Count, &runs)) << i;
        const ULONGLONG giveUp = GetTickCount64() + kWaitMs;
        while ((runs != i || pool.GetState(3) != HX_WORKER_DONE) && GetTickCount64() < giveUp) {
        }
        // A lost task would leave runs behind i until the minute runs out.
        ASSERT_EQ(i, runs) << "the task queued as the worker was about to suspend itself never ran";
    }
    EXPECT_EQ(2000, runs);
}

TEST(HxWorkerPool, TaskThatThrowsCountsAsDoneAndTheWorkerTakesTheNext)
{
    // One task throws a pointer to a new object and the other throws by value; after each the
    // state is done and the next task still runs.
    const HxTask throwers[] = {[](void*) { throw new CountedException; }, [](void*) { throw std::bad_alloc(); }};
    HxWorkerPool pool;
    ASSERT_EQ(1, pool.AddWorker(4));
    CountedException::deletions = 0;
    std::atomic<int> runs{0};
    for (HxTask thrower : throwers) {
        ASSERT_EQ(1, pool.Queue(4, thrower, nullptr));
        ASSERT_TRUE(WaitForState(pool, 4, HX_WORKER_DONE));
        ASSERT_EQ(1, pool.Queue(4, Count, &runs));
        ASSERT_TRUE(WaitForState(pool, 4, HX_WORKER_DONE));
    }
    EXPECT_EQ(2, runs);
    // The thrown pointer's object is deleted exactly once.
    EXPECT_EQ(1, CountedException::deletions);
}

TEST(HxWorkerPool, DestructorStopsIdleBusyAndUnstartedWorkers)
{
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    HxHandle idle, busy, unstarted;
    {
        HxWorkerPool pool;
        ASSERT_EQ(1, pool.AddWorker(1));
        ASSERT_EQ(1, pool.AddWorker(2));
        ASSERT_EQ(1, pool.AddWorker(3));
        ASSERT_EQ(1, pool.Queue(1, Count, &runs));
        ASSERT_EQ(1, pool.Queue(2, SpinUntilReleased, &release));
        ASSERT_TRUE(WaitForState(pool, 1, HX_WORKER_DONE));
        ASSERT_TRUE(WaitForState(pool, 2, HX_WORKER_RUNNING));
        // Handles are copied while the pool is alive, so the threads can be checked after its
        // destructor.
        idle = CopyOf(pool.workers[1]->thread);
        busy = CopyOf(pool.workers[2]->thread);
        unstarted = CopyOf(pool.workers[3]->thread);
    }
    for (HANDLE thread : {idle.get(), busy.get(), unstarted.get()}) {
        // The idle, the busy and the never-queued worker all end with code 0.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, kWaitMs));
        DWORD code = 99;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(0u, code);
    }
    // The spinning task was never released, so the busy worker was ended from outside.
    EXPECT_FALSE(release);
}

// --- The small pieces --------------------------------------------------------------------------

TEST(HxTimerThreadProc, SetsTheEventAfterItsSleep)
{
    // A manual-reset event stays set, so the wait sees it even if it was set before the wait
    // began.
    HxHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // 300 is the sleep in milliseconds, per the test name, and the event is set once it is over.
    HxTimerParams params = {300, event.get()};
    HxHandle thread(CreateThread(nullptr, 0, HxTimerThreadProc, &params, 0, nullptr));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.get(), kWaitMs));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), kWaitMs));
    DWORD code = 99;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(0u, code);
}

namespace {

HWND TopLevel(LPCWSTR title, HWND owner = nullptr)
{
    // A small hidden popup of the STATIC class needs no class of its own; an owner may be given to
    // make an owned window.
    return CreateWindowExW(0, L"STATIC", title, WS_POPUP, 0, 0, 10, 10, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

struct Windows {
    std::vector<HWND> all;
    HWND Add(LPCWSTR title, HWND owner = nullptr)
    {
        all.push_back(TopLevel(title, owner));
        return all.back();
    }
    ~Windows()
    {
        // Windows are destroyed newest first, so owned windows go before their owners.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            DestroyWindow(*it);
    }
};

}  // namespace

TEST(HxFindWindowProc, MatchesAPrefixInAnyCaseOrTheTextInTheSameCase)
{
    Windows windows;
    const HWND prefix = windows.Add(L"note - x");
    const HWND contained = windows.Add(L"My Note");
    const HWND neither = windows.Add(L"my note");
    const HWND shorter = windows.Add(L"No");
    const HWND owner = windows.Add(L"owner");
    const HWND owned = windows.Add(L"Note owned", owner);
    const HWND untitled = windows.Add(L"");
    const HWND main = windows.Add(L"Note main");
    // The app's main window is set so the procedure can be shown to skip it.
    CWinApp app;
    CWnd mainWindow(main);
    app.m_pMainWnd = &mainWindow;
    struct Row {
        LPCWSTR pattern;
        HWND window;
        bool matches;
    };
    // A prefix matches in any case, text inside the title matches only in the same case, and a
    // title shorter than the pattern never matches. Owned windows and the main window never match;
    // an empty pattern matches only an untitled window. Double-byte text works as well.
    const Row rows[] = {
        {L"Note", prefix, true},
        {L"Note", contained, true},
        {L"Note", neither, false},
        {L"Note", shorter, false},
        {L"Note", owned, false},
        {L"Note", main, false},
        {L"", untitled, true},
        {L"", owned, false},
        {L"", main, false},
        {L"設定", windows.Add(L"設定 - 保存"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.pattern));
        ASSERT_NE(nullptr, row.window);
        HxFindWindowParams params = {};
        wcscpy_s(params.pattern, row.pattern);
        // The sentinel 1 shows whether found was written.
        params.found = reinterpret_cast<HWND>(1);
        // FALSE on a match stops EnumWindows there; TRUE lets it go on.
        EXPECT_EQ(row.matches ? FALSE : TRUE, HxFindWindowProc(row.window, reinterpret_cast<LPARAM>(&params)));
        EXPECT_EQ(row.matches ? row.window : reinterpret_cast<HWND>(1), params.found) << "found is written only on a match";
    }
}

TEST(HxFindWindowProc, EnumWindowsStopsAtTheMatch)
{
    Windows windows;
    // The process id makes the title unique among windows already open on the desktop.
    const std::wstring title = L"hxtest window " + std::to_wstring(GetCurrentProcessId());
    const HWND target = windows.Add(title.c_str());
    HxFindWindowParams params = {};
    wcscpy_s(params.pattern, title.c_str());
    EnumWindows(HxFindWindowProc, reinterpret_cast<LPARAM>(&params));
    EXPECT_EQ(target, params.found);
}

TEST(HxOmp, CountChangesNothing)
{
    // Setting any count, 0 included, gives 0, and the guard saves 0.
    EXPECT_EQ(0, HxOmp::SetMaxThreads(4));
    EXPECT_EQ(0, HxOmp::SetMaxThreads(0));
    HxOmp::PushMaxThreads guard(2);
    EXPECT_EQ(0, guard.savedCount);
}

TEST(HxRecursCtrl, EachGuardCountsForItsLifetime)
{
    // The depth is read first so the test holds whatever depth it starts at.
    const int depth = g_RecursionDepth;
    {
        HxRecursCtrl outer;
        EXPECT_EQ(depth + 1, g_RecursionDepth);
        {
            HxRecursCtrl inner;
            EXPECT_EQ(depth + 2, g_RecursionDepth);
        }
        EXPECT_EQ(depth + 1, g_RecursionDepth);
    }
    EXPECT_EQ(depth, g_RecursionDepth);
}

namespace {

// Up to 16 frees are recorded; more are passed on unrecorded.
void* g_freed[16];
size_t g_freedCount = 0;

void __cdecl RecordFree(void* block)
{
    if (block && g_freedCount < std::size(g_freed))
        g_freed[g_freedCount++] = block;
    // The real free is looked up in msvcrt.dll by name, because the imported free is hooked while
    // this runs.
    SystemFunction<void(__cdecl*)(void*)>(L"msvcrt.dll", "free")(block);
}

}  // namespace

TEST(HxOwnedBlocks, FreesTheBlockThenTheArrayInOrder)
{
    std::vector<void*> expected;
    {
        auto* owned = new HxOwnedBlocks;
        owned->block = static_cast<BYTE*>(malloc(10));
        expected.push_back(owned->block);
        for (int i = 0; i < 3; ++i) {
            owned->blocks.Add(static_cast<BYTE*>(calloc(1, 20 + i)));
            expected.push_back(owned->blocks[i]);
        }
        g_freedCount = 0;
        // The hook is installed only after every allocation, so only frees made by the delete are
        // recorded.
        ImportHook hook(HX_IMPORTED(free), RecordFree);
        ASSERT_TRUE(hook.installed());
        delete owned;
    }
    // At least the expected frees happen; the first of them must be the single block, then each
    // array entry in order.
    ASSERT_GE(g_freedCount, expected.size());
    EXPECT_EQ(expected, std::vector<void*>(g_freed, g_freed + expected.size()));
}

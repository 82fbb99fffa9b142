// Logging and timing. The log against the real file system: a full disk, a missing folder, a file
// held by another program, lock files held by a second process, threads of one process under
// g_LogLock and processes under the lock files, every line checked byte for byte or for its form.
// Lap timing on a performance counter that the test sets.
#include "common/clocks.h"
#include "common/importhook.h"
#include "common/testkit.h"
#include "support/logging.h"
#include "support/text.h"

#include <atomic>
#include <cstdio>
#include <regex>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

// The bound on every wait for a thread, an event or a child, in milliseconds: two minutes, so a
// writer that hangs fails the test instead of stalling it.
constexpr DWORD kWaitMs = 120000;

// The two-argument wcscpy_s takes the destination size from the array type of g_LogPath, so the
// path must fit that array.
void SetLogPath(const std::wstring& path) { wcscpy_s(g_LogPath, path.c_str()); }

// The log's switches as a test sets them, back to their defaults at the end.
class LogTest : public testing::Test {
protected:
    // Runs after each test body, so the next test starts with logging off (no path), level and
    // threshold 1, no in-process lock and no lock files; members such as dir are destroyed only
    // after this body.
    ~LogTest() override
    {
        g_LogPath[0] = L'\0';
        g_LogLevel = 1;
        g_LogThreshold = 1;
        g_LogLock = nullptr;
        g_LogUseSemaphore = 0;
    }
    // Points the log at a file in this test's scratch folder and returns the full path so the test
    // can read the bytes back.
    std::wstring UseLog(LPCWSTR name)
    {
        const std::wstring path = dir / name;
        SetLogPath(path);
        return path;
    }

    ScratchDir dir;
};

// Splits on '\n' only, so each line keeps the '\r' of the CRLF the log writes: "a\r\nb" gives
// {"a\r", "b"}, and a last piece without '\n' is kept as its own line.
std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

// The exact bytes of one line: the pid zero-padded to at least five digits, the local date and
// time, two spaces, the message and CRLF. With a five-digit pid the prefix is 29 characters (7 for
// the bracketed pid, a space, 10 for the date, a space, 8 for the time, two spaces), which is why
// other tests cut lines at 29.
std::string ExpectedLine(DWORD pid, const SYSTEMTIME& t, const std::string& message)
{
    char prefix[64];
    snprintf(prefix, sizeof prefix, "[%05lu] %04u/%02u/%02u %02u:%02u:%02u  ", pid, t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond);
    return prefix + message + "\r\n";
}

// The one line the file holds, compared with the lines the clock allows: the time is taken
// somewhere between `before` and `after`.
void ExpectOneLine(const std::string& bytes, DWORD pid, const SYSTEMTIME& before, const SYSTEMTIME& after,
                   const std::string& message)
{
    // Two candidates because the log reads the clock somewhere between the test's two reads; if a
    // second boundary passes in between, only one of them can match.
    const std::string early = ExpectedLine(pid, before, message);
    const std::string late = ExpectedLine(pid, after, message);
    EXPECT_TRUE(bytes == early || bytes == late) << bytes << "\nexpected\n" << early;
}

// A local time in whole seconds, and the time of a line in the same unit.
ULONGLONG Seconds(const SYSTEMTIME& time)
{
    // FILETIME counts 100-nanosecond units, so dividing the 64-bit value by 10,000,000 gives whole
    // seconds that compare correctly across minute and day boundaries.
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return (ULONGLONG(file.dwHighDateTime) << 32 | file.dwLowDateTime) / 10000000;
}

// Reads the time back out of a line's prefix; a line whose prefix does not give all seven fields
// yields 0.
ULONGLONG LineSeconds(const std::string& line)
{
    SYSTEMTIME time = {};
    unsigned pid, year, month, day, hour, minute, second;
    if (sscanf(line.c_str(), "[%u] %u/%u/%u %u:%u:%u", &pid, &year, &month, &day, &hour, &minute, &second) != 7)
        return 0;
    time.wYear = WORD(year);
    time.wMonth = WORD(month);
    time.wDay = WORD(day);
    time.wHour = WORD(hour);
    time.wMinute = WORD(minute);
    time.wSecond = WORD(second);
    return Seconds(time);
}

// Lines as every writer makes them: the prefix, then the message in the form the test wrote.
const std::regex kWellFormed(R"(\[(\d{5,})\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d  (.*)\r)");

// GetCurrentProcessId as the log calls it, answering the value set here.
std::atomic<DWORD> g_fakePid{0};
// While the hook is installed, the pid the log stamps is whatever the test stored here: 123 checks
// the zero padding, 1234567 a pid wider than the five-digit field.
DWORD WINAPI FakeGetCurrentProcessId() { return g_fakePid; }

// Counts the calls of a kernel function with the signature of Sleep or _wfopen, passing them on.
std::atomic<int> g_sleeps{0};
// Points at the hook member of the live CallCounts so the free function below can reach the real
// Sleep; it is valid only while that object exists.
HX_IMPORT_HOOK(Sleep)* g_sleepHook = nullptr;
// Counts and then forwards, so the pause still happens and the test can assert exact numbers of
// retries.
void WINAPI CountedSleep(DWORD ms)
{
    ++g_sleeps;
    g_sleepHook->original()(ms);
}

std::atomic<int> g_opens{0};
HX_IMPORT_HOOK(_wfopen)* g_openHook = nullptr;
// Each open attempt counts once, whether it succeeds or not.
FILE* __cdecl CountedOpen(const wchar_t* path, const wchar_t* mode)
{
    ++g_opens;
    return g_openHook->original()(path, mode);
}

class CallCounts {
public:
    // The hooks are installed as the members are built, then the globals are pointed at them and
    // both counters restart at zero, so the counts cover only calls made while this object lives.
    CallCounts()
        : m_sleep(HX_IMPORTED(Sleep), CountedSleep),
          m_open(HX_IMPORTED(_wfopen), CountedOpen)
    {
        g_sleepHook = &m_sleep;
        g_openHook = &m_open;
        g_sleeps = 0;
        g_opens = 0;
    }
    // Tests that assert exact counts need both hooks in place.
    bool installed() const { return m_sleep.installed() && m_open.installed(); }
    int sleeps() const { return g_sleeps; }
    int opens() const { return g_opens; }

private:
    HX_IMPORT_HOOK(Sleep) m_sleep;
    HX_IMPORT_HOOK(_wfopen) m_open;
};

// Whether another thread can enter the section now.
bool CanEnter(CCriticalSection& lock)
{
    // A separate thread is needed because a critical section is reentrant: its owner could always
    // enter. A successful try unlocks at once, leaving the section as it was.
    bool entered = false;
    HxHandle thread = StartThread([&] {
        entered = TryEnterCriticalSection(lock);
        if (entered)
            lock.Unlock();
    });
    WaitForSingleObject(thread.get(), kWaitMs);
    return entered;
}

}  // namespace

// Holds a file unshared, as another program would, until told to let go.
HX_CHILD(hold_file)
{
    // argv[0] is the file and argv[1], argv[2] go to SayHeldAndWait; 90 for too few arguments and
    // 2 for a failed open let the parent tell these apart from a clean run.
    if (argc < 3)
        return 90;
    // Share mode 0 refuses every other open, for reading or writing, while this handle is open;
    // OPEN_ALWAYS creates the file if it is missing.
    HxHandle file(CreateFileW(argv[0], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!file)
        return 2;
    return SayHeldAndWait(argv[1], argv[2]);
}

// Two threads of 15 lines each, under the process's own g_LogLock and the log's lock files,
// released together by the parent's event. The exit code counts the lines not written.
HX_CHILD(log_lines)
{
    // argv[0] is the log path, argv[1] the process tag written into each message and argv[2] the
    // name of the parent's start event; 91 means the event could not be opened or was not set in
    // time.
    if (argc < 3)
        return 90;
    SetLogPath(argv[0]);
    // Both guards are on: g_LogLock serialises this process's two threads and the lock files
    // serialise the four processes.
    g_LogUseSemaphore = 1;
    CCriticalSection lock;
    g_LogLock = &lock;
    // All four children block on the same event, so they start writing at about the same moment
    // and the lock files are really contended.
    HxHandle go(OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
    if (!go || WaitForSingleObject(go.get(), kWaitMs) != WAIT_OBJECT_0)
        return 91;
    std::atomic<int> failed{0};
    // Each HxLog that does not return 1 adds one to failed, so an exit code of 0 means all 30
    // lines were reported written.
    RunOnThreads(2, [&](int thread) {
        for (int line = 0; line < 15; ++line)
            failed += HxLog(L"process %s thread %d line %02d", argv[1], thread, line) != 1;
    });
    return failed;
}

namespace {

// A second process that holds a file unshared until released.
class FileHolder : public ChildHolder {
public:
    // Starts the hold_file child on the quoted path; holding() tells the test whether it has the
    // file open yet.
    explicit FileHolder(const std::wstring& path) : ChildHolder(L"hold_file", Quoted(path)) {}
};

}  // namespace

TEST_F(LogTest, OffWithoutAPathAndArgumentsAreNotLookedAt)
{
    // A format argument that would fault if it were read.
    EXPECT_EQ(0, HxLog(L"%s %s", reinterpret_cast<LPCWSTR>(1), reinterpret_cast<LPCWSTR>(2)));
    // HxWriteLogLine, which takes already formed text, must also return 0 when there is no path.
    EXPECT_EQ(0, HxWriteLogLine("abc"));
}

TEST_F(LogTest, LevelBelowThresholdWritesNothing)
{
    struct Row {
        int level;
        int threshold;
        int result;
    };
    // Each row is level, threshold, result: a line is written when the level is at least the
    // threshold, so 0 under 1 and 1 under 2 are dropped while equal values, even -5 and -5, pass.
    const Row rows[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {1, 2, 0}, {-5, -5, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "level " << row.level << ", threshold " << row.threshold);
        const std::wstring path = UseLog(L"level.log");
        DeleteFileW(path.c_str());
        g_LogLevel = row.level;
        g_LogThreshold = row.threshold;
        // Written rows pass a real string; dropped rows pass pointer 1, so formatting a gated call
        // would fault.
        EXPECT_EQ(row.result, HxLog(L"%s", row.result ? L"written" : reinterpret_cast<LPCWSTR>(1)));
        EXPECT_EQ(row.result, HxWriteLogLine("direct"));
        // The file is deleted before each row, so a dropped row must leave no file: the gate comes
        // before the open.
        EXPECT_EQ(row.result == 1, Exists(path)) << "a gated call touches no file";
    }
}

TEST_F(LogTest, LineFormatByteForByte)
{
    const std::wstring path = UseLog(L"format.log");
    // With the pid fixed, the whole line, "[00123] " included, can be compared byte for byte.
    ImportHook pid(HX_IMPORTED(GetCurrentProcessId), FakeGetCurrentProcessId);
    ASSERT_TRUE(pid.installed());
    g_fakePid = 123;
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    EXPECT_EQ(1, HxLog(L"abc"));
    GetLocalTime(&after);
    ExpectOneLine(ReadBytes(path), 123, before, after, "abc");
}

TEST_F(LogTest, ProcessIdsOfMoreThanFiveDigitsAreWrittenWhole)
{
    const std::wstring path = UseLog(L"pid.log");
    ImportHook pid(HX_IMPORTED(GetCurrentProcessId), FakeGetCurrentProcessId);
    // Seven digits exceed the %05lu width; the field grows and keeps every digit, so the
    // 29-character prefix length holds only for pids of up to five digits.
    g_fakePid = 1234567;
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    EXPECT_EQ(1, HxWriteLogLine("x"));
    GetLocalTime(&after);
    ExpectOneLine(ReadBytes(path), 1234567, before, after, "x");
}

TEST_F(LogTest, MessageIsFormattedAndWrittenAsUtf8WithTextModeLineEnds)
{
    struct Row {
        LPCWSTR message;
        std::string bytes;
    };
    // Each row pairs the wide message with the bytes expected after the prefix: UTF-8 for Japanese
    // text, and each '\n' written as "\r\n" by text mode, which is why "\r\n" becomes "\r\r\n".
    const Row rows[] = {
        {L"設定を保存しました", HxWideToMultiByteString(L"設定を保存しました", CP_UTF8)},
        {L"one\ntwo", "one\r\ntwo"},
        {L"cr lf\r\n", "cr lf\r\r\n"},
        {L"100% %s %d", "100% %s %d"},       // the message is never a format of its own
        {L"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.message));
        const std::wstring path = UseLog(L"text.log");
        DeleteFileW(path.c_str());
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        EXPECT_EQ(1, HxLog(L"%s", row.message));
        GetLocalTime(&after);
        // The real pid here: the message, not the pid, is under test.
        ExpectOneLine(ReadBytes(path), GetCurrentProcessId(), before, after, row.bytes);
    }
    const std::wstring path = UseLog(L"format.log");
    // %S takes a narrow string in a wide format, so "ansi" is widened before the whole line is
    // converted to UTF-8.
    EXPECT_EQ(1, HxLog(L"%s は %d 件 (%S)", L"ファイル", 3, "ansi"));
    const std::vector<std::string> lines = Lines(ReadBytes(path));
    ASSERT_EQ(1u, lines.size());
    // substr(29) drops the prefix of a five-digit pid; the '\r' remains because Lines keeps it.
    EXPECT_EQ(HxWideToMultiByteString(L"ファイル は 3 件 (ansi)", CP_UTF8) + "\r", lines[0].substr(29));
}

TEST_F(LogTest, FirstLineCreatesTheFileAndLaterLinesAppend)
{
    // A non-ASCII name checks that the path reaches the open as wide text.
    const std::wstring path = UseLog(L"新しい.log");
    ASSERT_FALSE(Exists(path));
    EXPECT_EQ(1, HxLog(L"first"));
    EXPECT_EQ(1, HxLog(L"second"));
    const std::vector<std::string> lines = Lines(ReadBytes(path));
    ASSERT_EQ(2u, lines.size());
    // The first call creates the file and the second appends rather than truncating, so both lines
    // remain, in order.
    EXPECT_EQ("first\r", lines[0].substr(29));
    EXPECT_EQ("second\r", lines[1].substr(29));
}

TEST_F(LogTest, MissingFolderGivesZeroAfterTwentyOpens)
{
    // The folder does not exist, so every open fails; the log tries 20 times with a pause after
    // each and then returns 0.
    UseLog(L"no such folder\\app.log");
    CallCounts calls;
    ASSERT_TRUE(calls.installed());
    EXPECT_EQ(0, HxLog(L"lost"));
    EXPECT_EQ(20, calls.opens());
    EXPECT_EQ(20, calls.sleeps()) << "a sleep after every failed open, the last one too";
}

TEST_F(LogTest, FileHeldByAnotherProgramGivesZeroAndReleasesBothLocks)
{
    const std::wstring path = UseLog(L"held.log");
    // The child keeps the log unopenable, so all 20 opens fail with both guards on.
    FileHolder holder(path);
    ASSERT_TRUE(holder.holding());
    CCriticalSection lock;
    g_LogLock = &lock;
    g_LogUseSemaphore = 1;
    CallCounts calls;
    EXPECT_EQ(0, HxLog(L"lost"));
    EXPECT_EQ(20, calls.opens());
    // After a failed write the in-process lock must be free and both lock files deleted, or every
    // later line would wait on them.
    EXPECT_TRUE(CanEnter(lock));
    EXPECT_FALSE(Exists(path + L".sem1"));
    EXPECT_FALSE(Exists(path + L".sem2"));
}

TEST_F(LogTest, FullDiskGivesZero)
{
    // Drive Z: in a Wine prefix maps the host's root, so this path is the Linux full device, on
    // which every write fails for lack of space; both entry points must report 0.
    SetLogPath(L"Z:\\dev\\full");
    EXPECT_EQ(0, HxWriteLogLine("lost"));
    EXPECT_EQ(0, HxLog(L"lost"));
}

TEST_F(LogTest, LockFilesAreTakenForTheLineAndGoneAfterIt)
{
    const std::wstring path = UseLog(L"locked.log");
    g_LogUseSemaphore = 1;
    CallCounts calls;
    EXPECT_EQ(1, HxLog(L"guarded"));
    EXPECT_EQ(1, calls.sleeps()) << "the lock pair's pause between its two files, and nothing else";
    // The lock files are deleted after the line, not merely closed.
    EXPECT_FALSE(Exists(path + L".sem1"));
    EXPECT_FALSE(Exists(path + L".sem2"));
    ASSERT_EQ(1u, Lines(ReadBytes(path)).size());
}

TEST_F(LogTest, LockFilesHeldByAnotherProcessAreGivenUpAfter200Tries)
{
    const std::wstring path = UseLog(L"contended.log");
    // With .sem1 held open by another process, the log can never take it, so each of its tries
    // fails.
    FileHolder holder(path + L".sem1");
    ASSERT_TRUE(holder.holding());
    g_LogUseSemaphore = 1;
    CallCounts calls;
    // After 200 failed tries the line is still written without the lock files: the call returns 1
    // and the log file is opened once.
    EXPECT_EQ(1, HxLog(L"written without the lock files"));
    EXPECT_EQ(200, calls.sleeps()) << "a sleep after every failed try, the last one too";
    EXPECT_EQ(1, calls.opens());
    const std::vector<std::string> lines = Lines(ReadBytes(path));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("written without the lock files\r", lines[0].substr(29));
    // The second lock file must not be left behind either.
    EXPECT_FALSE(Exists(path + L".sem2"));
}

TEST_F(LogTest, TimeIsTakenBeforeWaitingForTheLock)
{
    const std::wstring path = UseLog(L"wait.log");
    CCriticalSection lock;
    g_LogLock = &lock;
    // Manual reset: the thread signals once it owns the lock, so HxLog below has to wait about 2.1
    // seconds.
    HxHandle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    SYSTEMTIME released = {};
    HxHandle thread = StartThread([&] {
        lock.Lock();
        SetEvent(taken.get());
        // 2100 ms puts the release at least two whole seconds after before, while a stamp taken
        // when the call begins is at most one second after it; a stamp taken after the wait could
        // not pass the last check.
        Sleep(2100);
        GetLocalTime(&released);
        lock.Unlock();
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(taken.get(), kWaitMs));
    SYSTEMTIME before;
    GetLocalTime(&before);
    EXPECT_EQ(1, HxLog(L"waited"));
    // Joining the holder makes sure released is set before it is read.
    WaitForSingleObject(thread.get(), kWaitMs);
    // The line carries the second the call began in (or the next, when one ended right then),
    // which is earlier than the release more than two seconds later.
    const std::vector<std::string> lines = Lines(ReadBytes(path));
    ASSERT_EQ(1u, lines.size());
    const ULONGLONG stamped = LineSeconds(lines[0]);
    EXPECT_LE(Seconds(before), stamped);
    EXPECT_LE(stamped, Seconds(before) + 1);
    EXPECT_LT(stamped, Seconds(released));
}

TEST_F(LogTest, EightThreadsUnderTheLogLockWrite2000WholeLines)
{
    const std::wstring path = UseLog(L"threads.log");
    CCriticalSection lock;
    g_LogLock = &lock;
    std::atomic<int> failed{0};
    // 8 threads of 250 lines give 2000 distinct messages; a lost, doubled or interleaved line
    // breaks the form check or the count.
    RunOnThreads(8, [&](int thread) {
        for (int line = 0; line < 250; ++line)
            failed += HxLog(L"thread %d line %03d", thread, line) != 1;
    });
    EXPECT_EQ(0, failed);

    std::set<std::string> seen;
    const std::regex message(R"(thread [0-7] line \d{3})");
    for (const std::string& line : Lines(ReadBytes(path))) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, kWellFormed)) << line;
        // Going through stoul drops the zero padding: pid 123 is written "00123" and read back as
        // "123".
        EXPECT_EQ(std::to_string(GetCurrentProcessId()), std::to_string(std::stoul(parts[1])));
        EXPECT_TRUE(std::regex_match(parts[2].str(), message)) << line;
        // The set rejects duplicates, so a line written twice is caught even if the total came out
        // right.
        EXPECT_TRUE(seen.insert(parts[2]).second) << "twice: " << line;
    }
    EXPECT_EQ(2000u, seen.size());
}

TEST_F(LogTest, FourProcessesOfTwoThreadsUnderTheLockFilesWrite120WholeLines)
{
    const std::wstring path = UseLog(L"processes.log");
    NamedEvent go;
    HxHandle children[4];
    for (int p = 0; p < 4; ++p)
        children[p] = StartChild(L"log_lines", Quoted(path) + L" P" + std::to_wstring(p) + L" " + go.name);
    SetEvent(go.handle.get());
    std::set<DWORD> pids;
    for (int p = 0; p < 4; ++p) {
        ASSERT_TRUE(children[p]);
        // A child's exit code counts its lines not written, so 0 means all 30 of them.
        EXPECT_EQ(0, WaitChild(children[p], kWaitMs)) << "process " << p << ": lines not written";
        // Four distinct pids show the children were separate processes.
        pids.insert(GetProcessId(children[p].get()));
    }

    std::set<std::string> seen;
    const std::regex message(R"(process P([0-3]) thread [01] line \d\d)");
    for (const std::string& line : Lines(ReadBytes(path))) {
        std::smatch parts, messageParts;
        ASSERT_TRUE(std::regex_match(line, parts, kWellFormed)) << line;
        const std::string text = parts[2];
        ASSERT_TRUE(std::regex_match(text, messageParts, message)) << line;
        const DWORD pid = std::stoul(parts[1]);
        // The tag in the message picks the child, whose real pid must be the one in the prefix, so
        // each line is tied to the process that formed it.
        EXPECT_EQ(GetProcessId(children[std::stoi(messageParts[1])].get()), pid) << line;
        EXPECT_TRUE(seen.insert(text).second) << "twice: " << line;
    }
    // 4 processes × 2 threads × 15 lines.
    EXPECT_EQ(120u, seen.size());
    EXPECT_EQ(4u, pids.size());
    EXPECT_FALSE(Exists(path + L".sem1"));
    EXPECT_FALSE(Exists(path + L".sem2"));
}

namespace {

// Records the helper's state at the moment it is deleted, which shows whether HxLogHelper deletes
// owned before clearing stamps and buffer.
class Tracked : public CObject {
public:
    explicit Tracked(HxLogHelper* helper) : m_helper(helper) {}
    ~Tracked() override
    {
        // Reads through the helper pointer, so this relies on the helper still being alive while
        // owned is deleted.
        stampsAtDeletion = m_helper->stamps.size();
        bufferAtDeletion = m_helper->buffer.GetLength();
    }
    static size_t stampsAtDeletion;
    static ULONGLONG bufferAtDeletion;

private:
    HxLogHelper* m_helper;
};
size_t Tracked::stampsAtDeletion = 0;
ULONGLONG Tracked::bufferAtDeletion = 0;

}  // namespace

TEST(HxLogHelper, DeletesItsObjectFirstAndCannotBeCopied)
{
    // Checked as run-time expectations, so a copyable helper fails this test rather than the
    // build.
    EXPECT_FALSE(std::is_copy_constructible_v<HxLogHelper>);
    EXPECT_FALSE(std::is_copy_assignable_v<HxLogHelper>);
    {
        HxLogHelper helper;
        helper.stamps = {1, 2, 3};
        helper.buffer.Write("abcd", 4);
        helper.owned = new Tracked(&helper);
    }
    // The 3 stamps and 4 bytes set above were still there when the owned object was deleted.
    EXPECT_EQ(3u, Tracked::stampsAtDeletion);
    EXPECT_EQ(4u, Tracked::bufferAtDeletion);
    // A helper without an owned object must also destroy cleanly.
    HxLogHelper empty;      // no owned object: nothing to delete
}

TEST(AppLog, HoldsWhatTheApplicationPutsIn)
{
    // Allocated and deleted with contents, so AppLog's members must build, fill and destroy
    // together.
    auto* log = new AppLog;
    log->name = L"操作ログ";
    log->lines.Add(L"一行目");
    log->flags = 3;
    EXPECT_EQ(1, log->lines.GetSize());
    delete log;
}

TEST(HxIntervalCounter, ReadsTheCounterAtConstruction)
{
    // The counter ticks 10,000,000 times a second and reads 777 when the counter object is built.
    FakePerformanceCounter clock(10000000, 777);
    ASSERT_TRUE(clock.installed());
    HxIntervalCounter counter;
    EXPECT_EQ(777, counter.start);
    EXPECT_EQ(10000000, counter.frequency);
    EXPECT_EQ(0, counter.lastMs);
    EXPECT_TRUE(counter.lapMs.empty());
    // No laps yet, so no report lines.
    EXPECT_TRUE(counter.GetReport(0).IsEmpty());
}

TEST(HxIntervalCounter, LapInTheFirstMillisecondReturnsOne)
{
    FakePerformanceCounter clock(10000000, 5000);
    HxIntervalCounter counter;
    // 9,999 ticks at 10,000,000 a second is 0.9999 ms, truncated to 0; Lap returns the
    // milliseconds plus one, so 1, which keeps 0 free to mean nothing was recorded.
    clock.Set(5000 + 9999);     // 0.9999 ms
    EXPECT_EQ(1, counter.Lap(nullptr, 0));
    // Report columns: milliseconds since start right-aligned in 10, a space, the delta in 6, three
    // spaces, then the label; a null label prints as nothing.
    EXPECT_STREQ(L"         0      0   \r\n", counter.GetReport(0));
}

TEST(HxIntervalCounter, LapsRecordSinceTheStartAndSinceThePreviousLap)
{
    // At 1,000 ticks a second one tick is one millisecond; the start reads 100.
    FakePerformanceCounter clock(1000, 100);
    HxIntervalCounter counter;
    clock.Set(105);
    // 105 − 100 = 5 ms since the start, returned as 6; 17 is stored in lapValues.
    EXPECT_EQ(6, counter.Lap(L"A", 17));
    clock.Set(225);
    // 225 − 100 = 125 ms since the start, 125 − 5 = 120 since the previous lap, returned as 126.
    EXPECT_EQ(126, counter.Lap(L"B", -3));
    EXPECT_EQ((std::vector<int64_t>{5, 125}), counter.lapMs);
    EXPECT_EQ((std::vector<int64_t>{5, 120}), counter.lapDeltaMs);
    EXPECT_EQ((std::vector<int>{17, -3}), counter.lapValues);
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), counter.lapLabels);
    EXPECT_EQ(125, counter.lastMs);
    // The values are kept, not printed.
    EXPECT_STREQ(L"         5      5   A\r\n"
                 L"       125    120   B\r\n",
                 counter.GetReport(0));
}

TEST(HxIntervalCounter, MillisecondsMultiplyBeforeTheyDivide)
{
    // At 3 ticks a second one tick is a third of a second.
    FakePerformanceCounter clock(3, 0);
    HxIntervalCounter counter;
    clock.Set(1);
    EXPECT_EQ(334, counter.Lap(L"", 0));        // 1000 / 3 = 333 ms, not (1 / 3) * 1000 = 0
    clock.Set(2);
    // Two ticks give 2000 / 3 = 666 ms, returned as 667, and a delta of 666 − 333 = 333.
    EXPECT_EQ(667, counter.Lap(L"", 0));
    EXPECT_EQ((std::vector<int64_t>{333, 333}), counter.lapDeltaMs);
}

TEST(HxIntervalCounter, ResultsAndReportUseTheLow32Bits)
{
    FakePerformanceCounter clock(1000, 0);
    HxIntervalCounter counter;
    clock.Set((1ll << 32) + 5);
    // 2^32 + 5 ms: only the low 32 bits of ms + 1 are returned, so 6.
    EXPECT_EQ(6, counter.Lap(L"wrapped", 0));
    clock.Set((1ll << 32) + 0x7FFFFFFF);
    // Low 32 bits 0x7FFFFFFF is 2147483647 ms; plus one gives 0x80000000, which as int is the most
    // negative value; the report's delta is 2147483647 − 5 = 2147483642.
    EXPECT_EQ(int(0x80000000u), counter.Lap(L"top", 0));
    clock.Set((1ll << 32) + 0x80000000ll);
    counter.Lap(L"negative", 0);
    // lapMs keeps the full 64-bit time; only the result and the report truncate.
    EXPECT_EQ((1ll << 32) + 0x80000000ll, counter.lapMs.back());
    // The third lap's low 32 bits are 0x80000000, printed as -2147483648, one millisecond after
    // the previous lap.
    EXPECT_STREQ(L"         5      5   wrapped\r\n"
                 L"2147483647 2147483642   top\r\n"
                 L"-2147483648      1   negative\r\n",
                 counter.GetReport(0));
}

TEST(HxIntervalCounter, WithoutAUsableCounterNothingIsRecorded)
{
    // A zero and a negative frequency both count as no usable counter: Lap returns 0 and no list
    // grows.
    for (LONGLONG frequency : {0ll, -1ll}) {
        SCOPED_TRACE(frequency);
        FakePerformanceCounter clock(frequency, 0);
        HxIntervalCounter counter;
        clock.Set(1000);
        EXPECT_EQ(0, counter.Lap(L"x", 1));
        EXPECT_TRUE(counter.lapMs.empty());
        EXPECT_TRUE(counter.lapLabels.empty());
        EXPECT_TRUE(counter.GetReport(0).IsEmpty());
    }
}

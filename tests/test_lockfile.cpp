// Lock files against real holders: two objects in one process, a second process that holds the
// lock or is killed while holding it, lock files held by a raw handle, and leftovers made by hand.
#include "common/constrained.h"
#include "common/lockholder.h"
#include "common/switches.h"
#include "common/testkit.h"
#include "support/lockfile.h"
#include "support/file.h"

#include <string>

using namespace hxtest;

namespace {

const std::string kContent = "_semaphore\r\n";
constexpr DWORD kWaitMs = 30000;

std::wstring Sem(const std::wstring& path, int number) { return path + L".sem" + std::to_wstring(number); }

HxHandle HoldExclusively(const std::wstring& path)
{
    return HxHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
}

}  // namespace

// Exit code 1 when it could take the lock, 0 when not.
HX_CHILD(try_lock)
{
    if (argc < 1)
        return 90;
    HxSemaphore lock(argv[0]);
    return lock.IsLocked();
}

TEST(HxSemaphore, NullOrEmptyPathTakesNothingAndTouchesNoFile)
{
    ScratchDir dir;
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.path().c_str());
    {
        FakeRetryHook hook;
        HxSemaphore fromNull(nullptr);
        HxSemaphore fromEmpty(L"");
        EXPECT_EQ(0, fromNull.IsLocked());
        EXPECT_EQ(0, fromEmpty.IsLocked());
        EXPECT_EQ(0u, hook.calls());
    }
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(Exists(dir / L".sem1"));
    EXPECT_FALSE(Exists(dir / L".sem2"));
}

TEST(HxSemaphore, HeldLockKeepsTwoTwelveByteFilesThatGoAtRelease)
{
    ScratchDir dir;
    const std::wstring path = dir / L"設定.ini";
    {
        HxSemaphore lock(path.c_str());
        ASSERT_EQ(1, lock.IsLocked());
        for (int number : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "lock file " << number);
            EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, number)));
            // Unshared while held: no other opener, no delete.
            EXPECT_FALSE(HxHandle(CreateFileW(Sem(path, number).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr)));
            EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
            EXPECT_FALSE(DeleteFileW(Sem(path, number).c_str()));
        }
    }
    EXPECT_FALSE(Exists(Sem(path, 1)));
    EXPECT_FALSE(Exists(Sem(path, 2)));
    EXPECT_FALSE(Exists(path));
}

TEST(HxSemaphore, SecondObjectInOneProcessIsRefusedWithoutTouchingTheHoldersFiles)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    auto first = std::make_unique<HxSemaphore>(path.c_str());
    ASSERT_EQ(1, first->IsLocked());
    {
        FakeRetryHook hook;
        HxSemaphore second(path.c_str());
        EXPECT_EQ(0, second.IsLocked());
        // Refused at lock file 1: lock file 2 was never tried, so there was no back-off either.
        ASSERT_EQ(1u, hook.calls());
        EXPECT_EQ(Sem(path, 1), hook.paths()[0]);
    }
    EXPECT_EQ(1, first->IsLocked());
    EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, 1)));
    EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, 2)));

    first.reset();
    HxSemaphore third(path.c_str());
    EXPECT_EQ(1, third.IsLocked());
}

TEST(HxSemaphore, RetryHookAnswerGivesLockFileOneMoreAttempt)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    HxHandle raw = HoldExclusively(Sem(path, 1));
    ASSERT_TRUE(raw);
    // The hook lets go of the raw handle and asks for another attempt.
    FakeRetryHook hook({1}, [&](const std::wstring&, size_t) { raw.reset(); });
    HxSemaphore lock(path.c_str());
    EXPECT_EQ(1, lock.IsLocked());
    ASSERT_EQ(1u, hook.calls());
    EXPECT_EQ(Sem(path, 1), hook.paths()[0]);
}

TEST(HxSemaphore, LockFileTwoHeldLeavesNoLockFileOneBehind)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    HxHandle raw = HoldExclusively(Sem(path, 2));
    ASSERT_TRUE(raw);
    {
        HxSemaphore lock(path.c_str());
        EXPECT_EQ(0, lock.IsLocked());
        EXPECT_FALSE(Exists(Sem(path, 1))) << "lock file 1 must be gone before the constructor returns";
        EXPECT_TRUE(Exists(Sem(path, 2)));
    }
    EXPECT_TRUE(Exists(Sem(path, 2)));     // still held by the raw handle: release leaves it
    raw.reset();
    HxSemaphore lock(path.c_str());
    EXPECT_EQ(1, lock.IsLocked());
}

// The application's retry hook may throw; the half-taken lock must not keep lock file 1.
TEST(HxSemaphore, ExceptionWhileTakingLockFileTwoGivesUpLockFileOne)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    HxHandle raw = HoldExclusively(Sem(path, 2));
    ASSERT_TRUE(raw);
    FakeRetryHook hook({}, [](const std::wstring&, size_t) { throw new CMemoryException; });
    try {
        HxSemaphore lock(path.c_str());
        ADD_FAILURE() << "the hook's exception was lost";
    } catch (CMemoryException* e) {
        e->Delete();
    }
    EXPECT_FALSE(Exists(Sem(path, 1)));
    EXPECT_TRUE(Exists(Sem(path, 2)));
}

TEST(HxSemaphore, LeftoversThatNobodyHoldsAreTakenOver)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    ASSERT_TRUE(WriteBytes(Sem(path, 1), "left by a crash, longer than the content"));
    ASSERT_TRUE(WriteBytes(Sem(path, 2), ""));
    {
        HxSemaphore lock(path.c_str());
        ASSERT_EQ(1, lock.IsLocked());
        EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, 1)));
        EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, 2)));
    }
    EXPECT_FALSE(Exists(Sem(path, 1)));
    EXPECT_FALSE(Exists(Sem(path, 2)));
}

TEST(HxSemaphore, LockHeldByAnotherProcessExcludesUntilReleased)
{
    ScratchDir dir;
    const std::wstring path = dir / L"共有.ini";
    LockHolder holder(path);
    ASSERT_TRUE(holder.holding());

    HxSemaphore here(path.c_str());
    EXPECT_EQ(0, here.IsLocked());
    EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, 1)));
    EXPECT_EQ(LONGLONG(kContent.size()), SizeOnDisk(Sem(path, 2)));

    EXPECT_EQ(0, holder.Release());
    EXPECT_FALSE(Exists(Sem(path, 1)));
    EXPECT_FALSE(Exists(Sem(path, 2)));
    HxSemaphore after(path.c_str());
    EXPECT_EQ(1, after.IsLocked());
}

TEST(HxSemaphore, LockHeldHereExcludesAnotherProcess)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    {
        HxSemaphore lock(path.c_str());
        ASSERT_EQ(1, lock.IsLocked());
        EXPECT_EQ(0, RunChild(L"try_lock", Quoted(path), kWaitMs));
    }
    EXPECT_EQ(1, RunChild(L"try_lock", Quoted(path), kWaitMs));
}

TEST(HxSemaphore, LockOfAKilledHolderComesFree)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    LockHolder holder(path);
    ASSERT_TRUE(holder.holding());
    holder.Kill();

    // The dead holder's files stay on disk, closed, with their exact content.
    EXPECT_EQ(kContent, ReadBytes(Sem(path, 1)));
    EXPECT_EQ(kContent, ReadBytes(Sem(path, 2)));
    {
        HxSemaphore lock(path.c_str());
        EXPECT_EQ(1, lock.IsLocked());
    }
    EXPECT_FALSE(Exists(Sem(path, 1)));
    EXPECT_FALSE(Exists(Sem(path, 2)));
}

TEST(HxSemaphore, ReleaseDeletesRecordedNamesOnlyWhenNobodyHoldsThem)
{
    ScratchDir dir;
    const std::wstring path = dir / L"app.ini";
    HxSemaphore lock(path.c_str());
    ASSERT_EQ(1, lock.IsLocked());
    lock.Release();
    EXPECT_EQ(0, lock.IsLocked());
    EXPECT_FALSE(Exists(Sem(path, 1)));
    // The name stays recorded: a leftover of that name is removed by the next release.
    ASSERT_TRUE(WriteBytes(Sem(path, 1), "x"));
    lock.Release();
    EXPECT_FALSE(Exists(Sem(path, 1)));
}

// Lock files that can be created but not filled: a Unix file-size limit of 0 (the
// test_lockfile_size_limit test).
using FileSizeLimitLockTest = FileSizeLimitRun<>;

TEST_F(FileSizeLimitLockTest, ContentThatCannotBeWritten)
{
    const struct {
        const char* name;
        int throwOnWriteError;
        int openBuffMode;
        int locked;
        bool firstLeftBehind;       // a lock file whose name was never recorded stays for the next taker
    } cases[] = {
        {"a failed write takes nothing", 1, 0, 0, true},
        {"an unreported failed write takes the lock", 0, 0, 1, false},
        {"a buffered write fails only at release, which goes on", 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::wstring path = dir / L"app.ini";
        HxFile::ThrowException throwing(c.throwOnWriteError);
        HxFile::OpenBuffMode buffering(c.openBuffMode);
        {
            HxSemaphore lock(path.c_str());
            EXPECT_EQ(c.locked, lock.IsLocked());
            EXPECT_EQ(0, SizeOnDisk(Sem(path, 1)));
            EXPECT_EQ(c.locked ? 0 : -1, SizeOnDisk(Sem(path, 2)));
        }
        EXPECT_EQ(c.firstLeftBehind, Exists(Sem(path, 1)));
        EXPECT_FALSE(Exists(Sem(path, 2)));
    }
}

TEST(HxEvent, ClosesItsHandle)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    DWORD flags = 0;
    {
        HxEvent holder(event);
        EXPECT_TRUE(GetHandleInformation(event, &flags));
    }
    EXPECT_FALSE(GetHandleInformation(event, &flags));
    HxEvent none;   // a null handle: nothing to close
    EXPECT_EQ(nullptr, none.m_hEvent);
}

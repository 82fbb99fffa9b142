#include "support/lockfile.h"

#include "support/internal/exceptions.h"
#include "support/internal/retry.h"
#include "support/openfile.h"
#include "support/scoped.h"

#include <memory>
#include <utility>

namespace {

using namespace hx::internal;

constexpr char kLockContent[] = "_semaphore\r\n";
constexpr UINT kLockContentSize = sizeof kLockContent - 1;     // no terminating NUL

}  // namespace

HxSemaphore::HxSemaphore(LPCWSTR path)
{
    if (!path || !*path)
        return;
    HxFile* first = OpenLockFile(path, 1, m_lockName1);
    if (!first)
        return;
    // Whatever happens while lock file 2 is taken, the object never keeps lock file 1 alone.
    HxScopeExit giveUpFirst([&] { CloseLockFile(first, m_lockName1); });
    Backoff();
    m_lockFile2 = OpenLockFile(path, 2, m_lockName2);
    if (m_lockFile2) {
        m_lockFile1 = first;
        giveUpFirst.dismiss();
    }
}

HxSemaphore::~HxSemaphore() { Release(); }

int HxSemaphore::IsLocked() { return m_lockFile1 && m_lockFile2 ? 1 : 0; }

HxFile* HxSemaphore::OpenLockFile(LPCWSTR path, int number, CString& name)
{
    CString lockName;
    lockName.Format(L"%s.sem%d", path, number);
    std::unique_ptr<HxFile> file(HxOpenWriteFile(lockName));
    if (!file) {
        name = lockName;
        return nullptr;
    }
    // A lock file without its content stays on disk, closed, until the next taker replaces it.
    if (!OrOnException<CFileException>(false, [&] { file->Write(kLockContent, kLockContentSize); return true; }))
        return nullptr;
    name = lockName;
    return file.release();
}

void HxSemaphore::CloseLockFile(HxFile* file, const CString& name)
{
    if (file) {
        // Runs from the destructor: the handle is gone either way and the name is deleted below.
        DiscardException<CFileException>([&] { file->Close(); });
        delete file;
    }
    if (!name.IsEmpty())
        DeleteFileW(name);  // fails, as it should, on a lock file that another holder keeps open
}

void HxSemaphore::Backoff()
{
    Sleep(LockPairPauseMs());
}

void HxSemaphore::Release()
{
    CloseLockFile(std::exchange(m_lockFile1, nullptr), m_lockName1);
    CloseLockFile(std::exchange(m_lockFile2, nullptr), m_lockName2);
}

HxEvent::~HxEvent()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

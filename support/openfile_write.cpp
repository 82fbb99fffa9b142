/*
 * Creates files for writing. Each attempt first removes any old file of that name, as the flags
 * and the process-wide policy say, then creates the file empty, unshared and read-write as an
 * HxFile of the requested type. The wrappers add the retry hook, pick buffered or plain from
 * g_OpenBuffMode, retry with pauses after clearing a read-only attribute, or fall back to a memory
 * file when a unique temporary name cannot be created.
 */
#include "support/openfile.h"

#include "support/fileutil.h"
#include "support/internal/exceptions.h"
#include "support/internal/retry.h"
#include "support/memfile.h"

#include <memory>

namespace {

using namespace hx::internal;

constexpr UINT kCreateFlags = CFile::modeCreate | CFile::typeBinary | CFile::shareExclusive | CFile::modeReadWrite;

void RemoveOldFile(LPCWSTR path, int flags)
{
    if (flags & HX_DELETE_CLEAR_ATTRIBUTES) {
        HxDeleteFile(path, flags);
    } else if (!(flags & HX_WRITE_PLAIN_DELETE)) {
        // Flags of 0 take the policy from g_OpenWriteMode. A policy of 0 skips HxDeleteFile, and
        // temporary paths never reach it.
        int deleteFlags = flags ? flags : g_OpenWriteMode;
        if (deleteFlags && !HxIsTemporaryPath(path))
            HxDeleteFile(path, deleteFlags);
    }
    // Whatever went before: the file may be gone already or held open, and the create says which.
    DeleteFileW(path);
}

HxFile* OpenNew(LPCWSTR path, int type, UINT openFlags)
{
    std::unique_ptr<HxFile> file(new HxFile(type));
    return file->Open(path, openFlags, nullptr) ? file.release() : nullptr;
}

void ClearReadOnly(LPCWSTR path)
{
    // A failure is not reported: the attempts that follow tell whether the file can be created.
    DiscardException<CFileException>([&] {
        CFileStatus status;
        if (!CFile::GetStatus(path, status))
            return;
        status.m_attribute &= ~FILE_ATTRIBUTE_READONLY;
        CFile::SetStatus(path, status);
    });
}

}  // namespace

HxFile* HxOpenFileForWriteOnce(LPCWSTR path, int type, int flags)
{
    RemoveOldFile(path, flags);
    // Because the open is shareExclusive, a file that another opener still holds makes the open
    // fail, so the result is null.
    return OpenNew(path, type, kCreateFlags);
}

HxFile* HxOpenFileForWrite(LPCWSTR path, int type, int flags)
{
    return OnceMoreIfHookSays(path, [&] { return HxOpenFileForWriteOnce(path, type, flags); });
}

HxFile* HxOpenWriteFile(LPCWSTR path)
{
    return HxOpenFileForWrite(path, g_OpenBuffMode == 1 ? HX_FILE_BUFFERED : HX_FILE_PLAIN, 0);
}

HxFile* HxOpenWriteFileRetry(LPCWSTR path)
{
    if (HxFile* file = HxOpenWriteFile(path))
        return file;
    ClearReadOnly(path);
    // failed is the number of attempts that have failed so far. The first kCreateRetryShortTries
    // failures get the short pause and later ones the long pause.
    const auto pause = [](int failed) {
        return failed < kCreateRetryShortTries ? kCreateRetryShortPauseMs : kCreateRetryLongPauseMs;
    };
    return Retry(kCreateRetryTries, PauseAfterLast::yes, pause, [&] { return HxOpenWriteFile(path); });
}

HxFile* HxOpenTempFile(int flags)
{
    std::unique_ptr<HxFile> file(new HxFile(HX_FILE_PLAIN));
    // The result of OpenTemp is not checked; the object is returned whatever it did.
    file->OpenTemp(flags);
    return file.release();
}

HxFile* HxOpenDeleteOnCloseFile(LPCWSTR path)
{
    return OpenNew(path, HX_FILE_PLAIN, kCreateFlags | HxFile::osTemporary);
}

CFile* HxCreateUniqueTempFile(LPCWSTR prefix, LPCWSTR ext, CString& name, int flags)
{
    name = HxMakeUniqueTempFileName(prefix, ext);
    if (!name.IsEmpty()) {
        // The osTemporary bit selects a delete-on-close file; without it an ordinary write file is
        // created under the new name.
        HxFile* file = (flags & HxFile::osTemporary) ? HxOpenDeleteOnCloseFile(name) : HxOpenWriteFile(name);
        if (file)
            return file;
    }
    // A name that was made but could not be created is emptied as well, so a non-empty name on
    // return always means a real file.
    name.Empty();
    return new HxMemFile(TRUE);
}

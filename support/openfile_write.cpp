#include "support/openfile.h"

#include "support/fileutil.h"
#include "support/memfile.h"

#include <memory>

namespace {

constexpr UINT kCreateFlags = CFile::modeCreate | CFile::typeBinary | CFile::shareExclusive | CFile::modeReadWrite;

void RemoveOldFile(LPCWSTR path, int flags)
{
    if (flags & HX_DELETE_CLEAR_ATTRIBUTES) {
        HxDeleteFile(path, flags);
    } else if (!(flags & HX_WRITE_PLAIN_DELETE)) {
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
    try {
        CFileStatus status;
        if (!CFile::GetStatus(path, status))
            return;
        status.m_attribute &= ~FILE_ATTRIBUTE_READONLY;
        CFile::SetStatus(path, status);
    } catch (CFileException* e) {
        // The attempts that follow tell whether the file can be created after all.
        e->Delete();
    }
}

}  // namespace

HxFile* HxOpenFileForWriteOnce(LPCWSTR path, int type, int flags)
{
    RemoveOldFile(path, flags);
    return OpenNew(path, type, kCreateFlags);
}

HxFile* HxOpenFileForWrite(LPCWSTR path, int type, int flags)
{
    HxFile* file = HxOpenFileForWriteOnce(path, type, flags);
    if (!file && g_FileRetryCallback && g_FileRetryCallback(path))
        file = HxOpenFileForWriteOnce(path, type, flags);
    return file;
}

HxFile* HxOpenWriteFile(LPCWSTR path)
{
    return HxOpenFileForWrite(path, g_OpenBuffMode == 1 ? 2 : 0, 0);
}

HxFile* HxOpenWriteFileRetry(LPCWSTR path)
{
    if (HxFile* file = HxOpenWriteFile(path))
        return file;
    ClearReadOnly(path);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (HxFile* file = HxOpenWriteFile(path))
            return file;
        Sleep(attempt < 10 ? 50 : 100);
    }
    return nullptr;
}

HxFile* HxOpenTempFile(int flags)
{
    std::unique_ptr<HxFile> file(new HxFile(0));
    file->OpenTemp(flags);
    return file.release();
}

HxFile* HxOpenDeleteOnCloseFile(LPCWSTR path)
{
    return OpenNew(path, 0, kCreateFlags | HxFile::osTemporary);
}

CFile* HxCreateUniqueTempFile(LPCWSTR prefix, LPCWSTR ext, CString& name, int flags)
{
    name = HxMakeUniqueTempFileName(prefix, ext);
    if (!name.IsEmpty()) {
        HxFile* file = (flags & HxFile::osTemporary) ? HxOpenDeleteOnCloseFile(name) : HxOpenWriteFile(name);
        if (file)
            return file;
    }
    name.Empty();
    return new HxMemFile(TRUE);
}

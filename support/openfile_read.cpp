/*
 * Opens files for reading. With mode 0 the path is first tried as a download, which is copied into
 * a delete-on-close temporary file; otherwise, or when nothing is downloaded, the local file is
 * opened with a share mode taken from the mode word. HxOpenFileForRead runs the one-attempt form
 * through the retry hook, HxOpenExistingForRead checks existence first, and HxOpenReadFile hands
 * back the in-memory download itself.
 */
#include "support/openfile.h"

#include "support/download.h"
#include "support/fileutil.h"
#include "support/internal/exceptions.h"
#include "support/internal/retry.h"

#include <memory>

namespace {

using namespace hx::internal;

// Null at once, without network use, for text that is not an "http:", "https:" or "ftp:" URL.
CMemFile* Download(LPCWSTR url)
{
    // HTTP is tried first; only a null result lets the text be tried as an FTP URL.
    CMemFile* download = HxDownloadHttp(url);
    return download ? download : HxDownloadFtp(url);
}

// The download in a hidden temporary file at its start; null unless every byte arrived there.
HxFile* CopyToTempFile(CFile& download)
{
    std::unique_ptr<HxFile> temp(HxOpenTempFile(HX_TEMP_DELETE_ON_CLOSE));
    // A CFileException while copying, sizing or seeking counts as an incomplete copy, and the
    // unique_ptr then deletes the partial temporary file.
    const bool whole = OrOnException<CFileException>(false, [&] {
        temp->CopyFrom(&download);
        return temp->GetLength() == download.GetLength() && temp->Seek(0, CFile::begin) == 0;
    });
    return whole ? temp.release() : nullptr;
}

HxFile* OpenLocal(LPCWSTR path, int mode)
{
    // Without HX_READ_EXCLUSIVE, others may still open the file for reading but not for writing.
    UINT share = (mode & HX_READ_EXCLUSIVE) ? CFile::shareExclusive : CFile::shareDenyWrite;
    std::unique_ptr<HxFile> file(new HxFile(mode & HX_READ_TYPE_MASK));
    return file->Open(path, CFile::modeRead | CFile::typeBinary | share, nullptr) ? file.release() : nullptr;
}

}  // namespace

HxFile* HxOpenFileForReadOnce(LPCWSTR path, int mode, int)
{
    if (mode == 0) {
        // A download that fails to copy returns null at once, without falling back to a local file
        // of that name; the download is deleted when the block ends either way.
        if (std::unique_ptr<CMemFile> download{Download(path)})
            return CopyToTempFile(*download);
    }
    return OpenLocal(path, mode);
}

HxFile* HxOpenFileForRead(LPCWSTR path, int mode, int)
{
    return OnceMoreIfHookSays(path, [&] { return HxOpenFileForReadOnce(path, mode); });
}

HxFile* HxOpenExistingForRead(LPCWSTR path)
{
    return HxFileExistsRetry(path, 0) ? HxOpenFileForRead(path, 0) : nullptr;
}

CFile* HxOpenReadFile(LPCWSTR pathOrUrl)
{
    if (!pathOrUrl || !*pathOrUrl)
        return nullptr;
    // Unlike the mode-0 reader, the download is not copied, so the caller gets a CMemFile and not
    // an HxFile.
    if (CMemFile* download = Download(pathOrUrl))
        return download;
    return HxOpenExistingForRead(pathOrUrl);
}

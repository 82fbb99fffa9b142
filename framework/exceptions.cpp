/*
 * Gives the exception classes their runtime type links and user texts, and throws them as
 * pointers. File exceptions are heap objects that Delete frees. The memory exception is one static
 * object whose cleared auto-delete flag makes Delete do nothing. A file exception keeps the Win32
 * code beside the cause that OsErrorToException maps it to.
 */
#include "framework/exceptions.h"

#include "framework/scoped.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

void CException::Delete()
{
    // FALSE for the static memory exception and for the barrier's stack copy, so catchers can call
    // Delete on every exception alike.
    if (m_bAutoDelete)
        delete this;
}

BOOL CException::GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    // With zero capacity there is no room even for the terminator, so the buffer is left
    // untouched.
    if (text && capacity > 0)
        text[0] = 0;
    return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!text || capacity == 0)
        return FALSE;
    // Fixed text: out of memory there may be no room to make one.
    lstrcpynW(text, L"メモリが不足しています。", static_cast<int>(capacity));
    return TRUE;
}

// Out of memory there may be no memory for an exception object: one static instance serves.
void AfxThrowMemoryException()
{
    // FALSE keeps a catcher's Delete from freeing storage that was never allocated.
    static CMemoryException outOfMemory(FALSE);
    throw &outOfMemory;
}

void AfxThrowFileException(int cause, LONG osError, LPCWSTR fileName)
{
    throw new CFileException(cause, osError, fileName);
}

int CFileException::OsErrorToException(LONG osError)
{
    // Several codes share one cause, for example any bad-path code gives badPath; codes not listed
    // give genericException.
    switch (osError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return diskFull;
    default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, LPCWSTR fileName)
{
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

BOOL CFileException::GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!text || capacity == 0)
        return FALSE;
    // Only positive codes are looked up: the default -1, as Write's diskFull uses, gets the fixed
    // text.
    CString message = m_lOsError > 0 ? AfxGetSystemErrorText(static_cast<DWORD>(m_lOsError)) : CString();
    if (message.IsEmpty())
        message = L"ファイルを読み書きできませんでした。";
    if (!m_strFileName.IsEmpty())
        message = m_strFileName + L"\r\n" + message;
    // lstrcpynW writes at most capacity minus one characters and a terminator: capacity 10 gives 9
    // characters.
    lstrcpynW(text, message, static_cast<int>(capacity));
    return TRUE;
}

CString AfxGetSystemErrorText(DWORD error, HMODULE messages)
{
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (messages ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    HxLocalMemory text;
    const DWORD length = FormatMessageW(flags, messages, error, 0, reinterpret_cast<LPWSTR>(text.put()), 0, nullptr);
    return CString(static_cast<LPCWSTR>(text.get()), static_cast<int>(length));
}

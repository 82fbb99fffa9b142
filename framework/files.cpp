#include "framework/files.h"

#include "framework/scoped.h"

#include <cstdlib>
#include <cstring>
#include <utility>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

DWORD DesiredAccess(UINT flags)
{
    switch (flags & 3) {
    case CFile::modeRead: return GENERIC_READ;
    case CFile::modeWrite: return GENERIC_WRITE;
    case CFile::modeReadWrite: return GENERIC_READ | GENERIC_WRITE;
    default: return 0;      // both bits: a handle for the file's attributes, no data access
    }
}

DWORD ShareMode(UINT flags)
{
    switch (flags & 0x70) {
    case CFile::shareDenyWrite: return FILE_SHARE_READ;
    case CFile::shareDenyRead: return FILE_SHARE_WRITE;
    case CFile::shareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;      // compatibility mode and exclusive alike
    }
}

DWORD CreationDisposition(UINT flags)
{
    if (!(flags & CFile::modeCreate))
        return OPEN_EXISTING;
    return (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

DWORD OsFlags(UINT flags)
{
    DWORD result = 0;
    if (flags & CFile::osNoBuffer)
        result |= FILE_FLAG_NO_BUFFERING;
    if (flags & CFile::osWriteThrough)
        result |= FILE_FLAG_WRITE_THROUGH;
    if (flags & CFile::osRandomAccess)
        result |= FILE_FLAG_RANDOM_ACCESS;
    if (flags & CFile::osSequentialScan)
        result |= FILE_FLAG_SEQUENTIAL_SCAN;
    return result;
}

bool IsZero(const FILETIME& time)
{
    return time.dwLowDateTime == 0 && time.dwHighDateTime == 0;
}

const FILETIME* NonZero(const FILETIME& time)
{
    return IsZero(time) ? nullptr : &time;
}

void SetTimes(LPCWSTR fileName, const CFileStatus& status)
{
    if (IsZero(status.m_ctime) && IsZero(status.m_atime) && IsZero(status.m_mtime))
        return;
    HxHandle file(CreateFileW(fileName, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
    if (!SetFileTime(file.get(), NonZero(status.m_ctime), NonZero(status.m_atime), NonZero(status.m_mtime)))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

// A memory file's block from the C run-time heap: twice the capacity when that is more than the
// bytes asked for, else (or when that much cannot be had) the bytes asked for. reserved receives
// the block's size.
BYTE* ReserveBlock(BYTE* block, SIZE_T bytes, SIZE_T capacity, SIZE_T& reserved)
{
    auto take = [block](SIZE_T size) { return static_cast<BYTE*>(block ? realloc(block, size) : malloc(size)); };
    SIZE_T doubled = 0;
    BYTE* taken = nullptr;
    if (!__builtin_mul_overflow(capacity, SIZE_T(2), &doubled) && doubled > bytes && (taken = take(doubled)))
        reserved = doubled;
    else if ((taken = take(bytes)))
        reserved = bytes;
    return taken;
}

}  // namespace

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(HANDLE file) : m_hFile(file), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCWSTR fileName, UINT openFlags) : CFile()
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        CFile::Abort();
}

void CFile::ThrowLastError() const
{
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

HANDLE CFile::CreateFromFlags(LPCWSTR fileName, UINT openFlags, DWORD attributes)
{
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, !(openFlags & modeNoInherit)};
    return CreateFileW(fileName, DesiredAccess(openFlags), ShareMode(openFlags), &security,
                       CreationDisposition(openFlags), attributes | OsFlags(openFlags), nullptr);
}

void CFile::RecordOpenError(CFileException* error, DWORD osError, LPCWSTR fileName)
{
    if (!error)
        return;
    error->m_lOsError = static_cast<LONG>(osError);
    error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
    error->m_strFileName = fileName;
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error)
{
    m_strFileName = fileName;
    HANDLE file = CreateFromFlags(fileName, openFlags);
    if (file == INVALID_HANDLE_VALUE) {
        RecordOpenError(error, GetLastError(), fileName);
        return FALSE;
    }
    m_hFile = file;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

ULONGLONG CFile::GetPosition() const
{
    LARGE_INTEGER zero = {}, position;
    if (!SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT))
        ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(m_hFile, distance, &position, from))
        ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength)
{
    Seek(static_cast<LONGLONG>(newLength), begin);
    if (!SetEndOfFile(m_hFile))
        ThrowLastError();
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size))
        ThrowLastError();
    return static_cast<ULONGLONG>(size.QuadPart);
}

UINT CFile::Read(void* buffer, UINT count)
{
    DWORD read = 0;
    if (count > 0 && !ReadFile(m_hFile, buffer, count, &read, nullptr))
        ThrowLastError();
    return read;
}

void CFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr))
        ThrowLastError();
    if (written < count)
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

void CFile::Abort()
{
    if (m_hFile != hFileNull)
        CloseHandle(m_hFile);      // nothing to report from an abandoned file
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

void CFile::Flush()
{
    if (m_hFile != hFileNull && !FlushFileBuffers(m_hFile))
        ThrowLastError();
}

void CFile::Close()
{
    bool closed = m_hFile == hFileNull || CloseHandle(m_hFile);
    LONG error = closed ? 0 : static_cast<LONG>(GetLastError());
    CString name = m_strFileName;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
    if (!closed)
        CFileException::ThrowOsError(error, name);
}

BOOL CFile::GetStatus(LPCWSTR fileName, CFileStatus& status)
{
    status = CFileStatus();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!fileName || !GetFileAttributesExW(fileName, GetFileExInfoStandard, &data))
        return FALSE;
    status.m_ctime = data.ftCreationTime;
    status.m_atime = data.ftLastAccessTime;
    status.m_mtime = data.ftLastWriteTime;
    status.m_size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.m_attribute = static_cast<BYTE>(data.dwFileAttributes);
    DWORD length = GetFullPathNameW(fileName, MAX_PATH, status.m_szFullName, nullptr);
    if (length >= MAX_PATH)
        status.m_szFullName[0] = 0;     // the full name is only given when it fits
    return TRUE;
}

// Only the attribute byte is written: the higher attribute bits of the file are kept.
void CFile::SetStatus(LPCWSTR fileName, const CFileStatus& status)
{
    DWORD current = GetFileAttributesW(fileName);
    if (current == INVALID_FILE_ATTRIBUTES)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
    DWORD wanted = (current & ~0xFFu) | status.m_attribute;
    if (wanted != current && !SetFileAttributesW(fileName, wanted))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
    SetTimes(fileName, status);
}

CMemFile::CMemFile(UINT growBytes)
    : m_nGrowBytes(growBytes), m_nPosition(0), m_nBufferSize(0), m_nFileSize(0),
      m_lpBuffer(nullptr), m_bAutoDelete(TRUE), m_nBlockSize(0)
{
}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) : CMemFile(growBytes)
{
    Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile()
{
    if (m_lpBuffer)
        CMemFile::Close();
}

// A fixed block is a full file; a growable one starts empty and takes its capacity from it.
void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes)
{
    CMemFile::Close();
    m_nGrowBytes = growBytes;
    m_nBufferSize = bufferSize;
    m_nBlockSize = bufferSize;
    m_nFileSize = growBytes == 0 ? bufferSize : 0;
    m_lpBuffer = buffer;
    m_bAutoDelete = FALSE;
}

// The file is empty afterwards, without a block, whoever the block belonged to.
BYTE* CMemFile::Detach()
{
    m_nBufferSize = 0;
    m_nBlockSize = 0;
    m_nFileSize = 0;
    m_nPosition = 0;
    return std::exchange(m_lpBuffer, nullptr);
}

ULONGLONG CMemFile::GetPosition() const
{
    return m_nPosition;
}

BOOL CMemFile::Open(LPCWSTR fileName, UINT, CFileException* error)
{
    if (error) {
        error->m_cause = CFileException::genericException;
        error->m_lOsError = ERROR_NOT_SUPPORTED;
        error->m_strFileName = fileName;
    }
    return FALSE;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from)
{
    if (from > end)
        AfxThrowFileException(CFileException::badSeek);
    // In unsigned arithmetic: a position may lie beyond what a LONGLONG holds (on 64-bit targets
    // the size type is as wide as the offset), and the new one must lie within the size type.
    SIZE_T base = from == begin ? 0 : from == current ? m_nPosition : m_nFileSize;
    ULONGLONG distance = offset < 0 ? 0 - static_cast<ULONGLONG>(offset) : static_cast<ULONGLONG>(offset);
    if (offset < 0 ? distance > base : distance > SIZE_MAX - base)
        AfxThrowFileException(CFileException::badSeek);
    m_nPosition = offset < 0 ? base - static_cast<SIZE_T>(distance) : base + static_cast<SIZE_T>(distance);
    return m_nPosition;
}

// Bytes that a longer length or a write past the end brings in read as zeros.
void CMemFile::SetLength(ULONGLONG newLength)
{
    if (newLength > SIZE_MAX)
        AfxThrowMemoryException();
    SIZE_T length = static_cast<SIZE_T>(newLength);
    if (length > m_nBufferSize)
        GrowFile(length);
    if (length > m_nFileSize)
        memset(m_lpBuffer + m_nFileSize, 0, length - m_nFileSize);
    if (length < m_nPosition)
        m_nPosition = length;
    m_nFileSize = length;
}

ULONGLONG CMemFile::GetLength() const
{
    return m_nFileSize;
}

UINT CMemFile::Read(void* buffer, UINT count)
{
    if (m_nPosition >= m_nFileSize || count == 0)
        return 0;
    SIZE_T read = m_nFileSize - m_nPosition < count ? m_nFileSize - m_nPosition : count;
    Memcpy(static_cast<BYTE*>(buffer), m_lpBuffer + m_nPosition, read);
    m_nPosition += read;
    return static_cast<UINT>(read);
}

void CMemFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    if (count > SIZE_MAX - m_nPosition)
        AfxThrowFileException(CFileException::diskFull);
    SIZE_T newPosition = m_nPosition + count;
    if (newPosition > m_nBufferSize)
        GrowFile(newPosition);
    if (m_nPosition > m_nFileSize)
        memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    Memcpy(m_lpBuffer + m_nPosition, static_cast<const BYTE*>(buffer), count);
    m_nPosition = newPosition;
    if (m_nPosition > m_nFileSize)
        m_nFileSize = m_nPosition;
}

void CMemFile::Abort()
{
    CMemFile::Close();
}

void CMemFile::Flush()
{
}

void CMemFile::Close()
{
    const BOOL owned = m_bAutoDelete;
    BYTE* block = Detach();
    if (block && owned)
        Free(block);
}

BYTE* CMemFile::Alloc(SIZE_T bytes)
{
    return ReserveBlock(nullptr, bytes, m_nBufferSize, m_nBlockSize);
}

BYTE* CMemFile::Realloc(BYTE* block, SIZE_T bytes)
{
    return ReserveBlock(block, bytes, m_nBufferSize, m_nBlockSize);
}

BYTE* CMemFile::Memcpy(BYTE* target, const BYTE* source, SIZE_T bytes)
{
    return static_cast<BYTE*>(memcpy(target, source, bytes));
}

void CMemFile::Free(BYTE* block)
{
    free(block);
}

// Capacity goes up in whole grow steps; a file without a step (the caller's fixed bytes) cannot
// grow. A step that still lies within the block asks for nothing.
void CMemFile::GrowFile(SIZE_T newLength)
{
    if (newLength <= m_nBufferSize)
        return;
    if (m_nGrowBytes == 0)
        AfxThrowMemoryException();
    SIZE_T steps = newLength / m_nGrowBytes + (newLength % m_nGrowBytes != 0);
    if (steps > SIZE_MAX / m_nGrowBytes)
        AfxThrowMemoryException();
    SIZE_T capacity = steps * m_nGrowBytes;
    if (!m_lpBuffer || !m_bAutoDelete || capacity > m_nBlockSize)
        TakeBlock(capacity);
    m_nBufferSize = capacity;
}

// A block of at least capacity bytes in place of the current one, or CMemoryException* with the
// file as it was. Growable caller bytes are not ours to reallocate: they are copied into a block
// of our own. The block's size is what was asked for unless the default Alloc or Realloc, which
// record what they reserve, says more.
void CMemFile::TakeBlock(SIZE_T capacity)
{
    SIZE_T held = m_nBlockSize;
    m_nBlockSize = capacity;
    BYTE* block = m_lpBuffer && m_bAutoDelete ? Realloc(m_lpBuffer, capacity) : Alloc(capacity);
    if (!block) {
        m_nBlockSize = held;
        AfxThrowMemoryException();
    }
    if (m_lpBuffer && !m_bAutoDelete)
        Memcpy(block, m_lpBuffer, m_nFileSize);
    m_lpBuffer = block;
    m_bAutoDelete = TRUE;
}

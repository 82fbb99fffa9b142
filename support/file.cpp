#include "support/file.h"

#include "support/internal/exceptions.h"
#include "support/internal/retry.h"
#include "support/internal/tempfolder.h"
#include "support/memfile.h"
#include "support/scoped.h"
#include "support/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using namespace hx::internal;

const DWORD kBufferSize = 0x10000;
const DWORD kCopyBlockSize = 0x100000;
const UINT kTempOpenFlags = CFile::modeCreate | CFile::typeBinary | CFile::shareExclusive |
                            CFile::modeReadWrite;
const int kLongPath = 260;
const DWORD kFullPathCapacity = 4096;

// The file class's own bits on top of the framework's mapping of the open flags.
DWORD Attributes(UINT flags)
{
    DWORD result = (flags & HxFile::osTemporary)
                       ? FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE
                       : FILE_ATTRIBUTE_NORMAL;
    if (flags & HxFile::osOverlapped)
        result |= FILE_FLAG_OVERLAPPED;
    return result;
}

CString WithLongPathPrefix(LPCWSTR text)
{
    // "\\server\share" becomes "\\?\UNC\server\share": the name goes in from its second
    // backslash, which then stands between the prefix and the server.
    if (text[0] == L'\\' && text[1] == L'\\')
        return CString(L"\\\\?\\UNC") + (text + 1);
    return CString(L"\\\\?\\") + text;
}

// One WriteFile, tried up to ten times 10 ms apart. False when every try failed, with the error.
bool WriteWithRetries(HANDLE file, const BYTE* bytes, DWORD count, DWORD& written, DWORD& error)
{
    return Retry(kWriteTries, PauseAfterLast::no, [](int) { return kWritePauseMs; }, [&] {
        written = 0;
        if (WriteFile(file, bytes, count, &written, nullptr))
            return true;
        error = GetLastError();
        return false;
    });
}

void SetOffset(OVERLAPPED& overlapped, ULONGLONG offset)
{
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
}

void RecordWriteFailure(const CString& fileName, DWORD code)
{
    g_LastWriteErrorFile = fileName;
    g_LastWriteErrorCode = code;
    g_LastWriteErrorTime = _time64(nullptr);
}

// The system's temporary folder must exist and take a new file; empty when it does not.
CString NewTempFileName()
{
    const CString folder = SystemTempFolder();
    if (folder.IsEmpty())
        return CString();
    CString prefix;
    prefix.Format(L"VKR%u", GetCurrentProcessId() + GetCurrentThreadId());
    WCHAR name[MAX_PATH];
    if (!GetTempFileNameW(folder, prefix, 0, name))
        return CString();
    return name;
}

}  // namespace

CString HxMakeLongPath(LPCWSTR name)
{
    if (!name || !*name)
        return CString();
    if (wcsncmp(name, L"\\\\?", 3) == 0 || wcsncmp(name, L"\\\\UNC", 5) == 0)
        return name;
    // Normalised at any length: behind the prefix the system takes the text literally, so a
    // relative part, "." or ".." or a forward slash there would name nothing.
    CString full;
    DWORD length = GetFullPathNameW(name, kFullPathCapacity, full.GetBuffer(kFullPathCapacity), nullptr);
    full.ReleaseBuffer(length > 0 && length < kFullPathCapacity ? static_cast<int>(length) : 0);
    if (full.IsEmpty())
        return wcslen(name) < kLongPath ? CString(name) : WithLongPathPrefix(name);
    if (full.GetLength() < kLongPath)
        return full;
    return WithLongPathPrefix(full);
}

HxFile::HxFile(int type)
    : m_pMemFile(nullptr), m_overlapped(), m_pBuffer(nullptr), m_nBufferSize(kBufferSize),
      m_nReadFill(0), m_nWriteFill(0), m_nReadPos(0), m_nType(type)
{
    if (type == HX_FILE_MEMORY)
        m_pMemFile = new HxMemFile(TRUE);
    if (type == HX_FILE_BUFFERED) {
        m_pBuffer = static_cast<BYTE*>(malloc(m_nBufferSize));
        if (!m_pBuffer)
            m_nType = HX_FILE_PLAIN;    // without its buffer the file still works, unbuffered
    }
    m_nMadeType = m_nType;
}

HxFile::~HxFile()
{
    CloseEvent();
    ReleaseHandle();
    delete m_pMemFile;
    free(m_pBuffer);
    m_strFileName.Empty();
    if (!m_strDeleteName.IsEmpty())
        DeleteFileW(m_strDeleteName);
}

// Pending bytes go out first, a failure recorded, never thrown: neither the destructor nor Open
// has anyone to tell.
void HxFile::ReleaseHandle()
{
    if (m_hFile != hFileNull) {
        FlushPending(false);
        CloseHandle(m_hFile);
    }
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

void HxFile::CloseEvent()
{
    if (m_overlapped.hEvent)
        CloseHandle(m_overlapped.hEvent);
    m_overlapped.hEvent = nullptr;
}

void HxFile::ResetBufferState()
{
    m_nReadFill = 0;
    m_nReadPos = 0;
    m_nWriteFill = 0;
}

// Which path a transfer takes is read from the object's state, so none of an earlier open's may
// remain: its event would send plain transfers down the overlapped path at the old offset, and
// OpenTemp's memory would keep them off the new file. The buffer needs nothing here: every way
// a handle goes (Close, Abort, the release below) empties it. An earlier temporary file is
// deleted now rather than at destruction: the system has removed it at close unless it had to
// be opened as an ordinary file, which the next OpenTemp would otherwise leave behind.
void HxFile::ForgetEarlierOpen()
{
    CloseEvent();
    m_overlapped = OVERLAPPED();
    ReleaseHandle();
    if (m_nType != m_nMadeType) {
        delete m_pMemFile;
        m_pMemFile = nullptr;
        m_nType = m_nMadeType;
    }
    if (!m_strDeleteName.IsEmpty()) {
        DeleteFileW(m_strDeleteName);
        m_strDeleteName.Empty();
    }
}

BOOL HxFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error)
{
    ForgetEarlierOpen();
    openFlags &= ~static_cast<UINT>(typeBinary);
    m_strFileName = HxMakeLongPath(fileName);
    DWORD failure = NO_ERROR;
    if (openFlags & osOverlapped) {
        m_overlapped.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_overlapped.hEvent)
            failure = GetLastError();
    }
    if (failure == NO_ERROR) {
        HANDLE file = CreateFromFlags(m_strFileName, openFlags, Attributes(openFlags));
        if (file != INVALID_HANDLE_VALUE) {
            m_hFile = file;
            m_bCloseOnDelete = TRUE;
            return TRUE;
        }
        failure = GetLastError();
    }
    RecordOpenError(error, failure, m_strFileName);
    return FALSE;
}

UINT HxFile::Read(void* buffer, UINT count)
{
    if (count == 0)
        return 0;
    if (m_pMemFile)
        return m_pMemFile->GetLength() == 0 ? 0 : m_pMemFile->Read(buffer, count);
    if (m_overlapped.hEvent)
        return ReadOverlapped(buffer, count);
    if (m_nType == HX_FILE_BUFFERED)
        return ReadBuffered(static_cast<BYTE*>(buffer), count);
    DWORD read = 0;
    return ReadFile(m_hFile, buffer, count, &read, nullptr) ? read : 0;
}

UINT HxFile::ReadOverlapped(void* buffer, UINT count)
{
    ResetEvent(m_overlapped.hEvent);
    if (!ReadFile(m_hFile, buffer, count, nullptr, &m_overlapped) && GetLastError() != ERROR_IO_PENDING)
        return 0;
    DWORD read = 0;
    if (!WaitIo(&read))
        return 0;
    AdvanceOffset(count);
    return read;
}

UINT HxFile::ReadBuffered(BYTE* buffer, UINT count)
{
    if (m_nWriteFill > 0)
        FlushBuffer();
    UINT copied = 0;
    while (copied < count) {
        if (m_nReadPos == m_nReadFill) {
            DWORD read = 0;
            if (!ReadFile(m_hFile, m_pBuffer, m_nBufferSize, &read, nullptr) || read == 0)
                break;
            m_nReadFill = read;
            m_nReadPos = 0;
        }
        UINT piece = std::min<UINT>(count - copied, m_nReadFill - m_nReadPos);
        memcpy(buffer + copied, m_pBuffer + m_nReadPos, piece);
        copied += piece;
        m_nReadPos += piece;
    }
    return copied;
}

void HxFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    if (m_pMemFile)
        m_pMemFile->Write(buffer, count);
    else if (m_overlapped.hEvent)
        WriteOverlapped(buffer, count);
    else if (m_nType == HX_FILE_BUFFERED)
        WriteBuffered(static_cast<const BYTE*>(buffer), count);
    else
        WritePlain(static_cast<const BYTE*>(buffer), count);
}

// Reported whatever g_ThrowOnWriteError says: an overlapped write has no record to fall back on.
// A write the system refuses at once (on Wine, a full disk) is as much a failure as a failed wait.
void HxFile::WriteOverlapped(const void* buffer, UINT count)
{
    if (!WriteFile(m_hFile, buffer, count, nullptr, &m_overlapped) && GetLastError() != ERROR_IO_PENDING)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    DWORD written = 0;
    if (!WaitIo(&written))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    AdvanceOffset(count);
    if (written < count)
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

void HxFile::WriteBuffered(const BYTE* bytes, UINT count)
{
    m_nReadFill = 0;
    m_nReadPos = 0;
    do {
        UINT piece = std::min<UINT>(count, m_nBufferSize - m_nWriteFill);
        memcpy(m_pBuffer + m_nWriteFill, bytes, piece);
        m_nWriteFill += piece;
        bytes += piece;
        count -= piece;
        if (m_nWriteFill == m_nBufferSize && !WriteOutBuffer(true))
            return;     // recorded: the rest of the caller's bytes is dropped
    } while (count > 0);
}

void HxFile::WritePlain(const BYTE* bytes, UINT count)
{
    while (count > 0) {
        DWORD written = 0, error = 0;
        if (!WriteWithRetries(m_hFile, bytes, count, written, error)) {
            ReportWriteFailure(error, false, true);
            return;
        }
        if (written == 0) {
            ReportEmptyWrite(true);
            return;
        }
        bytes += written;
        count -= written;
    }
}

// Writes the buffer once (with retries), keeping what was not written at its start. False when
// the failure was recorded instead of thrown: the caller's write ends there.
bool HxFile::WriteOutBuffer(bool mayThrow)
{
    DWORD written = 0, error = 0;
    if (!WriteWithRetries(m_hFile, m_pBuffer, m_nWriteFill, written, error))
        return ReportWriteFailure(error, true, mayThrow);
    if (written == 0)
        return ReportEmptyWrite(mayThrow);
    memmove(m_pBuffer, m_pBuffer + written, m_nWriteFill - written);
    m_nWriteFill -= written;
    return true;
}

// The buffered path names the error in the exception, the plain path the file.
bool HxFile::ReportWriteFailure(DWORD error, bool errorTextAsName, bool mayThrow)
{
    if (mayThrow && g_ThrowOnWriteError)
        AfxThrowFileException(CFileException::genericException, -1,
                              errorTextAsName ? HxGetSystemErrorText(error) : m_strFileName);
    RecordWriteFailure(m_strFileName, error);
    return false;
}

bool HxFile::ReportEmptyWrite(bool mayThrow)
{
    if (mayThrow && g_ThrowOnWriteError)
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
    RecordWriteFailure(m_strFileName, static_cast<DWORD>(-1));
    return false;
}

// Pending bytes are written out like any buffered write, failures reported alike; either way the
// buffer is empty afterwards.
void HxFile::FlushPending(bool mayThrow)
{
    HxScopeExit reset([this] { ResetBufferState(); });
    while (m_nWriteFill > 0 && WriteOutBuffer(mayThrow)) {
    }
}

void HxFile::FlushBuffer()
{
    FlushPending(true);
}

ULONGLONG HxFile::Seek(LONGLONG offset, UINT from)
{
    return OrOnException<CFileException>(static_cast<ULONGLONG>(-1), [&] {
        if (m_pMemFile)
            return from == current && offset == 0 ? m_pMemFile->GetPosition() : m_pMemFile->Seek(offset, from);
        if (from == current && offset == 0)
            return GetPosition();
        if (from == current) {
            offset += static_cast<LONGLONG>(GetPosition());
            from = begin;
        }
        FlushBuffer();
        ULONGLONG position = CFile::Seek(offset, from);
        if (m_overlapped.hEvent)
            SetOffset(m_overlapped, position);
        return position;
    });
}

ULONGLONG HxFile::GetPosition() const
{
    if (m_pMemFile)
        return m_pMemFile->GetPosition();
    ULONGLONG position = CFile::GetPosition();
    if (m_overlapped.hEvent || m_nType != HX_FILE_BUFFERED)
        return position;
    if (m_nReadPos < m_nReadFill)
        return position - (m_nReadFill - m_nReadPos);
    return position + m_nWriteFill;
}

// Pending bytes land at the handle's position, which after a seek back lies inside the file.
ULONGLONG HxFile::GetLength() const
{
    if (m_pMemFile)
        return m_pMemFile->GetLength();
    ULONGLONG length = CFile::GetLength();
    if (m_nWriteFill == 0)
        return length;
    return std::max(length, CFile::GetPosition() + m_nWriteFill);
}

void HxFile::SetLength(ULONGLONG newLength)
{
    if (m_pMemFile)
        return m_pMemFile->SetLength(newLength);
    FlushBuffer();
    CFile::SetLength(newLength);
}

void HxFile::Flush()
{
    if (m_pMemFile)
        return m_pMemFile->Flush();
    FlushBuffer();
    CFile::Flush();
}

void HxFile::Close()
{
    if (m_pMemFile)
        return m_pMemFile->Close();
    FlushBuffer();
    CFile::Close();
}

void HxFile::Abort()
{
    if (m_pMemFile)
        return m_pMemFile->Abort();
    CFile::Abort();
    ResetBufferState();
}

void HxFile::AdvanceOffset(UINT count)
{
    ULONGLONG offset = (static_cast<ULONGLONG>(m_overlapped.OffsetHigh) << 32) | m_overlapped.Offset;
    SetOffset(m_overlapped, offset + count);
}

BOOL HxFile::WaitIo(DWORD* transferred)
{
    return WaitOverlapped(&m_overlapped, transferred);
}

BOOL HxFile::WaitOverlapped(OVERLAPPED* overlapped, DWORD* transferred)
{
    if (!overlapped->hEvent)
        return FALSE;
    if (WaitForMultipleObjects(1, &overlapped->hEvent, FALSE, INFINITE) != WAIT_OBJECT_0)
        return FALSE;
    DWORD local = 0;
    return GetOverlappedResult(m_hFile, overlapped, transferred ? transferred : &local, FALSE);
}

BOOL HxFile::HasDeleteName()
{
    return !m_strDeleteName.IsEmpty();
}

BOOL HxFile::OpenTemp(int flags)
{
    ForgetEarlierOpen();
    CString name = NewTempFileName();
    if (!name.IsEmpty()) {
        const UINT openFlags = flags != 0 ? kTempOpenFlags | osTemporary : kTempOpenFlags;
        CFileException error;
        if (Open(name, openFlags, &error) || ((flags & HX_TEMP_OR_ORDINARY) && Open(name, kTempOpenFlags, &error))) {
            if (flags != 0)     // any flag asks for a delete-on-close file, also when opened as ordinary
                m_strDeleteName = name;
            return TRUE;
        }
        DeleteFileW(name);      // the empty file that naming it made
    }
    // Memory names no file: neither the earlier open's nor the temporary file that could not be
    // opened, which a caller might otherwise delete as its own.
    m_strFileName.Empty();
    delete m_pMemFile;
    m_pMemFile = new HxMemFile(TRUE);
    m_nType = HX_FILE_MEMORY;
    return TRUE;
}

ULONGLONG HxFile::CopyFrom(CFile* source)
{
    HxMallocBlock block(malloc(kCopyBlockSize));
    if (!block)
        return 0;
    BYTE* bytes = static_cast<BYTE*>(block.get());
    ULONGLONG total = 0;
    for (;;) {
        UINT read = source->Read(bytes, kCopyBlockSize);
        if (static_cast<int>(read) <= 0)
            break;
        Write(bytes, read);
        total += read;
    }
    return total;
}

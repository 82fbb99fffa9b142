// The framework's files: CFile over a Win32 file handle, CMemFile over a heap block.
//
// Every failing operation throws a CFileException* (the catcher deletes it); only Open reports
// through its optional record instead, and Abort never throws. CMemFile throws CMemoryException*
// when its block cannot grow.
#pragma once

#include "framework/exceptions.h"

// A file's status as GetStatus reads it. Zero times mean "leave as is" to SetStatus.
struct CFileStatus {
    FILETIME m_ctime = {};          // creation
    FILETIME m_mtime = {};          // last write
    FILETIME m_atime = {};          // last access
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;           // the low byte of the FILE_ATTRIBUTE_* bits
    WCHAR m_szFullName[MAX_PATH] = {};
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    static const HANDLE hFileNull;   // m_hFile of a closed file

    CFile();
    explicit CFile(HANDLE file);                // wraps the handle; the caller keeps closing it
    CFile(LPCWSTR fileName, UINT openFlags);    // opens or throws
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    ~CFile() override;                          // closes an open file it owns, dropping errors
    virtual ULONGLONG GetPosition() const;
    // FALSE on failure, with the cause, system error and name in the optional record.
    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);   // the new position from the start
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetLength() const;
    virtual UINT Read(void* buffer, UINT count);          // bytes read; 0 at the end of the file
    virtual void Write(const void* buffer, UINT count);
    virtual void Abort();
    virtual void Flush();
    virtual void Close();

    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    CString GetFilePath() const { return m_strFileName; }

    static BOOL GetStatus(LPCWSTR fileName, CFileStatus& status);    // FALSE when it cannot be read
    static void SetStatus(LPCWSTR fileName, const CFileStatus& status);

    HANDLE m_hFile;
    BOOL m_bCloseOnDelete;
    CString m_strFileName;

protected:
    void ThrowLastError() const;
    // CreateFileW with the access, sharing, disposition and os* flags the open flags stand for.
    // attributes: the FILE_ATTRIBUTE_* and FILE_FLAG_* bits besides the os* ones.
    static HANDLE CreateFromFlags(LPCWSTR fileName, UINT openFlags, DWORD attributes = FILE_ATTRIBUTE_NORMAL);
    static void RecordOpenError(CFileException* error, DWORD osError, LPCWSTR fileName);
};

class CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)
public:
    explicit CMemFile(UINT growBytes = 1024);
    // Over the caller's bytes, which stay the caller's; growBytes 0 keeps it at that size.
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    BYTE* Detach();     // the block, now the caller's (free() it when it came from Alloc)

    ULONGLONG GetPosition() const override;
    BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetLength() const override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void Abort() override;
    void Flush() override;
    void Close() override;

protected:
    // Where the block comes from. A subclass that replaces Free must Close in its own destructor:
    // by the time this class's destructor runs the override is gone.
    // The defaults take the C run-time heap's blocks (free() frees them) and keep slack behind the
    // grow step: the block they return may hold up to twice the capacity, so that a long run of
    // appends copies the file only a logarithmic number of times. They return null only when not
    // even the bytes asked for can be had. An override gives what it is asked for.
    virtual BYTE* Alloc(SIZE_T bytes);
    virtual BYTE* Realloc(BYTE* block, SIZE_T bytes);
    virtual BYTE* Memcpy(BYTE* target, const BYTE* source, SIZE_T bytes);
    virtual void Free(BYTE* block);
    // Raises the capacity to whole grow steps holding at least newLength bytes, asking for a new
    // block only when the current one holds less; throws CMemoryException* when it cannot.
    virtual void GrowFile(SIZE_T newLength);

    UINT m_nGrowBytes;
    SIZE_T m_nPosition;
    SIZE_T m_nBufferSize;   // the capacity: what the file may hold before it grows again
    SIZE_T m_nFileSize;
    BYTE* m_lpBuffer;
    BOOL m_bAutoDelete;     // the block is freed at Close

private:
    void TakeBlock(SIZE_T capacity);

    SIZE_T m_nBlockSize;    // what the block really holds: the capacity, or more from the defaults
};

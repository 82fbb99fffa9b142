// Files: HxFile, the library's one file class, the long-path rule, and the process-wide switches
// of the file layer.
//
// HxFile is a CFile that works in one of four modes: plain (straight to the handle), buffered
// (through a 64 KB buffer), memory (an HxMemFile it owns) and overlapped (explicit offsets, each
// transfer waited for). A write that finally fails throws CFileException* while g_ThrowOnWriteError
// is on, else it fills the record of the last failed write. The switches are plain globals, set
// by the application from one thread; the nested guard classes restore them at scope end.
#pragma once

#include "framework/files.h"

#include <vector>

class HxMemFile;

// Switches, valid before any static constructor runs.
extern int g_ThrowOnWriteError;     // non-zero (the default): a failed write throws; 0: it is recorded
extern int g_OpenBuffMode;          // exactly 1: files created for writing are buffered
extern int g_OpenWriteMode;         // non-zero: HxDeleteFile flags for removing an old file first
extern int g_Utf8CodeCheck;         // non-zero: text files without a byte-order mark are sniffed

// Saved values of the switches; each Pop restores the last one saved (nothing when empty).
extern std::vector<int> g_OpenWriteModeStack;
extern std::vector<int> g_OpenBuffModeStack;
extern std::vector<int> g_ThrowOnWriteErrorStack;
void HxPopThrowException();
void HxPopOpenBuffMode();
void HxPopOpenWriteMode();

// The last write that failed while g_ThrowOnWriteError was 0. Process-wide and unguarded.
extern CString g_LastWriteErrorFile;        // the file's kept name
extern DWORD g_LastWriteErrorCode;          // the system error, or 0xFFFFFFFF when 0 bytes were written
extern __int64 g_LastWriteErrorTime;        // seconds since 1970

// A name the system accepts at any length: absolute under 260 characters, else with the "\\?\"
// (or "\\?\UNC") prefix. Names that already carry a prefix come back unchanged.
CString HxMakeLongPath(LPCWSTR name);

// How an HxFile works, chosen when it is made. Any other value works as plain.
enum : int {
    HX_FILE_PLAIN = 0,          // straight to the handle
    HX_FILE_MEMORY = 1,         // an HxMemFile of its own
    HX_FILE_BUFFERED = 2,       // through a 64 KB buffer; plain when the buffer cannot be had
};

// Flags of HxFile::OpenTemp and HxOpenTempFile.
enum : int {
    HX_TEMP_DELETE_ON_CLOSE = 0x1,  // any non-zero flags: deleted at close and at destruction
    HX_TEMP_OR_ORDINARY = 0x2,      // when the system refuses a delete-on-close file, an ordinary one
};

class HxFile : public CFile {
public:
    // Open flags of its own, beside the framework's.
    enum : UINT {
        osOverlapped = 0x40000000,     // explicit offsets; every transfer waits for completion
        osTemporary = 0x80000000,      // hidden, temporary, deleted by the system at close
    };

    explicit HxFile(int type = HX_FILE_PLAIN);
    HxFile(const HxFile&) = delete;
    HxFile& operator=(const HxFile&) = delete;

    // Writes what is pending (recording, never throwing, a failure), closes, and deletes the
    // temporary file named at OpenTemp.
    ~HxFile() override;
    ULONGLONG GetPosition() const override;
    // Keeps the name as HxMakeLongPath gives it; never throws. Starts from the mode the object was
    // made with: what an earlier open left behind (a handle that Close in memory mode keeps, the
    // overlapped event, the memory that OpenTemp fell back to, a temporary file) goes first.
    BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;   // (ULONGLONG)-1 on failure
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetLength() const override;
    UINT Read(void* buffer, UINT count) override;          // 0 at the end or on failure
    void Write(const void* buffer, UINT count) override;
    void Abort() override;                                  // drops pending buffered bytes
    void Flush() override;
    void Close() override;

    // A new file in the temporary folder (HX_TEMP_* flags). Falls back to memory mode until the
    // next open, naming no file (GetFilePath() is empty): always TRUE.
    BOOL OpenTemp(int flags);
    // Copies the source from its position to its end; the bytes read.
    ULONGLONG CopyFrom(CFile* source);
    // Waits without a time limit for the transfer on the record's event, then takes its byte count
    // (transferred may be null). FALSE without an event or when the wait or the transfer failed.
    BOOL WaitIo(DWORD* transferred);    // on the object's own record
    BOOL WaitOverlapped(OVERLAPPED* overlapped, DWORD* transferred);
    // Writes the pending buffered bytes, a failure reported as by Write (the bytes are then
    // dropped), and forgets the read-ahead.
    void FlushBuffer();
    BOOL HasDeleteName();

    // Guards that restore a switch when they go out of scope. The first three save the current
    // value on the switch's stack and, given one, set a new value.
    class ThrowException {
    public:
        ThrowException();
        explicit ThrowException(int newValue);
        ThrowException(const ThrowException&) = delete;
        ThrowException& operator=(const ThrowException&) = delete;
        virtual ~ThrowException() noexcept;
    };
    class OpenBuffMode {
    public:
        OpenBuffMode();
        explicit OpenBuffMode(int newValue);
        OpenBuffMode(const OpenBuffMode&) = delete;
        OpenBuffMode& operator=(const OpenBuffMode&) = delete;
        virtual ~OpenBuffMode() noexcept;
    };
    class OpenWriteMode {
    public:
        OpenWriteMode();
        explicit OpenWriteMode(int newValue);
        OpenWriteMode(const OpenWriteMode&) = delete;
        OpenWriteMode& operator=(const OpenWriteMode&) = delete;
        virtual ~OpenWriteMode() noexcept;
    };
    // Keeps the current value in the object.
    class Utf8CodeCheck {
    public:
        Utf8CodeCheck();
        explicit Utf8CodeCheck(int newValue);
        Utf8CodeCheck(const Utf8CodeCheck&) = delete;
        Utf8CodeCheck& operator=(const Utf8CodeCheck&) = delete;
        virtual ~Utf8CodeCheck() noexcept;

    private:
        int m_saved;
    };

protected:
    // The members and their raw types are part of the class's documented layout, which derived
    // classes may rely on; the destructor releases what they own.
    HxMemFile* m_pMemFile;      // memory mode when set; owned
    OVERLAPPED m_overlapped;    // overlapped mode when its event is set (owned); offset of the next transfer
    CString m_strDeleteName;
    BYTE* m_pBuffer;            // buffered mode; malloc
    DWORD m_nBufferSize;
    DWORD m_nReadFill;
    DWORD m_nWriteFill;
    DWORD m_nReadPos;
    int m_nType;

private:
    UINT ReadOverlapped(void* buffer, UINT count);
    UINT ReadBuffered(BYTE* buffer, UINT count);
    void WriteOverlapped(const void* buffer, UINT count);
    void WriteBuffered(const BYTE* bytes, UINT count);
    void WritePlain(const BYTE* bytes, UINT count);
    bool WriteOutBuffer(bool mayThrow);
    bool ReportWriteFailure(DWORD error, bool errorTextAsName, bool mayThrow);
    bool ReportEmptyWrite(bool mayThrow);
    void FlushPending(bool mayThrow);
    void AdvanceOffset(UINT count);
    void ResetBufferState();
    void CloseEvent();
    void ReleaseHandle();
    void ForgetEarlierOpen();

    int m_nMadeType;            // the mode every open starts from
};

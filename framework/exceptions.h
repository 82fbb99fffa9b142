// The framework's exceptions. They are thrown as pointers; the catcher calls Delete():
//
//     try { file.Write(data, size); }
//     catch (CFileException* e) { report(e->m_cause); e->Delete(); }
//
// Where the system calls in, a barrier catches them: see the end of this header.
#pragma once

#include "framework/object.h"
#include "framework/strings.h"

#include <new>
#include <utility>

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    void Delete();                                  // deletes the exception unless it is a static one
    // A text for the user, cut to capacity characters with its terminator; FALSE (and an empty
    // text) when the exception has none.
    virtual BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const;

    BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    explicit CMemoryException(BOOL autoDelete = TRUE) : CException(autoDelete) {}

    BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const override;
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
        removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation, diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCWSTR fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    static int OsErrorToException(LONG osError);
    [[noreturn]] static void ThrowOsError(LONG osError, LPCWSTR fileName = nullptr);

    // The file's name on a line of its own, then the system's text for the error (a fixed text
    // when the system has none).
    BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCWSTR fileName = nullptr);

// The system's text for an error code, from the message table of the module given (null: the
// system's own); empty when there is none.
CString AfxGetSystemErrorText(DWORD error, HMODULE messages = nullptr);

// ---- Where the system calls in ----
//
// Nothing may unwind out of a function that the system calls: a window, dialog or hook procedure,
// a COM method, a thread's start routine. On i686 this compiler unwinds by tables that cannot
// cross the system's frames, and the process ends there; on x86_64 the unwinding would run
// through system code that does not expect it. So each such function does its work inside a
// barrier of its kind (AfxWndProcBarrier in framework/windows.h, AfxComMethodBarrier in
// framework/com.h; a thread's start routine uses this one directly), and all keep its rules:
//   - a framework exception goes to the barrier's handler, and is deleted when the handler returns
//     (the handler keeps no pointer to it);
//   - std::bad_alloc is running out of memory: the handler gets it as a framework memory exception;
//   - anything else ends the process there (std::terminate), on every target alike: it is no
//     failure the framework defines, so no handler could tell what went wrong or what it left.
// The handler must not throw: what leaves it ends the process as well.

// call()'s result; when it throws, handler(CException*)'s result for the exception, of the same
// type (none for a call that gives none).
template <class Call, class Handler>
auto AfxCallAtBarrier(Call&& call, Handler&& handler) noexcept -> decltype(call())
{
    try {
        return std::forward<Call>(call)();
    } catch (CException* e) {
        struct DeleteWhenHandled {
            CException* caught;
            ~DeleteWhenHandled() { caught->Delete(); }
        } owner{e};
        return handler(e);
    } catch (const std::bad_alloc&) {
        CMemoryException outOfMemory(FALSE);
        return handler(&outOfMemory);
    }
}

// Lock files: a lock over a shared file (a settings file, a log) that holds between processes
// and between objects of one process alike, and a holder for an event handle.
//
// HxSemaphore holds the lock while it keeps two files beside the shared one open unshared:
// "<path>.sem1" and "<path>.sem2", each holding the 12 bytes "_semaphore\r\n". It is a try-lock:
// the constructor makes one attempt and never waits for another holder; a caller that must wait
// destroys the object and constructs a new one. Exclusion rests on the file system's sharing
// rules alone; lock files left behind by a holder that died are taken over by the next taker.
//
// The files are created with HxOpenWriteFile, so g_OpenBuffMode, g_OpenWriteMode and the
// application's g_FileRetryCallback (asked with the lock file's name) apply to them.
// Lock file handles are inheritable: a child process started to inherit handles keeps a held
// lock until it ends.
//
//     HxSemaphore lock(L"D:\\data\\app.ini");
//     if (lock.IsLocked()) { ...guarded work... }       // released when lock goes
#pragma once

#include "support/file.h"

class HxSemaphore {
public:
    // One attempt; a null or empty path takes nothing and touches no file.
    explicit HxSemaphore(LPCWSTR path);
    virtual ~HxSemaphore();
    HxSemaphore(const HxSemaphore&) = delete;
    HxSemaphore& operator=(const HxSemaphore&) = delete;

    int IsLocked();     // 1 while both lock files are held

    // The steps of taking and giving up the lock.
    // Creates "<path>.sem<number>" with its content; null when it cannot. name receives the
    // file's name unless the content could not be written.
    HxFile* OpenLockFile(LPCWSTR path, int number, CString& name);
    // Closes and deletes the object (may be null), then deletes the file by name (may be empty);
    // a file that another holder keeps open stays.
    void CloseLockFile(HxFile* file, const CString& name);
    // Sleeps 50 to 249 ms between taking lock file 1 and lock file 2.
    void Backoff();
    // Gives up both lock files and deletes the recorded names.
    void Release();

private:
    HxFile* m_lockFile1 = nullptr;
    HxFile* m_lockFile2 = nullptr;
    CString m_lockName1;
    CString m_lockName2;
};

// Owns one event handle, closed when the holder goes; null when none.
class HxEvent {
public:
    explicit HxEvent(HANDLE event = nullptr) : m_hEvent(event) {}
    virtual ~HxEvent();
    HxEvent(const HxEvent&) = delete;
    HxEvent& operator=(const HxEvent&) = delete;

    HANDLE m_hEvent;
};

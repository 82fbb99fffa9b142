// Settings: named values under a section and a key, kept in INI files, in the default settings
// file beside the executable, in the application object's profile, or nowhere; as plain text,
// integers, binary data, escaped text and scrambled text.
//
// Targets, the last argument of every call ("@None" and "@Reg" in any case of their ASCII letters):
//   null or ""     the default settings file (below)
//   "@None"        nothing: reads give the default, writes succeed and store nothing
//   "@Reg"         the application object's profile (framework/application.h); while there is no
//                  application object, an INI file of that name like any other
//   any other      the path of an INI file
// Section, key and value pass to the store as they are: a null value removes the key, a null key
// the section.
//
// Results. A read gives what is stored, else the caller's default (binary reads: 0, with the
// buffer untouched). A write gives non-zero when written (1 for "@None"), HX_PROFILE_REFUSED (2)
// while the read-only level refuses INI writes, and 0 when nothing was written: the store
// failed, another process held the lock files, no default settings file could be set up, or a
// section or key held a line break. Nothing throws but the rewrite of the default settings file
// (the file class's CFileException passes out of the settings call that caused it) and memory
// exhaustion (CMemoryException, or std::bad_alloc from the standard library's strings and arrays).
//
// One line per value. The private-profile store keeps a value on one line, so a write keeps a
// value only up to its first CR or LF (all a read could ever give back) and refuses, with 0, a
// section or key that holds one: no write adds a section or key that its caller did not name.
// That holds for "@Reg" too while the application keeps its profile in an INI file.
//
// Locks. Every call holds g_ProfileLock, a process-wide critical section set up once on first use,
// from its start to its end; a call made inside another on the same thread enters it again. While
// g_ProfileLockState is HX_PROFILE_LOCK_OFF the calls run without it; an HxProfileLock takes it
// all the same, and destroying one ends HX_PROFILE_LOCK_OFF.
// Inside it an INI write takes g_ProfileWriteLock (write mode 2) or the INI file's lock files
// (write mode 1, support/lockfile.h: one attempt, 0 while another holder has them). Nothing takes
// g_ProfileLock while it holds lock files.
//
// The default settings file is the executable's path (g_ModuleBasePath's when set) with ".ini" for
// its extension, or the path the application gives HxSetProfilePath. The first write with an
// empty target sets it up: a missing file is created as UTF-16 LE, the write mode is read from
// the key "Semaphore" of section "Profile", and the file is converted to UTF-16 LE when the key
// "UTF16" there has bit 0 set (the old content kept beside it with ".bak" appended). Reads never
// set it up: until it is, reads with an empty target give their defaults without looking at any
// file.
//
// The process-wide values below are plain globals without a lock of their own: the application
// sets them from one thread before the work that reads them.
#pragma once

#include "framework/strings.h"

#include <map>
#include <memory>
#include <string>

class CWaitCursor;
class HxSemaphore;

// Write results beside non-zero and 0.
enum : int { HX_PROFILE_REFUSED = 2 };

// INI write modes (g_ProfileWriteMode, the key "Semaphore"): any other value takes no lock.
enum : int { HX_PROFILE_WRITE_LOCK_FILES = 1, HX_PROFILE_WRITE_IN_PROCESS = 2 };

// g_ProfileLockState.
enum : int {
    HX_PROFILE_LOCK_NOT_SET_UP = 0,
    HX_PROFILE_LOCK_SET_UP = 1,
    // Set by the application: the settings calls (and _csLock) run without g_ProfileLock. An
    // HxProfileLock still takes it, and destroying any HxProfileLock sets the state back to
    // HX_PROFILE_LOCK_SET_UP.
    HX_PROFILE_LOCK_OFF = 2,
};

// Sizes in characters, terminator included.
enum : int {
    HX_PROFILE_PATH_CAPACITY = 2048,
    HX_PROFILE_VALUE_CAPACITY = 8192,   // a value read or escaped holds at most 8191 characters
};

// Section name -> key name -> value, compared exactly (by character code).
using HxProfileSectionMap = std::map<std::wstring, std::map<std::wstring, std::wstring>>;

// ---- Process-wide state ----------------------------------------------------------------------

extern CRITICAL_SECTION g_ProfileLock;
extern int g_ProfileLockState;
extern CRITICAL_SECTION g_ProfileWriteLock;
extern int g_ProfileWriteLockReady;             // 1 once g_ProfileWriteLock is set up
extern int g_ProfileReadOnly;                   // above 0: INI writes are refused
extern int g_ProfileWriteMode;                  // 2 at start; reloaded when the default file changes

// Override sources: consulted for the default settings file, and for named INI targets too
// while g_ProfileOverrideAll is above 0. Each "override" gives its non-empty value in place of
// the store's; each "defaults" source replaces the caller's default.
extern wchar_t g_ProfileOverrideIni[HX_PROFILE_PATH_CAPACITY];
extern wchar_t g_ProfileDefaultsIni[HX_PROFILE_PATH_CAPACITY];
extern HxProfileSectionMap* g_ProfileOverrideMap;
extern HxProfileSectionMap* g_ProfileDefaultMap;
// Wins for every INI file whose name, without folder and extension, joined by "_@_" to the
// section name, is an outer key: "app_@_View" holds section View of every app.ini.
extern HxProfileSectionMap* g_ProfileFileSectionMap;
extern int g_ProfileOverrideAll;

// The default settings file's path, empty until set up (at most 2047 characters), and the default
// of its key "UTF16"; while that is negative the file is neither created nor converted.
extern wchar_t g_ProfilePath[HX_PROFILE_PATH_CAPACITY];
extern int g_ProfileUtf16;

// The key of the scrambled form: g_ProfileScrambleKeyLength bytes, by default the library's
// own 11 bytes, which every value stored in that form so far was scrambled with. An application
// that sets its own key reads only what was written with it.
extern const char* g_ProfileScrambleKey;
extern int g_ProfileScrambleKeyLength;

// ---- Plain values and integers ---------------------------------------------------------------

// At most 8191 characters; the default (empty for null) when nothing is stored.
CString HxGetProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR target = nullptr);
int HxWriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR target = nullptr);
// Decimal text: leading blanks, a sign and the digits up to the first other character; no digits
// read as 0, a number beyond 32 bits as the nearer limit. An empty or missing text is the default.
int HxGetProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR target = nullptr);
int HxWriteProfileInt(LPCWSTR section, LPCWSTR key, int value, LPCWSTR target = nullptr);

// The raw INI read, with the override sources in front of the file: fills buffer (size
// characters) and returns the characters placed, terminator not counted. named is 1 when the
// caller named the file, 0 when it is the default settings file.
int HxReadIniString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, int size, LPCWSTR iniPath,
                    int named);
// The raw INI write under the read-only level and the write mode; takes no g_ProfileLock of its
// own. HX_PROFILE_REFUSED, else non-zero written, 0 not (a null or empty path writes nothing).
int HxWriteIniString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR iniPath);

// ---- Value forms -----------------------------------------------------------------------------
//
// Binary: the bytes as letter pairs (support/armour.h) on one line; a read takes the whole stored
// value, however far other characters spread its letters, and skips every character but 'A'..'P'.
// Escaped: backslash, CR, LF and space stored as \\, \r, \n and \t (t stands for a
// space; a TAB is stored as itself), at most 8191 characters, cut between whole characters.
// Scrambled: the escaped text's UTF-16 LE bytes scrambled with g_ProfileScrambleKey
// (support/scrambler.h) and stored as binary, four letters a character. The scrambled form hides
// a value from a casual look at the file and protects nothing: its default key is the same in
// every program built with this library, and the scramble is an XOR with a repeating keystream.
// A value is read in the form it was written in; the stored text does not say which that was.

// The bytes stored, placed in buffer; 0 when nothing is stored, for "@None", when the stored
// bytes are more than size, and when the stored value is too long to be read whole (the buffer is
// then untouched).
int HxGetProfileBinary(LPCWSTR section, LPCWSTR key, BYTE* buffer, int size, LPCWSTR target = nullptr);
int HxWriteProfileBinary(LPCWSTR section, LPCWSTR key, const BYTE* data, int count, LPCWSTR target = nullptr);
// The value with its escapes undone. A missing plain value gives the default with its escapes
// undone; a missing or unreadable scrambled value (more than 16,383 bytes) the default as it is.
CString HxGetProfileEscapedString(LPCWSTR section, LPCWSTR key, int scrambled, LPCWSTR defaultValue,
                                  LPCWSTR target = nullptr);
int HxWriteProfileEscapedString(LPCWSTR section, LPCWSTR key, LPCWSTR value, int scrambled,
                                LPCWSTR target = nullptr);

// ---- The default settings file ---------------------------------------------------------------

// g_ProfilePath; when it is empty and create is non-zero, HxSetProfilePath(nullptr) runs first.
CString HxGetProfilePath(int create);
// Makes path (null or empty: the executable's .ini) the default settings file unless it already
// is (case of ASCII letters ignored), reloads "Semaphore" and "UTF16" from it and converts or
// creates it. A path of more than 2047 characters is refused: the old one stays.
void HxSetProfilePath(LPCWSTR path);
// Rewrites the file as UTF-16 LE (a byte-order mark, an empty line, then each old line with
// CR LF) when bit 0 of mode is set and it does not begin with FF FE; creates a missing file that
// way whatever the mode. 1 converted or created; 0 nothing done (also for a file that exists
// but cannot be opened); -1 the lock files were held elsewhere or the file could not be created.
int HxConvertIniToUtf16(LPCWSTR path, int mode);

// ---- Guards and records ----------------------------------------------------------------------

// Holds g_ProfileLock for its life (setting it up on first use); does nothing while the state is
// HX_PROFILE_LOCK_OFF or when the set-up failed, and leaves only what it entered.
class _csLock {
public:
    _csLock();
    virtual ~_csLock();
    _csLock(const _csLock&) = delete;
    _csLock& operator=(const _csLock&) = delete;

private:
    bool m_entered;
};

// Sets the read-only level for every thread; the old level comes back at destruction, so nested
// guards restore in reverse order.
class _csReadOnly {
public:
    explicit _csReadOnly(int level);
    virtual ~_csReadOnly();
    _csReadOnly(const _csReadOnly&) = delete;
    _csReadOnly& operator=(const _csReadOnly&) = delete;

private:
    int m_savedLevel;
};

// Holds the settings for a longer piece of work: g_ProfileLock for its life, even while the state
// is HX_PROFILE_LOCK_OFF, and, given a path, that file's lock files too against other processes
// (one attempt); optionally the application's wait cursor. While it holds lock files, INI writes
// take none of their own (write mode 0), so the holder's writes to that file go through; the write
// mode comes back at destruction, which leaves g_ProfileLock, sets g_ProfileLockState back to
// HX_PROFILE_LOCK_SET_UP unless it is HX_PROFILE_LOCK_NOT_SET_UP (so HX_PROFILE_LOCK_OFF ends
// there), restores the mode, gives up the lock files and ends the wait cursor, in that order.
class HxProfileLock {
public:
    explicit HxProfileLock(LPCWSTR lockFilePath = nullptr, int showWaitCursor = 0);
    virtual ~HxProfileLock();
    HxProfileLock(const HxProfileLock&) = delete;
    HxProfileLock& operator=(const HxProfileLock&) = delete;

    // 1 when g_ProfileLock is held and so are the lock files asked for.
    int IsLocked() const;

private:
    std::unique_ptr<CWaitCursor> m_pWaitCursor;
    std::unique_ptr<HxSemaphore> m_pLock;
    int m_nSavedWriteMode;
    bool m_entered;
};

// One setting named in full.
class HxProfile {
public:
    virtual ~HxProfile();

    CString m_strSection;
    CString m_strKey;
    CString m_strTarget;
};

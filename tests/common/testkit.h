// Shared test fixtures: child processes (the test executable re-launched with an argument),
// scratch folders on the real file system, and small helpers around them.
#pragma once

#include "framework/framework.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace hxtest {

// A child entry: `test_x.exe --child NAME ARGS...` runs it instead of the tests and exits with
// its result. Define one at namespace scope:
//
//     HX_CHILD(hold_lock) { ...; return 0; }      // args: the words after NAME
using ChildEntry = int (*)(int argc, wchar_t** argv);
bool RegisterChild(const char* name, ChildEntry entry);

#define HX_CHILD(name)                                                                  \
    static int hx_child_##name(int argc, wchar_t** argv);                               \
    static const bool hx_child_registered_##name = ::hxtest::RegisterChild(#name, hx_child_##name); \
    static int hx_child_##name([[maybe_unused]] int argc, [[maybe_unused]] wchar_t** argv)

// In a child entry: a failed condition ends the child with the check's line as its exit code,
// which the parent's assertion then names.
#define CHILD_CHECK(condition)   \
    do {                         \
        if (!(condition))        \
            return __LINE__;     \
    } while (0)

// The test executable's entry point runs the child entry named on its command line, if any.
bool IsChildCommandLine();
int RunChildEntry();        // the entry's result; 97 for a name that no entry has

// Starts this executable's child entry NAME with ARGS appended to its command line; with a
// primary token, as that token's user (CreateProcessAsUserW).
HxHandle StartChild(const std::wstring& name, const std::wstring& args = L"", HANDLE token = nullptr);
// Runs it to the end; the exit code, or -1 when it did not end within timeoutMs.
int RunChild(const std::wstring& name, const std::wstring& args = L"", DWORD timeoutMs = 60000);
// Exit code of a started child after waiting up to timeoutMs; -1 when it is still running.
int WaitChild(const HxHandle& process, DWORD timeoutMs = 60000);

// Another executable, run to the end: its exit code, or -1 when it did not start or end in time.
int RunProgram(const std::wstring& path, const std::wstring& args = L"", DWORD timeoutMs = 60000);
// A file beside this executable: the fixtures that the build puts there (test DLLs, programs).
std::wstring BesideExe(const std::wstring& name);
// A thread of its own running body; the handle, null when the thread could not be made. What body
// refers to must outlive the thread.
HxHandle StartThread(std::function<void()> body);
// Runs body(0) to body(count - 1) on as many threads at once and waits for all of them.
void RunOnThreads(int count, const std::function<void(int index)>& body);

// The kernel handles (files, events, threads, sockets...) this process holds now, as the system's
// handle table lists them: GetProcessHandleCount answers 0 under Wine. -1 when it cannot be read.
int OpenHandleCount();

// A manual-reset event, not set, under a name of its own: a child opens it by the name given on
// its command line (OpenEventW).
struct NamedEvent {
    NamedEvent();
    std::wstring name;
    HxHandle handle;
};

// The text in double quotes, for a command line.
std::wstring Quoted(const std::wstring& text);

// A second process that takes something (a lock, a file) and holds it until told to let go: the
// child entry NAME started with ARGS and the names of two events. The child sets the first once it
// holds and ends when the second is set; a child still running when the object goes is killed.
class ChildHolder {
public:
    ChildHolder(const std::wstring& name, const std::wstring& args);
    ~ChildHolder();
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;

    bool holding() const { return m_holding; }   // the child said it holds
    int Release();                                  // lets go; the child's exit code
    void Kill();

private:
    NamedEvent m_ready;
    NamedEvent m_letGo;
    HxHandle m_process;
    bool m_holding = false;
};

// The child side, once it holds: sets the event named `ready` and waits for `letGo`. 0 when let
// go, 3 when not within the wait, 91 when the events cannot be opened.
int SayHeldAndWait(const wchar_t* ready, const wchar_t* letGo);

// A fresh folder in the system's temporary folder, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::wstring& path() const { return m_path; }     // ends in a backslash
    std::wstring operator/(const std::wstring& name) const { return m_path + name; }

private:
    std::wstring m_path;
};

// Whole-file helpers for setting up and checking fixtures.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
// Size asked without opening the file (a held lock file is open unshared); -1 when it is not there.
LONGLONG SizeOnDisk(const std::wstring& path);
// Everything a file gives from its position on.
std::string ReadAll(CFile& file);
// Wine's recycle bin, $XDG_DATA_HOME/Trash/files, as a Windows folder ending in a backslash;
// empty when the variable is not set.
std::wstring TrashFolder();

// The process's environment variable; empty when it is not set.
std::wstring EnvironmentVariable(LPCWSTR name);

std::string Narrow(const std::wstring& text);            // UTF-8, for messages
std::wstring Widen(const std::string& utf8);

}  // namespace hxtest

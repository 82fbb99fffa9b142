/*
 * Test process and file helpers. Child entry points are kept in a name-to-function map, and
 * StartChild reruns this executable as "--child NAME ARGS"; IsChildCommandLine and RunChildEntry
 * then find the entry and run it. NamedEvent, ChildHolder and SayHeldAndWait let the parent wait
 * until a child holds something and then release it or kill it. The rest covers threads, the
 * handle count, scratch folders and file, text and environment helpers.
 */
#include "common/testkit.h"

#include "common/importhook.h"

#include <shellapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hxtest {
namespace {

// A function-local static exists before its first use, so registrations made while other files are
// still initializing find the map ready.
std::map<std::string, ChildEntry>& Children()
{
    static std::map<std::string, ChildEntry> children;
    return children;
}

HxHandle StartProgram(const std::wstring& path, const std::wstring& args, HANDLE token)
{
    // Only the program path is quoted here; args are appended exactly as given, so callers quote
    // their own words.
    std::wstring command = L"\"" + path + L"\"";
    if (!args.empty())
        command += L" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started =
        token ? CreateProcessAsUserW(token, nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &info)
              : CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    if (!started)
        return HxHandle();
    // The thread handle is not needed; the process handle passes to the caller inside HxHandle.
    CloseHandle(info.hThread);
    return HxHandle(info.hProcess);
}

int RunToEnd(HxHandle process, DWORD timeoutMs)
{
    int code = WaitChild(process, timeoutMs);
    // -1 means either no process or a timeout; a timed-out child is terminated with code 1 so that
    // it does not outlive the test, and -1 is still returned.
    if (code == -1 && process)
        TerminateProcess(process.get(), 1);
    return code;
}

}  // namespace

bool RegisterChild(const char* name, ChildEntry entry)
{
    // A second registration under the same name replaces the first.
    Children()[name] = entry;
    return true;
}

bool IsChildCommandLine()
{
    int argc = 0;
    HxLocalMemory argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    // The command line is the executable, "--child" and the entry name, so at least three words
    // are needed.
    return argc >= 3 && wcscmp(static_cast<wchar_t**>(argv.get())[1], L"--child") == 0;
}

int RunChildEntry()
{
    int argc = 0;
    HxLocalMemory memory(CommandLineToArgvW(GetCommandLineW(), &argc));
    wchar_t** argv = static_cast<wchar_t**>(memory.get());
    // Names are narrowed to UTF-8 to match the map's keys. For "exe --child hold_lock p r l" the
    // entry gets argc 3 and the three words after the name; an unknown name exits with 97.
    auto found = Children().find(Narrow(argv[2]));
    if (found == Children().end())
        return 97;
    return found->second(argc - 3, argv + 3);
}

HxHandle StartChild(const std::wstring& name, const std::wstring& args, HANDLE token)
{
    const std::wstring self(HxExecutablePath());
    // For example name hold_lock with args x gives the quoted executable path, then --child
    // hold_lock x.
    return StartProgram(self, L"--child " + name + (args.empty() ? L"" : L" " + args), token);
}

int WaitChild(const HxHandle& process, DWORD timeoutMs)
{
    if (!process || WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    // The process has already ended here, so this is its final exit code, such as 99 from
    // TerminateProcess in the holders.
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

int RunChild(const std::wstring& name, const std::wstring& args, DWORD timeoutMs)
{
    return RunToEnd(StartChild(name, args), timeoutMs);
}

int RunProgram(const std::wstring& path, const std::wstring& args, DWORD timeoutMs)
{
    return RunToEnd(StartProgram(path, args, nullptr), timeoutMs);
}

std::wstring BesideExe(const std::wstring& name)
{
    const std::wstring self(HxExecutablePath());
    // Keeps the executable's folder through its last backslash; C:\t\a.exe with b.dll gives
    // C:\t\b.dll, and a path without a backslash gives just the name, because npos + 1 is 0.
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

HxHandle StartThread(std::function<void()> body)
{
    // The body is moved to the heap because the thread may outlive this call; the thread procedure
    // takes ownership through unique_ptr and deletes it after running the body.
    auto* owned = new std::function<void()>(std::move(body));
    HxHandle thread(CreateThread(nullptr, 0, [](LPVOID parameter) WINAPI -> DWORD {
        std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
        (*body)();
        return 0;
    }, owned, 0, nullptr));
    // When the thread was not created, nothing else will free the copy.
    if (!thread)
        delete owned;
    return thread;
}

void RunOnThreads(int count, const std::function<void(int index)>& body)
{
    std::vector<HxHandle> threads;
    for (int i = 0; i < count; ++i)
        threads.push_back(StartThread([&body, i] { body(i); }));
    for (const HxHandle& thread : threads)
        WaitForSingleObject(thread.get(), INFINITE);
}

int OpenHandleCount()
{
    // The system-wide table (SystemHandleInformation): a count, then one entry a handle.
    struct Entry {
        ULONG processId;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    // The information class number the query takes for the system-wide handle table.
    const ULONG kSystemHandleInformation = 16;
    const auto query = SystemFunction<Query>(L"ntdll.dll", "NtQuerySystemInformation");
    if (!query)
        return -1;
    std::vector<BYTE> table(1 << 20);
    ULONG needed = 0;
    // Starts at 1 MiB and doubles after any nonzero status; after the 256 MiB attempt fails it
    // gives up with -1, so at most nine sizes are tried.
    while (query(kSystemHandleInformation, table.data(), static_cast<ULONG>(table.size()), &needed) != 0) {
        if (table.size() >= (1u << 28))
            return -1;
        table.resize(table.size() * 2);
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(table.data());
    // The entries begin one pointer width into the table, so on 64-bit the four bytes after the
    // count are skipped.
    const auto* entries = reinterpret_cast<const Entry*>(table.data() + sizeof(ULONG_PTR));
    int mine = 0;
    for (ULONG i = 0; i < count; ++i)
        mine += entries[i].processId == GetCurrentProcessId();
    return mine;
}

NamedEvent::NamedEvent()
{
    static LONG counter = 0;
    // The process id and an atomic counter make each name unique, for example hxtest-event-1234-1.
    // The event is manual-reset and starts unsignalled, so once set it stays set for a waiter that
    // arrives late.
    name = L"hxtest-event-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
    handle.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

namespace {
constexpr DWORD kHolderWaitMs = 120000;
}

ChildHolder::ChildHolder(const std::wstring& name, const std::wstring& args)
    : m_process(StartChild(name, args + L" " + m_ready.name + L" " + m_letGo.name))
{
    HANDLE both[] = {m_ready.handle.get(), m_process.get()};
    // WAIT_OBJECT_0 means the ready event came first; a child that ended first or a timeout leaves
    // m_holding false.
    m_holding = m_process && WaitForMultipleObjects(2, both, FALSE, kHolderWaitMs) == WAIT_OBJECT_0;
}

ChildHolder::~ChildHolder()
{
    // A zero wait that times out means the child still runs, and only then is it terminated.
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(m_process.get(), 99);
}

int ChildHolder::Release()
{
    SetEvent(m_letGo.handle.get());
    return WaitChild(m_process, kHolderWaitMs);
}

void ChildHolder::Kill()
{
    TerminateProcess(m_process.get(), 99);
    WaitForSingleObject(m_process.get(), kHolderWaitMs);
}

// The child side of ChildHolder: 91 when an event cannot be opened, 0 when let go in time, 3 after
// the wait runs out.
int SayHeldAndWait(const wchar_t* ready, const wchar_t* letGo)
{
    HxHandle readyEvent(OpenEventW(EVENT_MODIFY_STATE, FALSE, ready));
    HxHandle letGoEvent(OpenEventW(SYNCHRONIZE, FALSE, letGo));
    if (!readyEvent || !letGoEvent)
        return 91;
    SetEvent(readyEvent.get());
    return WaitForSingleObject(letGoEvent.get(), kHolderWaitMs) == WAIT_OBJECT_0 ? 0 : 3;
}

// Inner quotes are not escaped.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

ScratchDir::ScratchDir()
{
    static LONG counter = 0;
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    for (;;) {
        wchar_t name[64];
        // Names the folder TEMP\hxtest-PID-N\; a name left by an earlier process with the same id
        // makes the loop try the next N.
        _snwprintf(name, 64, L"hxtest-%lu-%ld\\", GetCurrentProcessId(), InterlockedIncrement(&counter));
        m_path = std::wstring(temp) + name;
        if (CreateDirectoryW(m_path.c_str(), nullptr))
            break;
        // Any other error is reported as a test failure, and m_path still names the folder that
        // was not created.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create scratch folder " << Narrow(m_path);
            break;
        }
    }
}

ScratchDir::~ScratchDir() { RemoveTree(m_path); }

void RemoveTree(const std::wstring& path)
{
    std::wstring folder = path;
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = folder + name;
            // Attributes are reset so that read-only files and folders can still be deleted.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // The folder is removed last, once its contents are gone; a failed deletion anywhere is
    // silent.
    RemoveDirectoryW(folder.c_str());
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS truncates an existing file, and share mode 0 locks others out while writing.
    HxHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string ReadBytes(const std::wstring& path)
{
    // Read and write sharing let a file still open elsewhere for writing be read.
    HxHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file)
        return bytes;
    char block[65536];
    DWORD got = 0;
    // ReadFile reports 0 bytes at end of file, which ends the loop.
    while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0)
        bytes.append(block, got);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

LONGLONG SizeOnDisk(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // The size is assembled from its high and low 32-bit halves.
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string ReadAll(CFile& file)
{
    std::string bytes;
    char block[4096];
    // The loop ends when Read returns 0.
    while (UINT got = file.Read(block, sizeof block))
        bytes.append(block, got);
    return bytes;
}

std::wstring TrashFolder()
{
    wchar_t unixPath[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"XDG_DATA_HOME", unixPath, MAX_PATH);
    // An unset variable gives 0, and a value too long gives the buffer size it needs, which is at
    // least MAX_PATH; both give an empty result.
    if (length == 0 || length >= MAX_PATH)
        return L"";
    std::wstring folder = std::wstring(L"Z:") + unixPath + L"/Trash/files/";
    for (wchar_t& c : folder)
        if (c == L'/')
            c = L'\\';
    return folder;
}

std::wstring EnvironmentVariable(LPCWSTR name)
{
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    // A value that fits returns its length without the null; one that does not fit returns a size
    // of at least 32768, which is rejected like an unset variable.
    return length && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::string Narrow(const std::wstring& text)
{
    // The first call only measures the UTF-8 size and the second converts; empty text measures 0
    // and gives an empty string.
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(needed, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], needed, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& utf8)
{
    // The same two passes as Narrow, from UTF-8 to UTF-16.
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(needed, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], needed);
    return out;
}

}  // namespace hxtest

// Threads and processes: HxRunProcess capturing a child's output against a raw CreateProcess with
// a pipe and a blocking ReadFile loop on the same child (the same conversion of the bytes at the
// end), for 50 MB and for two short lines; HxRunThreadAndWait of an empty job against a raw
// CreateThread and wait. The library's capture polls (50 ms on the child and 25 ms of sleep per
// pass while it runs) and its runner waits in 250 ms steps, by design.
#include "harness.h"

#include "framework/executable.h"
#include "support/scoped.h"
#include "support/threads.h"

#include <string>

namespace {

// The test child program, built beside the tests.
std::wstring ChildCommand(const std::wstring& args)
{
    std::wstring path(HxExecutablePath());
    path.resize(path.rfind(L'\\') + 1);
    return L"\"" + path + L"..\\tests\\hx_child.exe\" " + args;
}

const std::wstring g_bigOutput = ChildCommand(L"bytes 50000000");
const std::wstring g_lines = ChildCommand(L"lines");

void Library(const std::wstring& command)
{
    std::wstring line = command;
    CString output;
    HxRunProcess(&line[0], HX_RUN_CAPTURE, 0, &output);
}

// What an application would write without the library: a pipe, the child, reads until the
// child's end of the pipe is gone, then one conversion.
void Raw(const std::wstring& command)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &inheritable, 0);
    HxHandle readEnd(read), writeEnd(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION info = {};
    std::wstring line = command;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return;
    HxHandle process(info.hProcess), thread(info.hThread);
    writeEnd.reset();
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(read, block, sizeof block, &got, nullptr) && got > 0)
        bytes.append(block, got);
    WaitForSingleObject(process.get(), INFINITE);
    CString output(bytes.c_str());
}

DWORD WINAPI EmptyJob(LPVOID) { return 0; }

void RawThread()
{
    HxHandle thread(CreateThread(nullptr, 0, EmptyJob, nullptr, 0, nullptr));
    WaitForSingleObject(thread.get(), INFINITE);
}

}  // namespace

HX_BENCH("HxRunProcess capturing 50 MB", 1, [] { Library(g_bigOutput); }, [] { Raw(g_bigOutput); });
HX_BENCH("HxRunProcess capturing two lines", 20, [] { Library(g_lines); }, [] { Raw(g_lines); });
HX_BENCH("HxRunThreadAndWait, empty job", 100, [] { HxRunThreadAndWait(EmptyJob, nullptr, 0, 0, nullptr); },
         RawThread);

HX_BENCH_MAIN()

// Threads and child processes: a job on a worker while this thread waits, and a child process's
// output captured as text.
#include "demo/demo.h"

#include <cstdio>

namespace {

DWORD WINAPI Job(LPVOID parameter)
{
    Sleep(300);
    return *static_cast<DWORD*>(parameter) * 2;
}

}  // namespace

HX_DEMO_SECTION(120, "Threads and child processes")
{
    DWORD value = 21;
    std::printf("HxRunThreadAndWait(job of 300 ms returning 2 x 21) = %d\n",
                HxRunThreadAndWait(Job, &value, 0, 0, nullptr));

    wchar_t command[] = L"cmd.exe /c echo 処理が完了しました& echo exit code 0 follows";
    CString output;
    const int started = HxRunProcess(command, HX_RUN_CAPTURE | HX_RUN_NO_WINDOW, 0, &output);
    std::printf("HxRunProcess(cmd /c echo ..., capture) = %d, output:\n%s", started, hxdemo::Utf8(output).c_str());

    wchar_t missing[] = L"存在しないプログラム.exe";
    const int notStarted = HxRunProcess(missing, HX_RUN_CAPTURE, 0, &output);
    std::printf("a program that does not exist: %d, the output replaced by the system's text: %s", notStarted,
                hxdemo::Utf8(output).c_str());
}

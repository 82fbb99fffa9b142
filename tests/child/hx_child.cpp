// A child program for the process tests, built twice: as a console program (hx_child.exe) and as
// a window program (hx_child_window.exe), which the system treats as idle only once it waits in
// GetMessageW. It writes through the raw standard handles, so every byte arrives as written and
// when written.
//
//   hx_child lines             "line1\r\n" on standard output, "err2\n" on standard error; exit 3
//   hx_child exit N            exit N
//   hx_child sleep MS          sleep, exit 0
//   hx_child cwd NAME          print the current folder (ANSI code page), write "here" into the
//                              relative file NAME; exit 0
//   hx_child split             Shift-JIS 82 A0 ("あ") cut in two writes 400 ms apart, then CR LF
//   hx_child bytes N           N bytes of 'x' in 64 KB writes
//   hx_child zero              "ab", a NUL, "cd" in one write
//   hx_child pump MS           a window and a GetMessageW loop for MS ms
//   hx_child nopump MS         sleeps MS ms without ever asking for a message
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Put(DWORD stream, const void* bytes, DWORD size)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), bytes, size, &written, nullptr);
}

void Put(DWORD stream, const char* text) { Put(stream, text, static_cast<DWORD>(strlen(text))); }

int Bytes(unsigned long long count)
{
    const std::string block(65536, 'x');
    while (count > 0) {
        const DWORD size = count < block.size() ? static_cast<DWORD>(count) : static_cast<DWORD>(block.size());
        Put(STD_OUTPUT_HANDLE, block.data(), size);
        count -= size;
    }
    return 0;
}

int CurrentFolder(const wchar_t* name)
{
    char folder[MAX_PATH * 2] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    Put(STD_OUTPUT_HANDLE, folder);
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    DWORD written = 0;
    WriteFile(file, "here", 4, &written, nullptr);
    CloseHandle(file);
    return 0;
}

HWND MakeWindow()
{
    return CreateWindowExW(0, L"STATIC", L"hx child", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

int Pump(DWORD ms)
{
    MakeWindow();
    SetTimer(nullptr, 0, ms, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr)
            break;
        DispatchMessageW(&message);
    }
    return 0;
}

int Run(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const unsigned long long number = argc > 2 ? wcstoull(argv[2], nullptr, 10) : 0;
    if (mode == L"lines") {
        Put(STD_OUTPUT_HANDLE, "line1\r\n");
        Put(STD_ERROR_HANDLE, "err2\n");
        return 3;
    }
    if (mode == L"exit")
        return static_cast<int>(number);
    if (mode == L"sleep") {
        Sleep(static_cast<DWORD>(number));
        return 0;
    }
    if (mode == L"cwd" && argc > 2)
        return CurrentFolder(argv[2]);
    if (mode == L"split") {
        Put(STD_OUTPUT_HANDLE, "\x82", 1);
        Sleep(400);
        Put(STD_OUTPUT_HANDLE, "\xA0\r\n", 3);
        return 0;
    }
    if (mode == L"bytes")
        return Bytes(number);
    if (mode == L"zero") {
        Put(STD_OUTPUT_HANDLE, "ab\0cd", 5);
        return 0;
    }
    if (mode == L"pump")
        return Pump(static_cast<DWORD>(number));
    if (mode == L"nopump") {
        Sleep(static_cast<DWORD>(number));
        return 0;
    }
    return 99;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const int code = Run(argc, argv);
    LocalFree(argv);
    return code;
}

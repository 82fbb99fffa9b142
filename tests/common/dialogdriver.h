// Driving real dialogs: a script of steps run from a thread timer, which fires inside every modal
// loop of the thread (a dialog's, a common dialog's, a message box's), with a watchdog that cancels
// whatever the thread still shows when the script has not finished in time. Headless under Wine's
// null graphics driver.
//
//     DialogDriver driver({WaitUntil([&] { return dialog.m_hWnd != nullptr; }),
//                          Do([&] { ...; }),
//                          CloseWith(IDCANCEL, [&] { return dialog.GetParent()->m_hWnd; })});
//     dialog.DoModal();
//     EXPECT_TRUE(driver.Finished());
//
// A step runs to its end before the next tick runs another: a step that opens a further modal loop
// (a button whose handler shows a message box) posts its input rather than sending it.
#pragma once

#include "framework/framework.h"

#include <objbase.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace hxtest {

class DialogDriver {
public:
    using Step = std::function<bool()>;     // true: done, on to the next step

    static constexpr DWORD kWatchdogMs = 20000;
    static constexpr UINT kTickMs = 20;

    explicit DialogDriver(std::vector<Step> steps, DWORD watchdogMs = kWatchdogMs);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    bool Finished() const { return m_next == m_steps.size(); }
    bool WatchdogFired() const { return m_fired; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void OnTick();

    std::vector<Step> m_steps;
    size_t m_next = 0;
    DWORD m_start;
    DWORD m_limit;
    UINT_PTR m_timer = 0;
    bool m_inStep = false;
    bool m_fired = false;
};

using Step = DialogDriver::Step;

Step Do(std::function<void()> action);                  // runs once
Step WaitUntil(std::function<bool()> condition);        // waits until the condition holds
Step Pause(int ticks);                                  // lets the dialog run that many ticks
// Posts WM_COMMAND with the id to the window that window() gives, once it gives one.
Step CloseWith(int id, std::function<HWND()> window);

// Runs the dialog under a driver of the steps and expects the steps finished without the
// watchdog; the run's result.
INT_PTR RunDriven(std::vector<Step> steps, const std::function<INT_PTR()>& run);

// The thread's visible dialog windows (class #32770), the one created last first.
std::vector<HWND> ThreadDialogs();
// Posts IDCANCEL to each of them; how many there were.
int CancelThreadDialogs();
// Every window of the thread, top-level and child.
int CountThreadWindows();
// A visible dialog window of the thread whose static text contains the given text; null if none.
HWND FindThreadDialogWithText(const std::wstring& text);

std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);
// The window's child with that id and class; null if none.
HWND FindChild(HWND parent, int id, const wchar_t* className);

// The classic Explorer-style common dialog, as the user works it. commonDialog is the dialog's
// top-level window (the parent of a hooked child template).
HWND ShellList(HWND commonDialog);                      // the shell view's list; null while it has none
// Selects the named files in the shell view's list (the dialog hears it as a selection change).
bool SelectFiles(HWND commonDialog, const std::vector<std::wstring>& names);
// Picks the file type at the 0-based index, as a choice in the type list does.
void PickFileType(HWND commonDialog, int index);
// Puts text into the name box, as typing does.
void TypeFileName(HWND commonDialog, const std::wstring& name);

// The newer-style dialog (the IFileDialog object's window).
// Depth first; null if none. With text, the first of the class whose window text is that.
HWND FindDescendant(HWND parent, const wchar_t* className, const wchar_t* text = nullptr);
void PickNewerStyleFileType(HWND dialog, int index);            // 0-based, as the user's choice
// Selects the named items in the dialog's file list (either style's list).
bool SelectListItems(HWND list, const std::vector<std::wstring>& names);

// COM on the calling thread for the life of the object (a single-threaded apartment).
class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_result;
};

// What dialog runs may leave behind: the thread's windows, and the process's GDI objects as the
// process's GDI handle table holds them (Wine's GetGuiResources always answers 0); -1 where the
// process has no such table.
struct Leftovers {
    int windows;
    int gdiObjects;
    bool operator==(const Leftovers& other) const
    {
        return windows == other.windows && gdiObjects == other.gdiObjects;
    }
};
Leftovers CountLeftovers();
std::string Describe(const Leftovers& leftovers);
inline void PrintTo(const Leftovers& leftovers, std::ostream* out) { *out << Describe(leftovers); }

// Runs a dialog `runs` times, after two runs that let the system fill its caches; prints and
// returns what the runs left, and how many ended with the expected result.
struct RunsReport {
    Leftovers before;
    Leftovers after;
    int ended;
};
RunsReport RepeatRuns(const char* what, int runs, INT_PTR expected, const std::function<INT_PTR()>& run);

// A 24-bit memory context of the given size, filled with one colour, for what a window paints.
class MemoryCanvas {
public:
    MemoryCanvas(int width, int height, COLORREF fill);
    ~MemoryCanvas();
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    HDC m_dc;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// The object's reference count, as AddRef and Release report it.
ULONG ReferenceCount(IUnknown* object);

// A window class of the test executable with that procedure, registered on first use; its name.
const wchar_t* TestWindowClass(const wchar_t* name, WNDPROC procedure);
// A window of such a class (a pop-up without a parent, else a child).
HWND MakeTestWindow(const wchar_t* className, HWND parent = nullptr);

}  // namespace hxtest

// Catching the framework's pointer exceptions in tests, and watching the barriers that catch them
// where the system calls in.
#pragma once

#include "framework/framework.h"

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace hxtest {

using FileExceptionPtr = std::unique_ptr<CFileException, void (*)(CFileException*)>;

// Runs the call; the CFileException* it threw, or null. Other exceptions pass.
template <typename Call>
FileExceptionPtr CatchFileException(Call call)
{
    CFileException* caught = nullptr;
    try {
        call();
    } catch (CFileException* e) {
        caught = e;
    }
    return {caught, [](CFileException* e) { if (e) e->Delete(); }};
}

// Runs the call; true when it threw a CMemoryException* (deleted here).
template <typename Call>
bool ThrowsMemoryException(Call call)
{
    try {
        call();
    } catch (CMemoryException* e) {
        e->Delete();
        return true;
    }
    return false;
}

// A framework exception that counts its deletions, with a text of its own.
class CountedException : public CException {
public:
    static constexpr LPCWSTR kText = L"数えられる失敗です。";
    inline static std::atomic<int> deletions{0};

    ~CountedException() override { ++deletions; }
    BOOL GetErrorMessage(LPWSTR text, UINT capacity, UINT* helpContext = nullptr) const override
    {
        if (helpContext)
            *helpContext = 0;
        lstrcpynW(text, kText, static_cast<int>(capacity));
        return TRUE;
    }
};

// What a hook throws to fail: std::bad_alloc for running out of memory, else a CountedException*.
[[noreturn]] inline void ThrowHookFailure(bool memory)
{
    if (memory)
        throw std::bad_alloc();
    throw new CountedException;
}

// What a call gave, and whether anything it threw reached its caller (caught here).
template <class Result>
struct Caught {
    Result result{};
    bool reachedCaller = false;
};

template <class Call>
Caught<std::invoke_result_t<Call>> CallCatching(Call call)
{
    Caught<std::invoke_result_t<Call>> caught;
    try {
        caught.result = call();
    } catch (...) {
        caught.reachedCaller = true;
    }
    return caught;
}

// The application object for the life of the object, which records each failed message that
// reaches it and gives the failure result without telling anyone.
class RecordingApp : public CWinApp {
public:
    struct Failure {
        HWND window;
        UINT message;
        bool counted;       // a CountedException
        bool memory;        // a CMemoryException
    };
    std::vector<Failure> failures;

    LRESULT ProcessWndProcException(CException* e, const MSG* msg) override
    {
        failures.push_back({msg->hwnd, msg->message, dynamic_cast<CountedException*>(e) != nullptr,
                            e->IsKindOf(RUNTIME_CLASS(CMemoryException)) != FALSE});
        return AfxWndProcFailureResult(msg);
    }
};

}  // namespace hxtest

// Process-wide settings held for one scope: a switch set by hand, and a stand-in for the
// application's retry hook. Both put back what was there before when they go out of scope, so
// that no test leaves its settings to the next one.
#pragma once

#include "support/fileutil.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace hxtest {

// Keeps a process-wide int switch, given a setting, and restores the kept value at scope end.
// The file layer's switches have guards of their own (HxFile::ThrowException, OpenBuffMode,
// OpenWriteMode, Utf8CodeCheck); tests use those.
class SwitchScope {
public:
    explicit SwitchScope(int& value) : m_value(value), m_saved(value) {}
    SwitchScope(int& value, int setting) : SwitchScope(value) { value = setting; }
    ~SwitchScope() { m_value = m_saved; }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    int& m_value;
    int m_saved;
};

// g_FileRetryCallback for one scope: records every path it is asked about, runs the action (which
// may make the next attempt succeed, or throw as an application's hook may), then gives the
// scripted answers in turn, the last one to every later call (0 when there are none). The hook
// that was set before, fake or not, comes back at scope end.
class FakeRetryHook {
public:
    // path: what the library asked about ("(null)" for a null path); call: 1 for the first.
    using Action = std::function<void(const std::wstring& path, size_t call)>;

    explicit FakeRetryHook(std::vector<int> answers = {}, Action action = nullptr);
    ~FakeRetryHook();
    FakeRetryHook(const FakeRetryHook&) = delete;
    FakeRetryHook& operator=(const FakeRetryHook&) = delete;

    size_t calls() const { return m_paths.size(); }
    const std::vector<std::wstring>& paths() const { return m_paths; }

private:
    static int Call(LPCWSTR path);
    int Answer(LPCWSTR path);

    std::vector<int> m_answers;
    Action m_action;
    std::vector<std::wstring> m_paths;
    HxFileRetryProc m_previousHook;
    FakeRetryHook* m_previousFake;
};

}  // namespace hxtest

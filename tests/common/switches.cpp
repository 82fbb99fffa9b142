#include "common/switches.h"

#include <algorithm>
#include <utility>

namespace hxtest {
namespace {

// The hook is a plain function pointer: it finds the fake through this.
FakeRetryHook* g_installed = nullptr;

}  // namespace

FakeRetryHook::FakeRetryHook(std::vector<int> answers, Action action)
    : m_answers(std::move(answers)), m_action(std::move(action)), m_previousHook(g_FileRetryCallback),
      m_previousFake(g_installed)
{
    g_installed = this;
    g_FileRetryCallback = &FakeRetryHook::Call;
}

FakeRetryHook::~FakeRetryHook()
{
    g_FileRetryCallback = m_previousHook;
    g_installed = m_previousFake;
}

int FakeRetryHook::Call(LPCWSTR path) { return g_installed->Answer(path); }

int FakeRetryHook::Answer(LPCWSTR path)
{
    const std::wstring asked = path ? path : L"(null)";
    m_paths.push_back(asked);
    const size_t call = m_paths.size();
    if (m_action)
        m_action(asked, call);
    if (m_answers.empty())
        return 0;
    // Answers are used in order and the last one repeats; with {1, 0}, call 1 gets 1, call 2 gets
    // 0 and call 5 gets min(5, 2) - 1 = index 1, which is 0.
    return m_answers[std::min(call, m_answers.size()) - 1];
}

}  // namespace hxtest

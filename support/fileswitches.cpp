// The file layer's switches, their guards and the record of the last failed write. The values
// here are constant-initialised, readable from any static constructor; the objects with
// constructors (the name of the last failed write, the stacks) are in statics.cpp.
#include "support/file.h"

int g_ThrowOnWriteError = 1;
int g_OpenBuffMode = 0;
int g_OpenWriteMode = 0;
int g_Utf8CodeCheck = 0;

DWORD g_LastWriteErrorCode = 0;
__int64 g_LastWriteErrorTime = 0;

namespace {

void Push(std::vector<int>& stack, int& value, int newValue)
{
    stack.push_back(value);
    value = newValue;
}

void Pop(std::vector<int>& stack, int& value) noexcept
{
    if (stack.empty())
        return;
    value = stack.back();
    stack.pop_back();
}

}  // namespace

void HxPopThrowException() { Pop(g_ThrowOnWriteErrorStack, g_ThrowOnWriteError); }
void HxPopOpenBuffMode() { Pop(g_OpenBuffModeStack, g_OpenBuffMode); }
void HxPopOpenWriteMode() { Pop(g_OpenWriteModeStack, g_OpenWriteMode); }

HxFile::ThrowException::ThrowException() : ThrowException(g_ThrowOnWriteError) {}
HxFile::ThrowException::ThrowException(int newValue)
{
    Push(g_ThrowOnWriteErrorStack, g_ThrowOnWriteError, newValue);
}
HxFile::ThrowException::~ThrowException() noexcept { HxPopThrowException(); }

HxFile::OpenBuffMode::OpenBuffMode() : OpenBuffMode(g_OpenBuffMode) {}
HxFile::OpenBuffMode::OpenBuffMode(int newValue)
{
    Push(g_OpenBuffModeStack, g_OpenBuffMode, newValue);
}
HxFile::OpenBuffMode::~OpenBuffMode() noexcept { HxPopOpenBuffMode(); }

HxFile::OpenWriteMode::OpenWriteMode() : OpenWriteMode(g_OpenWriteMode) {}
HxFile::OpenWriteMode::OpenWriteMode(int newValue)
{
    Push(g_OpenWriteModeStack, g_OpenWriteMode, newValue);
}
HxFile::OpenWriteMode::~OpenWriteMode() noexcept { HxPopOpenWriteMode(); }

HxFile::Utf8CodeCheck::Utf8CodeCheck() : m_saved(g_Utf8CodeCheck) {}
HxFile::Utf8CodeCheck::Utf8CodeCheck(int newValue) : m_saved(g_Utf8CodeCheck)
{
    g_Utf8CodeCheck = newValue;
}
HxFile::Utf8CodeCheck::~Utf8CodeCheck() noexcept { g_Utf8CodeCheck = m_saved; }

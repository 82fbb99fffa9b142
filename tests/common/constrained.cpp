#include "common/constrained.h"

namespace hxtest {

std::optional<LONGLONG> FileSizeLimit()
{
    wchar_t value[32] = {};
    const DWORD length = GetEnvironmentVariableW(L"HX_FILE_SIZE_LIMIT", value, 32);
    if (length == 0 || length >= 32)
        return std::nullopt;
    return _wtoi64(value);
}

bool IsUnprivilegedRun() { return GetEnvironmentVariableW(L"HX_UNPRIVILEGED", nullptr, 0) != 0; }

void ReadOnlyFileRun::SetUp()
{
    UnprivilegedRun::SetUp();
    if (IsSkipped())
        return;
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

void ReadOnlyFileRun::TearDown() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

}  // namespace hxtest

/*
 * Each SetUp skips the test unless its environment variable marks the constrained re-run. The
 * read-only fixture then creates its file, and its TearDown clears the attribute again.
 */
#include "common/constrained.h"

namespace hxtest {

void FileSizeLimitRun::SetUp()
{
    wchar_t value[32] = {};
    const DWORD length = GetEnvironmentVariableW(L"HX_FILE_SIZE_LIMIT", value, 32);
    // A length of 0 means the variable is unset or empty. A length of 32 or more is the size the
    // value needs, so it did not fit.
    if (length == 0 || length >= 32)
        GTEST_SKIP() << "runs only under a file-size limit (the *_size_limit tests set HX_FILE_SIZE_LIMIT)";
    limit = _wtoi64(value);
}

void UnprivilegedRun::SetUp()
{
    if (!GetEnvironmentVariableW(L"HX_UNPRIVILEGED", nullptr, 0))
        GTEST_SKIP() << "runs only as an unprivileged user (the *_unprivileged tests set HX_UNPRIVILEGED)";
}

void ReadOnlyFileRun::SetUp()
{
    UnprivilegedRun::SetUp();
    // GTEST_SKIP only returns from the base SetUp, so the skip has to be checked again here.
    if (IsSkipped())
        return;
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

void ReadOnlyFileRun::TearDown() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

}  // namespace hxtest

// Base fixtures for the tests that only mean something in a constrained re-run of their
// executable (hx_add_constrained_run in tests/CMakeLists.txt): under a Unix file-size limit, or
// as an unprivileged user. Elsewhere they skip. The re-runs select suites by name prefix
// (FileSizeLimit..., ReadOnlyFile...), so a suite derives from these and keeps such a name.
#pragma once

#include "common/testkit.h"

#include <gtest/gtest.h>

#include <string>

namespace hxtest {

// Runs only where HX_FILE_SIZE_LIMIT is set: under the Unix limit of that many bytes, beyond which
// a write stores what fits and the next one fails.
class FileSizeLimitRun : public ::testing::Test {
protected:
    void SetUp() override;

    LONGLONG limit = 0;     // bytes
};

// Runs only where HX_UNPRIVILEGED is set: as an ordinary user, whom Wine refuses what the system
// refuses (as root it lets a write-mode open truncate a read-only file).
class UnprivilegedRun : public ::testing::Test {
protected:
    void SetUp() override;
};

// An unprivileged run with a read-only file holding "old" at `path`.
class ReadOnlyFileRun : public UnprivilegedRun {
protected:
    void SetUp() override;
    void TearDown() override;

    ScratchDir dir;
    std::wstring path = dir / L"読み取り専用.txt";
};

}  // namespace hxtest

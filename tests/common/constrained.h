// Base fixtures for the tests that only mean something in a constrained re-run of their
// executable (hx_add_constrained_run in tests/CMakeLists.txt): under a Unix file-size limit, or
// as an unprivileged user. Elsewhere they skip. The re-runs select suites by name prefix
// (FileSizeLimit..., ReadOnlyFile...), so a suite derives from these and keeps such a name.
// A family with a fixture of its own puts it in as Base.
#pragma once

#include "common/testkit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hxtest {

// The limit in bytes that HX_FILE_SIZE_LIMIT names; none outside a size-limit run.
std::optional<LONGLONG> FileSizeLimit();
// HX_UNPRIVILEGED is set: the run is an ordinary user's.
bool IsUnprivilegedRun();

// Runs only under the Unix file-size limit, beyond which a write stores what fits and the next
// one fails.
template <class Base = ::testing::Test>
class FileSizeLimitRun : public Base {
protected:
    void SetUp() override
    {
        const std::optional<LONGLONG> found = FileSizeLimit();
        if (!found)
            GTEST_SKIP() << "runs only under a file-size limit (the *_size_limit tests set HX_FILE_SIZE_LIMIT)";
        limit = *found;
        Base::SetUp();
    }

    LONGLONG limit = 0;     // bytes
};

// Runs only as an ordinary user, whom Wine refuses what the system refuses (as root it lets a
// write-mode open truncate a read-only file).
template <class Base = ::testing::Test>
class UnprivilegedRun : public Base {
protected:
    void SetUp() override
    {
        if (!IsUnprivilegedRun())
            GTEST_SKIP() << "runs only as an unprivileged user (the *_unprivileged tests set HX_UNPRIVILEGED)";
        Base::SetUp();
    }
};

// An unprivileged run with a read-only file holding "old" at `path`.
class ReadOnlyFileRun : public UnprivilegedRun<> {
protected:
    void SetUp() override;
    void TearDown() override;

    ScratchDir dir;
    std::wstring path = dir / L"読み取り専用.txt";
};

}  // namespace hxtest

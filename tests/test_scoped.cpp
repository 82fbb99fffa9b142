// The owners of framework/scoped.h and support/scoped.h: what an owner closes, and what its closing
// leaves behind.
#include "common/importhook.h"
#include "common/testkit.h"

#include <objbase.h>

#include <vector>

namespace {

// Every handle the hooked CloseHandle was given, in call order; each test clears it before its
// owners run.
std::vector<HANDLE> g_closed;

// Replaces CloseHandle while hooked and closes nothing: it records the handle, then leaves
// ERROR_INVALID_HANDLE and FALSE as a failing close would, so a test can see whether the owner put
// the caller's last error back. Because nothing is really closed, a test that hands it a real
// handle closes that handle itself once the hook is gone.
BOOL WINAPI RecordingCloseHandle(HANDLE handle)
{
    g_closed.push_back(handle);
    SetLastError(ERROR_INVALID_HANDLE);     // as a failing close would leave it
    return FALSE;
}

TEST(ScopedHandleTest, NullAndInvalidHandleValueAreBothEmpty)
{
    hxtest::ImportHook hook(HX_IMPORTED(CloseHandle), RecordingCloseHandle);
    ASSERT_TRUE(hook.installed());
    g_closed.clear();
    {
        // CreateFile reports failure with INVALID_HANDLE_VALUE and CreateEvent with null, and both
        // count as empty. Neither destructor nor the reset to INVALID_HANDLE_VALUE may call
        // CloseHandle, which the empty g_closed afterwards proves.
        HxHandle fromCreateFile(INVALID_HANDLE_VALUE);
        HxHandle fromCreateEvent(nullptr);
        EXPECT_FALSE(fromCreateFile.valid());
        EXPECT_FALSE(fromCreateEvent.valid());
        fromCreateFile.reset(INVALID_HANDLE_VALUE);
    }
    EXPECT_TRUE(g_closed.empty());
}

TEST(ScopedHandleTest, ClosingKeepsTheCallersLastError)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    g_closed.clear();
    {
        // The hook lives only inside this block, so the CloseHandle at the end is the real one and
        // frees the event.
        hxtest::ImportHook hook(HX_IMPORTED(CloseHandle), RecordingCloseHandle);
        HxHandle owner(event);
        // The owner's close sets ERROR_INVALID_HANDLE through the hook. The checks after reset and
        // after the inner destructor show that the last error set by the caller survives both.
        SetLastError(ERROR_FILE_NOT_FOUND);
        owner.reset();
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
        {
            HxHandle again(event);
            SetLastError(ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    }
    // reset and the destructor of again each closed the event once; owner, already reset, closed
    // nothing more when it went.
    EXPECT_EQ((std::vector<HANDLE>{event, event}), g_closed);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(ScopedHandleTest, ReleaseGivesTheValueUpAndMoveTransfersIt)
{
    HxHandle first(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(first);
    HANDLE raw = first.get();
    // Moving leaves first empty and second holding the same value. release then hands the value
    // back without closing it, which is why the real CloseHandle at the end still succeeds.
    HxHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(raw, second.get());
    EXPECT_EQ(raw, second.release());
    EXPECT_FALSE(second);
    EXPECT_TRUE(CloseHandle(raw));
}

std::vector<HKEY> g_closedKeys;
// Lets the free function RecordingRegCloseKey reach the real RegCloseKey; the fixture points it at
// its member hook for the test's life.
HX_IMPORT_HOOK(RegCloseKey)* g_regCloseHook = nullptr;

// Records the key, then really closes it through the original, so keys opened by these tests are
// freed.
LSTATUS WINAPI RecordingRegCloseKey(HKEY key)
{
    g_closedKeys.push_back(key);
    return g_regCloseHook->original()(key);
}

// Registry keys closed while the test runs, in g_closedKeys.
class RegistryKeyCloseTest : public testing::Test {
protected:
    // m_hook is a member, made before this body runs, so its address is ready to publish.
    RegistryKeyCloseTest()
    {
        g_regCloseHook = &m_hook;
        g_closedKeys.clear();
    }
    ~RegistryKeyCloseTest() override { g_regCloseHook = nullptr; }
    // Checked here rather than in the constructor: a failed ASSERT in SetUp ends the test before
    // its body runs.
    void SetUp() override { ASSERT_TRUE(m_hook.installed()); }

    HX_IMPORT_HOOK(RegCloseKey) m_hook{HX_IMPORTED(RegCloseKey), RecordingRegCloseKey};
};

TEST_F(RegistryKeyCloseTest, RegistryKeyIsClosedOnceAndANullOneNever)
{
    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &opened));
    {
        HxRegKey key(opened);
        HxRegKey none;
        EXPECT_TRUE(key.valid());
        EXPECT_FALSE(none.valid());
    }
    // Only the opened key was closed, once; the default-made owner closed nothing.
    EXPECT_EQ(std::vector<HKEY>{opened}, g_closedKeys);
}

TEST_F(RegistryKeyCloseTest, OutParameterClosesWhatTheOwnerHeldAndOwnsWhatTheCallMakes)
{
    HKEY first = nullptr;
    HKEY second = nullptr;
    {
        HxRegKey key;
        // put() hands out the address that the call fills in.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()));
        first = key.get();
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()));
        second = key.get();
        // The second put() closed first before handing its address out again; second is still
        // held.
        EXPECT_EQ(std::vector<HKEY>{first}, g_closedKeys);
    }
    // The destructor then closed second.
    EXPECT_EQ((std::vector<HKEY>{first, second}), g_closedKeys);
}

TEST(ScopedHandleTest, ComPointerIsReleasedOnceKeepingTheLastError)
{
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    // CreateStreamOnHGlobal gives a count of 1, so AddRef gives 2: one reference for the owner to
    // adopt and one that the test keeps.
    EXPECT_EQ(2u, stream->AddRef());
    {
        // The owner takes the pointer without AddRef: its destructor brings the count from 2 to 1,
        // and the test's Release then gives 0.
        HxComPtr<IStream> owner(stream);
        HxComPtr<IStream> none;
        EXPECT_FALSE(none.valid());
        SetLastError(ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(0u, stream->Release());     // the owner's release was the other one
}

TEST(ScopeExitTest, RunsAtScopeEndUnlessDismissed)
{
    int runs = 0;
    {
        HxScopeExit counted([&] { ++runs; });
        HxScopeExit dismissed([&] { runs += 10; });
        dismissed.dismiss();
    }
    // Only counted ran; dismiss kept the other lambda from adding 10.
    EXPECT_EQ(1, runs);
}

}  // namespace

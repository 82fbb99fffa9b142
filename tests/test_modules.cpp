// Module holders and the start-up and exit order, with copies of a test DLL that records its own
// unloading; the math-error hook through the C run time.
#include "common/testkit.h"

#include "support/modules.h"

#include <cerrno>
#include <cmath>

// The library's hook; the C run time declares it only outside strict standard mode.
extern "C" int __cdecl _matherr(struct _exception* record);

namespace {

using hxtest::BesideExe;
using hxtest::ScratchDir;

// Copies of the recording DLL under the names given, in a scratch folder, with the unloading
// log beside them; HX_UNLOAD_LOG names it for this process and the children it starts.
class RecordingModules {
public:
    RecordingModules(std::initializer_list<const wchar_t*> names) : m_log(m_scratch / L"unloaded.txt")
    {
        for (const wchar_t* name : names)
            EXPECT_TRUE(CopyFileW(BesideExe(L"hx_unload_recorder.dll").c_str(), (m_scratch / name).c_str(), FALSE))
                << hxtest::Narrow(name);
        SetEnvironmentVariableW(L"HX_UNLOAD_LOG", m_log.c_str());
    }
    ~RecordingModules() { SetEnvironmentVariableW(L"HX_UNLOAD_LOG", nullptr); }
    RecordingModules(const RecordingModules&) = delete;
    RecordingModules& operator=(const RecordingModules&) = delete;

    HMODULE Load(const wchar_t* name) const
    {
        const HMODULE module = LoadLibraryW((m_scratch / name).c_str());
        EXPECT_NE(nullptr, module) << hxtest::Narrow(name);
        return module;
    }
    const std::wstring& folder() const { return m_scratch.path(); }
    // The names of the modules unloaded so far, one per line.
    std::string Unloaded() const { return hxtest::ReadBytes(m_log); }

private:
    ScratchDir m_scratch;
    std::wstring m_log;
};

TEST(ModuleListTest, FreesFromTheLastEnteredToTheFirst)
{
    RecordingModules modules{L"A.dll", L"B.dll", L"C.dll"};
    HxModuleList list;
    EXPECT_EQ(0, list.m_modules.GetSize());
    for (const wchar_t* name : {L"A.dll", L"B.dll", L"C.dll"})
        list.m_modules.Add(modules.Load(name));
    SetLastError(ERROR_INVALID_FUNCTION);
    list.FreeAll();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), GetLastError());
    EXPECT_EQ("C.dll\nB.dll\nA.dll\n", modules.Unloaded());
    EXPECT_EQ(0, list.m_modules.GetSize());
    list.FreeAll();
    EXPECT_EQ("C.dll\nB.dll\nA.dll\n", modules.Unloaded());
}

TEST(ModuleListTest, DestructionFreesWhatIsLeft)
{
    RecordingModules modules{L"A.dll", L"B.dll"};
    {
        HxModuleList list;
        list.m_modules.Add(modules.Load(L"A.dll"));
        list.m_modules.Add(modules.Load(L"B.dll"));
    }
    EXPECT_EQ("B.dll\nA.dll\n", modules.Unloaded());
}

TEST(DllCacheTest, FreesTheSetSlotsFromTheFirstToTheTenth)
{
    RecordingModules modules{L"slot2.dll", L"slot7.dll"};
    HxDllCache cache;
    for (HMODULE slot : cache.m_slots)
        EXPECT_EQ(nullptr, slot);
    cache.m_slots[7] = modules.Load(L"slot7.dll");
    cache.m_slots[2] = modules.Load(L"slot2.dll");
    SetLastError(ERROR_INVALID_FUNCTION);
    cache.FreeAll();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), GetLastError());
    EXPECT_EQ("slot2.dll\nslot7.dll\n", modules.Unloaded());
    for (HMODULE slot : cache.m_slots)
        EXPECT_EQ(nullptr, slot);
    cache.FreeAll();
    EXPECT_EQ("slot2.dll\nslot7.dll\n", modules.Unloaded());
}

TEST(DllCacheTest, DestructionFreesTheSlots)
{
    RecordingModules modules{L"slot0.dll", L"slot9.dll"};
    {
        HxDllCache cache;
        cache.m_slots[9] = modules.Load(L"slot9.dll");
        cache.m_slots[0] = modules.Load(L"slot0.dll");
    }
    EXPECT_EQ("slot0.dll\nslot9.dll\n", modules.Unloaded());
}

// At exit the process-wide holders go in the reverse order of their construction: g_DllCache
// (slot by slot) before g_ModuleList (last entered first).
HX_CHILD(exit_order)
{
    const std::wstring folder = std::wstring(argv[0]) + L"\\";
    if (g_ModuleList.m_modules.GetSize() != 0)
        return 2;
    for (HMODULE slot : g_DllCache.m_slots)
        if (slot)
            return 3;
    for (const wchar_t* name : {L"A.dll", L"B.dll", L"C.dll"})
        g_ModuleList.m_modules.Add(LoadLibraryW((folder + name).c_str()));
    g_DllCache.m_slots[7] = LoadLibraryW((folder + L"slot7.dll").c_str());
    g_DllCache.m_slots[2] = LoadLibraryW((folder + L"slot2.dll").c_str());
    for (HMODULE module : {g_ModuleList.m_modules[0], g_ModuleList.m_modules[1], g_ModuleList.m_modules[2],
                           g_DllCache.m_slots[2], g_DllCache.m_slots[7]})
        if (!module)
            return 4;
    return 0;
}

TEST(ExitOrderTest, DllCacheSlotsThenModuleListLastEnteredFirst)
{
    RecordingModules modules{L"A.dll", L"B.dll", L"C.dll", L"slot2.dll", L"slot7.dll"};
    // Without its last backslash, which would escape the closing quote.
    const std::wstring& folder = modules.folder();
    ASSERT_EQ(0, hxtest::RunChild(L"exit_order", L"\"" + folder.substr(0, folder.size() - 1) + L"\""));
    EXPECT_EQ("slot2.dll\nslot7.dll\nC.dll\nB.dll\nA.dll\n", modules.Unloaded());
}

// The math-error hook.

TEST(MathErrorTest, TheSixStandardKindsYieldZeroAndCountAsHandled)
{
    for (int type = 0; type <= 7; ++type) {
        SCOPED_TRACE(type);
        _exception record{type, "log10", -1.0, 0.0, -123.0};
        const bool standard = type >= _DOMAIN && type <= _PLOSS;
        EXPECT_EQ(standard ? 1 : 0, _matherr(&record));
        EXPECT_EQ(standard ? 0.0 : -123.0, record.retval);
    }
}

TEST(MathErrorTest, TheRunTimesMathFunctionsReturnZeroWithErrnoUnchanged)
{
    const struct {
        const char* name;
        double (*call)(double);
        double argument;
    } cases[] = {
        {"acos of 2, a domain error", [](double x) { return std::acos(x); }, 2.0},
        {"asin of 2, a domain error", [](double x) { return std::asin(x); }, 2.0},
        {"log10 of -1, a domain error", [](double x) { return std::log10(x); }, -1.0},
        {"log10 of 0, a singularity", [](double x) { return std::log10(x); }, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volatile double argument = c.argument;     // computed at run time, not by the compiler
        errno = 0;
        EXPECT_EQ(0.0, c.call(argument));
        EXPECT_EQ(0, errno);
    }
}

TEST(MathErrorTest, InEveryProgramThatLinksTheLibrary)
{
    EXPECT_EQ(0, hxtest::RunProgram(BesideExe(L"hx_matherr_probe.exe")));
}

}  // namespace

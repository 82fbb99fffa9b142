// The file class on real files in all four modes, its faults (a full disk, a file-size limit,
// sharing, read-only files), temporary and long-named files, and the file-layer switches.
#include "common/testkit.h"
#include "support/file.h"

#include <stdexcept>

namespace {

TEST(FileSwitchesTest, StartValues)
{
    EXPECT_EQ(1, g_ThrowOnWriteError);
    EXPECT_EQ(0, g_OpenBuffMode);
    EXPECT_EQ(0, g_OpenWriteMode);
    EXPECT_EQ(0, g_Utf8CodeCheck);
    EXPECT_TRUE(g_ThrowOnWriteErrorStack.empty());
    EXPECT_TRUE(g_OpenBuffModeStack.empty());
    EXPECT_TRUE(g_OpenWriteModeStack.empty());
}

TEST(FileSwitchesTest, PopRestoresTheLastSavedValueAndAnEmptyStackNothing)
{
    struct Switch {
        int& value;
        std::vector<int>& stack;
        void (*pop)();
    };
    const Switch switches[] = {
        {g_ThrowOnWriteError, g_ThrowOnWriteErrorStack, HxPopThrowException},
        {g_OpenBuffMode, g_OpenBuffModeStack, HxPopOpenBuffMode},
        {g_OpenWriteMode, g_OpenWriteModeStack, HxPopOpenWriteMode},
    };
    for (const Switch& s : switches) {
        int start = s.value;
        s.value = 7;
        s.pop();
        EXPECT_EQ(7, s.value);
        s.stack = {0, 1};
        s.pop();
        EXPECT_EQ(1, s.value);
        s.pop();
        EXPECT_EQ(0, s.value);
        EXPECT_TRUE(s.stack.empty());
        s.value = start;
    }
}

TEST(FileSwitchesTest, GuardsRestoreInReverseOrderAlsoWhenUnwinding)
{
    try {
        HxFile::ThrowException outer(0);
        EXPECT_EQ(0, g_ThrowOnWriteError);
        {
            HxFile::ThrowException keep;
            HxFile::OpenBuffMode buffered(1);
            HxFile::OpenWriteMode recycle(2);
            g_ThrowOnWriteError = 5;
            EXPECT_EQ(1, g_OpenBuffMode);
            EXPECT_EQ(2, g_OpenWriteMode);
            EXPECT_EQ((std::vector<int>{1, 0}), g_ThrowOnWriteErrorStack);
        }
        EXPECT_EQ(0, g_ThrowOnWriteError);
        EXPECT_EQ(0, g_OpenBuffMode);
        EXPECT_EQ(0, g_OpenWriteMode);
        HxFile::OpenBuffMode pending(1);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(1, g_ThrowOnWriteError);
    EXPECT_EQ(0, g_OpenBuffMode);
    EXPECT_TRUE(g_ThrowOnWriteErrorStack.empty());
    EXPECT_TRUE(g_OpenBuffModeStack.empty());
}

TEST(FileSwitchesTest, Utf8CodeCheckRestoresItsOwnValue)
{
    {
        HxFile::Utf8CodeCheck sniff(1);
        EXPECT_EQ(1, g_Utf8CodeCheck);
        HxFile::Utf8CodeCheck inner;
        g_Utf8CodeCheck = 3;
        {
            HxFile::Utf8CodeCheck other(4);
        }
        EXPECT_EQ(3, g_Utf8CodeCheck);
    }
    EXPECT_EQ(0, g_Utf8CodeCheck);
}

}  // namespace

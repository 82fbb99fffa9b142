// Every test executable's entry point: a child entry when asked (`--child NAME ...`), else the tests.
#include "common/testkit.h"

int main(int argc, char** argv)
{
    if (hxtest::IsChildCommandLine())
        return hxtest::RunChildEntry();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

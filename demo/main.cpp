// A tour of the library: what an application gets from it, shown on the console.
#include "support/support.h"

#include <cstdio>

int main()
{
    std::printf("hx support library demo\n");
    return 0;
}

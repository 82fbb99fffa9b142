// The scrambler over 64 MB against a plain XOR loop over the same bytes with its keystream laid
// out beforehand; and the cost of one call over 16 bytes, key schedule included.
#include "harness.h"

#include "support/scrambler.h"

#include <vector>

namespace {

constexpr int kBytes = 64 << 20;
constexpr int kPeriod = 23 * 24 * 25;
const char kKey[] = "%QuLendrix!";

std::vector<BYTE> g_data(kBytes, 0x5A);

// One period of the keystream, from the scrambler itself.
const std::vector<BYTE> g_pad = [] {
    std::vector<BYTE> pad(kPeriod, 0);
    HxScramble(pad.data(), kPeriod, kKey, 11);
    return pad;
}();

void XorLoop(BYTE* data, int count)
{
    for (int i = 0, k = 0; i < count; ++i) {
        data[i] ^= g_pad[k];
        if (++k == kPeriod)
            k = 0;
    }
}

BYTE g_small[16];

HX_BENCH("HxScramble 64 MB (vs XOR with a laid-out keystream)", 1,
         [] { HxScramble(g_data.data(), kBytes, kKey, 11); }, [] { XorLoop(g_data.data(), kBytes); });
HX_BENCH("HxScramble 16 bytes, key schedule included", 100000,
         [] { HxScramble(g_small, 16, kKey, 11); }, [] { XorLoop(g_small, 16); });

}  // namespace

HX_BENCH_MAIN()

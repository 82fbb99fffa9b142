// Letter-pair armour of 1 MB against memcpy of the output's size, and the encoder's compression
// against zlib's own compress2.
#include "harness.h"

#include "support/armour.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// One mebibyte of input, 1048576 bytes, shared by every case in this file except the compression
// case's output buffer.
constexpr int kBytes = 1 << 20;

// A linear congruential generator with a fixed seed, so every run encodes the same bytes; unsigned
// arithmetic wraps modulo 2^32, and each byte is the low eight bits of state >> 16.
std::vector<BYTE> Random(size_t length)
{
    std::vector<BYTE> bytes(length);
    unsigned state = 2024;
    for (BYTE& b : bytes) {
        state = state * 1103515245 + 12345;
        b = static_cast<BYTE>(state >> 16);
    }
    return bytes;
}

const std::vector<BYTE> g_data = Random(kBytes);
// Two characters per input byte, one terminator, and two more characters for each 38 input bytes,
// which is one line at width 76: 1048576 / 38 + 1 = 27595 lines, or 55190 extra characters.
std::vector<char> g_narrow(2 * kBytes + 1 + 2 * (kBytes / 38 + 1));
// No room for line breaks, so only width 0 is ever encoded into it.
std::vector<wchar_t> g_wide(2 * kBytes + 1);
std::vector<BYTE> g_decoded(kBytes);
// Sized for the largest baseline, the wide encoder's 2 M characters at two bytes each.
std::vector<char> g_copy(4 * kBytes);
const std::vector<char> g_copySource(4 * kBytes, 'A');

// The wide text that decoding reads, made once.
const bool g_wideReady = [] {
    // Runs during static initialisation so the decode case reads finished text; the wide encode
    // case later rewrites the same content.
    HxEncodeLetterPairsW(g_data.data(), kBytes, g_wide.data(), 0);
    return true;
}();

// The baseline side of each case copies exactly as many bytes as the library side writes.
void Copy(size_t bytes) { memcpy(g_copy.data(), g_copySource.data(), bytes); }

// Volatile, so the compiler cannot drop a result that is assigned to it and never read.
volatile int g_sink;

HX_BENCH("HxEncodeLetterPairs 1 MB, width 0 (vs memcpy 2 MB)", 50,
         [] { g_sink = HxEncodeLetterPairs(g_data.data(), kBytes, g_narrow.data(), 0); },
         [] { Copy(2 * kBytes); });
HX_BENCH("HxEncodeLetterPairs 1 MB, width 76 (vs memcpy 2 MB)", 50,
         [] { g_sink = HxEncodeLetterPairs(g_data.data(), kBytes, g_narrow.data(), 76); },
         [] { Copy(2 * kBytes); });
HX_BENCH("HxEncodeLetterPairsW 1 MB, width 0 (vs memcpy 4 MB)", 50,
         [] { g_sink = HxEncodeLetterPairsW(g_data.data(), kBytes, g_wide.data(), 0); },
         [] { Copy(4 * kBytes); });
HX_BENCH("HxDecodeLetterPairsW to 1 MB (vs memcpy 1 MB)", 50,
         [] { g_sink = HxDecodeLetterPairsW(g_wide.data(), g_decoded.data()); },
         [] { Copy(kBytes); });

// The same with its 256 KB of text in the cache: decoding reads four bytes of text a byte.
constexpr int kCachedBytes = 64 * 1024;
const std::vector<wchar_t> g_cachedText = [] {
    std::vector<wchar_t> text(2 * kCachedBytes + 1);
    HxEncodeLetterPairsW(g_data.data(), kCachedBytes, text.data(), 0);
    return text;
}();

// Decodes into the start of the 1 MB buffer, and only 64 KB of it is written.
HX_BENCH("HxDecodeLetterPairsW to 64 KB (vs memcpy 64 KB)", 1000,
         [] { g_sink = HxDecodeLetterPairsW(g_cachedText.data(), g_decoded.data()); },
         [] { Copy(kCachedBytes); });

// compressBound gives zlib's worst-case output size, so compress2 always has room.
std::vector<BYTE> g_packed(compressBound(kBytes));

HX_BENCH("HxEncoder::Encode compressed 1 MB (vs compress2 -1)", 5,
         [] {
             // A new encoder each round, so its setup counts in the timing; Encode's result is
             // owned by the caller and released with free.
             HxEncoder encoder;
             encoder.SetCompress(1);
             free(encoder.Encode(g_data.data(), kBytes, 0));
         },
         [] {
             // Reset each round: compress2 reads this as the capacity and overwrites it with the
             // packed size.
             uLongf length = static_cast<uLongf>(g_packed.size());
             g_sink = compress2(g_packed.data(), &length, g_data.data(), kBytes, Z_DEFAULT_COMPRESSION);
         });

}  // namespace

HX_BENCH_MAIN()

// Text and paths against the raw system and run-time calls they stand on.
#include "harness.h"

#include "support/paths.h"
#include "support/text.h"

#include <string>

namespace {

// Japanese prose: kana and kanji from the common ranges, with a variation selector after every
// twentieth ideograph when asked.
std::wstring JapaneseText(size_t bytesOfUtf16, bool withSelectors)
{
    const wchar_t sample[] = L"日本語の文章を変換する速さを測ります。漢字とひらがなとカタカナが混ざっています。";
    std::wstring text;
    // Sizes are in UTF-16 units: 1024 bytes gives 512 units, 64 KB gives 32768.
    size_t units = bytesOfUtf16 / sizeof(wchar_t);
    for (size_t i = 0; text.size() < units; ++i) {
        // The divisor drops the terminator from the array's length, so only the sample's
        // characters repeat.
        text += sample[i % (sizeof sample / sizeof sample[0] - 1)];
        // i counts sample characters, so a pair follows every twentieth one; since the size check
        // comes before each pass, text can end up to two units past the target.
        if (withSelectors && i % 20 == 19)
            text += L"\xDB40\xDD00";
    }
    return text;
}

std::string RawTwoPass(const std::wstring& text, UINT codePage)
{
    // The first call sizes the output with a null buffer; zero, for empty text or a failed
    // conversion, yields an empty string and skips the second call.
    int size = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    return bytes;
}

volatile size_t g_sink;

const std::wstring kText1K = JapaneseText(1024, false);
const std::wstring kText64K = JapaneseText(64 * 1024, false);
const std::wstring kText1KPairs = JapaneseText(1024, true);
const std::wstring kText64KPairs = JapaneseText(64 * 1024, true);

// The lambdas capture nothing, so text must name a namespace-scope object; and as HX_BENCH names
// its registration after __LINE__, two uses on one line would collide.
#define HX_BENCH_STRING(title, iterations, text, codePage)                                  \
    HX_BENCH(title, iterations,                                                             \
             [] { g_sink = HxWideToMultiByteString(text.c_str(), codePage).size(); },     \
             [] { g_sink = RawTwoPass(text, codePage).size(); })

HX_BENCH_STRING("HxWideToMultiByteString 932, 1 KB", 20000, kText1K, 932);
HX_BENCH_STRING("HxWideToMultiByteString 65001, 1 KB", 20000, kText1K, CP_UTF8);
HX_BENCH_STRING("HxWideToMultiByteString 932, 64 KB", 300, kText64K, 932);
HX_BENCH_STRING("HxWideToMultiByteString 65001, 64 KB", 300, kText64K, CP_UTF8);
HX_BENCH_STRING("HxWideToMultiByteString 932, 1 KB with selectors", 20000, kText1KPairs, 932);
HX_BENCH_STRING("HxWideToMultiByteString 65001, 1 KB with selectors", 20000, kText1KPairs, CP_UTF8);
HX_BENCH_STRING("HxWideToMultiByteString 932, 64 KB with selectors", 300, kText64KPairs, 932);
HX_BENCH_STRING("HxWideToMultiByteString 65001, 64 KB with selectors", 300, kText64KPairs, CP_UTF8);

// A caller's stretch of the text (its length given, no terminator looked for) into a buffer.
char g_narrow[4096];

void CountedIntoBuffer(const std::wstring& text)
{
    // The length is passed, so exactly the string's units are converted; 4096 bytes hold the 1 KB
    // text, whose 512 units take at most two bytes each in code page 932.
    g_sink = HxWideToMultiByteBuffer(text.c_str(), static_cast<int>(text.size()), g_narrow, sizeof g_narrow, 932);
}

void RawIntoBuffer(const std::wstring& text)
{
    // The raw call is offered one byte less than the buffer, leaving the last byte spare.
    g_sink = WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), g_narrow, sizeof g_narrow - 1,
                                 nullptr, nullptr);
}

HX_BENCH("HxWideToMultiByteBuffer 932, 1 KB counted", 20000, [] { CountedIntoBuffer(kText1K); },
         [] { RawIntoBuffer(kText1K); });
HX_BENCH("HxWideToMultiByteBuffer 932, 1 KB counted with selectors", 20000,
         [] { CountedIntoBuffer(kText1KPairs); }, [] { RawIntoBuffer(kText1KPairs); });

const wchar_t kPath60[] = L"C:\\Users\\yamada\\Documents\\営業部\\見積書\\2024年度\\請求書_0123_最終版v2.xlsx";

struct PathBuffers {
    wchar_t drive[HX_PATH_CAPACITY], dir[HX_PATH_CAPACITY], name[HX_PATH_CAPACITY], ext[HX_PATH_CAPACITY];
};
PathBuffers g_buffers;

HX_BENCH("HxSplitPath, 60 characters (vs _wsplitpath_s)", 200000,
         [] { HxSplitPath(kPath60, g_buffers.drive, g_buffers.dir, g_buffers.name, g_buffers.ext); },
         [] {
             // Fixed counts: 3 for the drive, room for a letter, a colon and a terminator, and 256
             // for each other part.
             _wsplitpath_s(kPath60, g_buffers.drive, 3, g_buffers.dir, 256, g_buffers.name, 256, g_buffers.ext, 256);
         });

void SplitIntoStackBuffers()
{
    wchar_t drive[HX_PATH_CAPACITY], dir[HX_PATH_CAPACITY], name[HX_PATH_CAPACITY], ext[HX_PATH_CAPACITY];
    HxSplitPath(kPath60, drive, dir, name, ext);
    g_sink = ext[0];
}

void SplitIntoParts()
{
    // The extension is read so the object is used; the baseline splits the same path into stack
    // buffers, so the ratio sets HxPathParts against the library's own split.
    HxPathParts parts(kPath60, 0);
    g_sink = parts.ext[0];
}

HX_BENCH("HxPathParts, 60 characters (vs HxSplitPath to stack)", 50000, SplitIntoParts, SplitIntoStackBuffers);

}  // namespace

HX_BENCH_MAIN()

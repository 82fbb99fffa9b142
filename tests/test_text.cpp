// Text and code pages, against the system's own conversions, clipboard and message tables.
#include "common/guard.h"
#include "common/hugetext.h"
#include "common/testkit.h"
#include "support/text.h"

#include <mbctype.h>

#include <cstring>
#include <string>

namespace {

using hxtest::GuardedMemory;

// The selector as its surrogate pair; the expectations below show 932 dropping it and UTF-8
// keeping it as the four bytes F3 A0 84 80.
const wchar_t kSelector[] = L"\xDB40\xDD00";   // U+E0100, VARIATION SELECTOR-17

// Builds a byte string from unsigned values, so bytes above 0x7F need no casts, and a 0x00 byte
// stays in the string where a literal would end it.
std::string Bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

// ---- Code units and variation selectors ----

TEST(TextUnits, VariationSelectorPairBounds)
{
    // Only DB40 followed by a low unit from DD00 through DDEF counts. DDF0 and DCFF lie just
    // outside that range, and DB3F and DB41 are the neighbouring high units. D842 is a high unit
    // of another plane, and 6F22 is no surrogate at all.
    struct Case { UINT high, low; int expected; };
    const Case cases[] = {
        {0xDB40, 0xDD00, 1}, {0xDB40, 0xDDEF, 1}, {0xDB40, 0xDD80, 1},
        {0xDB40, 0xDDF0, 0}, {0xDB40, 0xDCFF, 0}, {0xDB3F, 0xDD00, 0}, {0xDB41, 0xDD00, 0},
        {0xD842, 0xDD00, 0}, {0x6F22, 0xDD00, 0},
    };
    // The two units in hex name the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, HxIsVariationSelectorPair(c.high, c.low)) << std::hex << c.high << " " << c.low;
}

// Surrogates span D800..DFFF, and D800..DBFF are the high ones. The row 1D800 shows the value is
// not cut to 16 bits first, since its low 16 bits alone would read as a high surrogate.
TEST(TextUnits, SurrogateRanges)
{
    struct Case { UINT unit; int surrogate, high; };
    const Case cases[] = {
        {0xD7FF, 0, 0}, {0xD800, 1, 1}, {0xDBFF, 1, 1}, {0xDC00, 1, 0}, {0xDFFF, 1, 0},
        {0xE000, 0, 0}, {0x5C, 0, 0}, {0x1D800, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.surrogate, HxIsSurrogate(c.unit)) << std::hex << c.unit;
        EXPECT_EQ(c.high, HxIsHighSurrogate(c.unit)) << std::hex << c.unit;
    }
}

// A second argument of 0 stops at the first pair found, so this text gives 1. With 1 all three
// pairs are counted: kSelector, DB40 DDEF and kSelector again. D842 DFB7 is a character of another
// plane and counts as none.
TEST(TextSelectors, CountFirstOrAll)
{
    std::wstring three = std::wstring(L"葛") + kSelector + L"辻\xDB40\xDDEF" + L"x" + kSelector;
    EXPECT_EQ(1, HxCountVariationSelectors(three.c_str(), 0));
    EXPECT_EQ(3, HxCountVariationSelectors(three.c_str(), 1));
    EXPECT_EQ(0, HxCountVariationSelectors(L"葛飾区\xD842\xDFB7", 0));
    EXPECT_EQ(0, HxCountVariationSelectors(L"葛飾区\xD842\xDFB7", 1));
    EXPECT_EQ(0, HxCountVariationSelectors(L"\xDB40", 1));   // a high unit before the terminator
}

TEST(TextSelectors, StripKeepsIdeographAndOtherSurrogates)
{
    // What must go is mixed with what must stay. kSelector after 葛 and DB40 DDEF at the end are
    // selectors, while D842 DFB7 is an ordinary pair and DB40 DDF0 lies one past the selector
    // range.
    std::wstring text = std::wstring(L"葛") + kSelector + L"\xD842\xDFB7\xDB40\xDDF0" + L"辻\xDB40\xDDEF";
    std::wstring out = L"old contents";
    // out starts with old contents to show the strip replaces them rather than appends, and the
    // pointer returned is out's own buffer.
    LPCWSTR result = HxStripVariationSelectors(text.c_str(), out);
    EXPECT_EQ(L"葛\xD842\xDFB7\xDB40\xDDF0辻", out);
    EXPECT_EQ(out.c_str(), result);
}

TEST(TextSelectors, ScansStopAtTheTerminator)
{
    // Each row gives the text, its pair count, the stripped text and its 932 bytes. A lone high
    // unit is neither counted nor stripped, and the 932 conversion turns it into '?'.
    struct Case { const char* name; std::wstring text; int pairs; std::wstring stripped; std::string sjis; };
    const Case cases[] = {
        {"an ideograph and its selector", std::wstring(L"葛") + kSelector, 1, L"葛", Bytes({0x8A, 0x8B})},
        {"a lone high unit last", L"葛\xDB40", 0, L"葛\xDB40", Bytes({0x8A, 0x8B, '?'})},
        {"a lone high unit alone", L"\xDB40", 0, L"\xDB40", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hxtest::GuardedText guarded(c.text);
        std::wstring out;
        EXPECT_EQ(c.pairs, HxCountVariationSelectors(guarded.c_str(), 1));
        EXPECT_EQ(c.stripped, std::wstring(HxStripVariationSelectors(guarded.c_str(), out)));
        EXPECT_EQ(c.sjis, HxWideToMultiByteString(guarded.c_str(), 932));
    }
}

// ---- The UTF-8 heuristic ----

TEST(TextUtf8Heuristic, Decisions)
{
    struct Case { std::string bytes; int length; int expected; const char* what; };
    // Length -1 measures to the terminator, and 0 measures nothing and counts as too short. The
    // rows show the rules. Fewer than three bytes give 0, and a byte in 80..C1 met on its own
    // answers 0. A lead such as E3 or F0 answers 1 when its followers fit, but it is tested only
    // while two bytes follow it. FD answers 1 by itself. A lead whose followers fail, and FE,
    // decide nothing, and the walk goes on at the next byte.
    const Case cases[] = {
        {"abc", -1, 0, "ASCII only"},
        {Bytes({0xE3, 0x81, 0x82}), -1, 1, "one three-byte character"},
        {Bytes({0xC3, 0xA9, 'a', 'b'}), -1, 0, "two-byte letter counts against UTF-8"},
        {Bytes({0xE3, 0x81}), -1, 0, "two bytes are too short"},
        {Bytes({0xE3}), 1, 0, "one byte is too short"},
        {Bytes({0xF0, 0x9F}), -1, 0, "two bytes are too short, even with a four-byte lead"},
        {Bytes({0xF0, 0x9F, 0x98}), 0, 0, "length 0 is not measured: too short"},
        {Bytes({'a', 'b', 0xF0, 0x9F, 0x98}), -1, 1, "four-byte lead after ASCII"},
        {Bytes({'a', 'b', 'c', 0xF0, 0x9F}), -1, 0, "a lead among the last two bytes is never tested"},
        {Bytes({0x93, 0xFA, 0x96, 0x7B}), -1, 0, "Shift-JIS: a byte in 80..C1 first"},
        {Bytes({0xE3, 0x41, 0x81, 0x82, 0x41}), -1, 0, "E3 with a bad follower goes on at the next byte"},
        {Bytes({0xE3, 0x81, 0x82}), 2, 0, "length cuts the text"},
        {Bytes({'a', 'b', 'c', 0xE3, 0x81, 0x82}), 3, 0, "length stops before the sequence"},
        {Bytes({0xFD, 'a', 'b'}), -1, 1, "FD counts as a lead"},
        {Bytes({0xFE, 0x80, 'a', 'b'}), -1, 0, "FE decides nothing, then 80 answers"},
    };
    // The row's description names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, HxLooksLikeUtf8(c.bytes.c_str(), c.length)) << c.what;
    // A null pointer gives 0 even with a length of 10, and so does the empty text.
    EXPECT_EQ(0, HxLooksLikeUtf8(nullptr, 10));
    EXPECT_EQ(0, HxLooksLikeUtf8("", 10));
}

// Under 932 no byte outside 80..C1 and E0..FD is a lead byte, so the skip over a trail byte shows
// only under a code page such as 936, where C3 leads.
TEST(TextUtf8Heuristic, LegacyLeadByteSkipsItsTrailByte)
{
    // C3 followed by a whole UTF-8 sequence: the answer depends only on whether the code page
    // pairs C3 with the byte after it.
    const std::string text = Bytes({0xC3, 0xE3, 0x81, 0x82});
    EXPECT_EQ(1, HxLooksLikeUtf8(text.c_str(), -1));   // 932: C3 decides nothing, E3 81 82 reads as UTF-8
    // The MBCS code page is saved and restored through HxScopeExit. This also runs when ASSERT_EQ
    // returns early, so later tests keep the code page they started with.
    int saved = _getmbcp();
    HxScopeExit restore([&] { _setmbcp(saved); });
    ASSERT_EQ(0, _setmbcp(936));
    // Checks the premise that C3 leads under 936 before the last expectation relies on it.
    EXPECT_EQ(1, _ismbblead(0xC3));
    EXPECT_EQ(0, HxLooksLikeUtf8(text.c_str(), -1));   // 936: C3 E3 is one character, then 81 answers
}

// Each text ends at the guard page without a terminator: a byte read beyond the length faults.
TEST(TextUtf8Heuristic, ReadsNothingBeyondTheGivenLength)
{
    struct Case { std::string bytes; int expected; const char* what; };
    // Only the given length bounds each walk. A zero first byte gives 0. 'a' E3 81 82 gives 1
    // because E3 at index 1 still has exactly two bytes after it inside the length of 4.
    const Case cases[] = {
        {"", 0, "length 0 where readable memory ends"},
        {"a", 0, "one byte"},
        {Bytes({0xE3, 0x81}), 0, "two bytes, however they look"},
        {Bytes({0x00, 0xE3, 0x81, 0x82}), 0, "first byte 0"},
        {Bytes({0xE3, 0x81, 0x82}), 1, "a three-byte character ends the text"},
        {Bytes({'a', 'b', 0xF0}), 0, "a four-byte lead as the last byte"},
        {Bytes({'a', 0xE3, 0x81, 0x82}), 1, "the walk's last lead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized to the bytes exactly, so no terminator follows them.
        GuardedMemory memory(c.bytes.size());
        ASSERT_TRUE(memory.valid());
        memcpy(memory.As<char>(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.expected, HxLooksLikeUtf8(memory.As<char>(), static_cast<int>(c.bytes.size())));
    }
}

TEST(TextUtf8Heuristic, ReadsNoFurtherThanTheTerminator)
{
    const std::string text = "abcdefg";
    // One byte more than the letters, so the terminator is the last readable byte, and a walk with
    // -1 must stop on it.
    GuardedMemory memory(text.size() + 1);
    ASSERT_TRUE(memory.valid());
    memcpy(memory.As<char>(), text.c_str(), text.size() + 1);
    EXPECT_EQ(0, HxLooksLikeUtf8(memory.As<char>(), -1));
    memory.As<char>()[text.size()] = 'h';   // unterminated: the length given bounds the walk
    // With the terminator replaced by 'h', only the length of 8 keeps the walk inside the block.
    EXPECT_EQ(0, HxLooksLikeUtf8(memory.As<char>(), static_cast<int>(text.size() + 1)));
}

// ---- Conversions into caller buffers ----

TEST(TextBufferConversion, WideToCodePages)
{
    // 葛, the selector, then 飾A. 932 drops the selector: 2 + 2 + 1 = 5 bytes. UTF-8 keeps it: 3 + 4
    // + 3 + 1 = 11 bytes.
    std::wstring text = std::wstring(L"葛") + kSelector + L"飾A";
    struct Case { UINT codePage; std::string expected; };
    const Case cases[] = {
        {932, Bytes({0x8A, 0x8B, 0x8F, 0xFC, 'A'})},
        {65001, Bytes({0xE8, 0x91, 0x9B, 0xF3, 0xA0, 0x84, 0x80, 0xE9, 0xA3, 0xBE, 'A'})},
    };
    for (const Case& c : cases) {
        char out[32];
        // Filling with 'x' means std::string(out) matches only if a terminator was written right
        // after the converted bytes.
        memset(out, 'x', sizeof out);
        // Count 0 converts up to the terminator, and the result counts bytes without it.
        int converted = HxWideToMultiByteBuffer(text.c_str(), 0, out, sizeof out, c.codePage);
        EXPECT_EQ(static_cast<int>(c.expected.size()), converted) << c.codePage;
        EXPECT_EQ(c.expected, std::string(out)) << c.codePage;
    }
}

TEST(TextBufferConversion, PositiveCountConvertsOnlyItsStretch)
{
    // "A葛" + pair + "B": units 0..1 are A and 葛, 2..3 the pair, 4 is B.
    std::wstring text = std::wstring(L"A葛") + kSelector + L"B";
    struct Case { int count; UINT codePage; std::string expected; };
    // Counts are in UTF-16 units. Count 3 ends after the selector's high half, and count 4 takes
    // the whole pair. Both drop the pair in 932 and give the same three bytes as count 2, so B
    // shows only at count 5.
    const Case cases[] = {
        {1, 932, "A"},
        {2, 932, Bytes({'A', 0x8A, 0x8B})},
        {3, 932, Bytes({'A', 0x8A, 0x8B})},        // the pair cut by the count goes whole
        {4, 932, Bytes({'A', 0x8A, 0x8B})},
        {5, 932, Bytes({'A', 0x8A, 0x8B, 'B'})},
        {2, 65001, Bytes({'A', 0xE8, 0x91, 0x9B})},
    };
    for (const Case& c : cases) {
        char out[32];
        memset(out, 'x', sizeof out);
        int converted = HxWideToMultiByteBuffer(text.c_str(), c.count, out, sizeof out, c.codePage);
        EXPECT_EQ(static_cast<int>(c.expected.size()), converted) << c.count;
        EXPECT_EQ(c.expected, std::string(out)) << c.count;
    }
}

// Each stretch ends at the guard page without a terminator: a unit read beyond the count faults.
// A selector's high half that ends the stretch cannot be told from a pair cut by the count, and
// goes as one.
TEST(TextBufferConversion, PositiveCountReadsOnlyItsStretch)
{
    struct Case { const char* what; std::wstring stretch; UINT codePage; std::string expected; };
    // Only a high half from the selector's plane is taken as a pair cut at the end. The lone DB40
    // is dropped, leaving the empty text when it stands alone. D842 of another plane becomes '?'
    // after A.
    const Case cases[] = {
        {"ideographs", L"日本語", 932, Bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA})},
        {"a whole pair last", std::wstring(L"A葛") + kSelector, 932, Bytes({'A', 0x8A, 0x8B})},
        {"a high half last", L"A葛\xDB40", 932, Bytes({'A', 0x8A, 0x8B})},
        {"a high half alone", L"\xDB40", 932, ""},
        {"another plane's high half last", L"A\xD842", 932, "A?"},
        {"a whole pair last, UTF-8", std::wstring(L"葛") + kSelector, CP_UTF8,
         Bytes({0xE8, 0x91, 0x9B, 0xF3, 0xA0, 0x84, 0x80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two bytes per unit. The block holds exactly these bytes, so only the count stops the
        // walk.
        const size_t bytes = c.stretch.size() * sizeof(wchar_t);
        GuardedMemory memory(bytes);
        ASSERT_TRUE(memory.valid());
        memcpy(memory.As<wchar_t>(), c.stretch.data(), bytes);
        char out[16];
        memset(out, 'x', sizeof out);
        const int count = static_cast<int>(c.stretch.size());
        EXPECT_EQ(static_cast<int>(c.expected.size()), HxWideToMultiByteBuffer(memory.As<wchar_t>(), count, out,
                                                                               sizeof out, c.codePage));
        EXPECT_EQ(c.expected, std::string(out));
    }
}

TEST(TextBufferConversion, GivenLengthBoundsTheBytesRead)
{
    const std::string bytes = "\x93\xFA\x96\x7B";   // 日本 in 932, unterminated at the guard
    GuardedMemory memory(bytes.size());
    ASSERT_TRUE(memory.valid());
    memcpy(memory.As<char>(), bytes.data(), bytes.size());
    wchar_t wide[8];
    // Length 4 takes the two 932 characters exactly. The result 2 counts wide units without the
    // terminator, which still goes into wide[2].
    EXPECT_EQ(2, HxMultiByteToWideBuffer(memory.As<char>(), 4, wide, 8, 932));
    EXPECT_STREQ(L"日本", wide);
}

TEST(TextBufferConversion, StrippedTextNeedsOnlyItsOwnRoom)
{
    std::wstring text = std::wstring(L"葛") + kSelector;   // 2 bytes in 932, 7 in UTF-8
    char out[8];
    // Capacity 3 is enough in 932, because the selector goes before the size is checked: two bytes
    // and the terminator fit.
    EXPECT_EQ(2, HxWideToMultiByteBuffer(text.c_str(), 0, out, 3, 932));
    EXPECT_EQ(Bytes({0x8A, 0x8B}), std::string(out));
    // In UTF-8 the selector stays, and seven bytes need a capacity of 8. At 7 the call gives 0 and
    // leaves out empty rather than cut.
    EXPECT_EQ(0, HxWideToMultiByteBuffer(text.c_str(), 0, out, 7, CP_UTF8));
    EXPECT_STREQ("", out);
    EXPECT_EQ(7, HxWideToMultiByteBuffer(text.c_str(), 0, out, 8, CP_UTF8));
    EXPECT_EQ(0, HxWideToMultiByteBuffer(kSelector, 0, out, 8, 932));   // nothing left to convert
    EXPECT_STREQ("", out);
}

TEST(TextBufferConversion, TooSmallGivesEmptyTextAndNoWriteBeyondCapacity)
{
    struct Case { int capacity; int expected; };
    // 日本語 needs six bytes in 932, or seven with the terminator, and three wide units, or four with
    // it. So capacity 7 gives 6 bytes and lower capacities give 0. The wide side still fits at 6
    // and fails only at 2 and 1.
    const Case cases[] = {{7, 6}, {6, 0}, {2, 0}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        char out[16];
        memset(out, 'x', sizeof out);
        EXPECT_EQ(c.expected, HxWideToMultiByteBuffer(L"日本語", 0, out, c.capacity, 932));
        EXPECT_EQ(c.expected, static_cast<int>(strlen(out)));
        // out[capacity] still holds 'x', so nothing is written at or past the capacity, even by a
        // failed call.
        EXPECT_EQ('x', out[c.capacity]);

        wchar_t wide[16];
        wmemset(wide, L'x', 16);
        // Three units and the terminator need four places, so capacities 7 and 6 give 3.
        int wideExpected = c.capacity > 3 ? 3 : 0;
        EXPECT_EQ(wideExpected, HxMultiByteToWideBuffer("\x93\xFA\x96\x7B\x8C\xEA", 0, wide, c.capacity, 932));
        EXPECT_EQ(wideExpected, static_cast<int>(wcslen(wide)));
        EXPECT_EQ(L'x', wide[c.capacity]);
    }
}

TEST(TextBufferConversion, NothingWrittenForNullInputOrNoCapacity)
{
    char out[4] = "zz";
    wchar_t wide[4] = L"zz";
    // Null input with count 3, and capacities 0 and -1, return 0 without writing anything. "zz"
    // stays, unlike the unknown code page below, which empties the output.
    EXPECT_EQ(0, HxWideToMultiByteBuffer(nullptr, 3, out, 4, 932));
    EXPECT_EQ(0, HxMultiByteToWideBuffer(nullptr, 3, wide, 4, 932));
    EXPECT_EQ(0, HxWideToMultiByteBuffer(L"a", 1, out, 0, 932));
    EXPECT_EQ(0, HxMultiByteToWideBuffer("a", 1, wide, -1, 932));
    EXPECT_STREQ("zz", out);
    EXPECT_STREQ(L"zz", wide);
}

TEST(TextBufferConversion, UnknownCodePageGivesEmptyText)
{
    char out[8] = "zz";
    wchar_t wide[8] = L"zz";
    // 99999 is no code page the system converts with. Both calls give 0 and write the empty text.
    EXPECT_EQ(0, HxWideToMultiByteBuffer(L"abc", 0, out, 8, 99999));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0, HxMultiByteToWideBuffer("abc", 0, wide, 8, 99999));
    EXPECT_STREQ(L"", wide);
}

TEST(TextBufferConversion, MultiByteToWide)
{
    wchar_t wide[16];
    // A negative length other than -1, here -5, also measures to the terminator and gives all
    // three units.
    EXPECT_EQ(3, HxMultiByteToWideBuffer("\x93\xFA\x96\x7B\x8C\xEA", -5, wide, 16, 932));
    EXPECT_STREQ(L"日本語", wide);
    // Length 6 stops before the last E8, a lead without its followers, so only two characters come
    // out.
    EXPECT_EQ(2, HxMultiByteToWideBuffer("\xE6\x97\xA5\xE6\x9C\xAC\xE8", 6, wide, 16, CP_UTF8));
    EXPECT_STREQ(L"日本", wide);
}

// ---- Owned results ----

TEST(TextStringConversion, SelectorDroppedInLegacyKeptInUtf8)
{
    std::wstring text = std::wstring(L"葛") + kSelector;
    // The owned result follows the buffer conversion. 932 keeps only 葛, UTF-8 keeps the selector's
    // four bytes, and a selector alone becomes the empty string.
    EXPECT_EQ(Bytes({0x8A, 0x8B}), HxWideToMultiByteString(text.c_str(), 932));
    EXPECT_EQ(Bytes({0xE8, 0x91, 0x9B, 0xF3, 0xA0, 0x84, 0x80}), HxWideToMultiByteString(text.c_str(), CP_UTF8));
    EXPECT_EQ("", HxWideToMultiByteString(kSelector, 932));
}

TEST(TextStringConversion, EmptyWhenNothingOrUnconvertible)
{
    // Null, the empty text and an unknown code page all give an empty std::string rather than an
    // error.
    EXPECT_EQ("", HxWideToMultiByteString(nullptr, 932));
    EXPECT_EQ("", HxWideToMultiByteString(L"", CP_UTF8));
    EXPECT_EQ("", HxWideToMultiByteString(L"abc", 99999));
}

TEST(TextStringConversion, LongTextMatchesTheSystem)
{
    // 20000 units cycling through 5000 ideographs from U+4E00. With no selectors in it, the result
    // must match the system's own conversion byte for byte.
    std::wstring text;
    for (int i = 0; i < 20000; ++i)
        text += static_cast<wchar_t>(0x4E00 + i % 5000);
    for (UINT codePage : {932u, 65001u}) {
        std::string bytes = HxWideToMultiByteString(text.c_str(), codePage);
        // The size counts the terminator, so size - 1 bytes are expected.
        int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string expected(size - 1, '\0');
        WideCharToMultiByte(codePage, 0, text.c_str(), -1, &expected[0], size, nullptr, nullptr);
        EXPECT_EQ(expected, bytes) << codePage;
    }
}

TEST(TextStringConversion, ToCString)
{
    EXPECT_STREQ(L"日本語", HxToCString(L"日本語"));
    // Null gives an empty CString.
    EXPECT_TRUE(HxToCString(nullptr).IsEmpty());
}

// ---- Texts longer than an int counts, which only a 64-bit process can hold ----

using TextBeyondIntMax = hxtest::HugeTextTest;

// Measured by the conversion, such a text gives the empty text, never a cut one. Nothing is
// converted, so the console code page is not asked for either.
TEST_F(TextBeyondIntMax, MeasuredTextsConvertToTheEmptyText)
{
    EXPECT_EQ("", HxWideToMultiByteString(Wide(), CP_UTF8));
    // Each output starts as "junk", so the write of the empty text shows; all three outputs must
    // come back empty.
    char out[16] = "junk";
    EXPECT_EQ(0, HxWideToMultiByteBuffer(Wide(), 0, out, sizeof out, 932));
    EXPECT_STREQ("", out);
    strcpy(out, "junk");
    EXPECT_STREQ("", HxWideToConsoleText(Wide(), out, sizeof out));
    wchar_t wideOut[16] = L"junk";
    EXPECT_EQ(0, HxMultiByteToWideBuffer(Narrow(), -1, wideOut, 16, CP_UTF8));
    EXPECT_STREQ(L"", wideOut);
}

TEST_F(TextBeyondIntMax, TheUtf8SniffReadsAMeasuredTextFromItsStart)
{
    // With -1 the sniff measures the text itself, beyond INT_MAX, and answers 1 from its start.
    EXPECT_EQ(1, HxLooksLikeUtf8(Narrow(), -1));
}

// ---- The console code page: a process-wide cache, so each case runs in a process of its own ----

// CHILD_CHECK in a loop over a table of cases: the exit code is line * 100 + the index of the row.
#define CHILD_CHECK_ROW(condition, row)         \
    do {                                        \
        if (!(condition))                       \
            return __LINE__ * 100 + (row);      \
    } while (0)

HX_CHILD(console_without_console)
{
    // Without a console there is no console code page to read. Code page 0 is used, and
    // g_ConsoleCodePage stays 0 afterwards, so nothing was cached.
    FreeConsole();
    char out[16];
    CHILD_CHECK(HxWideToConsoleBytes(L"日本", 2, out, 0) == 4);   // code page 0 is the ANSI code page
    CHILD_CHECK(std::string(out) == "\x93\xFA\x96\x7B");
    CHILD_CHECK(g_ConsoleCodePage == 0);
    // A null out returns the bytes needed, 4, and writes nothing.
    CHILD_CHECK(HxWideToConsoleBytes(L"日本", 2, nullptr, 0) == 4);
    // Whatever the capacity, out is made empty before the conversion is tried.
    struct Case { int count, capacity; };
    const Case cases[] = {{2, -1}, {-1, 0}, {-2, 0}};
    for (int row = 0; row < 3; ++row) {
        const Case& c = cases[row];
        memset(out, 'x', sizeof out);
        CHILD_CHECK_ROW(HxWideToConsoleBytes(L"日本", c.count, out, c.capacity) == 0, row);
        // Only out[0] is written: the terminator goes in first, and nothing after it.
        CHILD_CHECK_ROW(out[0] == 0 && out[1] == 'x', row);
    }
    return 0;
}

HX_CHILD(console_utf8)
{
    FreeConsole();
    // FreeConsole then AllocConsole give the child a console of its own, whose input code page can
    // then be set to UTF-8.
    CHILD_CHECK(AllocConsole());
    CHILD_CHECK(SetConsoleCP(CP_UTF8));
    char out[16];
    memset(out, 'x', sizeof out);
    CHILD_CHECK(HxWideToConsoleBytes(L"日本語", 3, nullptr, 0) == 9);   // the bytes needed
    // The first call read the console code page and cached it.
    CHILD_CHECK(g_ConsoleCodePage == CP_UTF8);
    CHILD_CHECK(HxWideToConsoleBytes(L"日", 1, out, 0) == 3);   // capacity 0: 2 * 1 + 1 bytes
    CHILD_CHECK(std::string(out) == "\xE6\x97\xA5");
    CHILD_CHECK(HxWideToConsoleBytes(L"日本", 2, out, 0) == 0);   // 6 bytes do not fit into 5
    CHILD_CHECK(out[0] == 0);
    // The console's code page changes after the first call, but later calls keep the cached UTF-8.
    CHILD_CHECK(SetConsoleCP(932));
    CHILD_CHECK(std::string(HxWideToConsoleText(L"本", out, sizeof out)) == "\xE6\x9C\xAC");   // cached
    // The empty text and null both return out itself, made empty.
    CHILD_CHECK(HxWideToConsoleText(L"", out, sizeof out) == out && out[0] == 0);
    CHILD_CHECK(HxWideToConsoleText(nullptr, out, sizeof out) == out && out[0] == 0);
    memset(out, 'x', sizeof out);
    // Capacity 1 holds only the terminator, so "abc" fails with 0, and out[1] keeps its 'x'.
    CHILD_CHECK(HxWideToConsoleBytes(L"abc", 3, out, 1) == 0 && out[0] == 0 && out[1] == 'x');
    return 0;
}

TEST(TextConsole, WithoutConsoleConvertsInAnsiAndDoesNotCache)
{
    // RunChild gives the child's exit code: 0 when every check passed, otherwise the failing line
    // * 100 plus the row.
    EXPECT_EQ(0, hxtest::RunChild(L"console_without_console"));
}

TEST(TextConsole, CachesTheConsoleCodePage)
{
    EXPECT_EQ(0, hxtest::RunChild(L"console_utf8"));
}

// ---- Bounded copy ----

TEST(TextBoundedCopy, CutsAtCapacityAndComparesBeforeWriting)
{
    wchar_t dst[8];
    wmemset(dst, L'x', 8);
    // Capacity 4 holds three units and the terminator. "abcde" is cut to "abc", dst[4] keeps its
    // 'x', and 1 reports a change.
    EXPECT_EQ(1, HxCopyStringBounded(dst, L"abcde", 4));
    EXPECT_STREQ(L"abc", dst);
    EXPECT_EQ(L'x', dst[4]);
    EXPECT_EQ(1, HxCopyStringBounded(dst, L"abcde", 4));   // "abc" differs from "abcde"
    EXPECT_EQ(0, HxCopyStringBounded(dst, L"abc", 4));
    // Source and destination are the same buffer, so they are equal: 0, and nothing is written.
    EXPECT_EQ(0, HxCopyStringBounded(dst, dst, 4));
    EXPECT_EQ(1, HxCopyStringBounded(dst, L"xyz", 8));
    EXPECT_STREQ(L"xyz", dst);
}

TEST(TextBoundedCopy, EmptySourceEmptiesDestination)
{
    wchar_t dst[4] = L"ab";
    // Emptying a non-empty destination reports 1. Once it is empty, the empty or null source
    // reports 0.
    EXPECT_EQ(1, HxCopyStringBounded(dst, L"", 4));
    EXPECT_STREQ(L"", dst);
    EXPECT_EQ(0, HxCopyStringBounded(dst, L"", 4));
    EXPECT_EQ(0, HxCopyStringBounded(dst, nullptr, 4));
    wcscpy(dst, L"ab");
    // Null empties the destination just as "" does.
    EXPECT_EQ(1, HxCopyStringBounded(dst, nullptr, 4));
    EXPECT_STREQ(L"", dst);
    wcscpy(dst, L"ab");
    EXPECT_EQ(1, HxCopyStringBounded(dst, L"zz", 1));   // capacity 1 holds only the terminator
    EXPECT_STREQ(L"", dst);
    wcscpy(dst, L"ab");
    // Capacities 0 and -3 leave the destination as it was and return 0.
    EXPECT_EQ(0, HxCopyStringBounded(dst, L"zz", 0));
    EXPECT_EQ(0, HxCopyStringBounded(dst, L"zz", -3));
    EXPECT_STREQ(L"ab", dst);
}

TEST(TextBoundedCopy, UnterminatedDestinationAtTheEndOfAPage)
{
    const int capacity = 8;
    // dst holds eight 'x' units with no terminator and ends with readable memory, so the compare
    // before writing must stop at the capacity.
    GuardedMemory memory(capacity * sizeof(wchar_t));
    ASSERT_TRUE(memory.valid());
    wchar_t* dst = memory.As<wchar_t>();
    struct Case { LPCWSTR src; int expected; LPCWSTR result; };
    // Every row reports 1. Even seven x's that match the garbage differ from it, because the
    // destination has no terminator within its eight units. Each result is cut to seven units.
    const Case cases[] = {
        {L"xxxxxxx", 1, L"xxxxxxx"},      // equal to the first 7 units of the garbage, which has no end
        {L"xxxxxxxx", 1, L"xxxxxxx"},     // as long as the capacity
        {L"xxxxxxxxxxxx", 1, L"xxxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hxtest::Narrow(c.src));
        wmemset(dst, L'x', capacity);
        EXPECT_EQ(c.expected, HxCopyStringBounded(dst, c.src, capacity));
        EXPECT_STREQ(c.result, dst);
    }
}

TEST(TextBoundedCopy, SourceInsideDestination)
{
    wchar_t buffer[16] = L"..abcdef";
    // The source starts two units into the destination. "abcdef" moves to the front, and the
    // change reports 1.
    EXPECT_EQ(1, HxCopyStringBounded(buffer, buffer + 2, 16));
    EXPECT_STREQ(L"abcdef", buffer);
}

// ---- Clipboard ----

const wchar_t kClipboardText[] = L"クリップボード\xD842\xDFB7の文字列 ①";

HX_CHILD(read_clipboard)
{
    // The exit code tells the parent what happened: 2 the clipboard would not open, 3 no Unicode
    // text, 4 a different text, 0 the same text.
    if (!OpenClipboard(nullptr))
        return 2;
    // Closes the clipboard on every return once it is open.
    HxScopeExit close([] { CloseClipboard(); });
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The handle is locked only when present, and the text is compared before GlobalUnlock.
    LPCWSTR text = data ? static_cast<LPCWSTR>(GlobalLock(data)) : nullptr;
    if (!text)
        return 3;
    bool same = wcscmp(text, kClipboardText) == 0;
    GlobalUnlock(data);
    return same ? 0 : 4;
}

TEST(TextClipboard, AnotherProcessReadsTheText)
{
    // Both setters return 1. After "other" the child reports 4, so it reads the clipboard as it is
    // now; setting the text again brings back 0.
    ASSERT_EQ(1, HxCopyTextToClipboard(kClipboardText));
    EXPECT_EQ(0, hxtest::RunChild(L"read_clipboard"));
    ASSERT_EQ(1, HxSetClipboardText(L"other"));
    EXPECT_EQ(4, hxtest::RunChild(L"read_clipboard"));
    ASSERT_EQ(1, HxSetClipboardText(kClipboardText));
    EXPECT_EQ(0, hxtest::RunChild(L"read_clipboard"));
}

TEST(TextClipboard, NullTextIsRefused)
{
    // Both setters refuse null with 0.
    EXPECT_EQ(0, HxCopyTextToClipboard(nullptr));
    EXPECT_EQ(0, HxSetClipboardText(nullptr));
}

// A thread that holds the clipboard open through a window of its own until it is let go.
class ClipboardHolder {
public:
    // Members start in declaration order. Both events exist before the thread starts.
    // m_openResult, declared before m_thread, is already false when the thread may write it. The
    // events are manual-reset, so a signal stays set.
    ClipboardHolder()
        : m_opened(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_thread(CreateThread(nullptr, 0, &ClipboardHolder::Run, this, 0, nullptr))
    {
        // Waits up to ten seconds for the thread's answer. The clipboard counts as held only if
        // the event came and the open succeeded.
        m_held = WaitForSingleObject(m_opened.get(), 10000) == WAIT_OBJECT_0 && m_openResult;
    }
    ~ClipboardHolder()
    {
        // Lets the thread go, then waits for it to close the clipboard and destroy its window
        // before the members are destroyed.
        SetEvent(m_release.get());
        WaitForSingleObject(m_thread.get(), 10000);
    }
    bool held() const { return m_held; }

private:
    // Creates a message-only STATIC window and opens the clipboard with it. It stores the result
    // in m_openResult before setting m_opened, then keeps the clipboard open until m_release is
    // set or ten seconds pass.
    static DWORD WINAPI Run(void* self)
    {
        auto* holder = static_cast<ClipboardHolder*>(self);
        HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        holder->m_openResult = window && OpenClipboard(window);
        SetEvent(holder->m_opened.get());
        WaitForSingleObject(holder->m_release.get(), 10000);
        // Closes only a clipboard it opened.
        if (holder->m_openResult)
            CloseClipboard();
        if (window)
            DestroyWindow(window);
        return 0;
    }

    HxHandle m_opened, m_release;
    bool m_openResult = false;
    HxHandle m_thread;
    bool m_held = false;
};

// While another thread holds the clipboard, the copy gives 0. Once the holder is gone, a child
// still reads the earlier text, so the refused call changed nothing.
TEST(TextClipboard, HeldClipboardGivesZeroAndKeepsTheOldText)
{
    ASSERT_EQ(1, HxCopyTextToClipboard(kClipboardText));
    {
        ClipboardHolder holder;
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(0, HxCopyTextToClipboard(L"refused"));
    }
    EXPECT_EQ(0, hxtest::RunChild(L"read_clipboard"));
}

// ---- System error texts ----

CString SystemText(DWORD code)
{
    // Zeroed, so a failed FormatMessageW leaves the empty string. FORMAT_MESSAGE_IGNORE_INSERTS
    // keeps inserts such as %1 as they are.
    wchar_t text[1024] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, LANG_SYSTEM_DEFAULT,
                   text, 1024, nullptr);
    return CString(text);
}

TEST(TextSystemError, MatchesTheSystemsMessage)
{
    // Each code's text must equal the system's own and end with '\n'.
    for (DWORD code : {2u, 3u, 5u, 32u, 112u}) {
        CString text = HxGetSystemErrorText(code);
        EXPECT_FALSE(text.IsEmpty()) << code;
        EXPECT_STREQ(SystemText(code), text) << code;
        EXPECT_EQ(L'\n', text[text.GetLength() - 1]) << code;
    }
}

TEST(TextSystemError, MessageWithInsertKeepsItLiterally)
{
    CString text = HxGetSystemErrorText(ERROR_BAD_EXE_FORMAT);   // "%1 is not a valid application"
    EXPECT_FALSE(text.IsEmpty());
    // The insert stays literally, as the reference text fetched with FORMAT_MESSAGE_IGNORE_INSERTS
    // has it.
    EXPECT_NE(-1, text.Find(L"%1"));
    EXPECT_STREQ(SystemText(ERROR_BAD_EXE_FORMAT), text);
}

TEST(TextSystemError, ZeroMeansLastErrorAndUnknownIsEmpty)
{
    // With code 0 the last error is used, set here to ERROR_FILE_NOT_FOUND.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(SystemText(ERROR_FILE_NOT_FOUND), HxGetSystemErrorText(0));
    // A code with no system message gives the empty text.
    EXPECT_TRUE(HxGetSystemErrorText(0x20001234).IsEmpty());
}

}  // namespace

// Text files: encodings and marks, sniffing, byte lines with double-byte characters, escapes and
// quotes, pieces of long lines, read-ahead boundaries, files that hand out odd counts, writing.
#include "common/guard.h"
#include "common/hugetext.h"
#include "common/switches.h"
#include "common/testkit.h"

#include "support/file.h"
#include "support/textfile.h"

#include <mbctype.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::wstring>;

// --- Bytes of a text in an encoding, made by the system ---------------------------------------

std::string Encode(const std::wstring& text, UINT codePage)
{
    // WideCharToMultiByte fails on a length of 0, so the empty text returns at once.
    if (text.empty())
        return {};
    // Measures, then converts with the explicit length, so out holds just the encoded bytes and no
    // terminator.
    int size = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::string Sjis(const std::wstring& text) { return Encode(text, 932); }
std::string Utf8(const std::wstring& text) { return Encode(text, CP_UTF8); }

// Each unit becomes two bytes in the chosen order, with no mark. L'A' (0x41) gives 41 00
// little-endian and 00 41 big-endian.
std::string Utf16(const std::wstring& text, bool bigEndian = false)
{
    std::string out;
    for (wchar_t c : text) {
        char low = char(c & 0xFF), high = char(c >> 8);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

const std::string kBomLe = "\xFF\xFE";
const std::string kBomBe = "\xFE\xFF";
const std::string kBomUtf8 = "\xEF\xBB\xBF";

// --- Files to read from -----------------------------------------------------------------------

CMemFile* MemoryFile(const std::string& bytes)
{
    // Writes the bytes and rewinds, so reading starts at byte 0. The caller hands the new file to
    // HxTextFile.
    auto* file = new CMemFile;
    file->Write(bytes.data(), UINT(bytes.size()));
    file->SeekToBegin();
    return file;
}

// Hands out 1, 3, 7, 1, 3, 7... bytes per Read, whatever was asked, as pipes and sockets may.
class OddReadFile : public CMemFile {
public:
    UINT Read(void* buffer, UINT count) override
    {
        // m_calls picks 1, 3 and 7 in turn, capped by the request. As a third call, a request of
        // 4096 gets 7 and a request of 2 gets 2.
        static const UINT kCounts[] = {1, 3, 7};
        return CMemFile::Read(buffer, std::min(count, kCounts[m_calls++ % 3]));
    }

private:
    unsigned m_calls = 0;
};

// The four ways a case hands bytes to HxTextFile: an in-memory file, a CFile on disk, a buffered
// HxFile on disk, and an in-memory file with odd read counts.
enum class Source { Memory, Disk, BufferedHxFile, OddReads };

// Gives each parameter a readable suffix in the instantiated test names.
std::string SourceName(const testing::TestParamInfo<Source>& info)
{
    switch (info.param) {
    case Source::Memory: return "Memory";
    case Source::Disk: return "Disk";
    case Source::BufferedHxFile: return "BufferedHxFile";
    case Source::OddReads: return "OddReads";
    }
    return "?";
}

class TextFileTest : public testing::Test {
protected:
    // Returns a new file holding the bytes, positioned at the start. The disk sources first save
    // the bytes to a scratch file. A failed HxFile open is reported, but the file is still
    // returned.
    CFile* Open(Source source, const std::string& bytes)
    {
        switch (source) {
        case Source::Memory:
            return MemoryFile(bytes);
        case Source::Disk:
            return new CFile(Saved(bytes).c_str(), CFile::modeRead | CFile::shareDenyNone);
        case Source::BufferedHxFile: {
            auto* file = new HxFile(HX_FILE_BUFFERED);
            EXPECT_TRUE(file->Open(Saved(bytes).c_str(), CFile::modeRead | CFile::shareDenyNone));
            return file;
        }
        case Source::OddReads: {
            auto* file = new OddReadFile;
            file->Write(bytes.data(), UINT(bytes.size()));
            file->SeekToBegin();
            return file;
        }
        }
        return nullptr;
    }

    std::wstring Saved(const std::string& bytes)
    {
        // Each call gets a fresh name, text1.txt, text2.txt and so on, so no case reads another's
        // file.
        std::wstring path = m_scratch / (L"text" + std::to_wstring(++m_files) + L".txt");
        EXPECT_TRUE(hxtest::WriteBytes(path, bytes));
        return path;
    }

    hxtest::ScratchDir m_scratch;
    int m_files = 0;
};

class TextFileSourceTest : public TextFileTest, public testing::WithParamInterface<Source> {};

// Every line up to the end of the file; the end is checked to stay the end.
Lines ReadLines(HxTextFile& text, int capacity = 1024)
{
    // One place more than the capacity, filled with '#', so a line the reader leaves unterminated
    // shows in the comparison.
    std::vector<wchar_t> line(capacity + 1, L'#');
    Lines lines;
    while (text.ReadLine(line.data(), capacity)) {
        lines.emplace_back(line.data());
        // A reader that never reports its end would loop forever. 200000 lines cut it off, and the
        // comparison then fails.
        if (lines.size() > 200000)
            break;
    }
    EXPECT_EQ(L'\0', line[0]) << "the end of the file empties the output";
    EXPECT_EQ(0, text.ReadLine(line.data(), capacity)) << "the end stays the end";
    return lines;
}

std::vector<std::string> ReadByteLines(HxTextFile& text, int capacity = 1024)
{
    std::vector<char> line(capacity + 1, '#');
    std::vector<std::string> lines;
    // Raw bytes of each line, bounded at 1000 lines. The end is not checked again here.
    while (text.ReadLineBytes(line.data(), capacity) && lines.size() < 1000)
        lines.emplace_back(line.data());
    return lines;
}

// --- Reading: one table over memory files, disk files and files with odd read counts ----------

enum Settings { kSniff = 1, kCrLfOnly = 2, kQuoteBlind = 4, kUtf8LineTest = 8 };

struct ReadCase {
    const char* name;
    std::string bytes;
    int encoding;
    Lines lines;
    // encoding is what GetEncoding must report, and lines is what ReadLines must return.
    int settings;
};

std::vector<ReadCase> ReadCases()
{
    const std::wstring ja = L"日本語のテキスト";
    // U+2000B as its surrogate pair, to show characters outside the BMP come through.
    const std::wstring nonBmp = L"\xD840\xDC0B";  // U+2000B
    // Rows worth tracing: EF BB without BF is no mark, so the text is OEM and those two bytes read
    // as one U+FFFD. The UTF-8 of あい is also valid 932 and reads as 932 unless the per-line test
    // is on. An odd last byte after UTF-16 is dropped. 0x1A ends the file only when nothing
    // follows it.
    return {
        // Marks.
        {"UTF-16 LE mark", kBomLe + Utf16(L"a\r\n" + ja + L"\n\nz"), HX_TEXT_UTF16LE, {L"a", ja, L"", L"z"}, 0},
        {"UTF-16 BE mark", kBomBe + Utf16(L"a\r\n" + ja + L"\r\nz\r\n", true), HX_TEXT_UTF16BE, {L"a", ja, L"z"}, 0},
        {"UTF-8 mark", kBomUtf8 + Utf8(ja + L"\r\nあい\nx"), HX_TEXT_UTF8, {ja, L"あい", L"x"}, 0},
        {"UTF-16 keeps surrogates", kBomLe + Utf16(L"a" + nonBmp + L"b\n"), HX_TEXT_UTF16LE, {L"a" + nonBmp + L"b"}, 0},
        {"UTF-8 mark with a character outside the BMP", kBomUtf8 + Utf8(L"a" + nonBmp + L"b"), HX_TEXT_UTF8,
         {L"a" + nonBmp + L"b"}, 0},
        {"EF BB without BF is no mark", "\xEF\xBB" "A\nB", HX_TEXT_OEM, {L"\xFFFD" L"A", L"B"}, 0},
        {"empty file", "", HX_TEXT_OEM, {}, 0},
        {"an odd last byte of UTF-16 is dropped", kBomLe + Utf16(L"ab\nc") + "d", HX_TEXT_UTF16LE, {L"ab", L"c"}, 0},
        // Unmarked text, without and with the sniff.
        {"Shift-JIS", Sjis(ja + L"\r\n表示\r\n"), HX_TEXT_OEM, {ja, L"表示"}, 0},
        {"Shift-JIS, sniffed as multibyte", Sjis(L"abcdefgh" + ja + L"\r\n"), HX_TEXT_MULTIBYTE, {L"abcdefgh" + ja},
         kSniff},
        {"UTF-8 invalid in 932 falls back per line", Utf8(L"あ\nx\n" + ja + L"\n"), HX_TEXT_OEM, {L"あ", L"x", ja}, 0},
        {"UTF-8 valid in 932 reads as 932", Utf8(L"あい\n"), HX_TEXT_OEM, {L"縺ゅ＞"}, 0},
        {"UTF-8 valid in 932 with the per-line test", Utf8(L"あい\n") + Sjis(L"表\n"), HX_TEXT_OEM, {L"あい", L"表"},
         kUtf8LineTest},
        {"UTF-8 sniffed", Utf8(L"abcdefgh\nあい\n"), HX_TEXT_UTF8, {L"abcdefgh", L"あい"}, kSniff},
        {"UTF-16 LE sniffed from its first byte", Utf16(L"AB\r\nCD\r\n"), HX_TEXT_UTF16LE, {L"AB", L"CD"}, kSniff},
        {"UTF-16 BE sniffed from its first byte", Utf16(L"AB\r\nCD\r\n", true), HX_TEXT_UTF16BE, {L"AB", L"CD"},
         kSniff},
        {"ASCII sniffed stays OEM", "plain ascii\r\ntext\r\n", HX_TEXT_OEM, {L"plain ascii", L"text"}, kSniff},
        {"invalid in 932 and in UTF-8", "\x85\x40\n", HX_TEXT_OEM, {L"\xFFFD@"}, 0},
        // Line ends.
        {"CR LF and LF", "a\r\nb\n", HX_TEXT_OEM, {L"a", L"b"}, 0},
        {"a lone CR stays", "a\rb\n", HX_TEXT_OEM, {L"a\rb"}, 0},
        {"CR LF only keeps a lone LF", "a\nb\r\n", HX_TEXT_OEM, {L"a\nb"}, kCrLfOnly},
        {"CR LF only, UTF-16", kBomLe + Utf16(L"a\nb\r\nc"), HX_TEXT_UTF16LE, {L"a\nb", L"c"}, kCrLfOnly},
        {"last line without a line end", "a\nb", HX_TEXT_OEM, {L"a", L"b"}, 0},
        {"0x1A alone at the end is the end", "a\n\x1A", HX_TEXT_OEM, {L"a"}, 0},
        {"0x1A with a line end is a line", "\x1A\nb", HX_TEXT_OEM, {L"\x1A", L"b"}, 0},
        {"0x1A alone at the end of UTF-16", kBomLe + Utf16(L"a\n\x1A"), HX_TEXT_UTF16LE, {L"a"}, 0},
        // Quotes and escapes.
        {"LF inside quotes", "x,\"y\nz\"\r\n", HX_TEXT_OEM, {L"x,\"y\nz\""}, 0},
        {"LF inside quotes, not quote-aware", "x,\"y\nz\"\r\n", HX_TEXT_OEM, {L"x,\"y", L"z\""}, kQuoteBlind},
        {"an escaped quote opens nothing", "a\\\"b\nc\n", HX_TEXT_OEM, {L"a\\\"b", L"c"}, 0},
        {"an escaped backslash escapes nothing", "a\\\\\"b\nc\"\n", HX_TEXT_OEM, {L"a\\\\\"b\nc\""}, 0},
        {"a trail byte 5C is no backslash", "\"" + Sjis(L"表") + "\"\nx\n", HX_TEXT_OEM, {L"\"表\"", L"x"}, 0},
        {"a lead byte keeps no quote", "\"\x82\"\nx\n", HX_TEXT_OEM, {L"\"\xFFFD\"", L"x"}, 0},
        {"a lead byte keeps no line end", "A\x82\nB\n", HX_TEXT_OEM, {L"A\xFFFD", L"B"}, 0},
    };
}

TEST_P(TextFileSourceTest, ReadsEveryCaseOfTheTable)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        // The sniff setting is created before HxTextFile, so it is in place when the file is
        // attached.
        HxFile::Utf8CodeCheck sniff((c.settings & kSniff) ? 1 : 0);
        HxTextFile text(Open(GetParam(), c.bytes));
        // The reader flags are set after attaching but before the first read.
        text.m_bCrLfOnly = (c.settings & kCrLfOnly) ? 1 : 0;
        text.m_bQuoteAware = (c.settings & kQuoteBlind) ? 0 : 1;
        text.m_bUtf8LineTest = (c.settings & kUtf8LineTest) ? 1 : 0;
        EXPECT_EQ(c.encoding, text.GetEncoding());
        EXPECT_EQ(c.lines, ReadLines(text));
    }
}

// Each TextFileSourceTest runs once per source, named by SourceName.
INSTANTIATE_TEST_SUITE_P(Sources, TextFileSourceTest,
                         testing::Values(Source::Memory, Source::Disk, Source::BufferedHxFile, Source::OddReads), SourceName);

TEST_F(TextFileTest, WithoutTheSniffUnmarkedTextIsNeverUtf16OrUtf8)
{
    // With the sniff off, unmarked text is OEM, even when its bytes look like UTF-16 or UTF-8.
    HxFile::Utf8CodeCheck sniff(0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-16", Utf16(L"AB\r\nCD\r\n")},
        {"UTF-8", Utf8(L"abcdefgh\nあい\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HxTextFile text(MemoryFile(c.bytes));
        EXPECT_EQ(HX_TEXT_OEM, text.GetEncoding());
    }
}

TEST_F(TextFileTest, EfBbWithoutBfIsReadFromTheFirstByte)
{
    // ReadLineBytes keeps the bytes exactly: EF BB, which is no mark, stays at the start of the
    // first line.
    HxTextFile text(MemoryFile("\xEF\xBB" "A\nB"));
    EXPECT_EQ((std::vector<std::string>{"\xEF\xBB" "A", "B"}), ReadByteLines(text));
}

TEST_F(TextFileTest, ALeadByteWithoutTrailIsStoredAlone)
{
    // A lead byte 82 right before LF or before the file's end is kept alone, and the LF still ends
    // the line.
    HxTextFile text(MemoryFile("A\x82\nB\x82"));
    EXPECT_EQ((std::vector<std::string>{"A\x82", "B\x82"}), ReadByteLines(text));
}

// Which bytes may follow a lead byte depends on the code page: in GBK a trail byte runs up to FE.
TEST_F(TextFileTest, LeadBytesPairWithAnyPossibleTrailByteOfTheCurrentCodePage)
{
    const int saved = _getmbcp();
    HxScopeExit restore([&] { _setmbcp(saved); });
    ASSERT_EQ(0, _setmbcp(936));
    // Under 936, 81 FE is a pair, so the backslash after it escapes the quote and the LF ends the
    // line. In 81 5C the 5C is a trail byte, so the quote after it opens and keeps the LF inside
    // the line. 7F pairs with nothing, so the backslash after it escapes the quote.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"trail FE, then an escaped quote", "\x81\xFE\\\"\na\n", {"\x81\xFE\\\"", "a"}},
        {"trail 5C is no backslash", "\x81\x5C\"\na\"\n", {"\x81\x5C\"\na\""}},
        {"7F is no trail byte", "\x81\x7F\\\"\na\n", {"\x81\x7F\\\"", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HxTextFile text(MemoryFile(c.bytes));
        EXPECT_EQ(c.lines, ReadByteLines(text));
    }
}

TEST_F(TextFileTest, AFileAttachedAwayFromItsStartIsNotMoved)
{
    CMemFile* file = MemoryFile(kBomLe + Utf16(L"ab\n"));
    // Position 2 is just after the UTF-16 LE mark.
    file->Seek(2, CFile::begin);
    HxFile::Utf8CodeCheck sniff(1);
    HxTextFile text(file);
    // Even with the sniff on, a file attached away from its start is not checked for a mark. It
    // reads as OEM, and its position stays at 2.
    EXPECT_EQ(HX_TEXT_OEM, text.GetEncoding());
    EXPECT_EQ(2u, file->GetPosition());
}

TEST_F(TextFileTest, StripNonBmpDropsSurrogatePairsOfByteLinesOnly)
{
    const std::wstring nonBmp = L"\xD840\xDC0B";
    // g_StripNonBmp is 1 while strip lives.
    hxtest::SwitchScope strip(g_StripNonBmp, 1);
    {
        HxTextFile text(MemoryFile(kBomUtf8 + Utf8(L"a" + nonBmp + L"b" + nonBmp + L"\nc")));
        // Byte lines, here UTF-8, lose each surrogate pair after conversion: "a", pair, "b", pair
        // gives "ab".
        EXPECT_EQ((Lines{L"ab", L"c"}), ReadLines(text));
    }
    {
        HxTextFile text(MemoryFile(kBomLe + Utf16(L"a" + nonBmp + L"b")));
        // UTF-16 text keeps its pairs even with the switch on.
        EXPECT_EQ((Lines{L"a" + nonBmp + L"b"}), ReadLines(text));
    }
}

TEST_F(TextFileTest, ReadLineUtf16CountsTheLineEnd)
{
    HxTextFile text(MemoryFile(kBomLe + Utf16(L"ab\r\n\ncd")));
    wchar_t line[16];
    // The count is the line's units plus one for its end, whether CR LF or LF. "ab\r\n" gives 3
    // and "\n" gives 1. "cd" at the file's end gives 2, and 0 marks the end.
    EXPECT_EQ(3, text.ReadLineUtf16(line, 16));
    EXPECT_STREQ(L"ab", line);
    EXPECT_EQ(1, text.ReadLineUtf16(line, 16));
    EXPECT_STREQ(L"", line);
    EXPECT_EQ(2, text.ReadLineUtf16(line, 16));
    EXPECT_STREQ(L"cd", line);
    EXPECT_EQ(0, text.ReadLineUtf16(line, 16));
}

TEST_F(TextFileTest, ACapacityOfZeroReadsNothing)
{
    HxTextFile text(MemoryFile("abc\n"));
    wchar_t line[4] = L"xyz";
    // Capacities 0 and -5 return 1 without writing or consuming: line keeps "xyz", and the whole
    // line still comes back afterwards.
    EXPECT_EQ(1, text.ReadLine(line, 0));
    EXPECT_EQ(1, text.ReadLine(line, -5));
    EXPECT_STREQ(L"xyz", line);
    EXPECT_EQ((Lines{L"abc"}), ReadLines(text));
}

// A 2 GB block is more than a 32-bit process has.
TEST_F(TextFileTest, AConversionBufferThatCannotBeHadThrows)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "holds on i686 only: a 64-bit process can have the 2 GB block";
    HxTextFile text(MemoryFile("abc\n"));
    wchar_t line[8];
    try {
        // With capacity INT_MAX the conversion buffer cannot be allocated, so the read throws a
        // CMemoryException, which the catch deletes.
        text.ReadLine(line, INT_MAX);
        ADD_FAILURE() << "a missing buffer went unreported";
    } catch (CMemoryException* e) {
        e->Delete();
    }
    // The failed read consumed nothing: "abc" still comes back.
    EXPECT_EQ((Lines{L"abc"}), ReadLines(text, 8));
}

// The buffer's size is an int: growth beyond INT_MAX counts as exhausted memory on every target.
TEST_F(TextFileTest, AConversionBufferBeyondIntMaxThrows)
{
    HxTextFile text(MemoryFile("abc\ndef\n"));
    wchar_t line[1000];
    // The first read succeeds, so a buffer exists before the second read asks for more.
    ASSERT_EQ(1, text.ReadLine(line, 1000));
    EXPECT_STREQ(L"abc", line);
    try {
        text.ReadLine(line, INT_MAX - 1000);
        ADD_FAILURE() << "a buffer beyond INT_MAX went unreported";
    } catch (CMemoryException* e) {
        e->Delete();
    }
    // After the throw, "def" is still unread.
    EXPECT_EQ((Lines{L"def"}), ReadLines(text, 8));
}

TEST_F(TextFileTest, WithoutAFileNothingIsRead)
{
    HxTextFile text;
    wchar_t line[8];
    char bytes[8];
    // Each reader gives 0 on a default-constructed HxTextFile with no file attached.
    EXPECT_EQ(0, text.ReadLine(line, 8));
    EXPECT_EQ(0, text.ReadLineUtf16(line, 8));
    EXPECT_EQ(0, text.ReadLineBytes(bytes, 8));
}

// --- Lines longer than the caller's buffer ----------------------------------------------------

struct PieceCase {
    const char* name;
    std::string bytes;
    int capacity;
    Lines pieces;
};

TEST_P(TextFileSourceTest, LongLinesComeInPieces)
{
    // Pieces never cut a double-byte pair or a UTF-8 sequence. A piece that ends right before the
    // line end is followed by an empty piece for that end. In UTF-16 a CR cut off from its LF
    // stays in its piece, so "e\r" comes before "". A 0x1A followed by a sequence that does not
    // fit comes as a piece of its own.
    const PieceCase cases[] = {
        {"ASCII", "abcdefg\nh\n", 4, {L"ab", L"cd", L"ef", L"g", L"h"}},
        {"exactly a piece, then an empty one", "abcd\n", 4, {L"ab", L"cd", L""}},
        {"Shift-JIS pairs stay whole", Sjis(L"a日本語b\n"), 4, {L"a日", L"本", L"語", L"b"}},
        {"a pair may fill the last byte", Sjis(L"ab日\n"), 5, {L"ab日", L""}},
        {"UTF-8 sequences stay whole", kBomUtf8 + Utf8(L"abあいう\n"), 5, {L"ab", L"あ", L"い", L"う", L""}},
        {"0x1A before a sequence that does not fit is no end", kBomUtf8 + "\x1A" + Utf8(L"あ\nb\n"), 4,
         {L"\x1A", L"あ", L"", L"b"}},
        {"UTF-16", kBomLe + Utf16(L"abcde\r\nf\n"), 3, {L"ab", L"cd", L"e\r", L"", L"f"}},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        HxTextFile text(Open(GetParam(), c.bytes));
        EXPECT_EQ(c.pieces, ReadLines(text, c.capacity));
    }
}

TEST_P(TextFileSourceTest, EachReadSaysWhetherItEndedItsLine)
{
    const struct {
        const char* name;
        std::string bytes;
        int capacity;
        std::vector<int> ended;     // LineEnded() after each read that gave something
    } cases[] = {
        {"pieces, then the line's end", "abcdefg\nh\n", 4, {0, 0, 0, 1, 1}},
        {"exactly a piece, then its empty end", "abcd\n", 4, {0, 0, 1}},
        {"the file's end ends the last line", "abcde", 4, {0, 0, 1}},
        {"a Shift-JIS pair that does not fit ends a piece early", Sjis(L"a日本\n"), 4, {0, 0, 1}},
        {"UTF-16", kBomLe + Utf16(L"abcde\r\nf"), 3, {0, 0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HxTextFile text(Open(GetParam(), c.bytes));
        // Before any read, LineEnded gives 1.
        EXPECT_EQ(1, text.LineEnded());
        // Exactly the capacity, with no spare place.
        std::vector<wchar_t> line(c.capacity);
        std::vector<int> ended;
        while (text.ReadLine(line.data(), c.capacity) && ended.size() < 100)
            ended.push_back(text.LineEnded());
        EXPECT_EQ(c.ended, ended);
        // After the file's end it stays 1.
        EXPECT_EQ(1, text.LineEnded());
    }
}

TEST_F(TextFileTest, ATinyByteBufferIsNeverOverrun)
{
    HxTextFile text(MemoryFile(Sjis(L"日本") + "\n"));
    char line[4] = {'#', '#', '#', '#'};
    std::string bytes;
    // Capacity 2 leaves line[2] and line[3] untouched after every read, so at most two bytes are
    // written, terminator included. Together the pieces give back the line's bytes without the LF.
    while (text.ReadLineBytes(line, 2)) {
        EXPECT_EQ('#', line[2]);
        EXPECT_EQ('#', line[3]);
        bytes += line;
    }
    EXPECT_EQ(Sjis(L"日本"), bytes);
}

TEST_F(TextFileTest, TheConversionBufferGrowsForLongerLines)
{
    std::wstring longLine(30000, L'語');
    // The long line is 60000 bytes in 932, far more than the first read needs.
    HxTextFile text(MemoryFile("short\n" + Sjis(longLine) + "\nend"));
    std::vector<wchar_t> line(80000);
    // The short read comes first, so the conversion buffer starts small and must grow for the
    // next.
    ASSERT_TRUE(text.ReadLine(line.data(), 10));
    EXPECT_STREQ(L"short", line.data());
    ASSERT_TRUE(text.ReadLine(line.data(), 80000));
    EXPECT_EQ(longLine, line.data());
    ASSERT_TRUE(text.ReadLine(line.data(), 80000));
    EXPECT_STREQ(L"end", line.data());
}

// --- Files over the 256 KB read-ahead ---------------------------------------------------------

constexpr size_t kReadAhead = 0x40000;

// Lines of filler, then the given line placed so that its byte at `offset` (counted in the
// encoded line, line end included) lands on the first byte after the first read-ahead, which
// begins after the mark.
struct BigFile {
    std::string bytes;
    Lines lines;
};

BigFile StraddlingFile(const std::string& mark, const std::wstring& line, size_t offset,
                       std::string (*encode)(const std::wstring&), const std::wstring& lineEnd)
{
    // target = mark + 262144 - offset is where the line must start, so its byte at offset lands at
    // mark + 262144. Filler stops while twice the next line still fits, so what remains is at
    // least one line's size, and the padding is never negative.
    BigFile file{mark, {}};
    const std::wstring filler = L"0123456789 filler line, some text";
    const size_t target = mark.size() + kReadAhead - offset;
    for (int n = 0;; ++n) {
        std::wstring text = filler + std::to_wstring(n);
        if (file.bytes.size() + encode(text + lineEnd).size() * 2 > target)
            break;
        file.bytes += encode(text + lineEnd);
        file.lines.push_back(text);
    }
    // One padding line brings the start of the line to its place.
    const size_t unit = encode(L"x").size();
    // unit is 1 byte for 932 and UTF-8 and 2 for UTF-16, and padding counts units. For example, 50
    // bytes left in 932 with CR LF give 50 - 2 = 48 x's.
    const size_t padding = (target - file.bytes.size()) / unit - encode(lineEnd).size() / unit;
    std::wstring pad(padding, L'x');
    file.bytes += encode(pad + lineEnd);
    file.lines.push_back(pad);
    // The padding must put the line's start exactly at target.
    EXPECT_EQ(target, file.bytes.size());
    // The line and "after" follow it, so the reader must cross the boundary and go on.
    file.bytes += encode(line + lineEnd) + encode(L"after" + lineEnd);
    file.lines.push_back(line);
    file.lines.push_back(L"after");
    return file;
}

// A plain function with the encode signature, since a function pointer cannot carry Utf16's
// default argument.
std::string Utf16Le(const std::wstring& text) { return Utf16(text); }

TEST_P(TextFileSourceTest, ReadAheadBoundariesSplitNothing)
{
    struct Case {
        const char* name;
        BigFile file;
    };
    // 1001 characters; at offset 400 the boundary falls among the a's.
    const std::wstring longLine = std::wstring(500, L'a') + L"中" + std::wstring(500, L'b');
    // What each offset hits. At 3 in "ab表示" it is 表's trail byte. At 4 in "abc" CR LF the LF falls
    // after the boundary and the CR before it. At 2 in "\"a\nb\"" it is the quoted LF. At 3 in the
    // UTF-8 "abあい" it is the second byte of あ. At 6 in the UTF-16 "ab" CR LF it is the LF.
    const Case cases[] = {
        {"a long line", StraddlingFile("", longLine, 400, Sjis, L"\r\n")},
        {"a Shift-JIS pair", StraddlingFile("", L"ab表示", 3, Sjis, L"\r\n")},
        {"CR LF", StraddlingFile("", L"abc", 4, Sjis, L"\r\n")},
        {"a quoted line end", StraddlingFile("", L"\"a\nb\"", 2, Sjis, L"\n")},
        {"a UTF-8 sequence", StraddlingFile(kBomUtf8, L"abあい", 3, Utf8, L"\r\n")},
        {"a UTF-16 CR LF", StraddlingFile(kBomLe, L"ab", 6, Utf16Le, L"\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HxTextFile text(Open(GetParam(), c.file.bytes));
        // Capacity 2000 holds each line whole, the longest being 1001 characters.
        EXPECT_EQ(c.file.lines, ReadLines(text, 2000));
    }
}

// --- Sniffing ---------------------------------------------------------------------------------

TEST(SniffTextEncodingTest, FollowsTheFirstTellingByte)
{
    // The first telling byte decides. A 0 byte gives UTF-16: little-endian at an odd index,
    // big-endian at an even one. A lead of three to six bytes with its followers gives UTF-8. A
    // Shift-JIS lead or a two-byte UTF-8 letter gives multibyte. A lead without followers decides
    // nothing. Six bytes are too few, and the last six bytes are never looked at.
    const struct {
        const char* name;
        std::string bytes;
        int encoding;
    } cases[] = {
        {"six bytes are too few", std::string("\0A\0B\0C", 6), HX_TEXT_OEM},
        {"ASCII", "plain text only", HX_TEXT_OEM},
        {"0 at an odd index", std::string("A\0B\0C\0D\0", 8), HX_TEXT_UTF16LE},
        {"0 at an even index", std::string("\0A\0B\0C\0D", 8), HX_TEXT_UTF16BE},
        {"three-byte UTF-8", "ab\xE3\x81\x82xyzw", HX_TEXT_UTF8},
        {"four-byte UTF-8", "ab\xF0\xA0\x80\x8Bxyzw", HX_TEXT_UTF8},
        {"five-byte form", "ab\xF8\x88\x80\x80\x80xyzw", HX_TEXT_UTF8},
        {"six-byte form", "ab\xFC\x84\x80\x80\x80\x80xyzw", HX_TEXT_UTF8},
        {"a Shift-JIS lead 0x82", "ab\x82\xA0xyzwxyz", HX_TEXT_MULTIBYTE},
        {"a two-byte UTF-8 letter counts as multibyte", "caf\xC3\xA9 au lait", HX_TEXT_MULTIBYTE},
        {"E3 without followers decides nothing", "ab\xE3" "AB\xE3\x81\x82xyzw", HX_TEXT_UTF8},
        {"the last six bytes are not looked at", "A\x82\x82\x82\x82\x82\x82", HX_TEXT_OEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes end at a guard page: the look at the bytes after a lead never passes the count.
        hxtest::GuardedMemory memory(c.bytes.size());
        ASSERT_TRUE(memory.valid());
        memcpy(memory.As<char>(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.encoding, HxSniffTextEncoding(memory.As<BYTE>(), int(c.bytes.size())));
    }
    // A null pointer is OEM whatever count is given.
    EXPECT_EQ(HX_TEXT_OEM, HxSniffTextEncoding(nullptr, 100));
}

// --- Writing ----------------------------------------------------------------------------------

TEST_F(TextFileTest, WritesOemTextWithoutMarkAndOnlyWhenFlushed)
{
    auto* file = new CMemFile;
    HxTextFile text(file);
    // WriteText returns 1 and keeps the text in its buffer, so the file stays empty until
    // FlushWrite.
    EXPECT_EQ(1, text.WriteText(L"abc"));
    EXPECT_EQ(0u, file->GetLength()) << "nothing reaches the file before a flush";
    text.FlushWrite();
    EXPECT_EQ(3u, file->GetLength());
    // Null gives 0 and the empty text gives 1, for WriteText and WriteString alike.
    EXPECT_EQ(0, text.WriteText(nullptr));
    EXPECT_EQ(1, text.WriteText(L""));
    EXPECT_EQ(0, text.WriteString(nullptr));
    EXPECT_EQ(1, text.WriteString(""));
    text.WriteText(L"日本語\r\n");
    // Detach writes out what is still buffered and hands back the same file, now owned by back.
    std::unique_ptr<CFile> back(text.Detach());
    ASSERT_EQ(file, back.get());
    std::string bytes(size_t(file->GetLength()), '\0');
    file->SeekToBegin();
    file->Read(&bytes[0], UINT(bytes.size()));
    // OEM text goes out as 932 bytes with no mark.
    EXPECT_EQ("abc" + Sjis(L"日本語\r\n"), bytes);
}

// A sink that only counts what reaches it.
class CountingFile : public CMemFile {
public:
    // Counts each byte that reaches it and keeps none.
    void Write(const void*, UINT count) override { written += count; }
    ULONGLONG written = 0;
};

using TextFileBeyondIntMax = hxtest::HugeTextTest;

TEST_F(TextFileBeyondIntMax, ATextLongerThanIntMaxIsWrittenWhole)
{
    auto* file = new CountingFile;
    HxTextFile text(file);
    // Written whole: after FlushWrite the count equals the text's full length.
    EXPECT_EQ(1, text.WriteString(Narrow()));
    text.FlushWrite();
    EXPECT_EQ(hxtest::NarrowBeyondIntMax().length(), file->written);
}

TEST_F(TextFileTest, TheBufferGoesOutAt256KB)
{
    auto* file = new CMemFile;
    HxTextFile text(file);
    // One byte short of 262144, so all of it stays buffered.
    std::string block(kReadAhead - 1, 'x');
    text.WriteBytes(block.data(), int(block.size()));
    EXPECT_EQ(0u, file->GetLength());
    // Two more bytes make 262145. A full 262144 goes out, and the last byte waits for FlushWrite.
    text.WriteString("yz");
    EXPECT_EQ(kReadAhead, file->GetLength());
    text.FlushWrite();
    EXPECT_EQ(kReadAhead + 1, file->GetLength());
}

TEST_F(TextFileTest, WritesAndReadsBackOnDisk)
{
    const std::wstring lines[] = {L"日本語のテキスト", L"キー=値", L"a\"quoted\"\\text", L"表示"};
    const std::wstring variation = L"葛\xDB40\xDD00";     // an ideograph with a variation selector
    const struct {
        const char* name;
        std::string mark;
        std::wstring variationReadBack;
        std::string (*encode)(const std::wstring&);
    } cases[] = {
        {"OEM", "", L"葛", Sjis},
        {"UTF-8", kBomUtf8, variation, Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = m_scratch / L"written.txt";
        // The file starts with only the mark, none for OEM. HxTextFile writes after it in the
        // encoding the mark names: 932 drops the selector, and UTF-8 keeps it.
        ASSERT_TRUE(hxtest::WriteBytes(path, c.mark));
        {
            auto* file = new HxFile(HX_FILE_BUFFERED);
            ASSERT_TRUE(file->Open(path.c_str(), CFile::modeReadWrite));
            HxTextFile text(file);
            for (const std::wstring& line : lines)
                text.WriteText((line + L"\r\n").c_str());
            text.Printf(L"%s=%d\r\n", L"番号", 42);
            // Leaving the block destroys text, which writes out the buffer.
            text.WriteText(variation.c_str());
        }
        std::wstring all;
        for (const std::wstring& line : lines)
            all += line + L"\r\n";
        EXPECT_EQ(c.mark + c.encode(all + L"番号=42\r\n" + c.variationReadBack), hxtest::ReadBytes(path));
        // Read back through a plain CFile: the same lines, with the selector as the encoding kept
        // it.
        HxTextFile text(new CFile(path.c_str(), CFile::modeRead));
        Lines expected(std::begin(lines), std::end(lines));
        expected.push_back(L"番号=42");
        expected.push_back(c.variationReadBack);
        EXPECT_EQ(expected, ReadLines(text));
    }
}

TEST_F(TextFileTest, TheDestructorClosesAndDeletesTheFile)
{
    std::wstring path = m_scratch / L"closed.txt";
    {
        HxTextFile text(new CFile(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
        // "x" is only buffered here, so the destructor has to write it.
        text.WriteText(L"x");
    }
    EXPECT_EQ("x", hxtest::ReadBytes(path));
    CFile again;
    // The exclusive open succeeds only once the first handle is closed, so the destructor closed
    // it.
    EXPECT_TRUE(again.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive));
}

TEST_F(TextFileTest, AFailedWriteReachesTheCallerButNotTheDestructor)
{
    CFile* full = new CFile(L"Z:\\dev\\full", CFile::modeWrite);
    HxTextFile text(full);
    text.WriteText(L"lost");
    try {
        // The buffered text goes out here, and the failure must arrive as a CFileException with
        // diskFull.
        text.FlushWrite();
        ADD_FAILURE() << "a full disk went unreported";
    } catch (CFileException* e) {
        EXPECT_EQ(CFileException::diskFull, e->m_cause);
        e->Delete();
    }
    // A full 262144-byte block fills the buffer at once, so its write fails and throws as well.
    std::string block(kReadAhead, 'x');
    try {
        text.WriteBytes(block.data(), int(block.size()));
        ADD_FAILURE() << "a full disk went unreported";
    } catch (CFileException* e) {
        e->Delete();
    }
}   // the destructor's last write fails as well, and nothing comes out

TEST_F(TextFileTest, WritingWithoutAFileKeepsNothing)
{
    HxTextFile text;
    // Without a file, WriteBytes keeps nothing and returns 0.
    EXPECT_EQ(0, text.WriteBytes("abc", 3));
    text.FlushWrite();
    auto* file = new CMemFile;
    // Attach returns the previous file, none here. The flush after it writes nothing, so "abc" was
    // not kept for the new file.
    EXPECT_EQ(nullptr, text.Attach(file));
    text.FlushWrite();
    EXPECT_EQ(0u, file->GetLength());
}

}  // namespace

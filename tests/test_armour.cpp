// Letter-pair armour against a second encoder written here from the format, at every width and at
// lengths around the sixteen-byte blocks, from data ending at a guard page; decoding of text ending
// at a guard page; the encoder's zlib streams checked by zlib's own inflate.
#include "common/guard.h"
#include "common/testkit.h"
#include "support/armour.h"
#include "support/scrambler.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace hxtest;

namespace {

// The text's characters as bytes, without a terminating NUL.
std::vector<BYTE> Data(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

// Every byte value, then a pseudo-random tail.
std::vector<BYTE> Sample(size_t length)
{
    std::vector<BYTE> bytes(length);
    unsigned state = 12345;
    for (size_t i = 0; i < length; ++i) {
        // A fixed-seed linear congruential step, so every run gets the same tail; the cast keeps
        // bits 16 to 23 of the state.
        state = state * 1103515245 + 12345;
        bytes[i] = static_cast<BYTE>(i < 256 ? i : state >> 16);
    }
    return bytes;
}

// The format written out plainly: two letters a byte, CR LF once a line holds width letters or
// more, and after a last line that is not empty.
std::string ReferenceText(const std::vector<BYTE>& data, int width)
{
    std::string text;
    int line = 0;
    for (BYTE b : data) {
        // Each byte becomes its high nibble then its low nibble as letters from 'A': 'a' is 0x61,
        // giving "GB".
        text += static_cast<char>('A' + b / 16);
        text += static_cast<char>('A' + b % 16);
        line += 2;
        // The line ends after the pair that reaches or passes width: at width 5, "abc" breaks only
        // after the third pair, when line is 6. A width of zero or less never breaks.
        if (width > 0 && line >= width) {
            text += "\r\n";
            line = 0;
        }
    }
    // A final CR LF only when the last line holds letters, so a line just ended is not ended
    // twice: width 4 gives "GBGC\r\nGD\r\n".
    if (width > 0 && line > 0)
        text += "\r\n";
    return text;
}

// The bytes copied to end at a guard page: the encoders read in sixteen-byte blocks, and one
// byte read past the data faults.
class GuardedBytes {
public:
    // Copies only when the memory was got and there are bytes; empty data copies nothing.
    explicit GuardedBytes(const std::vector<BYTE>& data) : m_memory(data.size()), m_length(int(data.size()))
    {
        if (m_memory.valid() && !data.empty())
            memcpy(m_memory.As<BYTE>(), data.data(), data.size());
    }
    const BYTE* data() const { return m_memory.As<BYTE>(); }
    int length() const { return m_length; }

private:
    GuardedMemory m_memory;
    int m_length;
};

std::string EncodeNarrow(const std::vector<BYTE>& data, int width)
{
    const GuardedBytes in(data);
    // Sized first with no output; that size counts the closing NUL.
    const int size = HxEncodeLetterPairs(in.data(), in.length(), nullptr, width);
    // Eight '#' past the size show any write beyond the count that was announced.
    std::string text(size + 8, '#');
    EXPECT_EQ(size, HxEncodeLetterPairs(in.data(), in.length(), &text[0], width));
    EXPECT_EQ('\0', text[size - 1]);
    EXPECT_EQ(std::string(8, '#'), text.substr(size));     // nothing past the size
    // Drops the NUL so the result compares with ReferenceText.
    return text.substr(0, size - 1);
}

std::wstring EncodeWide(const std::vector<BYTE>& data, int width)
{
    const GuardedBytes in(data);
    const int size = HxEncodeLetterPairsW(in.data(), in.length(), nullptr, width);
    std::wstring text(size + 8, L'#');
    EXPECT_EQ(size, HxEncodeLetterPairsW(in.data(), in.length(), &text[0], width));
    EXPECT_EQ(L'\0', text[size - 1]);
    EXPECT_EQ(std::wstring(8, L'#'), text.substr(size));
    return text.substr(0, size - 1);
}

std::vector<BYTE> Decoded(LPCWSTR text)
{
    const int count = HxDecodeLetterPairsW(text, nullptr);
    // Four 0xEE bytes past the count show any byte written beyond it.
    std::vector<BYTE> bytes(count + 4, 0xEE);
    EXPECT_EQ(count, HxDecodeLetterPairsW(text, bytes.data()));
    EXPECT_EQ(std::vector<BYTE>(4, 0xEE), std::vector<BYTE>(bytes.begin() + count, bytes.end()));
    bytes.resize(count);
    return bytes;
}

std::vector<BYTE> Inflated(const std::vector<BYTE>& stream, size_t expected)
{
    // One byte of room past expected: a stream that inflates to more gives a different length or a
    // failing result instead of passing.
    std::vector<BYTE> out(expected + 1);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(Z_OK, uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())));
    out.resize(length);
    return out;
}

std::vector<BYTE> FromLetters(const char* text)
{
    // The decoder takes wide text, so letters given as narrow text are widened first.
    const std::wstring wide = Widen(text);
    return Decoded(wide.c_str());
}

// The encoder's text is released with free(), so tests hold it in a unique_ptr with this deleter.
struct FreeText {
    void operator()(char* text) const { free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

}  // namespace

TEST(LetterPairsTest, ThreeLettersAtTheWidthsOfTheFormat)
{
    const std::vector<BYTE> abc = Data("abc");
    const struct {
        int width;
        const char* text;
    } cases[] = {
        {0, "GBGCGD"},
        {-4, "GBGCGD"},
        {4, "GBGC\r\nGD\r\n"},
        {5, "GBGCGD\r\n"},                      // a line reaching 5 ends only after the pair that passes it
        {6, "GBGCGD\r\n"},
        {1, "GB\r\nGC\r\nGD\r\n"},
        {2, "GB\r\nGC\r\nGD\r\n"},
        {100, "GBGCGD\r\n"},
        {INT_MAX, "GBGCGD\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(c.text, EncodeNarrow(abc, c.width));
        EXPECT_EQ(Widen(c.text), EncodeWide(abc, c.width));
        CString text(L"old");
        // The returned count includes the NUL, as for the buffer forms, and the "old" contents are
        // replaced.
        EXPECT_EQ(static_cast<int>(strlen(c.text)) + 1,
                  HxEncodeLetterPairsToString(abc.data(), 3, text, c.width));
        EXPECT_EQ(Widen(c.text), std::wstring(text));
    }
    // 7 is six letters plus the NUL; 11 is the ten units of "GBGC\r\nGD\r\n" plus the NUL.
    EXPECT_EQ(7, HxEncodeLetterPairs(abc.data(), 3, nullptr, 0));
    EXPECT_EQ(11, HxEncodeLetterPairs(abc.data(), 3, nullptr, 4));
}

TEST(LetterPairsTest, NothingToEncodeIsTheNulAlone)
{
    // A zero or negative length writes only the NUL; narrow[1] stays '#' and the null data is
    // never read.
    for (int length : {0, -1, INT_MIN}) {
        SCOPED_TRACE(length);
        char narrow[2] = {'#', '#'};
        EXPECT_EQ(1, HxEncodeLetterPairs(nullptr, length, narrow, 4));
        EXPECT_EQ('\0', narrow[0]);
        EXPECT_EQ('#', narrow[1]);
        CString text(L"old");
        EXPECT_EQ(1, HxEncodeLetterPairsToString(nullptr, length, text, 0));
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(LetterPairsTest, TextBeyondIntMaxCharactersIsRefusedWithoutWriting)
{
    // Only sized: the data is never read.
    EXPECT_EQ(0, HxEncodeLetterPairs(nullptr, INT_MAX / 2 + 1, nullptr, 0));
    // Worked limits: INT_MAX / 2 + 1 is 1073741824 bytes, giving 2147483648 letters, more than
    // INT_MAX, so the answer is 0. (INT_MAX - 1) / 2 bytes give 2147483646 letters plus the NUL,
    // exactly INT_MAX. At width 1 each byte costs four units, so INT_MAX / 4 bytes need INT_MAX -
    // 2.
    EXPECT_EQ(INT_MAX, HxEncodeLetterPairs(nullptr, (INT_MAX - 1) / 2, nullptr, 0));
    EXPECT_EQ(INT_MAX - 2, HxEncodeLetterPairsW(nullptr, INT_MAX / 4, nullptr, 1));
    EXPECT_EQ(0, HxEncodeLetterPairsW(nullptr, INT_MAX / 4 + 1, nullptr, 1));
    char untouched = '#';
    // A refused length leaves the output untouched and never reads past the one-byte data.
    EXPECT_EQ(0, HxEncodeLetterPairs(reinterpret_cast<const BYTE*>("x"), INT_MAX, &untouched, 0));
    EXPECT_EQ('#', untouched);
    CString text(L"old");
    EXPECT_EQ(0, HxEncodeLetterPairsToString(reinterpret_cast<const BYTE*>("x"), INT_MAX, text, 0));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(LetterPairsTest, EveryWidthAndLengthMatchesTheSecondEncoderAndDecodesBack)
{
    // Lengths sit on either side of the sixteen-byte blocks, around 256 (where Sample holds every
    // byte value), and at 4099, which no block size divides.
    for (size_t length : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 255u, 256u, 257u, 1000u, 4099u}) {
        const std::vector<BYTE> data = Sample(length);
        for (int width : {0, 1, 2, 3, 4, 7, 16, 17, 32, 64, 76, 1000}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, width " + std::to_string(width));
            const std::string expected = ReferenceText(data, width);
            EXPECT_EQ(expected, EncodeNarrow(data, width));
            const std::wstring wide = EncodeWide(data, width);
            EXPECT_EQ(Widen(expected), wide);
            // The wide text decodes back with its CR LF pairs passed over.
            EXPECT_EQ(data, Decoded(wide.c_str()));
        }
    }
}

TEST(LetterPairsTest, DecodingPassesOverAnythingButTheSixteenLetters)
{
    const std::vector<BYTE> expected = {0x61, 0x62};
    const std::wstring letters = L"GBGC";
    // Whitespace, lower-case letters, letters past 'P', a non-ASCII character and a digit are each
    // inserted at every place inside "GBGC", splitting a pair when at is 1 or 3.
    for (LPCWSTR filler : {L" ", L"\r\n", L"\t", L"gq", L"QZ", L"あ", L"0"}) {
        for (size_t at = 1; at < letters.size(); ++at) {
            std::wstring text = letters;
            text.insert(at, filler);
            SCOPED_TRACE(Narrow(text));
            EXPECT_EQ(expected, Decoded(text.c_str()));
        }
    }
    // The trailing G has no partner, so only 0x61 comes back.
    EXPECT_EQ(std::vector<BYTE>({0x61}), Decoded(L"GBG"));     // a letter without its pair is dropped
    EXPECT_EQ(std::vector<BYTE>{}, Decoded(L""));
    EXPECT_EQ(0, HxDecodeLetterPairsW(nullptr, nullptr));
    EXPECT_EQ(0, HxDecodeLetterPairs(nullptr, nullptr));
    BYTE out[2];
    // B and P give 1 and 15, that is 0x1F; K and A give 10 and 0, that is 0xA0.
    EXPECT_EQ(2, HxDecodeLetterPairs(L"BPKA", out));
    EXPECT_EQ(0x1F, out[0]);
    EXPECT_EQ(0xA0, out[1]);
}

TEST(LetterPairsTest, DecodingFromEveryStartAndWithAStrayLetterAnywhere)
{
    const std::vector<BYTE> data = Sample(200);
    const std::wstring letters = EncodeWide(data, 0);
    // Text starting at every alignment, and a stray unit at every place of the first 40.
    std::vector<wchar_t> buffer(letters.size() + 16);
    // Starting the text at offsets 0 to 7 moves its alignment; the buffer's 16 spare units leave
    // room for the shift and the NUL.
    for (size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        std::copy(letters.begin(), letters.end(), buffer.begin() + offset);
        buffer[offset + letters.size()] = L'\0';
        EXPECT_EQ(data, Decoded(buffer.data() + offset));
    }
    // A '-' placed anywhere in the first 40 units is skipped and the bytes come back whole.
    for (size_t at = 0; at < 40; ++at) {
        std::wstring text = letters;
        text.insert(at, L"-");
        SCOPED_TRACE(at);
        EXPECT_EQ(data, Decoded(text.c_str()));
    }
    // A letter alone pushes every later pair across the blocks: the pairs are still read in order.
    std::wstring shifted = L"A-" + letters;
    const std::vector<BYTE> decoded = Decoded(shifted.c_str());
    ASSERT_EQ(data.size(), decoded.size());
    EXPECT_EQ(BYTE(0x00 << 4 | (letters[0] - L'A')), decoded[0]);
}

TEST(LetterPairsTest, DecodingNeverReadsPastTheText)
{
    const std::vector<BYTE> data = Sample(300);
    const std::wstring letters = EncodeWide(data, 0);
    // GuardedText ends the text at a guard page; an odd drop leaves a lone last letter, so 600
    // letters minus 1 give 299 bytes.
    for (size_t drop = 0; drop < 20; ++drop) {
        SCOPED_TRACE(drop);
        GuardedText text(letters.substr(0, letters.size() - drop));
        const std::vector<BYTE> decoded = Decoded(text.c_str());
        EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + (letters.size() - drop) / 2), decoded);
    }
}

TEST(LetterPairsTest, ThreadsEncodeAndDecodeAtOnce)
{
    // Eight threads each encode and decode 100000 shared bytes ten times; each thread counts its
    // good rounds in its own slot of good.
    const std::vector<BYTE> data = Sample(100000);
    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (int& ok : good)
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                CString text;
                HxEncodeLetterPairsToString(data.data(), static_cast<int>(data.size()), text, 76);
                std::vector<BYTE> back(data.size());
                ok += HxDecodeLetterPairsW(text, back.data()) == static_cast<int>(data.size()) && back == data;
            }
        });
    for (std::thread& t : threads)
        t.join();
    // All ten rounds on every thread came back the same as the data.
    EXPECT_EQ(std::vector<int>(8, 10), good);
}

// ---- The encoder ----

TEST(HxEncoderTest, NothingToEncodeIsSixteenZeroBytesAndWritesNothing)
{
    // With compression and scrambling both on, an empty or negative length still gives text whose
    // first sixteen bytes are zero.
    HxEncoder encoder;
    encoder.SetCompress(1).SetScramble(1);
    for (int length : {0, -3}) {
        Text text(encoder.Encode(reinterpret_cast<const BYTE*>("x"), length, 0));
        EXPECT_EQ(std::string(16, '\0'), std::string(text.get(), 16));
    }
    Text text(encoder.Encode(nullptr, 5, 0));
    EXPECT_EQ(std::string(16, '\0'), std::string(text.get(), 16));
    ScratchDir dir;
    const std::wstring path = dir / L"armour.txt";
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    // Null data or a null file returns 0, and nothing reaches the file, so it closes at size 0.
    EXPECT_EQ(0, encoder.EncodeToFile(nullptr, 5, &file, 0));
    EXPECT_EQ(0, encoder.EncodeToFile(reinterpret_cast<const BYTE*>("x"), 1, nullptr, 0));
    file.Close();
    EXPECT_EQ(0, SizeOnDisk(path));
}

TEST(HxEncoderTest, WithBothFlagsOffTheTextIsThePlainLetterPairs)
{
    const std::vector<BYTE> data = Sample(500);
    HxEncoder encoder;
    // A new encoder has both flags off, and its text is exactly the reference format.
    EXPECT_EQ(0, encoder.m_bCompress);
    EXPECT_EQ(0, encoder.m_bScramble);
    Text text(encoder.Encode(data.data(), 500, 76));
    EXPECT_EQ(ReferenceText(data, 76), text.get());
    // Scrambling asked for without a key scrambles nothing.
    encoder.SetScramble(1);
    Text unscrambled(encoder.Encode(data.data(), 500, 0));
    EXPECT_EQ(ReferenceText(data, 0), unscrambled.get());
}

TEST(HxEncoderTest, KnownStreamsOfAbc)
{
    const std::vector<BYTE> abc = Data("abc");
    const std::vector<BYTE> before = abc;
    HxEncoder encoder;
    encoder.SetCompress(1);
    Text compressed(encoder.Encode(abc.data(), 3, 0));
    // The letters decode to a zlib stream that zlib's own uncompress turns back into "abc".
    EXPECT_STREQ("HIJMELEMEKAGAAACENABCH", compressed.get());
    EXPECT_EQ(abc, Inflated(FromLetters(compressed.get()), 3));

    encoder.SetCompress(0);
    // Setting a key also turns scrambling on.
    encoder.SetKey("k");
    EXPECT_EQ(1, encoder.m_bScramble);
    Text scrambled(encoder.Encode(abc.data(), 3, 0));
    EXPECT_STREQ("JJCGAI", scrambled.get());

    encoder.SetCompress(1);
    Text both(encoder.Encode(abc.data(), 3, 0));
    EXPECT_STREQ("IANICADBPAOMMFFBJBIBHI", both.get());
    std::vector<BYTE> stream = FromLetters(both.get());
    // Encoding compresses and then scrambles, so decoding unscrambles with the same key and length
    // before it inflates.
    HxUnscramble(stream.data(), static_cast<int>(stream.size()), "k", 1);
    EXPECT_EQ(abc, Inflated(stream, 3));
    // The encoder never writes to the caller's data.
    EXPECT_EQ(before, abc);     // the caller's bytes are never changed
}

TEST(HxEncoderTest, KeyCopiesAreTheEncodersOwn)
{
    HxEncoder encoder;
    std::string key = "k";
    // Changing the caller's string after SetKey leaves the output unchanged, so the encoder keeps
    // a copy of its own.
    encoder.SetKey(key.c_str());
    key = "z";
    Text scrambled(encoder.Encode(reinterpret_cast<const BYTE*>("abc"), 3, 0));
    EXPECT_STREQ("JJCGAI", scrambled.get());
    // An empty or null key clears the key and turns scrambling off.
    encoder.SetKey("");
    EXPECT_FALSE(encoder.m_key);
    EXPECT_EQ(0, encoder.m_bScramble);
    encoder.SetKey("k");
    encoder.SetKey(nullptr);
    EXPECT_FALSE(encoder.m_key);
    EXPECT_EQ(0, encoder.m_bScramble);
}

TEST(HxEncoderTest, LargeBlocksComeBackThroughInflate)
{
    // The literal's 33 bytes repeat without reaching its NUL, giving 1 MiB of text that compresses
    // well, beside 1 MiB of Sample that hardly compresses.
    std::vector<BYTE> text(1 << 20);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<BYTE>("設定ファイルの値です。"[i % 33]);
    for (const std::vector<BYTE>& data : {Sample(1 << 20), text}) {
        HxEncoder encoder;
        encoder.SetCompress(1).SetScramble(1);
        encoder.SetKey("%QuLendrix!");
        Text armoured(encoder.Encode(data.data(), static_cast<int>(data.size()), 76));
        std::vector<BYTE> stream = FromLetters(armoured.get());
        // The length passed is the key's eleven characters.
        HxUnscramble(stream.data(), static_cast<int>(stream.size()), "%QuLendrix!", 11);
        EXPECT_EQ(data, Inflated(stream, data.size()));
    }
}

TEST(HxEncoderTest, EncodeToFileWritesTheTextWithoutItsNul)
{
    ScratchDir dir;
    const std::wstring path = dir / L"armour.txt";
    HxEncoder encoder;
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        // Returns 1 when written; the file closes at the end of the block so ReadBytes sees every
        // byte.
        EXPECT_EQ(1, encoder.EncodeToFile(reinterpret_cast<const BYTE*>("abc"), 3, &file, 4));
    }
    EXPECT_EQ("GBGC\r\nGD\r\n", ReadBytes(path));
}

TEST(HxEncoderTest, AFailingWriteReachesTheCaller)
{
    HxEncoder encoder;
    // Under Wine, Z: is the Unix root, so this opens /dev/full, where every write fails.
    CFile full(L"Z:\\dev\\full", CFile::modeWrite);
    CFileException* caught = nullptr;
    try {
        encoder.EncodeToFile(reinterpret_cast<const BYTE*>("abc"), 3, &full, 0);
    } catch (CFileException* e) {
        caught = e;
    }
    ASSERT_NE(nullptr, caught);
    caught->Delete();
}

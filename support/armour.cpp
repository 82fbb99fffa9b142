#include "support/armour.h"

#include "support/compress.h"
#include "support/internal/allocate.h"
#include "support/scrambler.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using hx::internal::AllocateOrThrow;

constexpr int kEmptyTextBytes = 16;     // the zeroed block of an empty text, and the room added to every text
constexpr UINT kCompressGrowBytes = 1024;
constexpr uintptr_t kPageBytes = 4096;     // the smallest page: reads within one never fault apart

// ---- Encoding ----

constexpr int PairsPerLine(int width) { return width / 2 + width % 2; }

// The text's size with its NUL, or 0 beyond INT_MAX characters.
int EncodedSize(int length, int width)
{
    const long long bytes = length > 0 ? length : 0;
    long long size = 2 * bytes + 1;
    if (width > 0)
        size += 2 * ((bytes + PairsPerLine(width) - 1) / PairsPerLine(width));
    return size > INT_MAX ? 0 : static_cast<int>(size);
}

template <class Char>
void EncodeByte(BYTE byte, Char* out)
{
    out[0] = static_cast<Char>('A' + (byte >> 4));
    out[1] = static_cast<Char>('A' + (byte & 15));
}

#ifdef __SSE2__
// Sixteen bytes as 32 letters: high and low nibbles interleaved, each plus 'A'.
inline void EncodeBlock(const BYTE* data, __m128i& first, __m128i& second)
{
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i letterA = _mm_set1_epi8('A');
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i low = _mm_and_si128(in, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(in, 4), nibble);
    first = _mm_add_epi8(_mm_unpacklo_epi8(high, low), letterA);
    second = _mm_add_epi8(_mm_unpackhi_epi8(high, low), letterA);
}

inline void StoreBlock(const BYTE* data, char* out)
{
    __m128i first, second;
    EncodeBlock(data, first, second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
}

inline void StoreBlock(const BYTE* data, wchar_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i first, second;
    EncodeBlock(data, first, second);
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_unpacklo_epi8(first, zero));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(first, zero));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi8(second, zero));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi8(second, zero));
}

// The bytes encoded in blocks: all of them from 16 on, the last block overlapping the one before
// it (it writes the same letters again); none below 16.
template <class Char>
int EncodeBlocks(const BYTE* data, int length, Char* out)
{
    if (length < 16)
        return 0;
    for (int done = 0; done + 16 <= length; done += 16)
        StoreBlock(data + done, out + 2 * done);
    if (length % 16)
        StoreBlock(data + length - 16, out + 2 * (length - 16));
    return length;
}
#else
template <class Char>
int EncodeBlocks(const BYTE*, int, Char*)
{
    return 0;
}
#endif

// length bytes as 2 x length letters, no terminator.
template <class Char>
void EncodeRun(const BYTE* data, int length, Char* out)
{
    for (int i = EncodeBlocks(data, length, out); i < length; ++i)
        EncodeByte(data[i], out + 2 * i);
}

template <class Char>
int Encode(const BYTE* data, int length, Char* out, int width)
{
    const int size = EncodedSize(length, width);
    if (!out || size == 0)
        return size;
    const int perLine = width > 0 ? PairsPerLine(width) : length;
    Char* to = out;
    for (int done = 0; done < length; done += perLine) {
        const int count = length - done < perLine ? length - done : perLine;
        EncodeRun(data + done, count, to);
        to += 2 * count;
        if (width > 0) {
            *to++ = '\r';
            *to++ = '\n';
        }
    }
    *to = 0;
    return size;
}

// ---- Decoding ----

class PairDecoder {
public:
    explicit PairDecoder(BYTE* out) : m_out(out) {}

    void Take(wchar_t unit)
    {
        if (unit < L'A' || unit > L'P')
            return;
        const int nibble = unit - L'A';
        if (m_pending < 0) {
            m_pending = nibble;
            return;
        }
        if (m_out)
            m_out[m_count] = static_cast<BYTE>(m_pending << 4 | nibble);
        ++m_count;
        m_pending = -1;
    }

    // Decodes sixteen units at a time from an aligned place while they are sixteen letters and no
    // letter is pending; the units taken. The second eight units of a block are read only once the
    // first eight held no NUL, so no read passes the text's end by more than its aligned block.
    int TakeBlocks(const wchar_t* aligned)
    {
#ifdef __SSE2__
        if (m_pending >= 0)
            return 0;
        const __m128i letterA = _mm_set1_epi16(L'A');
        const __m128i lowByte = _mm_set1_epi16(0xFF);
        // Locals: the bytes written could otherwise alias the decoder's own fields.
        BYTE* const out = m_out;
        int count = m_count;
        int taken = 0;
        for (;;) {
            const __m128i* block = reinterpret_cast<const __m128i*>(aligned + taken);
            const __m128i first = _mm_sub_epi16(_mm_load_si128(block), letterA);
            // Within one page both halves can be read before either is looked at.
            if (reinterpret_cast<uintptr_t>(block + 1) % kPageBytes == 0 && !AllNibbles(first))
                break;
            const __m128i second = _mm_sub_epi16(_mm_load_si128(block + 1), letterA);
            if (!AllNibbles(_mm_or_si128(first, second)))
                break;
            if (out) {
                // Each 16-bit lane holds a pair: the high nibble in its low byte, the low one above it.
                const __m128i pairs = _mm_packus_epi16(first, second);
                const __m128i bytes = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(pairs, lowByte), 4),
                                                   _mm_srli_epi16(pairs, 8));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count), _mm_packus_epi16(bytes, bytes));
            }
            count += 8;
            taken += 16;
        }
        m_count = count;
        return taken;
#else
        (void)aligned;
        return 0;
#endif
    }

    int count() const { return m_count; }

private:
#ifdef __SSE2__
    // Every 16-bit lane, less 'A', is 0 to 15.
    static bool AllNibbles(__m128i lanes)
    {
        const __m128i outside = _mm_and_si128(lanes, _mm_set1_epi16(static_cast<short>(0xFFF0)));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
    }
#endif

    BYTE* m_out;
    int m_count = 0;
    int m_pending = -1;
};

int Decode(LPCWSTR text, BYTE* out)
{
    if (!text)
        return 0;
    PairDecoder decoder(out);
    for (LPCWSTR unit = text; *unit;) {
        if (reinterpret_cast<uintptr_t>(unit) % 16 == 0) {
            unit += decoder.TakeBlocks(unit);
            if (!*unit)
                break;
        }
        decoder.Take(*unit++);
    }
    return decoder.count();
}

// ---- The encoder's working data ----

// The zlib stream of the caller's bytes, which stay untouched; what the compressor wrote when it
// failed.
HxMallocBlock Compressed(const BYTE* data, int length, size_t& compressedLength)
{
    CMemFile source(const_cast<BYTE*>(data), static_cast<UINT>(length));
    CMemFile packed(kCompressGrowBytes);
    HxCompressFile(&packed, &source, nullptr);
    source.Detach();
    compressedLength = static_cast<size_t>(packed.GetLength());
    return HxMallocBlock(packed.Detach());
}

}  // namespace

int HxEncodeLetterPairs(const BYTE* data, int length, char* out, int width) { return Encode(data, length, out, width); }

int HxEncodeLetterPairsW(const BYTE* data, int length, wchar_t* out, int width)
{
    return Encode(data, length, out, width);
}

int HxEncodeLetterPairsToString(const BYTE* data, int length, CString& text, int width)
{
    const int size = HxEncodeLetterPairsW(data, length, nullptr, width);
    if (size == 0) {
        text.Empty();
        return 0;
    }
    HxEncodeLetterPairsW(data, length, text.GetBuffer(size + kEmptyTextBytes), width);
    text.ReleaseBuffer(-1);
    return size;
}

int HxDecodeLetterPairsW(LPCWSTR text, BYTE* out) { return Decode(text, out); }

int HxDecodeLetterPairs(LPCWSTR text, BYTE* out) { return Decode(text, out); }

HxEncoder::~HxEncoder() = default;

void HxEncoder::SetKey(const char* key)
{
    if (!key || !*key) {
        m_key.reset();
        m_bScramble = 0;
        return;
    }
    const size_t bytes = strlen(key) + 1;
    auto* copy = static_cast<BYTE*>(AllocateOrThrow(bytes));
    memcpy(copy, key, bytes);
    m_key.reset(copy);
    m_bScramble = 1;
}

HxEncoder& HxEncoder::SetScramble(int flag)
{
    m_bScramble = flag;
    return *this;
}

HxEncoder& HxEncoder::SetCompress(int flag)
{
    m_bCompress = flag;
    return *this;
}

char* HxEncoder::Encode(const BYTE* data, int length, int width)
{
    if (!data || length <= 0)
        return static_cast<char*>(AllocateOrThrow(kEmptyTextBytes, true));
    const BYTE* work = data;
    size_t workLength = static_cast<size_t>(length);
    HxMallocBlock owned;
    if (m_bCompress) {
        owned = Compressed(data, length, workLength);
        work = static_cast<const BYTE*>(owned.get());
    }
    // Beyond INT_MAX characters there is no text to give.
    if (workLength > static_cast<size_t>(INT_MAX / 2))
        return static_cast<char*>(AllocateOrThrow(kEmptyTextBytes, true));
    const int count = static_cast<int>(workLength);
    if (m_bScramble && m_key) {
        if (!owned) {
            owned.reset(AllocateOrThrow(workLength));
            memcpy(owned.get(), data, workLength);
        }
        const char* key = static_cast<const char*>(m_key.get());
        HxScramble(static_cast<BYTE*>(owned.get()), count, key, static_cast<int>(strlen(key)));
        work = static_cast<const BYTE*>(owned.get());
    }
    const int size = HxEncodeLetterPairs(work, count, nullptr, width);
    char* text = static_cast<char*>(AllocateOrThrow(static_cast<size_t>(size) + kEmptyTextBytes, true));
    HxEncodeLetterPairs(work, count, text, width);
    return text;
}

int HxEncoder::EncodeToFile(const BYTE* data, int length, CFile* file, int width)
{
    if (!file)
        return 0;
    HxMallocBlock text(Encode(data, length, width));
    const size_t letters = strlen(static_cast<const char*>(text.get()));
    if (letters == 0)
        return 0;
    file->Write(text.get(), static_cast<UINT>(letters));
    return 1;
}

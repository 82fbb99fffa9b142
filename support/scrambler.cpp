/*
 * Turns a key into three wheels of bytes and XORs their combined output into data in place. SetKey
 * expands the key into 72 bytes and cuts them into the wheels. NextKeyByte XORs one byte from each
 * wheel, and each wheel's position moves on and wraps, so later calls on one scrambler continue
 * the keystream. Process does nothing until every wheel has bytes. Without feedback it runs the
 * keystream over the buffer in one pass; with feedback it goes byte by byte through the
 * process-wide feedback bytes.
 */
#include "support/scrambler.h"

#include "framework/exceptions.h"

#include <cstring>
#include <new>

BYTE g_ScrambleFeedback = 0;
BYTE g_UnscrambleFeedback = 0;

namespace {

template <class T>
std::unique_ptr<T[]> AllocateOrThrow(int count)
{
    // The nothrow new turns a failed allocation into CMemoryException instead of std::bad_alloc.
    std::unique_ptr<T[]> block(new (std::nothrow) T[count]);
    if (!block)
        AfxThrowMemoryException();
    return block;
}

// The wheels take the expanded key in order: 23, 24 and 25 bytes, each one longer than the last.
constexpr int FirstWheelLength(int wheels, int expanded)
{
    int steps = 0;
    for (int i = 1; i < wheels; ++i)
        steps += i;
    // For 3 wheels and 72 bytes: the steps are 1 + 2 = 3, and (72 - 3) / 3 = 23.
    return (expanded - steps) / wheels;
}

}  // namespace

int HxScrambleWheel::SetTable(const BYTE* bytes, int count)
{
    if (table)
        return 0;
    table = AllocateOrThrow<BYTE>(count);
    std::memcpy(table.get(), bytes, count);
    length = count;
    position = 0;
    return 1;
}

BYTE HxScrambleWheel::NextByte()
{
    if (!table)
        return 0;
    const BYTE byte = table[position];
    if (++position >= length)
        position = 0;
    return byte;
}

HxScrambler::HxScrambler(const char* key, int keyLength, int mode, int feedback)
    : m_nWheelCount(kWheelCount), m_pWheels(AllocateOrThrow<HxScrambleWheel>(kWheelCount)), m_nMode(mode),
      m_nFeedback(feedback)
{
    if (key && keyLength > 0)
        SetKey(key, keyLength);
}

HxScrambler::~HxScrambler() = default;

int HxScrambler::SetKey(const char* key, int keyLength)
{
    if (!key || keyLength <= 0)
        return 0;
    BYTE expanded[kExpandedKeyLength];
    ExpandKey(key, keyLength, expanded, kExpandedKeyLength);
    int result = 1;
    int offset = 0;
    int wheelLength = FirstWheelLength(m_nWheelCount, kExpandedKeyLength);
    for (int i = 0; i < m_nWheelCount; ++i, ++wheelLength) {
        // Wheel i takes the bytes at offsets 0..22, 23..46 and 47..71, which ends exactly at 72;
        // the &= keeps 1 only when all three wheels took their bytes.
        result &= m_pWheels[i].SetTable(expanded + offset, wheelLength);
        offset += wheelLength;
    }
    return result;
}

void HxScrambler::ExpandKey(const char* key, int keyLength, BYTE* out, int outLength)
{
    if (!key || keyLength <= 0)
        return;
    const BYTE* k = reinterpret_cast<const BYTE*>(key);
    BYTE running = 0;
    for (int i = 0; i < outLength; ++i) {
        const BYTE current = k[i % keyLength];
        // running carries every earlier byte and index, so each output byte depends on all that
        // came before, and the bytes differ even for a key of one repeated byte.
        running = static_cast<BYTE>(running + 17 * (current + i));
        out[i] = static_cast<BYTE>(k[(i + 1) % keyLength] + current * running);
    }
}

HxScrambler& HxScrambler::SetMode(int mode)
{
    m_nMode = mode;
    return *this;
}

void HxScrambler::Process(BYTE* data, int count)
{
    if (!Keyed())
        return;
    // Without feedback the mode is ignored, since the XOR undoes itself.
    if (m_nFeedback != HX_SCRAMBLE_FEEDBACK) {
        XorKeystream(data, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (m_nMode == HX_SCRAMBLE)
            ScrambleByte(data + i);
        else
            UnscrambleByte(data + i);
    }
}

void HxScrambler::ScrambleByte(BYTE* byte)
{
    const BYTE key = NextKeyByte();
    if (m_nFeedback != HX_SCRAMBLE_FEEDBACK) {
        *byte ^= key;
        return;
    }
    *byte = static_cast<BYTE>(*byte ^ key ^ g_ScrambleFeedback);
    g_ScrambleFeedback = *byte;
}

void HxScrambler::UnscrambleByte(BYTE* byte)
{
    const BYTE key = NextKeyByte();
    if (m_nFeedback != HX_SCRAMBLE_FEEDBACK) {
        *byte ^= key;
        return;
    }
    // The feedback is the scrambled byte, which here is the input, so it is saved before it is
    // overwritten; ScrambleByte stores its output, which is the same byte.
    const BYTE consumed = *byte;
    *byte = static_cast<BYTE>(consumed ^ key ^ g_UnscrambleFeedback);
    g_UnscrambleFeedback = consumed;
}

BYTE HxScrambler::NextKeyByte()
{
    BYTE key = 0;
    for (int i = 0; i < m_nWheelCount; ++i)
        key ^= m_pWheels[i].NextByte();
    return key;
}

// Without feedback both directions are the XOR with the keystream: the three wheels step in
// local copies, left where per-byte steps would have left them.
void HxScrambler::XorKeystream(BYTE* data, int count)
{
    HxScrambleWheel& first = m_pWheels[0];
    HxScrambleWheel& second = m_pWheels[1];
    HxScrambleWheel& third = m_pWheels[2];
    const BYTE* a = first.table.get();
    const BYTE* b = second.table.get();
    const BYTE* c = third.table.get();
    // This reads the tables without checking them; Process reaches this only after Keyed() has
    // found all three set.
    int i = first.position, j = second.position, k = third.position;
    for (int n = 0; n < count; ++n) {
        data[n] ^= static_cast<BYTE>(a[i] ^ b[j] ^ c[k]);
        if (++i == first.length)
            i = 0;
        if (++j == second.length)
            j = 0;
        if (++k == third.length)
            k = 0;
    }
    // The positions are written back so the next call continues the keystream where per-byte
    // NextKeyByte calls would.
    first.position = i;
    second.position = j;
    third.position = k;
}

bool HxScrambler::Keyed() const
{
    for (int i = 0; i < m_nWheelCount; ++i)
        if (!m_pWheels[i].table)
            return false;
    return true;
}

void HxScrambleBuffer(BYTE* data, int count, const char* key, int keyLength, int scrambleFlag)
{
    // Feedback 0 sends Process to XorKeystream, so the mode chosen here does not change the
    // result.
    HxScrambler scrambler(key, keyLength, scrambleFlag ? HX_SCRAMBLE : HX_UNSCRAMBLE, 0);
    scrambler.Process(data, count);
}

void HxScramble(BYTE* data, int count, const char* key, int keyLength)
{
    HxScrambleBuffer(data, count, key, keyLength, 1);
}

void HxUnscramble(BYTE* data, int count, const char* key, int keyLength)
{
    HxScrambleBuffer(data, count, key, keyLength, 0);
}

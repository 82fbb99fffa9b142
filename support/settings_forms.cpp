// The settings value forms: binary values as letter pairs, escaped strings and scrambled strings,
// through the same targets and lock as the plain values.
#include "support/settings.h"

#include "support/armour.h"
#include "support/internal/profile.h"
#include "support/scoped.h"
#include "support/scrambler.h"
#include "support/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

const char* g_ProfileScrambleKey = "%QuLendrix!";
int g_ProfileScrambleKeyLength = 11;

namespace {

using namespace hx::internal;

// Escaping stops once this many characters are written; a pair begun there is completed.
constexpr int kEscapeLimit = HX_PROFILE_VALUE_CAPACITY - 2;
// Scrambled data is read into this many bytes and accepted up to one less.
constexpr int kScrambledCapacity = 16384;
// The characters a binary read asks the store for at first: four a byte of the caller's buffer
// and some room, which holds most values at once.
constexpr long long kBinaryReadSlack = 256;

// ---- Escaped text ----

// Each character that is escaped, and the letter that follows the backslash for it.
constexpr struct {
    wchar_t character;
    wchar_t letter;
} kEscapes[] = {{L'\\', L'\\'}, {L'\r', L'r'}, {L'\n', L'n'}, {L' ', L't'}};

// The letter that escapes c; 0 when c stands as it is.
wchar_t EscapeLetter(wchar_t c)
{
    for (const auto& escape : kEscapes)
        if (escape.character == c)
            return escape.letter;
    return 0;
}

// The character that a backslash and letter stand for; 0 when they stand for themselves.
wchar_t UnescapedCharacter(wchar_t letter)
{
    for (const auto& escape : kEscapes)
        if (escape.letter == letter)
            return escape.character;
    return 0;
}

bool StartsSurrogatePair(LPCWSTR c)
{
    return HxIsHighSurrogate(c[0]) && HxIsSurrogate(c[1]) && !HxIsHighSurrogate(c[1]);
}

// At most 8191 characters: the value is cut between whole characters, an escape pair or a
// surrogate pair counting as one.
CString Escape(LPCWSTR value)
{
    CString escaped;
    LPWSTR out = escaped.GetBuffer(HX_PROFILE_VALUE_CAPACITY);
    int written = 0;
    for (LPCWSTR c = value; *c && written < kEscapeLimit; ++c) {
        if (const wchar_t letter = EscapeLetter(*c)) {
            out[written++] = L'\\';
            out[written++] = letter;
        } else if (StartsSurrogatePair(c)) {
            out[written++] = *c++;
            out[written++] = *c;
        } else {
            out[written++] = *c;
        }
    }
    escaped.ReleaseBuffer(written);
    return escaped;
}

// A backslash with an unknown letter, or at the end, stays as it is.
CString Unescape(LPCWSTR text)
{
    CString plain;
    LPWSTR out = plain.GetBuffer(static_cast<int>(wcslen(text)));
    int written = 0;
    for (LPCWSTR c = text; *c; ++c) {
        const wchar_t unescaped = *c == L'\\' ? UnescapedCharacter(c[1]) : 0;
        if (unescaped) {
            out[written++] = unescaped;
            ++c;
        } else {
            out[written++] = *c;
        }
    }
    plain.ReleaseBuffer(written);
    return plain;
}

// ---- Binary values ----

int DecodeInto(LPCWSTR text, BYTE* buffer, int size)
{
    const int count = HxDecodeLetterPairs(text, nullptr);
    if (count > size)
        return 0;
    return HxDecodeLetterPairs(text, buffer);
}

int FirstBinaryReadCapacity(int size)
{
    const long long capacity = 4LL * (size > 0 ? size : 0) + kBinaryReadSlack;
    return capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
}

// The stored value is read whole before it is decoded: other characters may spread its letters
// over any length, and letters left unread would decode as a shorter value that passes for the
// stored one. The application object reads its profile whole itself.
int ReadBinary(const ProfileTarget& where, LPCWSTR section, LPCWSTR key, BYTE* buffer, int size)
{
    if (!where.Readable())
        return 0;
    if (where.store == ProfileStore::application)
        return DecodeInto(where.app->GetProfileString(section, key, L""), buffer, size);
    HxMallocBlock text;
    auto room = [&text](int capacity) {
        text.reset();   // what it held is read again
        text.reset(malloc(static_cast<size_t>(capacity) * sizeof(wchar_t)));
        return static_cast<LPWSTR>(text.get());
    };
    auto read = [&](LPWSTR letters, int capacity) {
        return HxReadIniString(section, key, L"", letters, capacity, where.path, where.named);
    };
    if (HxReadWhole(FirstBinaryReadCapacity(size), INT_MAX, room, read) < 0)
        return 0;
    return DecodeInto(static_cast<LPCWSTR>(text.get()), buffer, size);
}

int WriteBinary(const ProfileTarget& where, LPCWSTR section, LPCWSTR key, const BYTE* data, int count)
{
    if (where.store == ProfileStore::none)
        return 1;
    CString text;
    // Letters beyond INT_MAX characters cannot be stored; an empty value would pass for them.
    if (HxEncodeLetterPairsToString(data, count, text, 0) == 0)
        return 0;
    return WriteProfileText(where, section, key, text);
}

// ---- Scrambled text ----

int WriteScrambled(const ProfileTarget& where, LPCWSTR section, LPCWSTR key, const CString& escaped)
{
    const int bytes = escaped.GetLength() * static_cast<int>(sizeof(wchar_t));
    std::vector<BYTE> data(static_cast<size_t>(bytes));
    memcpy(data.data(), static_cast<LPCWSTR>(escaped), data.size());
    HxScramble(data.data(), bytes, g_ProfileScrambleKey, g_ProfileScrambleKeyLength);
    return WriteBinary(where, section, key, data.data(), bytes);
}

// The escaped text of a scrambled value; empty when it is missing or too long.
CString ReadScrambled(ProfileTarget where, LPCWSTR section, LPCWSTR key)
{
    // The target is handed on as resolved, so it counts as named.
    where.named = 1;
    std::vector<BYTE> data(kScrambledCapacity);
    const int count = ReadBinary(where, section, key, data.data(), kScrambledCapacity);
    if (count <= 0 || count > kScrambledCapacity - 1)
        return CString();
    HxUnscramble(data.data(), count, g_ProfileScrambleKey, g_ProfileScrambleKeyLength);
    std::vector<wchar_t> units(static_cast<size_t>(count / 2) + 1, L'\0');
    memcpy(units.data(), data.data(), static_cast<size_t>(count / 2) * sizeof(wchar_t));
    return CString(units.data());
}

}  // namespace

int HxGetProfileBinary(LPCWSTR section, LPCWSTR key, BYTE* buffer, int size, LPCWSTR target)
{
    _csLock lock;
    return ReadBinary(ResolveProfileTarget(target, 0), section, key, buffer, size);
}

int HxWriteProfileBinary(LPCWSTR section, LPCWSTR key, const BYTE* data, int count, LPCWSTR target)
{
    _csLock lock;
    return WriteBinary(ResolveProfileTarget(target, 1), section, key, data, count);
}

CString HxGetProfileEscapedString(LPCWSTR section, LPCWSTR key, int scrambled, LPCWSTR defaultValue,
                                  LPCWSTR target)
{
    _csLock lock;
    const ProfileTarget where = ResolveProfileTarget(target, 0);
    if (!where.Readable())
        return CString(defaultValue);
    const CString text =
        scrambled ? ReadScrambled(where, section, key) : ReadProfileString(where, section, key, defaultValue);
    if (text.IsEmpty())
        return CString(defaultValue);
    return Unescape(text);
}

int HxWriteProfileEscapedString(LPCWSTR section, LPCWSTR key, LPCWSTR value, int scrambled, LPCWSTR target)
{
    _csLock lock;
    const ProfileTarget where = ResolveProfileTarget(target, 1);
    if (where.store == ProfileStore::none)
        return 1;
    if (!value)
        return WriteProfileText(where, section, key, nullptr);
    const CString escaped = Escape(value);
    if (!scrambled)
        return WriteProfileText(where, section, key, escaped);
    return WriteScrambled(where, section, key, escaped);
}

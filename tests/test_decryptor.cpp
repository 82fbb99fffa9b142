// The pass-phrase decryptor and its SHA-1, against an RC4 and a SHA-1 written here from their
// published descriptions and checked first against the standards' own vectors.
#include "common/importhook.h"
#include "common/testkit.h"
#include "support/decryptor.h"
#include "support/progress.h"
#include "support/text.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The string's bytes unchanged, so the UTF-8 literals here are hashed and encrypted as UTF-8.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Two lowercase digits per byte, high half first: 0xA9 gives "a9".
std::string Hex(const BYTE* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

// ---- Reference implementations ---------------------------------------------------------------

// SHA-1 as FIPS 180-1 describes it, one whole message at a time.
Bytes ReferenceSha1(const Bytes& message)
{
    // The five state words start from the standard's initial values.
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    Bytes padded = message;
    const uint64_t bits = uint64_t(message.size()) * 8;
    // Padding: one 0x80 byte, zeros until the length is 56 modulo 64, then the bit length as 8
    // big-endian bytes. For "abc": 3 + 1 + 52 + 8 = 64 bytes, one block ending in 24.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56)
        padded.push_back(0);
    for (int i = 7; i >= 0; --i)
        padded.push_back(static_cast<BYTE>(bits >> (i * 8)));
    auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t block = 0; block < padded.size(); block += 64) {
        uint32_t w[80];
        // Each block's first 16 words are read big-endian.
        for (int t = 0; t < 16; ++t)
            w[t] = uint32_t(padded[block + 4 * t]) << 24 | uint32_t(padded[block + 4 * t + 1]) << 16 |
                   uint32_t(padded[block + 4 * t + 2]) << 8 | padded[block + 4 * t + 3];
        // The other 64 words come from earlier ones, XORed and rotated left by one.
        for (int t = 16; t < 80; ++t)
            w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        // Eighty steps in four groups of twenty, each group with its own function and constant.
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t next = rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = next;
        }
        // The block's result is added into the running state, which carries into the next block.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    Bytes digest;
    // The digest is the five words, each big-endian: 20 bytes.
    for (uint32_t word : h)
        for (int i = 3; i >= 0; --i)
            digest.push_back(static_cast<BYTE>(word >> (i * 8)));
    return digest;
}

// RC4: the key schedule, then the keystream XORed into the data.
Bytes ReferenceRc4(const Bytes& key, const Bytes& data)
{
    BYTE s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<BYTE>(i);
    // The key schedule permutes 0 to 255 under the key, repeated cyclically to fill 256 positions.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    Bytes out = data;
    // Each byte is XORed with the next keystream byte, so the same call decrypts what it
    // encrypted.
    for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
    return out;
}

struct Sha1Vector {
    std::string message;
    const char* digest;
};

// FIPS 180-1, appendices A and B, the million "a" of appendix C, and the empty message.
std::vector<Sha1Vector> Sha1Vectors()
{
    return {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
}

// The references are checked first, so a later failure points at the code under test rather than
// at them.
TEST(ReferenceImplementations, MatchThePublishedVectors)
{
    for (const Sha1Vector& v : Sha1Vectors()) {
        SCOPED_TRACE(v.message.substr(0, 20));
        EXPECT_EQ(v.digest, Hex(ReferenceSha1(ToBytes(v.message))));
    }
    const char* rc4[][3] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& v : rc4) {
        SCOPED_TRACE(v[0]);
        EXPECT_EQ(v[2], Hex(ReferenceRc4(ToBytes(v[0]), ToBytes(v[1]))));
    }
}

// A linear congruential sequence, bits 16 to 23 of each state: fixed for a seed and independent of
// any library.
Bytes RandomBytes(size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (BYTE& b : bytes) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<BYTE>(seed >> 16);
    }
    return bytes;
}

// ---- CSHA1 -----------------------------------------------------------------------------------

Bytes Digest(CSHA1& sha)
{
    Bytes digest(CSHA1::kDigestSize);
    // Final writes kDigestSize bytes and reports whether it succeeded.
    EXPECT_TRUE(sha.Final(digest.data()));
    return digest;
}

TEST(CSHA1Test, GivesTheStandardsDigests)
{
    CSHA1 sha;
    // The last vector is the empty message: Final with no Update since the one before.
    for (const Sha1Vector& v : Sha1Vectors()) {
        SCOPED_TRACE(v.message.substr(0, 20));
        sha.Update(reinterpret_cast<const BYTE*>(v.message.data()), v.message.size());
        EXPECT_EQ(v.digest, Hex(Digest(sha)));      // each Final starts the next digest
    }
}

TEST(CSHA1Test, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    const Bytes data = RandomBytes(1 << 20, 7);
    CSHA1 sha;
    sha.Update(data.data(), 5);     // dropped by Init
    sha.Init();
    // Pieces of 1, 4, 13, 40, 121 ... bytes, the last cut to what remains, so they start at many
    // offsets within a 64-byte block and later ones span many blocks.
    for (size_t done = 0, piece = 1; done < data.size(); done += piece, piece = piece * 3 + 1) {
        piece = std::min(piece, data.size() - done);
        sha.Update(data.data() + done, piece);
    }
    // A zero-length update changes nothing.
    sha.Update(data.data(), 0);
    EXPECT_EQ(Hex(ReferenceSha1(data)), Hex(Digest(sha)));
}

// ---- HxDecryptor -----------------------------------------------------------------------------

const std::string kPassPhrase = "合言葉は山と川";

// The key the system derives: the pass phrase's SHA-1, its first 16 bytes.
Bytes Encrypt(const Bytes& plain, const std::string& passPhrase = kPassPhrase)
{
    Bytes key = ReferenceSha1(ToBytes(passPhrase));
    key.resize(16);
    // RC4 with that 16-byte key; the same call turns cipher back into plain.
    return ReferenceRc4(key, plain);
}

class Decryptor : public HxDecryptor {
public:
    // The pass phrase's bytes as they stand, UTF-8 for the constant here, are what the key is
    // derived from.
    explicit Decryptor(const std::string& passPhrase = kPassPhrase)
        : HxDecryptor(reinterpret_cast<const BYTE*>(passPhrase.data()), static_cast<DWORD>(passPhrase.size()))
    {
    }
};

class RecordingProgress : public HxProgress {
public:
    // Keeps each (done, total) pair in order.
    int SetProgress(LONGLONG done, LONGLONG total) override
    {
        calls.emplace_back(done, total);
        return 0;
    }
    std::vector<std::pair<LONGLONG, LONGLONG>> calls;
};

// Hex of the decryptor's whole digest buffer.
std::string DigestOf(const HxDecryptor& decryptor) { return Hex(decryptor.digest, sizeof decryptor.digest); }

TEST(HxDecryptorTest, KeyedFromThePassPhraseItDecryptsInPlaceAndIntoABuffer)
{
    Decryptor decryptor;
    // On failure the decryptor's error text is shown.
    ASSERT_TRUE(decryptor.key) << hxtest::Narrow(static_cast<LPCWSTR>(decryptor.lastError));
    // Forty zeros: the digest buffer is all zero bytes until a decryption fills it.
    EXPECT_EQ(std::string(40, '0'), DigestOf(decryptor));
    const Bytes plain = ToBytes("秘密の文書です。Secret text, 2024.");
    const Bytes cipher = Encrypt(plain);
    for (int round = 0; round < 2; ++round) {       // each call is one complete decryption
        SCOPED_TRACE(round);
        Bytes data = cipher;
        EXPECT_EQ(int(data.size()), decryptor.DecryptInPlace(data.data(), DWORD(data.size())));
        EXPECT_EQ(plain, data);
    }
    Bytes out(plain.size() + 10, 0xEE);
    // A capacity beyond the source writes only the source's length; the ten bytes past it keep
    // 0xEE.
    EXPECT_EQ(int(plain.size()), decryptor.Decrypt(cipher.data(), DWORD(cipher.size()), out.data(), DWORD(out.size()), nullptr));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + plain.size()));
    EXPECT_EQ(Bytes(10, 0xEE), Bytes(out.begin() + plain.size(), out.end()));
    // After Decrypt the digest is SHA-1 of the plaintext written.
    EXPECT_EQ(Hex(ReferenceSha1(plain)), DigestOf(decryptor));
    EXPECT_TRUE(decryptor.lastError.IsEmpty());
}

struct ChunkCase {
    size_t length;
    std::vector<std::pair<LONGLONG, LONGLONG>> progress;
};

TEST(HxDecryptorTest, LargeInputsAreOneStreamInChunksOf64KBWithProgressForEach)
{
    // Chunks are 65536 bytes, with a report after each of the bytes done so far and the whole
    // length. 200000 = 3 × 65536 + 3392, so the reports fall at 65536, 131072, 196608 and 200000.
    const ChunkCase cases[] = {
        {65536, {{65536, 65536}}},
        {65537, {{65536, 65537}, {65537, 65537}}},
        {200000, {{65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000}}},
        {1, {{1, 1}}},
    };
    // One decryptor serves every case: each Decrypt starts a new stream and a new digest.
    Decryptor decryptor;
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes plain = RandomBytes(c.length, unsigned(c.length));
        const Bytes cipher = Encrypt(plain);
        Bytes out(c.length);
        RecordingProgress progress;
        EXPECT_EQ(int(c.length), decryptor.Decrypt(cipher.data(), DWORD(c.length), out.data(), DWORD(c.length), &progress));
        EXPECT_TRUE(plain == out);
        EXPECT_EQ(c.progress, progress.calls);
        EXPECT_EQ(Hex(ReferenceSha1(plain)), DigestOf(decryptor));
    }
}

TEST(HxDecryptorTest, OutputBeyondTheCapacityIsDecryptedAndDropped)
{
    Decryptor decryptor;
    const Bytes plain = RandomBytes(100, 3);
    const Bytes cipher = Encrypt(plain);
    Bytes out(10);
    RecordingProgress progress;
    // Only 10 of the 100 bytes fit: 10 are returned and written, and the digest covers just those
    // 10.
    EXPECT_EQ(10, decryptor.Decrypt(cipher.data(), 100, out.data(), 10, &progress));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 10), out);
    EXPECT_EQ(Hex(ReferenceSha1(out)), DigestOf(decryptor));
    ASSERT_EQ(1u, progress.calls.size());
    // The report still gives all 100 bytes: the whole source is decrypted.
    EXPECT_EQ(100, progress.calls[0].first);
    // Across chunks: the stream goes on past the capacity to the end of the source.
    const Bytes big = RandomBytes(150000, 4);
    Bytes part(70000);
    EXPECT_EQ(70000, decryptor.Decrypt(Encrypt(big).data(), 150000, part.data(), 70000, &progress));
    EXPECT_TRUE(Bytes(big.begin(), big.begin() + 70000) == part);
    // Here the output ends inside the second chunk, yet the last report reaches all 150000 bytes.
    EXPECT_EQ(LONGLONG(150000), progress.calls.back().first);
}

TEST(HxDecryptorTest, NothingToWriteIntoAndNothingToRead)
{
    Decryptor decryptor;
    const Bytes cipher = Encrypt(ToBytes("abc"));
    BYTE out[8] = {};
    decryptor.lastError = L"(untouched)";
    // Without output, or with no room, Decrypt gives 0 and touches neither lastError nor the
    // digest.
    EXPECT_EQ(0, decryptor.Decrypt(cipher.data(), 3, nullptr, 8, nullptr));
    EXPECT_EQ(0, decryptor.Decrypt(cipher.data(), 3, out, 0, nullptr));
    EXPECT_STREQ(L"(untouched)", decryptor.lastError);
    EXPECT_EQ(std::string(40, '0'), DigestOf(decryptor));
    // An empty source writes nothing and digests nothing.
    EXPECT_EQ(0, decryptor.Decrypt(cipher.data(), 0, out, 8, nullptr));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", DigestOf(decryptor));
}

// Base64 of bytes, its lines broken every `width` characters.
std::wstring Base64(const Bytes& bytes, size_t width = 76)
{
    // Three bytes make four characters; a last group of n < 3 bytes gives n + 1 letters and '='
    // for the rest, so one byte gives two letters and "==".
    static const wchar_t alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::wstring text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? bytes[i + k] : 0);
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : L'=';
        // (i / 3 + 1) * 4 is the characters written so far; they grow by 4, so a break falls every
        // width characters when width is a multiple of 4, as 16 and 76 are.
        if (width && (i / 3 + 1) * 4 % width == 0)
            text += L"\r\n";
    }
    return text;
}

TEST(HxDecryptorTest, Base64IsDecodedPastNoiseAndThenDecrypted)
{
    Decryptor decryptor;
    const Bytes plain = ToBytes("文書の本文。This is the body of a document, long enough for lines.");
    const std::wstring text = Base64(Encrypt(plain), 16);
    // The text must span several lines so that line breaks are among what is skipped.
    ASSERT_NE(std::wstring::npos, text.find(L"\r\n"));
    // Blanks, punctuation, pad characters and units whose low 7 bits are no base64 letter are passed over.
    std::wstring noisy;
    // After every seventh character a run of noise goes in: a blank, a pad, a '!', a tab and an
    // ideographic space.
    for (size_t i = 0; i < text.size(); ++i)
        noisy += text[i] + std::wstring(i % 7 == 0 ? L" =!\t\u3000" : L"");
    // A null output gives the count of bytes the text decodes to.
    EXPECT_EQ(int(plain.size()), decryptor.DecryptBase64(noisy.c_str(), nullptr, 0));
    Bytes out(plain.size() + 4);
    EXPECT_EQ(int(plain.size()), decryptor.DecryptBase64(noisy.c_str(), out.data(), DWORD(out.size())));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + plain.size()));
}

TEST(HxDecryptorTest, Base64CountsAndCapacity)
{
    Decryptor decryptor;
    struct Count {
        LPCWSTR text;
        int bytes;
    };
    // Four characters make three bytes and each pad drops one; seven characters give 3 + 2 = 5; a
    // single character, 6 bits, makes no byte, and pads alone make none.
    const Count counts[] = {
        {L"QUJD", 3}, {L"QUI=", 2}, {L"QQ==", 1}, {L"QUJDREVG", 6}, {L"QUJDREU", 5}, {L"Q", 0}, {L"====\r\n", 0},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(hxtest::Narrow(c.text));
        EXPECT_EQ(c.bytes, decryptor.DecryptBase64(c.text, nullptr, 0));
        // Without an output buffer the capacity does not limit the count.
        EXPECT_EQ(c.bytes, decryptor.DecryptBase64(c.text, nullptr, 100));
    }
    // A null or empty text gives 0.
    EXPECT_EQ(0, decryptor.DecryptBase64(nullptr, nullptr, 0));
    EXPECT_EQ(0, decryptor.DecryptBase64(L"", nullptr, 0));
    // A unit above U+007F counts as the ASCII character of its low 7 bits: U+00D1 as 'Q'.
    const Bytes plain = ToBytes("ABCDEF");
    const std::wstring text = Base64(Encrypt(plain));
    std::wstring wide = text;
    wide[0] = static_cast<wchar_t>(text[0] | 0x80);
    BYTE out[8] = {};
    EXPECT_EQ(6, decryptor.DecryptBase64(wide.c_str(), out, 8));
    EXPECT_EQ(plain, Bytes(out, out + 6));
    // Capacity 2: two bytes are stored and decrypted, the rest of the text is not read.
    BYTE two[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(2, decryptor.DecryptBase64(text.c_str(), two, 2));
    // The bytes past the capacity keep 0xEE.
    EXPECT_EQ(Bytes({'A', 'B', 0xEE, 0xEE}), Bytes(two, two + 4));
}

TEST(HxDecryptorTest, WithoutAKeyDataPassesThroughOrTheFallbackUnscramblesIt)
{
    Decryptor decryptor;
    decryptor.lastError = L"old";
    // Releasing empties the error text and zeroes the provider, hash and key handles.
    decryptor.ReleaseKey();
    EXPECT_TRUE(decryptor.lastError.IsEmpty());
    EXPECT_EQ(0u, decryptor.provider.get());
    EXPECT_EQ(0u, decryptor.hash.get());
    EXPECT_EQ(0u, decryptor.key.get());
    const Bytes plain = RandomBytes(70000, 9);
    Bytes data = plain;
    // With no key, data passes through unchanged, both in place and into a buffer.
    EXPECT_EQ(int(data.size()), decryptor.DecryptInPlace(data.data(), DWORD(data.size())));
    EXPECT_TRUE(plain == data);
    Bytes out(plain.size());
    EXPECT_EQ(int(plain.size()), decryptor.Decrypt(plain.data(), DWORD(plain.size()), out.data(), DWORD(out.size()), nullptr));
    EXPECT_TRUE(plain == out);
    // No provider: nothing is digested.
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", DigestOf(decryptor));

    const char scrambleKey[] = "fallback key";
    // A fallback scrambler made with the same key lets the keyless decryptor undo what HxScramble
    // did.
    decryptor.fallback.reset(new HxScrambler(scrambleKey, 12, HX_SCRAMBLE, 0));
    Bytes scrambled = plain;
    HxScramble(scrambled.data(), int(scrambled.size()), scrambleKey, 12);
    ASSERT_FALSE(plain == scrambled);
    data = scrambled;
    EXPECT_EQ(int(data.size()), decryptor.DecryptInPlace(data.data(), DWORD(data.size())));
    EXPECT_TRUE(plain == data);
    decryptor.ReleaseKey();
    // Releasing the key drops the fallback as well.
    EXPECT_EQ(nullptr, decryptor.fallback.get());
}

TEST(HxDecryptorTest, AcquiringAgainReplacesTheKey)
{
    Decryptor decryptor;
    const std::string other = "another phrase";
    // Acquiring with another phrase returns 1 and replaces the key: the new phrase's cipher
    // decrypts with it.
    ASSERT_EQ(1, decryptor.AcquireKey(reinterpret_cast<const BYTE*>(other.data()), DWORD(other.size())));
    const Bytes plain = ToBytes("keyed again");
    Bytes data = Encrypt(plain, other);
    EXPECT_EQ(int(plain.size()), decryptor.DecryptInPlace(data.data(), DWORD(data.size())));
    EXPECT_EQ(plain, data);
}

// ---- The CryptoAPI calls, watched and failed through import hooks ----------------------------

struct AcquireCall {
    std::wstring provider;
    DWORD type;
    DWORD flags;
};
std::vector<AcquireCall> g_acquires;
std::vector<DWORD> g_acquireErrors;     // the error of each try in turn; 0 succeeds
// The real function, taken from the hook, so the scripted successes open real containers.
BOOL(WINAPI* g_realAcquire)(HCRYPTPROV*, LPCWSTR, LPCWSTR, DWORD, DWORD) = nullptr;

BOOL WINAPI ScriptedAcquire(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR name, DWORD type, DWORD flags)
{
    // CSHA1's verification context is not the decryptor's key container.
    if (flags & CRYPT_VERIFYCONTEXT)
        return g_realAcquire(provider, container, name, type, flags);
    const size_t attempt = g_acquires.size();
    // Each try is recorded with its provider name, type and flags.
    g_acquires.push_back({name ? name : L"(null)", type, flags});
    // A try past the scripted errors, or scripted with 0, succeeds.
    if (attempt < g_acquireErrors.size() && g_acquireErrors[attempt]) {
        SetLastError(g_acquireErrors[attempt]);
        return FALSE;
    }
    // A scripted success: the container is opened, or made when it is not there yet.
    return g_realAcquire(provider, container, name, type, flags) ||
           g_realAcquire(provider, container, name, type, flags ^ CRYPT_NEWKEYSET);
}

TEST(HxDecryptorCalls, TheKeyContainerIsTriedFourWays)
{
    hxtest::ImportHook hook(HX_IMPORTED(CryptAcquireContextW), ScriptedAcquire);
    ASSERT_TRUE(hook.installed());
    g_realAcquire = hook.original();
    const CString invalid = HxGetSystemErrorText(ERROR_INVALID_PARAMETER);
    const CString denied = HxGetSystemErrorText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(invalid.IsEmpty());
    struct Script {
        const char* name;
        std::vector<DWORD> errors;
        size_t tries;
        int keyed;
        CString lastError;      // with "(old)" in it before
    };
    // A first-try success leaves lastError as it was; a later success empties it; when all four
    // fail it holds the system text of the last error.
    const Script scripts[] = {
        {"first try", {}, 1, 1, L"(old)"},
        {"second try", {ERROR_INVALID_PARAMETER}, 2, 1, L""},
        {"fourth try", {ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED}, 4, 1, L""},
        {"none", {ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED}, 4, 0,
         denied},
    };
    // The order of the four tries: the user's key set, the same created, the machine's key set,
    // the same created.
    const DWORD flags[] = {0, CRYPT_NEWKEYSET, CRYPT_MACHINE_KEYSET, CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET};
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        // Cleared before construction so the constructor's own acquire succeeds; the record is
        // cleared after it, so only AcquireKey's tries are checked.
        g_acquireErrors.clear();
        Decryptor decryptor;
        g_acquires.clear();
        g_acquireErrors = s.errors;
        decryptor.lastError = L"(old)";
        EXPECT_EQ(s.keyed, decryptor.AcquireKey(reinterpret_cast<const BYTE*>(kPassPhrase.data()), DWORD(kPassPhrase.size())));
        EXPECT_STREQ(s.lastError, decryptor.lastError);
        ASSERT_EQ(s.tries, g_acquires.size());
        for (size_t i = 0; i < s.tries; ++i) {
            EXPECT_EQ(L"Microsoft Enhanced Cryptographic Provider v1.0", g_acquires[i].provider);
            EXPECT_EQ(DWORD(PROV_RSA_FULL), g_acquires[i].type);
            EXPECT_EQ(flags[i], g_acquires[i].flags);
        }
        // The key handle is valid exactly when AcquireKey reports 1.
        EXPECT_EQ(s.keyed != 0, decryptor.key.valid());
    }
    g_acquireErrors.clear();
}

ALG_ID g_derivedAlgorithm = 0;
DWORD g_deriveFlags = 0;
BOOL(WINAPI* g_realDerive)(HCRYPTPROV, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*) = nullptr;

// Records the last derivation's algorithm and flags, then derives the real key.
BOOL WINAPI RecordingDerive(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH hash, DWORD flags, HCRYPTKEY* key)
{
    g_derivedAlgorithm = algorithm;
    g_deriveFlags = flags;
    return g_realDerive(provider, algorithm, hash, flags, key);
}

TEST(HxDecryptorCalls, TheKeyIsA128BitRc4KeyAndNothingMore)
{
    hxtest::ImportHook hook(HX_IMPORTED(CryptDeriveKey), RecordingDerive);
    ASSERT_TRUE(hook.installed());
    g_realDerive = hook.original();
    Decryptor decryptor;
    EXPECT_TRUE(decryptor.key);
    EXPECT_EQ(ALG_ID(CALG_RC4), g_derivedAlgorithm);
    // The upper 16 bits of the flags carry the key length in bits, 0x0080 = 128, and the lower
    // option bits are all clear.
    EXPECT_EQ(0x00800000u, g_deriveFlags);
}

// One set per function type: the error to fail with, how many calls pass first, and the real
// function.
template <class Function>
struct Refusal {
    static inline DWORD error = 0;
    static inline int allowed = 0;      // calls that go through before the refusals begin
    static inline Function real = nullptr;
};

using DecryptFunction = BOOL(WINAPI*)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*);
using HashDataFunction = BOOL(WINAPI*)(HCRYPTHASH, const BYTE*, DWORD, DWORD);

BOOL WINAPI RefusingDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length)
{
    using R = Refusal<DecryptFunction>;
    // Post-decrement: with allowed 1 the first call passes and leaves 0, and every later call
    // fails with the scripted error.
    if (R::allowed-- > 0)
        return R::real(key, hash, final, flags, data, length);
    SetLastError(R::error);
    return FALSE;
}

BOOL WINAPI RefusingHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags)
{
    using R = Refusal<HashDataFunction>;
    if (R::allowed-- > 0)
        return R::real(hash, data, length, flags);
    SetLastError(R::error);
    return FALSE;
}

TEST(HxDecryptorCalls, AFailedDecryptionKeepsWhatWasWrittenAndTheSystemsText)
{
    using R = Refusal<DecryptFunction>;
    Decryptor decryptor;
    const Bytes plain = RandomBytes(150000, 5);
    const Bytes cipher = Encrypt(plain);
    Bytes out(plain.size());
    // A full run first, to keep its digest for comparison.
    ASSERT_EQ(int(plain.size()), decryptor.Decrypt(cipher.data(), DWORD(cipher.size()), out.data(), DWORD(out.size()), nullptr));
    const std::string digest = DigestOf(decryptor);

    hxtest::ImportHook hook(HX_IMPORTED(CryptDecrypt), RefusingDecrypt);
    ASSERT_TRUE(hook.installed());
    R::real = hook.original();
    R::error = ERROR_INVALID_PARAMETER;
    R::allowed = 1;     // the second chunk fails
    Bytes partial(plain.size(), 0);
    RecordingProgress progress;
    EXPECT_EQ(0, decryptor.Decrypt(cipher.data(), DWORD(cipher.size()), partial.data(), DWORD(partial.size()), &progress));
    // The first chunk is written; nothing after it is.
    EXPECT_TRUE(Bytes(plain.begin(), plain.begin() + 65536) == Bytes(partial.begin(), partial.begin() + 65536));
    EXPECT_TRUE(Bytes(partial.size() - 65536, 0) == Bytes(partial.begin() + 65536, partial.end()));
    // Only the first chunk is reported; the failure leaves the digest of the earlier run and sets
    // the system's error text.
    EXPECT_EQ(1u, progress.calls.size());
    EXPECT_EQ(digest, DigestOf(decryptor));
    EXPECT_STREQ(HxGetSystemErrorText(ERROR_INVALID_PARAMETER), decryptor.lastError);

    decryptor.lastError.Empty();
    R::allowed = 0;
    Bytes data = cipher;
    // With every decrypt refused, the in-place call gives 0 and the same text, and the Base64 form
    // gives 0 too.
    EXPECT_EQ(0, decryptor.DecryptInPlace(data.data(), DWORD(data.size())));
    EXPECT_STREQ(HxGetSystemErrorText(ERROR_INVALID_PARAMETER), decryptor.lastError);
    EXPECT_EQ(0, decryptor.DecryptBase64(Base64(cipher).c_str(), data.data(), DWORD(data.size())));
}

TEST(HxDecryptorCalls, AFailingStepOfTheKeysDerivationLeavesNoKey)
{
    using R = Refusal<HashDataFunction>;
    hxtest::ImportHook hook(HX_IMPORTED(CryptHashData), RefusingHashData);
    ASSERT_TRUE(hook.installed());
    R::real = hook.original();
    // Refuses the first hash call of the key's derivation.
    R::error = ERROR_ACCESS_DENIED;
    R::allowed = 0;
    Decryptor decryptor;
    // No key is left, and the system's text for the refusal is kept.
    EXPECT_FALSE(decryptor.key);
    EXPECT_STREQ(HxGetSystemErrorText(ERROR_ACCESS_DENIED), decryptor.lastError);
    Bytes data = ToBytes("plain");
    EXPECT_EQ(5, decryptor.DecryptInPlace(data.data(), 5));     // passed through
    EXPECT_EQ(ToBytes("plain"), data);
}

TEST(HxDecryptorCalls, ADigestTheSystemCannotMakeFailsTheDecryption)
{
    using R = Refusal<HashDataFunction>;
    Decryptor decryptor;        // keyed before the hook
    ASSERT_TRUE(decryptor.key);
    hxtest::ImportHook hook(HX_IMPORTED(CryptHashData), RefusingHashData);
    ASSERT_TRUE(hook.installed());
    R::real = hook.original();
    R::error = ERROR_INVALID_PARAMETER;
    R::allowed = 0;
    const Bytes plain = ToBytes("digest me");
    const Bytes cipher = Encrypt(plain);
    Bytes out(plain.size());
    // Decryption succeeds but the digest cannot be made, so the result is 0.
    EXPECT_EQ(0, decryptor.Decrypt(cipher.data(), DWORD(cipher.size()), out.data(), DWORD(out.size()), nullptr));
    EXPECT_EQ(plain, out);      // written before the digest failed
    // The digest stays all zero, since none was finished.
    EXPECT_EQ(std::string(40, '0'), DigestOf(decryptor));
    EXPECT_STREQ(HxGetSystemErrorText(ERROR_INVALID_PARAMETER), decryptor.lastError);
}

void*(__cdecl* g_realMalloc)(size_t) = nullptr;

void* __cdecl RefusingWorkBuffer(size_t bytes)
{
    // Only the allocation of the work buffer's size is refused; every other allocation goes
    // through.
    return bytes == HxDecryptor::kWorkBufferSize ? nullptr : g_realMalloc(bytes);
}

TEST(HxDecryptorCalls, WithoutItsWorkBufferDecryptGivesZero)
{
    std::unique_ptr<Decryptor> decryptor;
    {
        // The hook is live only while the decryptor is built.
        hxtest::ImportHook hook(HX_IMPORTED(malloc), RefusingWorkBuffer);
        ASSERT_TRUE(hook.installed());
        g_realMalloc = hook.original();
        decryptor = std::make_unique<Decryptor>();
    }
    EXPECT_FALSE(decryptor->workBuffer);
    const Bytes cipher = Encrypt(ToBytes("abc"));
    BYTE out[3];
    // Without its work buffer Decrypt gives 0.
    EXPECT_EQ(0, decryptor->Decrypt(cipher.data(), 3, out, 3, nullptr));
    Bytes data = cipher;
    // DecryptInPlace does not use the work buffer, so it still decrypts.
    EXPECT_EQ(3, decryptor->DecryptInPlace(data.data(), 3));
    EXPECT_EQ(ToBytes("abc"), data);
}

}  // namespace

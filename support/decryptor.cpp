/*
 * Holds the CryptoAPI side of the pass-phrase decryptor and of CSHA1, each hash, key and provider
 * handle owned by a scoped wrapper whose traits close it here. CSHA1 keeps its own verification
 * context and carries the first failure in m_error from Init to Final, so later Update calls do
 * nothing once the hash has failed. HxDecryptor derives its RC4 key in AcquireKey, and every
 * decryption path ends in DecryptChunk: DecryptInPlace calls it once, Decrypt calls it per chunk
 * while hashing the output, and DecryptBase64 decodes first and then calls DecryptInPlace.
 */
#include "support/decryptor.h"

#include "support/progress.h"
#include "support/text.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <iterator>

void HxCryptProviderTraits::close(type provider) noexcept { CryptReleaseContext(provider, 0); }
void HxCryptHashTraits::close(type hash) noexcept { CryptDestroyHash(hash); }
void HxCryptKeyTraits::close(type key) noexcept { CryptDestroyKey(key); }

namespace {

// The provider's key-container choices, tried in turn until one opens: the user's existing
// container, a new one, the machine's, a new machine one.
constexpr DWORD kContainerTries[] = {0, CRYPT_NEWKEYSET, CRYPT_MACHINE_KEYSET, CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET};
// A 128-bit RC4 key: the key length goes in the upper 16 bits of the derive flags.
constexpr DWORD kKeyFlags = 128u << 16;

// The bytes of a base64 alphabet character, -1 for every other ASCII character.
struct Base64Table {
    // Indexed by a character's low 7 bits; alphabet characters hold their 6-bit value, all others
    // -1.
    signed char values[128];
    // Built at compile time: every entry is set to -1 first, then the 64 alphabet entries are
    // overwritten.
    constexpr Base64Table() : values()
    {
        for (int c = 0; c < 128; ++c)
            values[c] = -1;
        for (int i = 0; i < 26; ++i) {
            values['A' + i] = static_cast<signed char>(i);
            values['a' + i] = static_cast<signed char>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            values['0' + i] = static_cast<signed char>(52 + i);
        values['+'] = 62;
        values['/'] = 63;
    }
};
constexpr Base64Table kBase64;

}  // namespace

// ---- CSHA1 -----------------------------------------------------------------------------------

CSHA1::CSHA1()
{
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        m_provider.reset(provider);
    Init();
}

// Dropping the old hash first means a failed CryptCreateHash leaves m_hash empty and m_error set,
// so Update and Final skip the system calls.
void CSHA1::Init()
{
    m_hash.reset();
    m_error = 0;
    HCRYPTHASH hash = 0;
    if (m_provider && CryptCreateHash(m_provider.get(), CALG_SHA1, 0, 0, &hash))
        m_hash.reset(hash);
    else
        Fail();
}

void CSHA1::Update(const BYTE* data, size_t length)
{
    // The system hashes at most a DWORD's worth of bytes a call.
    while (length > 0 && m_error == 0) {
        // Lengths above MAXDWORD are split, so a size_t count on a 64-bit build is hashed whole.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(length, MAXDWORD));
        if (!CryptHashData(m_hash.get(), data, piece, 0))
            Fail();
        data += piece;
        length -= piece;
    }
}

bool CSHA1::Final(BYTE digest[kDigestSize])
{
    DWORD size = kDigestSize;
    if (m_error == 0 && !CryptGetHashParam(m_hash.get(), HP_HASHVAL, digest, &size, 0))
        Fail();
    // The error is saved before Init, which clears m_error, and it is restored to the thread after
    // Init so that Init's own calls cannot overwrite it.
    const DWORD error = m_error;
    if (error)
        std::memset(digest, 0, kDigestSize);
    Init();
    if (error)
        SetLastError(error);
    return error == 0;
}

void CSHA1::Fail()
{
    // A failure whose thread error reads 0 is still recorded, as NTE_FAIL, so that m_error is
    // never 0 after a failure.
    if (m_error == 0)
        m_error = GetLastError() ? GetLastError() : static_cast<DWORD>(NTE_FAIL);
}

// ---- HxDecryptor -----------------------------------------------------------------------------

HxDecryptor::HxDecryptor(const BYTE* passPhrase, DWORD length)
{
    AcquireKey(passPhrase, length);
    std::memset(digest, 0, sizeof digest);
    workBuffer.reset(malloc(kWorkBufferSize));
}

HxDecryptor::~HxDecryptor() { ReleaseKey(); }

void HxDecryptor::DropKey()
{
    hash.reset();
    key.reset();
    provider.reset();
}

int HxDecryptor::AcquireKey(const BYTE* passPhrase, DWORD length)
{
    DropKey();
    // The loop ends at the first container flag that opens, so later tries never replace a
    // provider already held.
    for (size_t attempt = 0; attempt < std::size(kContainerTries) && !provider; ++attempt) {
        HCRYPTPROV opened = 0;
        if (!CryptAcquireContextW(&opened, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, kContainerTries[attempt])) {
            RecordLastError();
            continue;
        }
        provider.reset(opened);
        // The text of the failed earlier tries describes no current failure once a later try has
        // succeeded.
        if (attempt > 0)
            lastError.Empty();
    }
    if (!provider)
        return 0;
    HCRYPTHASH phraseHash = 0;
    if (!CryptCreateHash(provider.get(), CALG_SHA1, 0, 0, &phraseHash)) {
        RecordLastError();
        return 0;
    }
    hash.reset(phraseHash);
    HCRYPTKEY derived = 0;
    if (!CryptHashData(hash.get(), passPhrase, length, 0) ||
        !CryptDeriveKey(provider.get(), CALG_RC4, hash.get(), kKeyFlags, &derived)) {
        RecordLastError();
        return 0;
    }
    key.reset(derived);
    return 1;
}

void HxDecryptor::ReleaseKey()
{
    DropKey();
    lastError.Empty();
    fallback.reset();
}

BOOL HxDecryptor::DecryptChunk(ULONG_PTR withHash, BOOL final, DWORD flags, BYTE* data, DWORD* length)
{
    // Without a key and without a fallback, the bytes and *length are left as they were.
    if (key)
        return CryptDecrypt(key.get(), withHash, final, flags, data, length);
    if (fallback)
        fallback->SetMode(HX_UNSCRAMBLE).Process(data, static_cast<int>(*length));
    return TRUE;
}

int HxDecryptor::DecryptInPlace(BYTE* data, DWORD length)
{
    if (!DecryptChunk(0, TRUE, 0, data, &length)) {
        RecordLastError();
        return 0;
    }
    return static_cast<int>(length);
}

int HxDecryptor::Decrypt(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD capacity,
                         HxProgress* progress)
{
    if (!destination || capacity == 0 || !workBuffer)
        return 0;
    BYTE* const work = static_cast<BYTE*>(workBuffer.get());
    CSHA1 sha;
    DWORD done = 0;
    DWORD written = 0;
    while (done < sourceLength) {
        const DWORD rest = sourceLength - done;
        // The final flag is set only on the chunk that reaches sourceLength; for example, 0x18000
        // bytes go as 0x10000 with FALSE, then 0x8000 with TRUE.
        const BOOL last = rest <= kChunkSize;
        DWORD count = last ? rest : static_cast<DWORD>(kChunkSize);
        std::memcpy(work, source + done, count);
        done += count;
        if (!DecryptChunk(0, last, 0, work, &count)) {
            RecordLastError();
            return 0;
        }
        // written never exceeds capacity, so once the destination is full, the remaining chunks
        // are decrypted but not copied or hashed.
        const DWORD take = std::min(count, capacity - written);
        if (take > 0) {
            // Nothing is hashed without a provider, so a keyless Decrypt ends with the digest of
            // no bytes.
            if (provider)
                sha.Update(work, take);
            std::memcpy(destination + written, work, take);
            written += take;
        }
        if (progress)
            progress->SetProgress(done, sourceLength);
    }
    BYTE outputDigest[CSHA1::kDigestSize];
    if (!sha.Final(outputDigest)) {
        RecordLastError();
        return 0;
    }
    // The digest is copied only here, after every chunk and Final have succeeded.
    std::memcpy(digest, outputDigest, sizeof digest);
    return static_cast<int>(written);
}

int HxDecryptor::DecryptBase64(const wchar_t* text, BYTE* out, DWORD capacity)
{
    if (!text || !*text)
        return 0;
    const bool store = out && capacity > 0;
    DWORD count = 0;
    unsigned bits = 0;
    int pending = 0;
    for (const wchar_t* c = text; *c; ++c) {
        // For example, "TQ==" gives T=19 and Q=16; after Q, bits is 19<<6|16 = 1232 with 12 bits
        // pending, leaving 4, so the byte is 1232>>4 = 77, and the two '=' are skipped.
        const int value = kBase64.values[*c & 0x7F];
        if (value < 0)
            continue;
        // Masking to 14 bits keeps the unsigned value from growing, since at most 6 new bits join
        // the at most 7 left pending.
        bits = (bits << 6 | value) & 0x3FFF;     // at most 14 bits are ever pending
        pending += 6;
        if (pending < 8)
            continue;
        pending -= 8;
        if (store)
            out[count] = static_cast<BYTE>(bits >> pending);
        // count is raised even when nothing is stored, so a null out or capacity 0 makes this a
        // count of all the decoded bytes.
        if (++count == capacity && store)
            break;
    }
    return store ? DecryptInPlace(out, count) : static_cast<int>(count);
}

void HxDecryptor::RecordLastError()
{
    CString text = HxGetSystemErrorText(0);
    if (!text.IsEmpty())
        lastError = text;
}

// The pass-phrase decryptor: data encrypted with RC4 under a 128-bit key that the system's
// enhanced RSA provider derives from the SHA-1 hash of a pass phrase, decrypted through the
// CryptoAPI in place, from one buffer into another in 64 KB chunks (with progress and a SHA-1
// digest of what was written), or from base64 text. CSHA1 is the SHA-1 (FIPS 180-1) it digests
// with, the system's own hash behind an initialise, update and final interface.
//
// A decryptor is keyed once, at construction; the key lives in the system's provider until
// ReleaseKey or destruction. Without a key (the provider, hash or key could not be had, or
// ReleaseKey ran) decryption passes data through unchanged, or unscrambles it with an attached
// fallback scrambler (support/scrambler.h), and counts as successful: the error text tells why
// there is no key, and the digest of a keyless Decrypt is that of no bytes. Failures give 0 and
// keep the system's text for the last one in lastError (the text is left as it was when the
// system has none for the error). Nothing here throws but allocation (CMemoryException).
//
// Acquiring the key may create the provider's default key container, for the user or the machine,
// as a lasting side effect. RC4 under an unsalted hash of a pass phrase is a weak cipher: it is
// here because the data it reads is made that way.
//
// One thread at a time per object: the error text, the digest and the work buffer are unlocked.
#pragma once

#include "framework/strings.h"
#include "support/scoped.h"
#include "support/scrambler.h"

#include <memory>

class HxProgress;

// CryptoAPI handles. HCRYPTPROV, HCRYPTHASH and HCRYPTKEY are all ULONG_PTR; each close is
// defined where wincrypt.h is included, in decryptor.cpp.
struct HxCryptProviderTraits {
    using type = ULONG_PTR;
    static type invalid() noexcept { return 0; }
    static void close(type provider) noexcept;
};
struct HxCryptHashTraits {
    using type = ULONG_PTR;
    static type invalid() noexcept { return 0; }
    static void close(type hash) noexcept;
};
struct HxCryptKeyTraits {
    using type = ULONG_PTR;
    static type invalid() noexcept { return 0; }
    static void close(type key) noexcept;
};
using HxCryptProvider = HxScopedHandle<HxCryptProviderTraits>;
using HxCryptHash = HxScopedHandle<HxCryptHashTraits>;
using HxCryptKey = HxScopedHandle<HxCryptKeyTraits>;

class CSHA1 {
public:
    enum : int { kDigestSize = 20 };

    CSHA1();                    // a digest is started
    CSHA1(const CSHA1&) = delete;
    CSHA1& operator=(const CSHA1&) = delete;

    // Starts a new digest; what was added before is dropped.
    void Init();
    void Update(const BYTE* data, size_t length);
    // The digest of the bytes added since Init into digest; then a new digest starts. False when
    // the system's hash failed on the way (digest is then all zero; the cause stays in the
    // thread's last error).
    bool Final(BYTE digest[kDigestSize]);

private:
    void Fail();

    HxCryptProvider m_provider;     // a verification-only context of its own
    HxCryptHash m_hash;
    DWORD m_error = 0;              // the first failure since Init; 0 when none
};

class HxDecryptor {
public:
    enum : DWORD {
        kChunkSize = 0x10000,       // bytes decrypted at a time by Decrypt
        kWorkBufferSize = 0x11000,
    };

    // Keys the decryptor with the length bytes of the pass phrase. Never fails: a missing key
    // shows as lastError and as data passed through.
    HxDecryptor(const BYTE* passPhrase, DWORD length);
    ~HxDecryptor();             // ReleaseKey, then the work buffer is freed
    HxDecryptor(const HxDecryptor&) = delete;
    HxDecryptor& operator=(const HxDecryptor&) = delete;

    // Drops any key it holds (not the fallback) and derives a new one: 1 when the key exists, else
    // 0 with the cause in lastError. A provider had only on a retry (a new key container, or the
    // machine's) empties lastError.
    int AcquireKey(const BYTE* passPhrase, DWORD length);
    // Destroys the hash and the key, releases the provider, empties lastError and deletes the
    // fallback. Decryption then passes data through.
    void ReleaseKey();

    // One CryptDecrypt of *length bytes of data in place (final: the last piece of a stream;
    // *length becomes the bytes decrypted). Without a key: the fallback unscrambles the bytes,
    // or they stay as they are; TRUE either way.
    BOOL DecryptChunk(ULONG_PTR hash, BOOL final, DWORD flags, BYTE* data, DWORD* length);
    // One complete decryption of data in place: the bytes decrypted, 0 on failure.
    int DecryptInPlace(BYTE* data, DWORD length);
    // Decrypts sourceLength bytes as one stream in chunks of kChunkSize, writing at most capacity
    // bytes to destination and setting digest to the SHA-1 of what it wrote. Output beyond capacity
    // is decrypted and dropped. progress, when given, gets (bytes done, sourceLength) after each
    // chunk. The bytes written; 0 for a null destination or capacity 0 (lastError untouched) and on
    // failure, when what was already written stays and digest is unchanged.
    int Decrypt(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD capacity, HxProgress* progress);
    // Decodes base64 text (only 'A'-'Z', 'a'-'z', '0'-'9', '+' and '/' count, each character read by
    // its low 7 bits; '=', line breaks and anything else are passed over) into out, stopping at
    // capacity bytes, and decrypts those in place: their DecryptInPlace result. With a null out or
    // capacity 0, the number of bytes the text decodes to. 0 for a null or empty text.
    int DecryptBase64(const wchar_t* text, BYTE* out, DWORD capacity);
    // lastError becomes the system's text for the calling thread's last error, when it has one.
    void RecordLastError();

    BYTE digest[CSHA1::kDigestSize];    // of the last Decrypt's output; zero after construction
    HxCryptProvider provider;
    HxCryptHash hash;                   // the pass phrase's hash, kept with the key
    HxCryptKey key;
    CString lastError;                  // empty when nothing failed
    HxMallocBlock workBuffer;           // kWorkBufferSize bytes; null when it could not be had
    // Used in place of a missing key when attached; the decryptor owns it. Attach one with
    // fallback.reset(new HxScrambler(key, keyLength, HX_UNSCRAMBLE, 0)).
    std::unique_ptr<HxScrambler> fallback;

private:
    void DropKey();
};

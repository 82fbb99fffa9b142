// The decryptor over 64 MB against a raw CryptDecrypt loop over the same 64 KB chunks with a key
// derived the same way; the decryptor also copies each chunk twice and digests its output, so a
// second raw loop hashes its output as well.
#include "harness.h"

#include "support/decryptor.h"

#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kBytes = 64u << 20;
const char kPassPhrase[] = "bench pass phrase";

std::vector<BYTE> g_source(kBytes, 0x5A);
std::vector<BYTE> g_destination(kBytes);
std::vector<BYTE> g_work(kBytes);

HxDecryptor g_decryptor(reinterpret_cast<const BYTE*>(kPassPhrase), sizeof kPassPhrase - 1);

// The raw side's own provider and key, as the decryptor makes them.
struct RawKey {
    RawKey()
    {
        if (!CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0))
            CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET);
        CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash);
        CryptHashData(hash, reinterpret_cast<const BYTE*>(kPassPhrase), sizeof kPassPhrase - 1, 0);
        CryptDeriveKey(provider, CALG_RC4, hash, 128u << 16, &key);
    }
    ~RawKey()
    {
        CryptDestroyKey(key);
        CryptDestroyHash(hash);
        CryptReleaseContext(provider, 0);
    }
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
};

RawKey g_raw;

// CryptDecrypt over the source in 64 KB chunks in place of a copy, as one stream.
void RawDecrypt(bool digest)
{
    std::memcpy(g_work.data(), g_source.data(), kBytes);
    HCRYPTPROV sha = 0;
    HCRYPTHASH hash = 0;
    if (digest) {
        CryptAcquireContextW(&sha, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
        CryptCreateHash(sha, CALG_SHA1, 0, 0, &hash);
    }
    for (DWORD done = 0; done < kBytes; done += HxDecryptor::kChunkSize) {
        DWORD count = HxDecryptor::kChunkSize;
        CryptDecrypt(g_raw.key, 0, done + count >= kBytes, 0, g_work.data() + done, &count);
        if (digest)
            CryptHashData(hash, g_work.data() + done, count, 0);
    }
    if (digest) {
        BYTE value[20];
        DWORD size = sizeof value;
        CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0);
        CryptDestroyHash(hash);
        CryptReleaseContext(sha, 0);
    }
}

void LibraryDecrypt()
{
    if (g_decryptor.Decrypt(g_source.data(), kBytes, g_destination.data(), kBytes, nullptr) != int(kBytes))
        std::printf("!! HxDecryptor::Decrypt failed\n");
}

HX_BENCH("HxDecryptor::Decrypt 64 MB (vs raw CryptDecrypt loop)", 1, LibraryDecrypt, [] { RawDecrypt(false); });
HX_BENCH("HxDecryptor::Decrypt 64 MB (vs raw CryptDecrypt and SHA-1)", 1, LibraryDecrypt, [] { RawDecrypt(true); });

}  // namespace

HX_BENCH_MAIN()

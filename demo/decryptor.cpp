// The pass-phrase decryptor: a sample encrypted under a pass phrase, decrypted from base64 text,
// with the digest of the plaintext; a wrong pass phrase; and the fallback scrambler without a key.
#include "demo/demo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kPassPhrase[] = "合言葉は山と川";
// RC4 under the pass phrase's key, as base64 with line breaks.
const wchar_t kSample[] = L"8wAj/e7s/MQ8P0mjQtcUqQmkV6+5dA9lnetRhdA3rIMXj6Y/n6HACGl3jSXwwzF7\r\n"
                          L"37MEhnSvs1gfm3h/AIhXFIazzNjpKezANZn8HzQRj/qQ5Ck1iVOUnyW2hg==\r\n";

std::string Digest(const HxDecryptor& decryptor)
{
    return hxdemo::Hex(std::string(reinterpret_cast<const char*>(decryptor.digest), sizeof decryptor.digest));
}

class Dots : public HxProgress {
public:
    int SetProgress(LONGLONG done, LONGLONG total) override
    {
        std::printf(" %lld/%lld", done, total);
        return 0;
    }
};

void Decrypt(const char* passPhrase, bool showText)
{
    HxDecryptor decryptor(reinterpret_cast<const BYTE*>(passPhrase), DWORD(strlen(passPhrase)));
    const int size = decryptor.DecryptBase64(kSample, nullptr, 0);
    std::vector<BYTE> cipher(size);
    // Decode only: a decryptor without a key passes the bytes through.
    HxDecryptor decoder(nullptr, 0);
    decoder.ReleaseKey();
    decoder.DecryptBase64(kSample, cipher.data(), DWORD(size));
    std::vector<BYTE> plain(size);
    Dots progress;
    std::printf("  pass phrase \"%s\": %d bytes, progress", passPhrase, size);
    const int written = decryptor.Decrypt(cipher.data(), DWORD(size), plain.data(), DWORD(size), &progress);
    const std::string bytes(plain.begin(), plain.end());
    std::printf("\n    %d bytes, beginning %s\n", written, hxdemo::Hex(bytes.substr(0, 12)).c_str());
    if (showText)
        std::printf("    as text: %s\n", bytes.c_str());
    std::printf("    SHA-1 of the output: %s\n", Digest(decryptor).c_str());
}

}  // namespace

HX_DEMO_SECTION(85, "Pass-phrase decryptor")
{
    std::printf("The sample is %u characters of base64 text; it decodes to %d bytes.\n", unsigned(wcslen(kSample)),
                HxDecryptor(nullptr, 0).DecryptBase64(kSample, nullptr, 0));
    Decrypt(kPassPhrase, true);
    std::printf("RC4 carries no check of its own: a wrong pass phrase gives other bytes, and another digest.\n");
    Decrypt("違う合言葉", false);

    HxDecryptor decryptor(reinterpret_cast<const BYTE*>(kPassPhrase), DWORD(strlen(kPassPhrase)));
    std::string word = "見本";
    HxScramble(reinterpret_cast<BYTE*>(&word[0]), int(word.size()), "key", 3);
    decryptor.ReleaseKey();
    decryptor.fallback.reset(new HxScrambler("key", 3, HX_UNSCRAMBLE, 0));
    decryptor.DecryptInPlace(reinterpret_cast<BYTE*>(&word[0]), DWORD(word.size()));
    std::printf("Without a key, the attached scrambler unscrambles instead: %s\n", word.c_str());
}

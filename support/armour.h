// Letter-pair armour: any block of bytes written as plain capital letters, two per byte, so that
// binary data can stand in a text file or an INI value; and HxEncoder, which compresses
// (support/compress.h) and scrambles (support/scrambler.h) a block on request before armouring it.
//
// Each byte b becomes 'A' + (b >> 4), then 'A' + (b & 15): only 'A'..'P' occur. With a line
// width w above 0, CR LF ends every line of w letters (w rounded up to an even number) and a last
// line that is not full; with w of 0 or less there are no line breaks. The text ends with a NUL,
// which the sizes count. Decoding passes over every unit that is not 'A'..'P' (line breaks,
// blanks, anything else) and drops a letter left without its pair.
//
// The armour functions hold no state and fail only for a text of more than INT_MAX characters
// (result 0, nothing written). HxEncoder's allocations that fail are CMemoryException; it
// scrambles without feedback, so its output is the same in every process.
#pragma once

#include "framework/files.h"
#include "framework/strings.h"
#include "support/scoped.h"

// The characters of the text, NUL included, written to out unless it is null (the caller gives
// out that much room, the result of the call with null out); 0 when that would pass INT_MAX.
int HxEncodeLetterPairs(const BYTE* data, int length, char* out, int width);
int HxEncodeLetterPairsW(const BYTE* data, int length, wchar_t* out, int width);
// The UTF-16 text in text; its size as above.
int HxEncodeLetterPairsToString(const BYTE* data, int length, CString& text, int width);

// The bytes that NUL-terminated letter-pair text holds, written to out unless it is null (the
// caller gives out room for the count from the call with null out); 0 for null text. The two
// names are one operation.
int HxDecodeLetterPairsW(LPCWSTR text, BYTE* out);
int HxDecodeLetterPairs(LPCWSTR text, BYTE* out);

// Letter pairs of scramble(compress(data)), each step only when asked for.
class HxEncoder {
public:
    HxEncoder() = default;
    virtual ~HxEncoder();
    HxEncoder(const HxEncoder&) = delete;
    HxEncoder& operator=(const HxEncoder&) = delete;

    // A non-empty key: a copy of it becomes the key and scrambling is on. Null or empty: no key,
    // scrambling off.
    void SetKey(const char* key);
    // Scrambling on without a key scrambles nothing.
    HxEncoder& SetScramble(int flag);
    HxEncoder& SetCompress(int flag);

    // A new NUL-terminated text from calloc, which the caller frees with free(); 16 zero bytes (an
    // empty text) for null data, a length of 0 or less, or a text beyond INT_MAX characters.
    // A compressor failure armours what it wrote.
    char* Encode(const BYTE* data, int length, int width);
    // Writes the text without its NUL to the file: 1 when a non-empty text was written, 0 when
    // the text is empty or there is no file. The file's Write reports as it does.
    int EncodeToFile(const BYTE* data, int length, CFile* file, int width);

    int m_bCompress = 0;
    int m_bScramble = 0;
    HxMallocBlock m_key;        // the key's copy, a NUL-terminated narrow string; empty: none
};

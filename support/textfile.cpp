#include "support/textfile.h"

#include "support/file.h"
#include "support/internal/allocate.h"
#include "support/internal/exceptions.h"
#include "support/text.h"

#include <mbctype.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

int g_StripNonBmp = 0;

namespace {

// Runs a clean-up step of the destructor: framework exceptions are deleted, and nothing else
// may leave a destructor either.
template <class Step>
void Quietly(Step step) noexcept
{
    try {
        hx::internal::DiscardException<CException>(step);
    } catch (...) {
    }
}

constexpr int kBufferSize = 0x40000;
constexpr int kSniffSize = 4096;

bool InRange(int byte, int first, int last) { return byte >= first && byte <= last; }

bool ContinuesUtf8(const BYTE* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        if (!InRange(bytes[i], 0x80, 0xBF))
            return false;
    return true;
}

// Bytes that can follow a lead byte in the double-byte code pages (Shift-JIS, GBK, Big5, UHC).
// Pairing a lead byte with anything else would let it swallow a line break or a quote that
// belongs to the text.
bool IsTrailByte(int byte) { return byte >= 0x40 && byte != 0x7F; }

bool IsFollowerOf(int byte, bool utf8) { return utf8 ? InRange(byte, 0x80, 0xBF) : IsTrailByte(byte); }

// The length of the UTF-8 sequence a byte at or above 0x80 begins; 1 when it begins none.
int Utf8SequenceLength(int lead)
{
    if (InRange(lead, 0xC2, 0xDF))
        return 2;
    if (InRange(lead, 0xE0, 0xEF))
        return 3;
    if (InRange(lead, 0xF0, 0xF4))
        return 4;
    return 1;
}

// Ends a byte line of stored bytes; a piece that is only the end-of-file mark 0x1A is no line.
int FinishPiece(char* out, int stored)
{
    out[stored] = '\0';
    if (stored == 1 && out[0] == '\x1A') {
        out[0] = '\0';
        return 0;
    }
    return stored > 0 ? 1 : 0;
}

int FinishUtf16Piece(LPWSTR out, int stored)
{
    out[stored] = L'\0';
    if (stored == 1 && out[0] == 0x1A) {
        out[0] = L'\0';
        return 0;
    }
    return stored;
}

void StripNonBmp(LPWSTR text)
{
    LPWSTR to = text;
    for (LPCWSTR from = text; *from; ++from) {
        if (HxIsHighSurrogate(*from)) {
            if (!from[1])
                break;
            ++from;
            continue;
        }
        *to++ = *from;
    }
    *to = L'\0';
}

// A file may hand out fewer bytes than asked before its end; only 0 is the end.
UINT ReadFully(CFile& file, BYTE* bytes, UINT count)
{
    UINT total = 0;
    while (total < count) {
        const UINT part = file.Read(bytes + total, count - total);
        if (part == 0)
            break;
        total += part;
    }
    return total;
}

}  // namespace

// The first telling byte decides. A NUL is half of a UTF-16 unit of ASCII text: at an odd offset
// the high half of a little-endian unit, at an even one of a big-endian unit. The long UTF-8 forms
// are tested with their continuations before anything else claims their lead byte; a byte from
// 0x80 to 0xC1 begins no UTF-8 sequence, so the text is in the multibyte code page; a two-byte
// UTF-8 form (lead 0xC2-0xDF) decides nothing, since two half-width katakana look the same.
int HxSniffTextEncoding(const BYTE* bytes, int count)
{
    if (!bytes || count <= 6)
        return HX_TEXT_OEM;
    for (int i = 0; i < count - 6; ++i) {
        const int c = bytes[i];
        const BYTE* next = bytes + i + 1;
        if (c == 0)
            return (i & 1) ? HX_TEXT_UTF16LE : HX_TEXT_UTF16BE;
        if (c < 0x80)
            continue;
        if (InRange(c, 0xF0, 0xF7) && ContinuesUtf8(next, 3))
            return HX_TEXT_UTF8;
        if (InRange(c, 0xF8, 0xFB) && ContinuesUtf8(next, 4))
            return HX_TEXT_UTF8;
        if (InRange(c, 0xF0, 0xFD) && ContinuesUtf8(next, 5))
            return HX_TEXT_UTF8;
        if (c <= 0xC1)
            return HX_TEXT_MULTIBYTE;
        if (InRange(c, 0xE0, 0xEF) && ContinuesUtf8(next, 2))
            return HX_TEXT_UTF8;
    }
    return HX_TEXT_OEM;
}

HxTextFile::HxTextFile(CFile* file)
    : m_nReadChunk(kBufferSize), m_nFlushThreshold(kBufferSize)
{
    // The file is ours from here on, also when no buffer can be had.
    std::unique_ptr<CFile> owned(file);
    m_buffer.reset(hx::internal::AllocateOrThrow(kBufferSize));
    Attach(owned.release());
}

HxTextFile::~HxTextFile()
{
    // A destructor has no one to tell; a caller who must know flushes and closes first.
    Quietly([this] { FlushWrite(); });
    if (m_pFile)
        Quietly([this] { m_pFile->Close(); });
}

CFile* HxTextFile::Attach(CFile* file)
{
    std::unique_ptr<CFile> previous(m_pFile.release());
    m_pFile.reset(file);
    if (file && file->GetLength() != 0 && file->Seek(0, CFile::current) == 0)
        DetectEncoding();
    return previous.release();
}

CFile* HxTextFile::Detach()
{
    FlushWrite();
    return Attach(nullptr);
}

void HxTextFile::DetectEncoding()
{
    BYTE mark[3];
    if (ReadFully(*m_pFile, mark, 2) == 2) {
        if (mark[0] == 0xFF && mark[1] == 0xFE)
            m_nEncoding = HX_TEXT_UTF16LE;
        else if (mark[0] == 0xFE && mark[1] == 0xFF)
            m_nEncoding = HX_TEXT_UTF16BE;
        else if (mark[0] == 0xEF && mark[1] == 0xBB && ReadFully(*m_pFile, mark + 2, 1) == 1 && mark[2] == 0xBF)
            m_nEncoding = HX_TEXT_UTF8;
    }
    if (m_nEncoding == HX_TEXT_OEM && g_Utf8CodeCheck) {
        BYTE head[kSniffSize];
        m_pFile->Seek(0, CFile::begin);
        const UINT count = ReadFully(*m_pFile, head, kSniffSize);
        m_pFile->Seek(0, CFile::begin);
        m_nEncoding = HxSniffTextEncoding(head, static_cast<int>(count));
    }
    if (m_nEncoding == HX_TEXT_OEM)
        m_pFile->Seek(0, CFile::begin);
}

// Keeps the bytes not yet taken (a file may hand over half a UTF-16 unit) at the start of the
// buffer and reads after them. The number of bytes read; 0 at the end of the file.
int HxTextFile::Refill()
{
    const int kept = m_nReadFill - m_nReadPos;
    if (kept > 0)
        memmove(Buffer(), Buffer() + m_nReadPos, kept);
    const UINT count = m_pFile->Read(Buffer() + kept, static_cast<UINT>(m_nReadChunk - kept));
    m_nReadPos = 0;
    m_nReadFill = kept + static_cast<int>(count);
    return static_cast<int>(count);
}

// The next byte without taking it; -1 at the end of the file.
int HxTextFile::PeekByte()
{
    if (m_nReadPos >= m_nReadFill && Refill() == 0)
        return -1;
    return Buffer()[m_nReadPos];
}

// Takes a multibyte character: its first byte and up to length - 1 bytes that can follow it, at
// most room bytes in all. The number stored.
int HxTextFile::TakeSequence(char* out, int length, int room)
{
    const bool utf8 = m_nEncoding == HX_TEXT_UTF8;
    int stored = 0;
    out[stored++] = static_cast<char>(Buffer()[m_nReadPos++]);
    while (stored < length && stored < room) {
        const int next = PeekByte();
        if (next < 0 || !IsFollowerOf(next, utf8))
            break;
        out[stored++] = static_cast<char>(next);
        ++m_nReadPos;
    }
    return stored;
}

// The bytes of the multibyte character that the byte at the read position begins: 2 for a lead
// byte of the multibyte code page, the sequence's length in a UTF-8 file, else 1.
int HxTextFile::CharacterLength(int c) const
{
    if (c < 0x80)
        return 1;
    if (m_nEncoding == HX_TEXT_OEM || m_nEncoding == HX_TEXT_MULTIBYTE)
        return _ismbblead(c) ? 2 : 1;
    return m_nEncoding == HX_TEXT_UTF8 ? Utf8SequenceLength(c) : 1;
}

// Passes a read's result on, noting whether the read ended its line.
int HxTextFile::EndLine(int result, bool lineEnded)
{
    m_bLineEnded = lineEnded;
    return result;
}

int HxTextFile::ReadLineBytes(char* out, int capacity)
{
    if (!m_pFile || capacity <= 1)
        return 0;
    const int limit = capacity - 2;
    bool escaped = false;
    bool inQuotes = false;
    int stored = 0;
    for (;;) {
        const int c = PeekByte();
        if (c < 0)
            return EndLine(FinishPiece(out, stored), true);
        const int length = CharacterLength(c);
        if (length > 1) {
            // A character is never cut between two pieces of a long line. The piece ends early,
            // so it is a line whatever it holds (a lone 0x1A too).
            if (stored > 0 && stored + length > capacity - 1) {
                out[stored] = '\0';
                return EndLine(1, false);
            }
            stored += TakeSequence(out + stored, length, capacity - 1 - stored);
            escaped = false;
        } else {
            ++m_nReadPos;
            if (c == '\n') {
                const bool afterCr = stored > 0 && out[stored - 1] == '\r';
                if (!(m_bQuoteAware && inQuotes) && (!m_bCrLfOnly || afterCr)) {
                    out[afterCr ? stored - 1 : stored] = '\0';
                    return EndLine(1, true);
                }
            }
            out[stored++] = static_cast<char>(c);
            if (c == '\\') {
                escaped = !escaped;
            } else {
                if (c == '"' && !escaped)
                    inQuotes = !inQuotes;
                escaped = false;
            }
        }
        if (stored >= limit)
            return EndLine(FinishPiece(out, stored), false);
    }
}

int HxTextFile::ReadLineUtf16(LPWSTR out, int capacity)
{
    if (!m_pFile)
        return 0;
    if (capacity <= 0)
        return 1;
    const bool swap = m_nEncoding == HX_TEXT_UTF16BE;
    int stored = 0;
    while (stored < capacity - 1) {
        while (m_nReadFill - m_nReadPos < 2)
            if (Refill() == 0)
                return EndLine(FinishUtf16Piece(out, stored), true);   // a last odd byte is dropped
        const BYTE* unit = Buffer() + m_nReadPos;
        m_nReadPos += 2;
        const wchar_t c = swap ? static_cast<wchar_t>(unit[0] << 8 | unit[1])
                               : static_cast<wchar_t>(unit[1] << 8 | unit[0]);
        if (c == L'\n') {
            const bool afterCr = stored > 0 && out[stored - 1] == L'\r';
            if (!m_bCrLfOnly || afterCr) {
                if (afterCr)
                    --stored;
                out[stored] = L'\0';
                return EndLine(stored + 1, true);
            }
        }
        out[stored++] = c;
    }
    return EndLine(FinishUtf16Piece(out, stored), false);
}

// Makes the conversion buffer hold at least needed bytes; it grows by more than twice its size
// so that lines of a steady length allocate nothing after the first.
char* HxTextFile::ConversionBuffer(int needed)
{
    if (m_nConvertCapacity < needed) {
        const long long grown = static_cast<long long>(needed) + 2LL * m_nConvertCapacity;
        if (grown > INT_MAX)
            AfxThrowMemoryException();
        m_convert.reset(hx::internal::AllocateOrThrow(static_cast<size_t>(grown)));
        m_nConvertCapacity = static_cast<int>(grown);
    }
    return static_cast<char*>(m_convert.get());
}

void HxTextFile::DecodeLine(const char* line, LPWSTR out, int capacity) const
{
    out[0] = L'\0';
    if (m_nEncoding == HX_TEXT_UTF8 || (m_bUtf8LineTest && HxLooksLikeUtf8(line, -1))) {
        HxMultiByteToWideBuffer(line, -1, out, capacity, CP_UTF8);
        return;
    }
    const int length = static_cast<int>(strlen(line));
    if (length == 0)
        return;
    const int count = MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, line, length, out, capacity - 1);
    if (count > 0)
        out[count] = L'\0';
    else if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
        HxMultiByteToWideBuffer(line, length, out, capacity, CP_UTF8);
}

int HxTextFile::ReadLine(LPWSTR out, int capacity)
{
    if (capacity <= 0)
        return 1;
    if (m_nEncoding == HX_TEXT_UTF16LE || m_nEncoding == HX_TEXT_UTF16BE)
        return ReadLineUtf16(out, capacity);
    char* line = ConversionBuffer(capacity);
    if (!ReadLineBytes(line, capacity)) {
        out[0] = L'\0';
        return 0;
    }
    DecodeLine(line, out, capacity);
    if (g_StripNonBmp)
        StripNonBmp(out);
    return 1;
}

int HxTextFile::WriteText(LPCWSTR text)
{
    if (!text)
        return 0;
    if (!*text)
        return 1;
    const size_t length = wcslen(text);
    if (length > (INT_MAX - 5) / 5)
        AfxThrowMemoryException();
    const int capacity = 5 * static_cast<int>(length) + 5;
    char* bytes = ConversionBuffer(capacity);
    const UINT codePage = m_nEncoding == HX_TEXT_UTF8 ? CP_UTF8 : CP_OEMCP;
    HxWideToMultiByteBuffer(text, static_cast<int>(length), bytes, capacity, codePage);
    return WriteString(bytes);
}

void HxTextFile::Printf(LPCWSTR format, ...)
{
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    WriteText(text);
}

int HxTextFile::WriteString(const char* text)
{
    if (!text)
        return 0;
    if (!*text)
        return 1;
    // WriteBytes counts in ints; a longer text (in a 64-bit process) goes in several calls.
    for (size_t left = strlen(text); left > 0;) {
        const int piece = static_cast<int>(std::min<size_t>(left, INT_MAX));
        if (!WriteBytes(text, piece))
            return 0;
        text += piece;
        left -= static_cast<size_t>(piece);
    }
    return 1;
}

int HxTextFile::WriteBytes(const void* bytes, int count)
{
    if (!m_pFile)
        return 0;   // nowhere to put them: keeping them would only lose them later
    const BYTE* from = static_cast<const BYTE*>(bytes);
    while (count > 0) {
        const int part = std::min(count, m_nFlushThreshold - m_nWriteFill);
        memcpy(Buffer() + m_nWriteFill, from, part);
        m_nWriteFill += part;
        from += part;
        count -= part;
        if (m_nWriteFill >= m_nFlushThreshold)
            FlushWrite();
    }
    return 1;
}

void HxTextFile::FlushWrite()
{
    if (m_nWriteFill <= 0 || !m_pFile)
        return;
    m_pFile->Write(Buffer(), static_cast<UINT>(m_nWriteFill));
    m_nWriteFill = 0;
}

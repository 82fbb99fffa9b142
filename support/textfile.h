// Text files: reading a file line by line into wide-character buffers and writing wide text to it,
// over any framework CFile.
//
// The encoding is found once, when the file is attached: a byte-order mark gives UTF-16 LE,
// UTF-16 BE or UTF-8; without one the file is read in the OEM code page, or, while
// g_Utf8CodeCheck (support/file.h) is on, its first 4096 bytes are sniffed. An unmarked line that
// is not valid in the OEM code page is read as UTF-8. Byte text understands double-byte
// characters of the C run time's multibyte code page, backslash escapes and line breaks inside
// double quotes. A line longer than the caller's buffer comes in pieces, one per call; a
// double-byte or UTF-8 character is never cut between two pieces (a UTF-16 surrogate pair may
// be). Text is written in the OEM code page, or as UTF-8 to a file whose UTF-8 mark was found at
// attach (so the caller writes the mark), never with a mark.
//
// Reads and writes go through one 256 KB buffer; an object either reads or writes one file.
// Writes reach the file at 256 KB, FlushWrite, Detach or destruction. A file's Write that throws
// passes its exception to the caller of every writing call but the destructor.
// The buffers come from the C run-time heap; when one cannot be had, CMemoryException is thrown.
#pragma once

#include "framework/files.h"
#include "support/scoped.h"

#include <memory>

// Non-zero: ReadLine drops every high surrogate and the unit after it from lines read as bytes.
// Set by the application.
extern int g_StripNonBmp;

// The encodings of a text file.
enum : int {
    HX_TEXT_OEM = 0,            // no mark found: the OEM code page
    HX_TEXT_UTF16LE = 1,
    HX_TEXT_UTF16BE = -1,
    HX_TEXT_UTF8 = 2,
    HX_TEXT_MULTIBYTE = 3,      // sniffed as the legacy multibyte code page; read like HX_TEXT_OEM
};

// The encoding that count bytes from the start of an unmarked file suggest; 0 when nothing does.
int HxSniffTextEncoding(const BYTE* bytes, int count);

class HxTextFile {
public:
    // Takes ownership of the file (may be null) and detects its encoding.
    explicit HxTextFile(CFile* file = nullptr);
    // Writes what is pending, closes and deletes the file; reports nothing.
    ~HxTextFile();
    HxTextFile(const HxTextFile&) = delete;
    HxTextFile& operator=(const HxTextFile&) = delete;

    // Returns the previous file, which the caller owns again. The encoding, the read-ahead and the
    // pending bytes are kept: attach once, to a fresh object.
    CFile* Attach(CFile* file);
    // Writes what is pending and gives the file back to the caller.
    CFile* Detach();
    int GetEncoding() const { return m_nEncoding; }

    // Reads the next line, or the next capacity - 1 characters of a longer one, without its line
    // end. Non-zero when something was read (an empty line too), 0 at the end of the file; the
    // non-zero value differs by encoding. A capacity of 0 or less reads nothing and returns 1.
    int ReadLine(LPWSTR out, int capacity);
    // 1 when the last read ended at its line's end or at the end of the file; 0 when it gave a
    // piece of a longer line, whose rest the next read gives.
    int LineEnded() const { return m_bLineEnded ? 1 : 0; }
    // UTF-16 files: 0 at the end; else the characters stored, plus 1 when the line end was taken.
    int ReadLineUtf16(LPWSTR out, int capacity);
    // Byte files: 1 when a line (or a piece of at most capacity - 1 bytes) was read, 0 at the end.
    int ReadLineBytes(char* out, int capacity);

    // 0 for null text, 1 for empty text, else WriteString of the text converted.
    int WriteText(LPCWSTR text);
    // CString formatting: %s is a wide string.
    void Printf(LPCWSTR format, ...);
    // 0 for null text, 1 for empty text, else WriteBytes of the text without its terminator.
    int WriteString(const char* text);
    // 1; 0 without an attached file, when nothing is kept.
    int WriteBytes(const void* bytes, int count);
    void FlushWrite();

private:
    int EndLine(int result, bool lineEnded);
    int PeekByte();
    int CharacterLength(int c) const;
    int TakeSequence(char* out, int length, int room);
    int Refill();
    char* ConversionBuffer(int needed);
    void DecodeLine(const char* line, LPWSTR out, int capacity) const;
    void DetectEncoding();
    BYTE* Buffer() const { return static_cast<BYTE*>(m_buffer.get()); }

    HxMallocBlock m_buffer;             // read-ahead while reading, pending bytes while writing
    int m_nReadFill = 0;
    int m_nWriteFill = 0;
    int m_nReadPos = 0;
    int m_nReadChunk;                   // bytes asked of the file per refill
    int m_nFlushThreshold;              // pending bytes at which the buffer goes to the file
    std::unique_ptr<CFile> m_pFile;
    HxMallocBlock m_convert;            // narrow text of the current line or of the text written
    int m_nConvertCapacity = 0;
    int m_nEncoding = HX_TEXT_OEM;
    bool m_bLineEnded = true;

public:
    // Settings the application may change after construction.
    int m_bUtf8LineTest = 0;            // decode a byte line as UTF-8 when it looks like UTF-8
    int m_bCrLfOnly = 0;                // only CR LF ends a line; a lone LF stays in the text
    int m_bQuoteAware = 1;              // a LF between double quotes does not end a byte line
};

// Text and code pages: UTF-16 unit tests, ideographic variation selectors, a UTF-8 sniffer,
// conversions between UTF-16 and code pages (into caller buffers and into owned strings), the
// console code page, a bounded copy, the clipboard and the system's error texts.
//
// Text in memory is UTF-16. A conversion that does not fit gives the empty text, never a cut one.
// A function given a length reads nothing beyond it; one told to measure reads up to the NUL.
// The only state is the console code page, asked of the system on first use.
#pragma once

#include "framework/strings.h"

#include <string>

// The console input code page; 0 until a console conversion asks the system (and stays 0 in a
// process without a console, where code page 0 is the ANSI code page).
extern UINT g_ConsoleCodePage;

// UTF-16 code units. A variation-selector pair encodes one of U+E0100..U+E01EF.
int HxIsVariationSelectorPair(UINT high, UINT low);
int HxIsSurrogate(UINT unit);
int HxIsHighSurrogate(UINT unit);

// Bit 0 of flags set: the number of pairs in the text; clear: 1 at the first pair, else 0.
int HxCountVariationSelectors(LPCWSTR text, int flags);
// Fills out with the text less every pair; returns out's text.
LPCWSTR HxStripVariationSelectors(LPCWSTR text, std::wstring& out);

// 1 when the bytes read as UTF-8 rather than as the run time's multibyte code page (the ANSI code
// page unless the application changed it with _setmbcp). length < 0: up to the NUL.
int HxLooksLikeUtf8(const char* bytes, int length);

// Conversions into caller buffers. capacity counts elements, terminator included; the result is
// the number converted, terminator not counted; length/count <= 0 measures up to the NUL (a text
// longer than INT_MAX then gives the empty text).
int HxMultiByteToWideBuffer(const char* bytes, int length, LPWSTR out, int capacity, UINT codePage);
// Variation-selector pairs are dropped unless the code page is UTF-8. With count > 0 only the first
// count units are read and converted; a selector's high half as the last of them goes, as the start
// of a pair cut by count. out is still NUL-terminated.
int HxWideToMultiByteBuffer(LPCWSTR text, int count, char* out, int capacity, UINT codePage);
// Into the console code page. capacity 0 stands for 2 * count + 2 (at most INT_MAX); a null out
// returns the bytes needed. Unlike the conversions above, out is made the empty text first
// whatever the capacity.
int HxWideToConsoleBytes(LPCWSTR text, int count, char* out, int capacity);

// Owned results. An empty string when the text is null, empty or cannot be converted.
std::string HxWideToMultiByteString(LPCWSTR text, UINT codePage);
char* HxWideToConsoleText(LPCWSTR text, char* out, int capacity);   // returns out
CString HxToCString(LPCWSTR text);

// Copies src into dst of capacity elements, cut to capacity - 1; 1 when dst was written, 0 when it
// already held the result (or capacity < 1). dst need not be terminated; src may lie inside it.
int HxCopyStringBounded(LPWSTR dst, LPCWSTR src, int capacity);

// Puts the text on the clipboard as Unicode text; 1 on success, 0 for a null text or when the
// clipboard is held elsewhere or refuses the data. The two names do the same.
int HxCopyTextToClipboard(LPCWSTR text);
int HxSetClipboardText(LPCWSTR text);

// The system's message for an error code, in the system's language, with its line end; inserts
// such as %1 stay as they are. Code 0 means GetLastError(); empty when the system has no message.
CString HxGetSystemErrorText(DWORD code);

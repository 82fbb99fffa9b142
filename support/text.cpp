#include "support/text.h"

#include "support/scoped.h"

#include <mbctype.h>

#include <climits>
#include <cstring>
#include <cwchar>

UINT g_ConsoleCodePage = 0;

namespace {

const UINT kHighOfSelectors = 0xDB40;
const UINT kFirstSelectorLow = 0xDD00;
const UINT kLastSelectorLow = 0xDDEF;

bool InRange(UINT value, UINT first, UINT last) { return value >= first && value <= last; }

// The stretch of UTF-16 text a code-page conversion hands to the system. bounded: the caller gave
// its length, and nothing after it is the caller's to read; else the text was measured, and the
// unit after the stretch is its terminator.
struct WideStretch {
    LPCWSTR text;
    int count;
    bool bounded;
};

// Looks at the unit after text[i] only when text[i] could begin a pair and that unit lies inside
// what may be read. A high half that ends a bounded stretch is taken for a pair cut by its end:
// alone it is half of a character that no legacy code page has either.
bool SelectorPairAt(const WideStretch& stretch, int i)
{
    if (stretch.text[i] != kHighOfSelectors)
        return false;
    if (i + 1 == stretch.count && stretch.bounded)
        return true;
    return HxIsVariationSelectorPair(stretch.text[i], stretch.text[i + 1]);
}

// No legacy code page can encode a variation selector (the system would write "??"), so it is
// dropped and the ideograph before it stays. Only units inside the caller's stretch are kept; a
// pair cut by the end of the stretch goes whole.
WideStretch WithoutSelectors(const WideStretch& stretch, UINT codePage, std::wstring& holder)
{
    if (codePage == CP_UTF8)
        return stretch;
    const int count = stretch.count;
    int first = 0;
    while (first < count && !SelectorPairAt(stretch, first))
        ++first;
    if (first == count)
        return stretch;
    holder.reserve(count);
    holder.assign(stretch.text, first);
    for (int i = first; i < count; ++i) {
        if (SelectorPairAt(stretch, i))
            ++i;
        else
            holder += stretch.text[i];
    }
    return {holder.c_str(), static_cast<int>(holder.size()), true};
}

// The system converts nothing into an output size of 0 (it answers the size needed instead), and
// after a failure it may have written part of the output: the terminator goes after what it
// reports as converted, which is the first element after a failure.
template <class Convert, class Char>
int ConvertTerminated(Char* out, int capacity, Convert convert)
{
    if (capacity < 1)
        return 0;
    int converted = capacity > 1 ? convert(out, capacity - 1) : 0;
    out[converted] = 0;
    return converted;
}

int NarrowInto(UINT codePage, WideStretch source, char* out, int size)
{
    return WideCharToMultiByte(codePage, 0, source.text, source.count, out, size, nullptr, nullptr);
}

// The length of a text the caller left to be measured, as the int the system's conversions take;
// false when it is longer (only a 64-bit process can hold such a text): converting a cut of it
// would give a cut text.
bool MeasuredCount(size_t length, int& count)
{
    if (length > INT_MAX)
        return false;
    count = static_cast<int>(length);
    return true;
}

template <class Char>
int EmptyResult(Char* out, int capacity)
{
    return ConvertTerminated(out, capacity, [](Char*, int) { return 0; });
}

}  // namespace

int HxIsVariationSelectorPair(UINT high, UINT low)
{
    return high == kHighOfSelectors && InRange(low, kFirstSelectorLow, kLastSelectorLow);
}

int HxIsSurrogate(UINT unit) { return InRange(unit, 0xD800, 0xDFFF); }

int HxIsHighSurrogate(UINT unit) { return InRange(unit, 0xD800, 0xDBFF); }

int HxCountVariationSelectors(LPCWSTR text, int flags)
{
    if (!text)
        return 0;
    int pairs = 0;
    for (; *text; ++text) {
        if (!HxIsVariationSelectorPair(text[0], text[1]))
            continue;
        if (!(flags & 1))
            return 1;
        ++pairs;
    }
    return pairs;
}

LPCWSTR HxStripVariationSelectors(LPCWSTR text, std::wstring& out)
{
    out.clear();
    for (; text && *text; ++text) {
        if (HxIsVariationSelectorPair(text[0], text[1]))
            ++text;
        else
            out += *text;
    }
    return out.c_str();
}

int HxLooksLikeUtf8(const char* bytes, int length)
{
    if (!bytes)
        return 0;
    // In the size type: a measured text may be longer than an int counts.
    const size_t count = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    // The first byte is looked at only once the length says it is there: a text of length 0
    // may end where readable memory does.
    if (count < 3 || !*bytes)
        return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    // A verdict needs a lead byte and two more, so the scan ends where fewer than three remain:
    // b[i + 1] and b[i + 2] below always lie inside the text.
    for (size_t i = 0; i + 2 < count;) {
        unsigned char lead = b[i];
        if (InRange(lead, 0xF0, 0xFD))
            return 1;
        if (InRange(lead, 0x80, 0xC1))
            return 0;
        if (InRange(lead, 0xE0, 0xEF)) {
            if (InRange(b[i + 1], 0x80, 0xBF) && InRange(b[i + 2], 0x80, 0xBF))
                return 1;
            ++i;
            continue;
        }
        i += _ismbblead(lead) ? 2 : 1;
    }
    return 0;
}

int HxMultiByteToWideBuffer(const char* bytes, int length, LPWSTR out, int capacity, UINT codePage)
{
    if (!bytes)
        return 0;
    if (length <= 0 && !MeasuredCount(std::strlen(bytes), length))
        return EmptyResult(out, capacity);
    return ConvertTerminated(out, capacity, [&](LPWSTR to, int size) {
        return MultiByteToWideChar(codePage, 0, bytes, length, to, size);
    });
}

int HxWideToMultiByteBuffer(LPCWSTR text, int count, char* out, int capacity, UINT codePage)
{
    if (!text)
        return 0;
    const bool bounded = count > 0;
    if (!bounded && !MeasuredCount(std::wcslen(text), count))
        return EmptyResult(out, capacity);
    std::wstring stripped;
    WideStretch source = WithoutSelectors({text, count, bounded}, codePage, stripped);
    return ConvertTerminated(out, capacity, [&](char* to, int size) {
        return NarrowInto(codePage, source, to, size);
    });
}

int HxWideToConsoleBytes(LPCWSTR text, int count, char* out, int capacity)
{
    if (g_ConsoleCodePage == 0)
        g_ConsoleCodePage = GetConsoleCP();
    WideStretch source{text, count, true};
    if (!out)
        return NarrowInto(g_ConsoleCodePage, source, nullptr, 0);
    // Callers print out whatever the result, so it is the empty text even when the capacity
    // leaves no room to convert anything.
    *out = 0;
    if (capacity == 0)
        capacity = count <= (INT_MAX - 2) / 2 ? 2 * count + 2 : INT_MAX;
    return ConvertTerminated(out, capacity, [&](char* to, int size) {
        return NarrowInto(g_ConsoleCodePage, source, to, size);
    });
}

std::string HxWideToMultiByteString(LPCWSTR text, UINT codePage)
{
    int count = 0;
    if (!text || !*text || !MeasuredCount(std::wcslen(text), count))
        return std::string();
    std::wstring stripped;
    WideStretch source = WithoutSelectors({text, count, false}, codePage, stripped);
    int size = NarrowInto(codePage, source, nullptr, 0);
    if (size <= 0)
        return std::string();
    std::string bytes(size, '\0');
    bytes.resize(NarrowInto(codePage, source, &bytes[0], size));
    return bytes;
}

char* HxWideToConsoleText(LPCWSTR text, char* out, int capacity)
{
    int count = 0;
    if (!text || !*text || !MeasuredCount(std::wcslen(text), count))
        *out = 0;
    else
        HxWideToConsoleBytes(text, count, out, capacity);
    return out;
}

CString HxToCString(LPCWSTR text) { return CString(text); }

int HxCopyStringBounded(LPWSTR dst, LPCWSTR src, int capacity)
{
    if (capacity < 1)
        return 0;
    if (src && *src && capacity > 1) {
        // dst may be a fresh, unterminated buffer: the comparison stays inside its capacity.
        size_t length = wcsnlen(src, capacity);
        if (length < static_cast<size_t>(capacity) && std::wcsncmp(dst, src, length + 1) == 0)
            return 0;
        size_t copied = length < static_cast<size_t>(capacity) ? length : capacity - 1;
        std::memmove(dst, src, copied * sizeof(wchar_t));   // src may lie inside dst
        dst[copied] = 0;
        return 1;
    }
    if (!*dst)
        return 0;
    *dst = 0;
    return 1;
}

int HxCopyTextToClipboard(LPCWSTR text)
{
    if (!text)
        return 0;
    SIZE_T bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    HxGlobalMemory block(GlobalAlloc(GMEM_DDESHARE, bytes));
    if (!block)
        return 0;
    void* locked = GlobalLock(block.get());
    if (!locked)
        return 0;
    std::memcpy(locked, text, bytes);
    GlobalUnlock(block.get());
    if (!OpenClipboard(nullptr))
        return 0;
    EmptyClipboard();
    bool taken = SetClipboardData(CF_UNICODETEXT, block.get()) != nullptr;
    CloseClipboard();
    if (!taken)
        return 0;
    block.release();   // the clipboard owns it now
    return 1;
}

int HxSetClipboardText(LPCWSTR text) { return HxCopyTextToClipboard(text); }

CString HxGetSystemErrorText(DWORD code)
{
    if (code == 0)
        code = GetLastError();
    // Without IGNORE_INSERTS a message holding %1 fails for want of arguments.
    HxLocalMemory text;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, LANG_SYSTEM_DEFAULT, reinterpret_cast<LPWSTR>(text.put()), 0, nullptr);
    return length ? CString(static_cast<LPCWSTR>(text.get()), static_cast<int>(length)) : CString();
}

/*
 * A growable wide string kept in one malloc block. m_capacity counts characters without the
 * terminator, the block holds one more, and a null m_data is the empty string. Reserve is the
 * single place that allocates; Assign and Append copy through a temporary when the source lies
 * inside the string's own buffer. GetBuffer hands that block to system calls, and ReleaseBuffer
 * then fixes the length and terminator. Narrow text is widened from the ANSI code page by
 * FromAnsi.
 */
#include "framework/strings.h"

#include "framework/exceptions.h"

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <stdio.h>
#include <utility>

namespace {

// A null pointer counts as length 0.
int LengthOf(LPCWSTR text) { return text ? static_cast<int>(wcslen(text)) : 0; }

// Narrow text in the ANSI code page; invalid bytes come out as the system maps them.
CString FromAnsi(LPCSTR text)
{
    CString result;
    if (!text || !*text)
        return result;
    // With length -1 the count includes the terminator, so 1 or less means nothing to convert.
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 1)
        return result;
    // GetBuffer(needed - 1) leaves room for needed characters with the terminator. written counts
    // that terminator too; a failure gives 0 and an empty string.
    int written = MultiByteToWideChar(CP_ACP, 0, text, -1, result.GetBuffer(needed - 1), needed);
    result.ReleaseBuffer(written > 0 ? written - 1 : 0);
    return result;
}

}  // namespace

CString::CString(const CString& other) { Assign(other.m_data, other.m_length); }

// The source is left with no block and empty.
CString::CString(CString&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_length(std::exchange(other.m_length, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

CString::CString(LPCWSTR text) { Assign(text, LengthOf(text)); }

// Reads exactly length characters, so text need not be terminated; a null text or a length of 0 or
// less gives the empty string.
CString::CString(LPCWSTR text, int length) { Assign(text, text && length > 0 ? length : 0); }

CString::CString(LPCSTR text) { *this = FromAnsi(text); }

CString::CString(wchar_t ch, int repeat)
{
    if (repeat <= 0)
        return;
    Reserve(repeat);
    for (int i = 0; i < repeat; ++i)
        m_data[i] = ch;
    m_data[repeat] = 0;
    m_length = repeat;
}

CString::~CString() { free(m_data); }

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        Assign(other.m_data, other.m_length);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

CString& CString::operator=(LPCWSTR text)
{
    Assign(text, LengthOf(text));
    return *this;
}

CString& CString::operator=(LPCSTR text) { return *this = FromAnsi(text); }

// Keeps the block, so its capacity is reused.
void CString::Empty()
{
    m_length = 0;
    if (m_data)
        m_data[0] = 0;
}

void CString::Reserve(int capacity)
{
    if (capacity <= m_capacity)
        return;
    // Growth is by half: capacity 10 asked for 11 becomes 15, while capacity 0 asked for 3 becomes
    // 3. If realloc fails, the old block is left intact and the throw leaves the string as it was.
    int grown = m_capacity + m_capacity / 2;
    if (grown < capacity)
        grown = capacity;
    auto* data = static_cast<wchar_t*>(realloc(m_data, (static_cast<size_t>(grown) + 1) * sizeof(wchar_t)));
    if (!data)
        AfxThrowMemoryException();
    // A first block holds the empty text, so GetBuffer of an empty string gives a terminated one.
    if (!m_data)
        data[0] = 0;
    m_data = data;
    m_capacity = grown;
}

// Copies through a temporary when the text lies inside this string's own buffer.
void CString::Assign(LPCWSTR text, int length)
{
    if (length <= 0) {
        Empty();
        return;
    }
    // Reserve may move the block and invalidate text, so s = s.Mid(1)-style sources are copied
    // first.
    if (m_data && text >= m_data && text <= m_data + m_capacity) {
        CString copy(text, length);
        *this = std::move(copy);
        return;
    }
    Reserve(length);
    wmemcpy(m_data, text, length);
    m_data[length] = 0;
    m_length = length;
}

LPWSTR CString::GetBuffer(int minLength)
{
    // Asks for at least minLength, the current length and 1, so the result is never null. The
    // length stays the same until ReleaseBuffer.
    Reserve(minLength > m_length ? minLength : (m_length > 0 ? m_length : 1));
    return m_data;
}

LPWSTR CString::GetBufferSetLength(int length)
{
    GetBuffer(length);
    m_length = length;
    m_data[length] = 0;
    return m_data;
}

void CString::ReleaseBuffer(int newLength)
{
    if (!m_data)
        return;
    // A negative length scans for the terminator within the capacity. A length past the capacity
    // is clamped: capacity 10 with ReleaseBuffer(12) gives 10.
    if (newLength < 0)
        newLength = static_cast<int>(wcsnlen(m_data, m_capacity));
    m_length = newLength < m_capacity ? newLength : m_capacity;
    m_data[m_length] = 0;
}

CString CString::Mid(int first, int count) const
{
    // "abcdef".Mid(4, 10) clamps count to 2 and gives "ef"; Mid(-1, 2) gives "ab"; a start past
    // the end gives the empty string.
    if (first < 0)
        first = 0;
    if (first > m_length)
        first = m_length;
    if (count < 0)
        count = 0;
    if (count > m_length - first)
        count = m_length - first;
    return CString(m_data + first, count);
}

CString CString::Mid(int first) const { return Mid(first, m_length); }
CString CString::Left(int count) const { return Mid(0, count); }
CString CString::Right(int count) const
{
    if (count > m_length)
        count = m_length;
    // "abcdef".Right(2) is Mid(4), "ef"; a negative count gives Mid(6), the empty string.
    return Mid(m_length - (count < 0 ? 0 : count));
}

int CString::Find(wchar_t ch, int start) const
{
    for (int i = start < 0 ? 0 : start; i < m_length; ++i)
        if (m_data[i] == ch)
            return i;
    return -1;
}

int CString::Find(LPCWSTR sub, int start) const
{
    if (!sub || start < 0 || start > m_length)
        return -1;
    const wchar_t* found = wcsstr(static_cast<LPCWSTR>(*this) + start, sub);
    // The index counts from the start of the string, not from start.
    return found ? static_cast<int>(found - m_data) : -1;
}

int CString::ReverseFind(wchar_t ch) const
{
    for (int i = m_length - 1; i >= 0; --i)
        if (m_data[i] == ch)
            return i;
    return -1;
}

CString& CString::TrimRight()
{
    int end = m_length;
    // ReleaseBuffer cuts the text in place, keeping the block.
    while (end > 0 && iswspace(m_data[end - 1]))
        --end;
    if (end != m_length)
        ReleaseBuffer(end);
    return *this;
}

CString& CString::TrimLeft()
{
    int start = 0;
    while (start < m_length && iswspace(m_data[start]))
        ++start;
    if (start > 0) {
        // The ranges overlap, so wmemmove, not wmemcpy.
        wmemmove(m_data, m_data + start, m_length - start);
        ReleaseBuffer(m_length - start);
    }
    return *this;
}

// Trimming the right first leaves fewer characters for the left trim to shift.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::MakeUpper()
{
    if (m_data)
        CharUpperBuffW(m_data, m_length);
    return *this;
}

CString& CString::MakeLower()
{
    if (m_data)
        CharLowerBuffW(m_data, m_length);
    return *this;
}

// A null other compares as the empty string, so CString() == nullptr holds.
int CString::Compare(LPCWSTR other) const { return wcscmp(*this, other ? other : L""); }
int CString::CompareNoCase(LPCWSTR other) const { return _wcsicmp(*this, other ? other : L""); }

void CString::Append(LPCWSTR text, int length)
{
    if (!text || length <= 0)
        return;
    // s += s would read from a block that Reserve may move, so the text is copied first.
    if (m_data && text >= m_data && text <= m_data + m_capacity) {
        CString copy(text, length);
        Append(copy.m_data, length);
        return;
    }
    Reserve(m_length + length);
    wmemcpy(m_data + m_length, text, length);
    m_length += length;
    m_data[m_length] = 0;
}

CString& CString::operator+=(const CString& text)
{
    Append(text.m_data, text.m_length);
    return *this;
}

CString& CString::operator+=(LPCWSTR text)
{
    Append(text, LengthOf(text));
    return *this;
}

CString& CString::operator+=(LPCSTR text) { return *this += FromAnsi(text); }

// The character is appended as a one-character span; it needs no terminator.
CString& CString::operator+=(wchar_t ch)
{
    Append(&ch, 1);
    return *this;
}

void CString::Format(LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// msvcrt's own formatter: mingw's vswprintf follows C99 and would read %s as narrow text.
void CString::FormatV(LPCWSTR format, va_list args)
{
    va_list counting;
    // A va_list can be walked only once, so the length is counted with a copy. For "%d" with 42,
    // length is 2 and _vsnwprintf writes "42" and its terminator into 3 characters.
    va_copy(counting, args);
    int length = _vscwprintf(format, counting);
    va_end(counting);
    // 0 is empty output and -1 a format the counter rejects; both leave the string empty.
    if (length <= 0) {
        Empty();
        return;
    }
    _vsnwprintf(GetBuffer(length), length + 1, format, args);
    ReleaseBuffer(length);
}

CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, LPCWSTR b) { CString r(a); r += b; return r; }
CString operator+(LPCWSTR a, const CString& b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, wchar_t b) { CString r(a); r += b; return r; }
CString operator+(const CString& a, LPCSTR b) { CString r(a); r += b; return r; }

bool operator==(const CString& a, const CString& b)
{
    // Different lengths answer false before any character is compared.
    return a.GetLength() == b.GetLength() && wcscmp(a, b) == 0;
}
bool operator==(const CString& a, LPCWSTR b) { return a.Compare(b) == 0; }
bool operator==(LPCWSTR a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
bool operator!=(LPCWSTR a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }

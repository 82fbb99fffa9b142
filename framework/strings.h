// CString: the framework's wide string.
//
// A zero-filled CString is a valid empty string, so statics may be used before their
// constructors run. Format follows the platform's printf rules, where %s in a wide format
// is a wide string and %S a narrow one.
#pragma once

#include "framework/platform.h"

#include <cstdarg>

class CString {
public:
    constexpr CString() noexcept = default;
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(LPCWSTR text);                  // null gives the empty string
    CString(LPCWSTR text, int length);
    CString(LPCSTR text);                   // narrow text in the ANSI code page
    CString(wchar_t ch, int repeat = 1);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(LPCWSTR text);
    CString& operator=(LPCSTR text);

    operator LPCWSTR() const noexcept { return m_data ? m_data : L""; }
    int GetLength() const noexcept { return m_length; }
    bool IsEmpty() const noexcept { return m_length == 0; }
    void Empty();
    wchar_t GetAt(int index) const { return m_data[index]; }
    wchar_t operator[](int index) const { return m_data[index]; }

    // The buffer holds at least minLength characters and a terminator; ReleaseBuffer(-1)
    // takes the length up to the first NUL.
    LPWSTR GetBuffer(int minLength = 0);
    LPWSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    int Find(wchar_t ch, int start = 0) const;
    int Find(LPCWSTR sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& MakeUpper();
    CString& MakeLower();
    int Compare(LPCWSTR other) const;
    int CompareNoCase(LPCWSTR other) const;

    CString& operator+=(const CString& text);
    CString& operator+=(LPCWSTR text);
    CString& operator+=(LPCSTR text);
    CString& operator+=(wchar_t ch);
    void Append(LPCWSTR text, int length);

    void Format(LPCWSTR format, ...);
    void FormatV(LPCWSTR format, va_list args);

private:
    void Assign(LPCWSTR text, int length);
    void Reserve(int capacity);

    wchar_t* m_data = nullptr;  // null while empty and never allocated
    int m_length = 0;
    int m_capacity = 0;          // characters, terminator not counted
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCWSTR b);
CString operator+(LPCWSTR a, const CString& b);
CString operator+(const CString& a, wchar_t b);
CString operator+(const CString& a, LPCSTR b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCWSTR b);
bool operator==(LPCWSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCWSTR b);
bool operator!=(LPCWSTR a, const CString& b);
bool operator<(const CString& a, const CString& b);

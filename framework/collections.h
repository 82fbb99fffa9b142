// The framework's arrays. Storage grows geometrically, so appending n elements costs O(n).
#pragma once

#include "framework/exceptions.h"
#include "framework/object.h"
#include "framework/strings.h"

#include <new>
#include <vector>

// The elements live in a std::vector.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return m_items.empty(); }

    // growBy is accepted for compatibility; growth is always geometric.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1)
    {
        (void)growBy;
        // Growing fills the new places with default elements; shrinking destroys the elements at
        // the end.
        Guard([&] { m_items.resize(static_cast<size_t>(newSize)); });
    }
    void RemoveAll() { m_items.clear(); }
    void FreeExtra() { m_items.shrink_to_fit(); }

    const TYPE& GetAt(INT_PTR index) const { return m_items[static_cast<size_t>(index)]; }
    TYPE& ElementAt(INT_PTR index) { return m_items[static_cast<size_t>(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE item) { m_items[static_cast<size_t>(index)] = item; }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE* GetData() const { return m_items.data(); }
    TYPE* GetData() { return m_items.data(); }

    void SetAtGrow(INT_PTR index, ARG_TYPE item)
    {
        // An index past the end first grows the array to index + 1 elements: with 2 elements,
        // SetAtGrow(4) leaves 5.
        if (index >= GetSize())
            SetSize(index + 1);
        SetAt(index, item);
    }
    INT_PTR Add(ARG_TYPE item)
    {
        Guard([&] { m_items.push_back(item); });
        // Gives the index of the new element, which is the last one.
        return GetUpperBound();
    }
    INT_PTR Append(const CArray& other)
    {
        INT_PTR first = GetSize();
        Guard([&] { m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end()); });
        // Gives the index of the first appended element: 3 elements plus 2 appended gives 3.
        return first;
    }
    void Copy(const CArray& other)
    {
        if (this != &other)
            Guard([&] { m_items = other.m_items; });
    }
    void InsertAt(INT_PTR index, ARG_TYPE item, INT_PTR count = 1)
    {
        // An index past the end first pads with default elements: with size 2, InsertAt(5, x)
        // resizes to 5 and then inserts at 5.
        if (index > GetSize())
            SetSize(index);
        Guard([&] { m_items.insert(m_items.begin() + index, static_cast<size_t>(count), item); });
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        // count elements starting at index are removed and the later ones move down.
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }

private:
    // Running out of memory is the framework's memory exception, as everywhere else.
    template <class F>
    static void Guard(F&& grow)
    {
        try {
            grow();
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
    }

    std::vector<TYPE> m_items;
};

class CByteArray : public CArray<BYTE, BYTE> {};
// Items are passed as LPCWSTR and turned into CString when stored.
class CStringArray : public CArray<CString, LPCWSTR> {};

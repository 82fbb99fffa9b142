// COM objects: the stand-ins for the template library that COM object classes build on.
//
// A COM object class derives from CComObjectRootEx (and CComCoClass when it has a class id) and
// from the interfaces it implements, and lists those interfaces in its COM map:
//
//     class CSink : public CComObjectRootEx<CComSingleThreadModel>, public IFileDialogEvents {
//     public:
//         BEGIN_COM_MAP(CSink)
//             COM_INTERFACE_ENTRY(IFileDialogEvents)
//         END_COM_MAP()
//         ...
//     };
//
// The class itself has no IUnknown; the wrapper it lives in supplies one. The only wrapper here is
// CComObjectStackEx, for an object that lives on the stack of the function that uses it.
//
// A method that the system calls does its work inside AfxComMethodBarrier (below): nothing
// unwinds out of it, and a failure is an HRESULT.
#pragma once

#include "framework/exceptions.h"
#include "framework/platform.h"

#include <unknwn.h>

#include <type_traits>
#include <utility>

// Objects used by one thread only. No counting is done by the stack wrapper, so the model adds
// nothing but its name.
class CComSingleThreadModel {
};

template <class ThreadModel>
class CComObjectRootEx {
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
};

template <class T, const CLSID* classId>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() { return *classId; }
};

// The map answers for each listed interface and, through the first of them, for IUnknown; any
// other interface is E_NOINTERFACE with the result pointer null.
#define BEGIN_COM_MAP(theClass)                                                \
public:                                                                        \
    HRESULT InternalQueryInterface(REFIID iid, void** object)                  \
    {                                                                          \
        if (!object)                                                           \
            return E_POINTER;                                                  \
        *object = nullptr;                                                     \
        IUnknown* first = nullptr;

#define COM_INTERFACE_ENTRY(itf)                                               \
        if (!first)                                                            \
            first = static_cast<itf*>(this);                                   \
        if (IsEqualIID(iid, __uuidof(itf))) {                                  \
            *object = static_cast<itf*>(this);                                 \
            return S_OK;                                                       \
        }

#define END_COM_MAP()                                                          \
        if (first && IsEqualIID(iid, IID_IUnknown)) {                          \
            *object = first;                                                   \
            return S_OK;                                                       \
        }                                                                      \
        return E_NOINTERFACE;                                                  \
    }

// A COM object that lives and dies with the stack frame that holds it: AddRef and Release count
// nothing and return 0, so no reference handed out can free it. Built, it runs FinalConstruct;
// destroyed, FinalRelease and then the object's own destructor.
template <class Base>
class CComObjectStackEx : public Base {
public:
    CComObjectStackEx() { m_hResFinalConstruct = this->FinalConstruct(); }
    CComObjectStackEx(const CComObjectStackEx&) = delete;
    CComObjectStackEx& operator=(const CComObjectStackEx&) = delete;
    virtual ~CComObjectStackEx() { this->FinalRelease(); }

    STDMETHOD_(ULONG, AddRef)() override { return 0; }
    STDMETHOD_(ULONG, Release)() override { return 0; }
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override { return this->InternalQueryInterface(iid, object); }

    HRESULT m_hResFinalConstruct;
};

// The work of a COM method, under the rules of AfxCallAtBarrier (framework/exceptions.h): its
// HRESULT (S_OK for work that gives none); E_OUTOFMEMORY when it runs out of memory, E_FAIL for
// any other framework exception, which is deleted.
template <class Call>
HRESULT AfxComMethodBarrier(Call&& call) noexcept
{
    return AfxCallAtBarrier(
        [&call]() -> HRESULT {
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                return S_OK;
            } else {
                return call();
            }
        },
        [](CException* e) { return e->IsKindOf(RUNTIME_CLASS(CMemoryException)) ? E_OUTOFMEMORY : E_FAIL; });
}

// A method of an event sink that hands events to a target: work(*target) under the barrier above;
// S_OK without a target.
template <class Target, class Work>
HRESULT AfxForwardEvent(Target* target, Work&& work) noexcept
{
    return target ? AfxComMethodBarrier([&] { return work(*target); }) : S_OK;
}

// CObject and run-time class information: the framework's root class and its dynamic-class macros.
//
// CObject's virtual operations come in the framework's table order: GetRuntimeClass, the
// destructor, Serialize. Objects are not copied through CObject.
#pragma once

#include "framework/platform.h"

class CArchive;     // the framework's archive; this stand-in has none, so nothing is serialised
class CObject;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();   // null unless the class is dynamically creatable
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& archive);
    BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)                                   \
public:                                                        \
    static const CRuntimeClass class##cls;                     \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls)                                 \
    DECLARE_DYNAMIC(cls)                                       \
    static CObject* CreateObject();

#define HX_IMPLEMENT_RUNTIMECLASS(cls, base, create)           \
    const CRuntimeClass cls::class##cls = {                    \
        #cls, static_cast<int>(sizeof(cls)), create, RUNTIME_CLASS(base)}; \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

#define IMPLEMENT_DYNAMIC(cls, base) HX_IMPLEMENT_RUNTIMECLASS(cls, base, nullptr)

#define IMPLEMENT_DYNCREATE(cls, base)                         \
    CObject* cls::CreateObject() { return new cls; }           \
    HX_IMPLEMENT_RUNTIMECLASS(cls, base, cls::CreateObject)

// A dispatch interface that logs its releases: each fake has an id, and every Release() appends
// it to a log the test reads. References are counted, never freed (the test owns the fakes).
#pragma once

#include "framework/ole.h"

#include <oaidl.h>

#include <vector>

namespace hxtest {

class FakeDispatch : public IDispatch {
public:
    FakeDispatch(int id, std::vector<int>* releases) : m_id(id), m_releases(releases) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        m_releases->push_back(m_id);
        return static_cast<ULONG>(--m_references);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // The reference a driver is given: counted here, given back by the driver.
    IDispatch* HandOut()
    {
        AddRef();
        return this;
    }

    LONG m_references = 0;

private:
    int m_id;
    std::vector<int>* m_releases;
};

}  // namespace hxtest

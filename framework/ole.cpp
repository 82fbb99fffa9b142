/*
 * Holds one IDispatch pointer and an ownership flag. Attaching releases the previous pointer
 * first, detaching hands the pointer over unreleased, and the destructor releases through
 * ReleaseDispatch.
 */
#include "framework/ole.h"

#include <oaidl.h>

#include <utility>

COleDispatchDriver::COleDispatchDriver(IDispatch* dispatch, BOOL autoRelease)
    : m_lpDispatch(dispatch), m_bAutoRelease(autoRelease)
{
}

COleDispatchDriver::~COleDispatchDriver() { ReleaseDispatch(); }

void COleDispatchDriver::AttachDispatch(IDispatch* dispatch, BOOL autoRelease)
{
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = autoRelease;
}

IDispatch* COleDispatchDriver::DetachDispatch() { return std::exchange(m_lpDispatch, nullptr); }

void COleDispatchDriver::ReleaseDispatch()
{
    // Cleared before Release, so the driver never holds a pointer it has given back.
    IDispatch* dispatch = std::exchange(m_lpDispatch, nullptr);
    if (dispatch && m_bAutoRelease)
        dispatch->Release();
}

// Automation: COleDispatchDriver, the framework's holder of one dispatch interface.
//
// A driver holds at most one IDispatch pointer and a flag saying whether it owns a reference
// to it. Releasing (explicitly or by destruction) calls Release() only when the flag is set and
// always forgets the pointer, so an interface is never released twice through one driver.
#pragma once

#include "framework/platform.h"

struct IDispatch;

class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    explicit COleDispatchDriver(IDispatch* dispatch, BOOL autoRelease = TRUE);
    ~COleDispatchDriver();
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

    // Takes the pointer over, releasing whatever the driver held before; with autoRelease the
    // driver owns one reference (the caller's) and gives it back when it lets go.
    void AttachDispatch(IDispatch* dispatch, BOOL autoRelease = TRUE);
    // Forgets the pointer without releasing it and hands it to the caller.
    IDispatch* DetachDispatch();
    void ReleaseDispatch();

    IDispatch* m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;
};

// The system reference clock: IReferenceClock on the monotonic clock, with its timer thread.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/graph/filter_interfaces.h"

namespace platform {

// Creator for the class table (CLSID_SystemClock; ClassCreator form): a new clock asked for
// `iid` (IID_IUnknown or IID_IReferenceClock). `out` is cleared first. E_OUTOFMEMORY,
// E_NOINTERFACE.
//
// The clock (IReferenceClock's contract in filter_interfaces.h):
// - GetTime: std::chrono::steady_clock in 100-ns units, never going back; S_OK.
// - AdviseTime(base, stream, event): sets `event` once the clock reaches base + stream, at
//   once when that time has passed. E_POINTER for a null cookie, E_INVALIDARG for a null
//   event or a sum that is not positive (or overflows).
// - AdvisePeriodic(start, period, event): sets `event` at start, start + period, ...; a
//   late timer thread sets it once for the periods it missed. E_INVALIDARG for a null event,
//   a negative start or a period that is not positive.
// - Unadvise(cookie): S_OK, S_FALSE for a cookie unknown (or a one-shot advise that has
//   already fired). Once it returns the event is never set again by that advise, so the
//   caller may destroy it.
// - An event must outlive its advise. Every method may be called from any thread. The timer
//   thread starts with the first advise and is joined when the clock is destroyed; it holds no
//   reference on the clock. E_OUTOFMEMORY when the thread cannot be started.
HRESULT createSystemClock(REFIID iid, void **out);

// System clocks alive in the process, for leak checks in tests.
long liveSystemClocks();

} // namespace platform

// FilterBase: the framework's filter layer on the kit's LayerFilter: IAMovieSetup, a pin array
// of its own that may grow, and the state changes that activate those pins.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/graph/filter_interfaces.h"
#include "platform/graph/layer_filter.h"

namespace filters {

class PinBase;

// From LayerFilter come the reference count, the interface lookup (IBaseFilter, IMediaFilter,
// IPersist; then queryFilterInterface, where this layer adds IAMovieSetup), the class
// identifier, GetState, the clock, the graph, its name and event sink (JoinFilterGraph,
// QueryFilterInfo, notifyEvent, streamTime). The count starts at 0: the creator takes the first
// reference with a ComPtr. This layer brings the pins (pinCount, pinAt, the pin version), their
// activation by Stop, Pause and Run, EnumPins and FindPin by number.
//
// Locks (both plain mutexes, never taken twice by one thread):
// - The state lock is the kit's filter lock (filterLock), shared with every pin. It guards the
//   clock, the start time, the graph, the name, the pin array and every pin's connection. The
//   framework's calls take it once, at their entry; the pin hooks they call with it held (the
//   media types, the connection steps, onActivate, onRun) must not take it again. A derived
//   pin's fill may hold it for a whole sample (the audio source's does).
// - The state-change lock (private) orders Stop, Pause and Run as wholes. Stop holds it, but
//   not the state lock, while the pins' onDeactivate wait for their streaming threads, so a
//   fill that needs the state lock can finish the sample in hand. Order: state-change lock,
//   then state lock.
// The state is atomic so that GetState and the pins can read it without the lock; it is only
// changed under both locks.
class FilterBase : public platform::LayerFilter, public IAMovieSetup {
public:
    FilterBase(const char *objectName, REFCLSID clsid);

    LAYER_FILTER_UNKNOWN

    // IMediaFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins **pins) override;
    // The 1-based pin number in decimal, as QueryId gives it; VFW_E_NOT_FOUND.
    HRESULT FindPin(LPCWSTR id, IPin **pin) override;
    // IAMovieSetup: S_FALSE when setupData() is null, as it is for every filter of ours.
    HRESULT Register() override;
    HRESULT Unregister() override;

    // Changes whenever the set of pins changes (enumerators compare it).
    virtual int pinVersion();
    // The pin array: state lock held (or the pins fixed, as while the filter is in use).
    virtual int pinCount() = 0;
    // The pin at `index` (no reference added), null outside 0 .. pinCount() - 1.
    virtual PinBase *pinAt(int index) = 0;
    // Registration data for IAMovieSetup; none.
    virtual const void *setupData();

    bool isStopped() const { return state() == State_Stopped; }
    std::mutex &stateLock() { return filterLock(); }
    const char *objectName() const { return objectName_; }
    void incrementPinVersion() { pinVersion_.fetch_add(1, std::memory_order_acq_rel); }

protected:
    ~FilterBase() override;

    // IAMovieSetup, then the derived filter's queryObjectInterface.
    HRESULT queryFilterInterface(REFIID iid, void **out) override;
    // Other interfaces of the derived filter: handOut, or noInterface. None here.
    virtual HRESULT queryObjectInterface(REFIID iid, void **out);

private:
    HRESULT pauseLocked();

    std::mutex stateChangeLock_;
    const char *const objectName_; // a static string naming the object for diagnostics
    std::atomic<int> pinVersion_{1};
};

// Copies at most `capacity` - 1 UTF-16 units of `text` and a terminator.
void copyName(const std::u16string &text, WCHAR *dest, int capacity);

} // namespace filters

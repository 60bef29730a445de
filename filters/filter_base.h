// FilterBase: IBaseFilter (with IMediaFilter and IPersist) and IAMovieSetup on ComObjectBase;
// the filter state, its clock, its graph and the state changes that activate the pins.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "filters/com_object_base.h"
#include "platform/graph/filter_interfaces.h"

namespace filters {

class PinBase;

// Locks (both plain mutexes, never taken twice by one thread):
// - The state lock is owned by the derived class (SourceFilterBase) and shared with every pin.
//   It guards the clock, the start time, the graph, the name, the pin array and every pin's
//   connection. The framework's calls take it once, at their entry; the pin hooks they call
//   with it held (the media types, the connection steps, onActivate, onRun) must not take it
//   again. A derived pin's fill may hold it for a whole sample (the audio source does).
// - The state-change lock (private) orders Stop, Pause and Run as wholes. Stop holds it, but
//   not the state lock, while the pins' onDeactivate wait for their streaming threads, so a
//   fill that needs the state lock can finish the sample in hand. Order: state-change lock,
//   then state lock.
// The state itself is atomic so that GetState and the pins can read it without the lock; it is
// only changed under both locks. The event sink is atomic because the streaming thread
// notifies it.
class FilterBase : public ComObjectBase, public IBaseFilter, public IAMovieSetup {
public:
    FilterBase(const char *objectName, std::mutex *stateLock, REFCLSID clsid);

    COM_OBJECT_UNKNOWN

    // IBaseFilter, IMediaFilter and IPersist give the IBaseFilter table; IAMovieSetup its own.
    HRESULT queryObjectInterface(REFIID iid, void **out) override;

    // IPersist
    HRESULT GetClassID(CLSID *clsid) override;
    // IMediaFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE *state) override;
    HRESULT SetSyncSource(IReferenceClock *clock) override;
    HRESULT GetSyncSource(IReferenceClock **clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins **pins) override;
    HRESULT FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR *vendorInfo) override;
    // IAMovieSetup: S_FALSE when setupData() is null, as it is for every filter of ours.
    HRESULT Register() override;
    HRESULT Unregister() override;

    // Clock time minus the start time; VFW_E_NO_CLOCK without a clock. Takes the state lock.
    virtual HRESULT streamTime(REFERENCE_TIME *time);
    // Changes whenever the set of pins changes (enumerators compare it).
    virtual int pinVersion();
    // The pin array: state lock held (or the pins fixed, as while the filter is in use).
    virtual int pinCount() = 0;
    // The pin at `index` (no reference added), null outside 0 .. pinCount() - 1.
    virtual PinBase *pinAt(int index) = 0;
    // Registration data for IAMovieSetup; none.
    virtual const void *setupData();

    // Sends an event to the graph's event sink: E_NOTIMPL without one. For EC_COMPLETE the
    // second parameter becomes this filter's IBaseFilter. Any thread.
    HRESULT notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    FILTER_STATE state() const { return state_.load(std::memory_order_acquire); }
    bool isStopped() const { return state() == State_Stopped; }
    std::mutex &stateLock() const { return *lock_; }
    IFilterGraph *graph() const; // no reference added; takes the state lock
    void incrementPinVersion() { pinVersion_.fetch_add(1, std::memory_order_acq_rel); }

protected:
    ~FilterBase() override;
    IUnknown *identity() override { return static_cast<IBaseFilter *>(this); }

private:
    HRESULT pauseLocked();

    std::mutex stateChangeLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IReferenceClock *clock_ = nullptr; // counted
    REFERENCE_TIME startTime_ = 0;
    const CLSID clsid_;
    std::mutex *const lock_;
    std::u16string name_;
    bool hasName_ = false;
    IFilterGraph *graph_ = nullptr;                     // not counted: the graph holds us
    std::atomic<IMediaEventSink *> eventSink_{nullptr}; // not counted
    std::atomic<int> pinVersion_{1};
};

// Copies at most `capacity` - 1 UTF-16 units of `text` and a terminator.
void copyName(const std::u16string &text, WCHAR *dest, int capacity);

} // namespace filters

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

// The state lock is a recursive mutex owned by the derived class (SourceFilterBase) and shared
// with every pin: the state changes call into the pins, and the pins' hooks (media types,
// activation) take the same lock again on the same thread, as the filter contract's critical
// section allows. Hold it only on the graph's threads; the streaming thread never takes it in
// the framework's own code.
//
// Guarded by the state lock: the clock, the start time, the graph, the name. The state itself
// is atomic so that GetState and the pins can read it without the lock; it is only changed
// under the lock. The event sink is atomic because the streaming thread notifies it.
class FilterBase : public ComObjectBase, public IBaseFilter, public IAMovieSetup {
public:
    FilterBase(const char *objectName, IUnknown *outer, std::recursive_mutex *stateLock, REFCLSID clsid);

    FORWARD_UNKNOWN_TO_OWNER

    // IBaseFilter, IMediaFilter and IPersist give the IBaseFilter table; IAMovieSetup its own.
    HRESULT nonDelegatingQueryInterface(REFIID iid, void **out) override;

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
    std::recursive_mutex &stateLock() const { return *lock_; }
    IFilterGraph *graph() const; // no reference added; takes the state lock
    void incrementPinVersion() { pinVersion_.fetch_add(1, std::memory_order_acq_rel); }

protected:
    ~FilterBase() override;

private:
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IReferenceClock *clock_ = nullptr; // counted
    REFERENCE_TIME startTime_ = 0;
    const CLSID clsid_;
    std::recursive_mutex *const lock_;
    std::u16string name_;
    bool hasName_ = false;
    IFilterGraph *graph_ = nullptr;                     // not counted: the graph holds us
    std::atomic<IMediaEventSink *> eventSink_{nullptr}; // not counted
    std::atomic<int> pinVersion_{1};
};

// Copies at most `capacity` - 1 UTF-16 units of `text` and a terminator.
void copyName(const std::u16string &text, WCHAR *dest, int capacity);

} // namespace filters

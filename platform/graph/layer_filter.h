// LayerFilter: the kit's filter base (IBaseFilter with its state, clock, graph, event sink and
// fixed pin list), for the renderers, multiplexer, writer and encoders of the layer, and under
// the editor's framework (filters/FilterBase), which brings its own pins and state changes.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/list_enumerator.h"

namespace platform {

class LayerPin;

// A filter of the layer. The derived class creates its pins in its constructor and hands them
// to addPin; the list never changes afterwards, and the filter destroys the pins with itself.
// A pin's reference count is its filter's.
//
// Locks and threads:
// - filterLock() (a plain, non-recursive mutex) guards the clock, the start time, the graph,
//   the name and every pin's connection (connected pin, media type, allocator). It is held by
//   the state changes and by connection calls for their whole length, and by the streaming
//   thread only for a few instructions (streamTime, referenceTime). The hooks below that are
//   called with it held must not take it again, nor call into the graph.
// - The state is atomic: the streaming thread reads it without the lock.
// - The event sink pointer is atomic: notifyEvent runs on the streaming thread.
// Stop, Pause, Run, SetSyncSource, JoinFilterGraph: the graph's threads (any thread but the
// streaming thread). EnumPins, FindPin, GetState, QueryFilterInfo: any thread.
class LayerFilter : public IBaseFilter {
public:
    LayerFilter(const LayerFilter &) = delete;
    LayerFilter &operator=(const LayerFilter &) = delete;

    // IUnknown: IID_IUnknown, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter, then
    // queryFilterInterface. A derived class that adds interfaces forwards its IUnknown
    // methods here (LAYER_FILTER_UNKNOWN).
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IPersist
    HRESULT GetClassID(CLSID *clsid) override;
    // IMediaFilter. Stop: every pin's deactivate (connected pins), then onStop. Pause from
    // Stopped: every connected pin's activate (a failure stops again and is returned), then
    // onPause. Run from Stopped pauses first; then onRun(start). Each returns S_OK when the
    // filter already is in that state.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE *state) override;
    HRESULT SetSyncSource(IReferenceClock *clock) override; // counted
    HRESULT GetSyncSource(IReferenceClock **clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins **pins) override;
    HRESULT FindPin(LPCWSTR id, IPin **pin) override; // by name; VFW_E_NOT_FOUND
    HRESULT QueryFilterInfo(FILTER_INFO *info) override;
    // Keeps the graph without a reference and its IMediaEventSink (looked up here, its reference
    // dropped at once: the graph outlives its membership).
    HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR *vendorInfo) override; // E_NOTIMPL

    // Sends an event to the graph's event sink; for EC_COMPLETE the second parameter becomes
    // this filter's IBaseFilter. E_NOTIMPL outside a graph (or a graph with no sink). Any thread.
    HRESULT notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    // Clock time minus the start time. VFW_E_NO_CLOCK without a clock. Takes the filter lock.
    HRESULT streamTime(REFERENCE_TIME *time);
    // The clock (with a reference, or empty) and the start time of the last Run, read together.
    // Takes the filter lock.
    void clockAndStart(ComPtr<IReferenceClock> &clock, REFERENCE_TIME &start);

    FILTER_STATE state() const { return state_.load(std::memory_order_acquire); }
    std::mutex &filterLock() { return lock_; }
    // The graph this filter is in (no reference added), or null. Takes the filter lock.
    IFilterGraph *graph();
    int pinCount() const { return static_cast<int>(pins_.size()); }
    LayerPin *pinAt(int index) const; // no reference added; null outside the list
    IBaseFilter *asFilter() { return this; }

protected:
    // The count starts at `firstCount`: 1 (the creator owns that reference, as makeComObject
    // expects), or 0 for a filter whose creator takes the first reference with a ComPtr.
    explicit LayerFilter(REFCLSID clsid, ULONG firstCount = 1);
    virtual ~LayerFilter();

    // For a derived filter that makes its own state changes (filters/FilterBase): the filter
    // lock held.
    void setState(FILTER_STATE state) { state_.store(state, std::memory_order_release); }
    void setStartTime(REFERENCE_TIME start) { startTime_ = start; }

    // Takes ownership of `pin`; constructor only.
    void addPin(LayerPin *pin);

    // Other interfaces of the derived filter: store with handOut, or noInterface.
    virtual HRESULT queryFilterInterface(REFIID iid, void **out);
    // State hooks, called with the filter lock held after the pins have changed state. The
    // state already reads as the new one. S_OK here.
    virtual HRESULT onStop();
    virtual HRESULT onPause(FILTER_STATE from);
    virtual HRESULT onRun(REFERENCE_TIME start);

    HRESULT handOut(void *iface, void **out)
    {
        *out = iface;
        AddRef();
        return S_OK;
    }
    static HRESULT noInterface(void **out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    HRESULT stopLocked();
    HRESULT pauseLocked();

    std::atomic<ULONG> count_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    const CLSID clsid_;
    std::mutex lock_;
    std::vector<LayerPin *> pins_;                 // owned; fixed after construction
    IReferenceClock *clock_ = nullptr;             // counted; filter lock
    REFERENCE_TIME startTime_ = 0;                 // filter lock
    IFilterGraph *graph_ = nullptr;                // not counted; filter lock
    std::u16string name_;                          // filter lock
    std::atomic<IMediaEventSink *> sink_{nullptr}; // not counted
};

} // namespace platform

// For a filter that adds interfaces of its own beside IBaseFilter: one set of IUnknown methods
// that overrides every base's and forwards to LayerFilter.
#define LAYER_FILTER_UNKNOWN                                                                                 \
    HRESULT QueryInterface(REFIID iid, void **out) override                                                  \
    {                                                                                                        \
        return platform::LayerFilter::QueryInterface(iid, out);                                              \
    }                                                                                                        \
    ULONG AddRef() override { return platform::LayerFilter::AddRef(); }                                      \
    ULONG Release() override { return platform::LayerFilter::Release(); }

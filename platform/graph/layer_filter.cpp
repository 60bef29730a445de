// The layer's filter base: state changes through the pins, clock, graph membership and the pin
// enumerator.
#include "platform/graph/layer_filter.h"

#include <algorithm>

#include "platform/graph/layer_pin.h"

namespace platform {
namespace {

// Implements a filter's life from construction to its last release. Stop, Pause and Run take the
// filter lock and go through stopLocked and pauseLocked, which switch the connected pins and call
// the derived class's hooks; a failed Pause or Run ends in Stopped. Clock, start time, graph and
// name share that lock, while the state and the event sink are atomics that the streaming thread
// reads without it. The pin list is read unlocked, so it has to be complete before the filter is
// shared. This counter covers filters and pins alike: a filter with two pins adds three.
std::atomic<long> liveObjects{0};

// The filter's pins, read live: the list never changes after construction.
struct LayerPinSource {
    using Interface = IEnumPins;
    using Item = IPin *;
    static constexpr const IID &kIid = IID_IEnumPins;
    static constexpr ListChange kOnChange = ListChange::OutOfSync;

    // The counted reference keeps the filter, and so its pin list, alive while an enumerator
    // exists.
    ComPtr<LayerFilter> filter;

    // The list is fixed, so a constant version means an enumerator has no change to detect.
    long version() const { return 0; }
    int count() const { return filter->pinCount(); }
    HRESULT itemAt(int position, Item *out) const
    {
        *out = filter->pinAt(position);
        // A position outside the list ends the enumeration; it is not an error.
        if (!*out)
            return S_FALSE;
        (*out)->AddRef();
        return S_OK;
    }
    static void release(Item item) { item->Release(); }
    void refresh() {}
};

// Compares code unit by code unit, so case matters. The id must be non-null and zero-terminated.
bool sameName(const std::u16string &name, LPCWSTR id) { return name == std::u16string_view(id); }

} // namespace

long liveLayerObjects() { return liveObjects.load(std::memory_order_acquire); }

void layerObjectCreated() { liveObjects.fetch_add(1, std::memory_order_acq_rel); }

void layerObjectDestroyed() { liveObjects.fetch_sub(1, std::memory_order_acq_rel); }

LayerFilter::LayerFilter(REFCLSID clsid, ULONG firstCount) : count_(firstCount), clsid_(clsid)
{
    layerObjectCreated();
}

LayerFilter::~LayerFilter()
{
    // Pins add no reference to their filter, so nothing else deletes them. The derived part of the
    // filter is already destroyed here, so a pin's destructor must not call into it.
    for (LayerPin *pin : pins_)
        delete pin;
    if (clock_)
        clock_->Release();
    layerObjectDestroyed();
}

void LayerFilter::addPin(LayerPin *pin) { pins_.push_back(pin); }

LayerPin *LayerFilter::pinAt(int index) const
{
    if (index < 0 || index >= pinCount())
        return nullptr;
    return pins_[static_cast<std::size_t>(index)];
}

HRESULT LayerFilter::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
        return handOut(static_cast<IBaseFilter *>(this), out);
    return queryFilterInterface(iid, out);
}

// Relaxed order is enough: taking a reference publishes no data. With a first count of 0, the
// creator's first AddRef returns 1.
ULONG LayerFilter::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG LayerFilter::Release()
{
    // The release half publishes this holder's writes; the acquire half lets the last holder see
    // everyone's before it destroys the filter.
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // A reference taken and dropped while the destructor runs must not destroy twice.
        count_.store(1, std::memory_order_relaxed);
        delete this;
    }
    // Uses the local copy, since the members may be gone by now.
    return left;
}

HRESULT LayerFilter::queryFilterInterface(REFIID, void **out) { return noInterface(out); }

HRESULT LayerFilter::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// Filter lock held. One failing pin does not end the sweep: the others are still deactivated and
// onStop still runs. The first pin failure is returned, ahead of onStop's result.
HRESULT LayerFilter::stopLocked()
{
    // Stored before the pins are deactivated, so a streaming thread woken by a decommitted
    // allocator already reads Stopped.
    state_.store(State_Stopped, std::memory_order_release);
    HRESULT first = S_OK;
    for (LayerPin *pin : pins_) {
        if (!pin->isConnected())
            continue;
        const HRESULT hr = pin->deactivate();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    const HRESULT hr = onStop();
    return FAILED(first) ? first : hr;
}

// Filter lock held. Coming from Running, the pins stay active and only the state and
// onPause(State_Running) change; pins are activated only when leaving Stopped.
HRESULT LayerFilter::pauseLocked()
{
    const FILTER_STATE from = state();
    if (from == State_Paused)
        return S_OK;
    if (from == State_Stopped) {
        for (LayerPin *pin : pins_) {
            if (!pin->isConnected())
                continue;
            // The state still reads Stopped during activate. If the second of three connected pins
            // fails, stopLocked deactivates all three, so deactivate must cope with a pin that was
            // never activated.
            const HRESULT hr = pin->activate();
            if (FAILED(hr)) {
                // The pins already active must not keep committed allocators.
                stopLocked();
                return hr;
            }
        }
    }
    state_.store(State_Paused, std::memory_order_release);
    const HRESULT hr = onPause(from);
    // onStop then runs after a failed onPause, so it must accept a half-finished start.
    if (FAILED(hr))
        stopLocked();
    return hr;
}

HRESULT LayerFilter::Stop()
{
    std::lock_guard lock(lock_);
    if (state() == State_Stopped)
        return S_OK;
    return stopLocked();
}

HRESULT LayerFilter::Pause()
{
    std::lock_guard lock(lock_);
    return pauseLocked();
}

HRESULT LayerFilter::Run(REFERENCE_TIME start)
{
    std::lock_guard lock(lock_);
    if (state() == State_Running)
        return S_OK;
    // Calls pauseLocked and not Pause, because the mutex is not recursive. From Stopped this gives
    // onPause(State_Stopped), then onRun; from Paused it does nothing.
    const HRESULT paused = pauseLocked();
    if (FAILED(paused))
        return paused;
    // Set before the state and onRun, so that whoever sees Running can already read the new start
    // time.
    startTime_ = start;
    state_.store(State_Running, std::memory_order_release);
    const HRESULT hr = onRun(start);
    // A failed start ends in Stopped, even when the filter was Paused before the call.
    if (FAILED(hr))
        stopLocked();
    return hr;
}

HRESULT LayerFilter::onStop() { return S_OK; }

HRESULT LayerFilter::onPause(FILTER_STATE) { return S_OK; }

HRESULT LayerFilter::onRun(REFERENCE_TIME) { return S_OK; }

// Answers at once with the current state; the timeout is ignored.
HRESULT LayerFilter::GetState(DWORD, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT LayerFilter::SetSyncSource(IReferenceClock *clock)
{
    std::lock_guard lock(lock_);
    // The new reference is taken before the old one is dropped, so setting the same clock again
    // cannot destroy it in between.
    if (clock)
        clock->AddRef();
    if (clock_)
        clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT LayerFilter::GetSyncSource(IReferenceClock **clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard lock(lock_);
    *clock = clock_;
    if (clock_)
        clock_->AddRef();
    return S_OK;
}

IFilterGraph *LayerFilter::graph()
{
    std::lock_guard lock(lock_);
    return graph_;
}

void LayerFilter::clockAndStart(ComPtr<IReferenceClock> &clock, REFERENCE_TIME &start)
{
    std::lock_guard lock(lock_);
    clock.reset(clock_);
    start = startTime_;
}

HRESULT LayerFilter::streamTime(REFERENCE_TIME *time)
{
    if (!time)
        return E_POINTER;
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME start = 0;
    // The lock is held only for this copy. GetTime then runs without it, and the local reference
    // keeps the clock alive if SetSyncSource replaces it meanwhile.
    clockAndStart(clock, start);
    if (!clock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    // With a start of 50,000,000 and a clock reading of 70,000,000, the result is 20,000,000
    // units, or 2 seconds. It is negative while the clock is still before the start time.
    const HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    *time = now - start;
    return S_OK;
}

HRESULT LayerFilter::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    return ListEnumerator<LayerPinSource>::create(LayerPinSource{ComPtr<LayerFilter>(this)}, pins);
}

HRESULT LayerFilter::FindPin(LPCWSTR id, IPin **pin)
{
    if (!id || !pin)
        return E_POINTER;
    *pin = nullptr;
    // Needs no lock, as the list and the pin names are fixed. With duplicate names the first pin
    // added wins.
    for (LayerPin *p : pins_) {
        if (sameName(p->name(), id)) {
            p->AddRef();
            *pin = p;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT LayerFilter::QueryFilterInfo(FILTER_INFO *info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard lock(lock_);
    // Longer names are cut to leave room for the terminating zero.
    const std::size_t n = std::min<std::size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::copy_n(name_.begin(), n, info->achName);
    info->achName[n] = 0;
    info->pGraph = graph_;
    // The caller receives a counted graph pointer and must release it.
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

HRESULT LayerFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    IMediaEventSink *sink = nullptr;
    if (graph) {
        void *raw = nullptr;
        // Asked before the lock is taken, because the graph must not be called with the filter
        // lock held.
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, &raw)) && raw) {
            sink = static_cast<IMediaEventSink *>(raw);
            // The graph holds us; holding it back would make a cycle.
            sink->Release();
        }
    }
    std::lock_guard lock(lock_);
    // A null graph means leaving: the graph, name and sink all end up empty, and notifyEvent
    // returns E_NOTIMPL from then on.
    graph_ = graph;
    name_.clear();
    if (graph && name) {
        for (std::size_t i = 0; name[i] != 0; ++i)
            name_.push_back(static_cast<char16_t>(name[i]));
    }
    sink_.store(sink, std::memory_order_release);
    return S_OK;
}

HRESULT LayerFilter::QueryVendorInfo(LPWSTR *) { return E_NOTIMPL; }

HRESULT LayerFilter::notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink *sink = sink_.load(std::memory_order_acquire);
    if (!sink)
        return E_NOTIMPL;
    // The cast to IBaseFilter comes first, so the integer holds that interface's address. No
    // reference is added for the receiver.
    if (code == EC_COMPLETE)
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    return sink->Notify(code, param1, param2);
}

} // namespace platform

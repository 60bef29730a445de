// The graph manager's state changes, in a safe order, and its reference clock.
#include <algorithm>
#include <functional>

#include "platform/graph/filter_graph_impl.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/graph/reference_clock.h"

namespace platform {
namespace {

// Filters are told to run this far ahead of the clock so that the first samples of every
// stream arrive in time for their presentation.
constexpr REFERENCE_TIME kStartMarginHns = 100'000; // 10 ms

// The filters `filter` feeds through its connected output pins, with a reference each.
std::vector<ComPtr<IBaseFilter>> fedFilters(IBaseFilter *filter)
{
    std::vector<ComPtr<IBaseFilter>> out;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins)
        return out;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        ComPtr<IPin> peer;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT ||
            pin->ConnectedTo(peer.put()) != S_OK || !peer)
            continue;
        PIN_INFO info{};
        if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            ComPtr<IBaseFilter> fed;
            fed.attach(info.pFilter);
            out.push_back(std::move(fed));
        }
    }
    return out;
}

bool hasOutputPin(IBaseFilter *filter)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins)
        return false;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
            return true;
    }
    return false;
}

// The connected input pins of `filter`, with a reference each, when it is a renderer: a filter
// with no output pin that is not a file writer (offers no IFileSinkFilter). A renderer presents
// what it receives at the sample's time, so its Receive may hold the upstream streaming thread
// while paused or ahead of the clock; a writer stores at once and is never flushed, so none of
// its multiplexer's last writes can be refused while the graph stops. Empty for other filters.
std::vector<ComPtr<IPin>> rendererInputs(IBaseFilter *filter)
{
    std::vector<ComPtr<IPin>> inputs;
    if (hasOutputPin(filter))
        return inputs;
    void *sink = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_IFileSinkFilter, &sink)) && sink) {
        static_cast<IUnknown *>(sink)->Release();
        return inputs;
    }
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins)
        return inputs;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
            pin->ConnectedTo(peer.put()) == S_OK)
            inputs.push_back(pin);
    }
    return inputs;
}

} // namespace

std::vector<ComPtr<IBaseFilter>> FilterGraph::downstreamFirst()
{
    const std::vector<ComPtr<IBaseFilter>> filters = filterSnapshot();
    std::vector<ComPtr<IBaseFilter>> order;
    std::vector<IBaseFilter *> visited;
    // Depth first along the connections; a filter is placed after everything it feeds.
    // Filters outside the graph (a peer not added) are not placed.
    std::function<void(IBaseFilter *)> visit = [&](IBaseFilter *f) {
        if (std::find(visited.begin(), visited.end(), f) != visited.end())
            return;
        visited.push_back(f);
        for (const ComPtr<IBaseFilter> &fed : fedFilters(f)) {
            auto member = std::find(filters.begin(), filters.end(), fed);
            if (member != filters.end())
                visit(member->get());
        }
        order.push_back(*std::find_if(filters.begin(), filters.end(),
                                      [&](const ComPtr<IBaseFilter> &m) { return m.get() == f; }));
    };
    for (const ComPtr<IBaseFilter> &f : filters)
        visit(f.get());
    return order;
}

void FilterGraph::setState(FILTER_STATE state)
{
    {
        std::lock_guard lock(lock_);
        state_ = state;
    }
    changed_.notify_all();
}

void FilterGraph::startCompletionCount(const std::vector<ComPtr<IBaseFilter>> &filters)
{
    std::vector<IBaseFilter *> sinks;
    for (const ComPtr<IBaseFilter> &f : filters) {
        if (!hasOutputPin(f.get()))
            sinks.push_back(f.get());
    }
    std::lock_guard lock(lock_);
    sinksWaiting_ = std::move(sinks);
    completed_ = false;
    completionResult_ = S_OK;
    abortCode_ = 0;
    counting_ = true;
}

HRESULT FilterGraph::chooseDefaultClockLocked()
{
    // A filter with a clock of its own (an audio renderer that plays at its device's pace)
    // comes first, sinks before sources; else the system clock.
    ComPtr<IReferenceClock> chosen;
    for (const ComPtr<IBaseFilter> &f : downstreamFirst()) {
        void *raw = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IReferenceClock, &raw)) && raw) {
            chosen.attach(static_cast<IReferenceClock *>(raw));
            break;
        }
    }
    if (!chosen) {
        void *raw = nullptr;
        const HRESULT hr = createSystemClock(IID_IReferenceClock, &raw);
        if (FAILED(hr))
            return hr;
        chosen.attach(static_cast<IReferenceClock *>(raw));
    }
    giveClockLocked(chosen.get());
    return S_OK;
}

void FilterGraph::giveClockLocked(IReferenceClock *clock)
{
    {
        std::lock_guard lock(lock_);
        clock_.reset(clock);
        clockChosen_ = true;
    }
    for (const ComPtr<IBaseFilter> &f : filterSnapshot())
        f->SetSyncSource(clock);
}

HRESULT FilterGraph::SetDefaultSyncSource()
{
    std::lock_guard op(opLock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    return chooseDefaultClockLocked();
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock *clock)
{
    std::lock_guard op(opLock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    giveClockLocked(clock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock **clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard lock(lock_);
    *clock = clock_.get();
    if (*clock)
        (*clock)->AddRef();
    return S_OK;
}

HRESULT FilterGraph::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::pauseLocked()
{
    bool needClock = false;
    FILTER_STATE was = State_Stopped;
    REFERENCE_TIME now = 0;
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard lock(lock_);
        needClock = !clockChosen_;
        was = state_;
    }
    if (was == State_Paused)
        return S_OK;
    if (needClock) {
        const HRESULT hr = chooseDefaultClockLocked();
        if (FAILED(hr))
            return hr;
    }
    // Counting starts before any filter is paused: a push source delivers from Pause on, and a
    // short stream may end before the graph runs.
    if (was == State_Stopped)
        startCompletionCount(filterSnapshot());
    {
        std::lock_guard lock(lock_);
        clock = clock_;
    }
    if (was == State_Running && clock && SUCCEEDED(clock->GetTime(&now))) {
        std::lock_guard lock(lock_);
        pausedAt_ = now;
    }
    // Sinks first: when a source begins to deliver, everything downstream is ready for it.
    const std::vector<ComPtr<IBaseFilter>> order = downstreamFirst();
    for (const ComPtr<IBaseFilter> &f : order) {
        const HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            stopLocked();
            return hr;
        }
    }
    setState(State_Paused);
    return S_OK;
}

HRESULT FilterGraph::Pause()
{
    std::lock_guard op(opLock_);
    return pauseLocked();
}

HRESULT FilterGraph::runLocked(REFERENCE_TIME start)
{
    FILTER_STATE was = State_Stopped;
    {
        std::lock_guard lock(lock_);
        was = state_;
    }
    if (was == State_Running)
        return S_OK;
    if (was == State_Stopped) {
        const HRESULT hr = pauseLocked();
        if (FAILED(hr))
            return hr;
    }
    const std::vector<ComPtr<IBaseFilter>> order = downstreamFirst();

    ComPtr<IReferenceClock> clock;
    bool resumed = false;
    REFERENCE_TIME startTime = 0;
    REFERENCE_TIME pausedAt = 0;
    {
        std::lock_guard lock(lock_);
        clock = clock_;
        resumed = hasRun_;
        startTime = startTime_;
        pausedAt = pausedAt_;
    }
    REFERENCE_TIME now = 0;
    if (start == 0 && clock && SUCCEEDED(clock->GetTime(&now))) {
        // A resumed graph carries on from the stream time it paused at: the start moves by
        // the time spent paused.
        start = resumed ? startTime + (now + kStartMarginHns - pausedAt) : now + kStartMarginHns;
    }
    {
        std::lock_guard lock(lock_);
        startTime_ = start;
        hasRun_ = true;
    }
    for (const ComPtr<IBaseFilter> &f : order) {
        const HRESULT hr = f->Run(start);
        if (FAILED(hr)) {
            stopLocked();
            return hr;
        }
    }
    setState(State_Running);
    return S_OK;
}

HRESULT FilterGraph::Run()
{
    std::lock_guard op(opLock_);
    return runLocked(0);
}

HRESULT FilterGraph::Run(REFERENCE_TIME start)
{
    std::lock_guard op(opLock_);
    return runLocked(start);
}

HRESULT FilterGraph::stopLocked()
{
    // Sources first, sinks last: each filter's streaming thread has delivered its last sample
    // and end of stream before the filter it feeds stops, so a multiplexer or writer finishes
    // its file with everything it was sent.
    std::vector<ComPtr<IBaseFilter>> order = downstreamFirst();
    std::reverse(order.begin(), order.end());
    // A source's Stop waits for its streaming thread, which a paused renderer may hold in
    // Receive for ever (and a running one until a distant sample time): the renderers, which
    // stop last, flush first, so that Receive is released and refuses what still comes. The
    // flush lasts until the renderer's own Stop: a lone BeginFlush/EndFlush pair would leave
    // a source free to deliver one more sample, which a paused renderer would hold again.
    // A multiplexer keeping its inputs in step may hold a source's thread that the source's Stop
    // would wait for, while the stream it waits on has already stopped.
    for (const ComPtr<IBaseFilter> &f : order) {
        void *pacing = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IStreamPacing, &pacing)) && pacing) {
            static_cast<IStreamPacing *>(pacing)->ReleaseStreams();
            static_cast<IStreamPacing *>(pacing)->Release();
        }
    }
    std::vector<std::vector<ComPtr<IPin>>> flushed(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        flushed[i] = rendererInputs(order[i].get());
        for (const ComPtr<IPin> &pin : flushed[i])
            pin->BeginFlush();
    }
    HRESULT first = S_OK;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ComPtr<IBaseFilter> &f = order[i];
        for (const ComPtr<IPin> &pin : flushed[i])
            pin->EndFlush();
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    {
        std::lock_guard lock(lock_);
        state_ = State_Stopped;
        hasRun_ = false;
        sinksWaiting_.clear();
        counting_ = false;
    }
    changed_.notify_all();
    return first;
}

HRESULT FilterGraph::Stop()
{
    std::lock_guard op(opLock_);
    if (isStopped())
        return S_OK;
    return stopLocked();
}

HRESULT FilterGraph::StopWhenReady()
{
    std::lock_guard op(opLock_);
    if (isStopped())
        return S_OK;
    const HRESULT hr = pauseLocked();
    if (FAILED(hr))
        return hr;
    return stopLocked();
}

HRESULT FilterGraph::GetState(LONG /*timeoutMs*/, OAFilterState *state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard lock(lock_);
    *state = state_;
    return S_OK;
}

HRESULT FilterGraph::GetState(DWORD /*timeoutMs*/, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard lock(lock_);
    *state = state_;
    return S_OK;
}

} // namespace platform

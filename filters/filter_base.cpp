// The filter layer: state changes, clock, graph membership, pin lookup, events.
#include "filters/filter_base.h"

#include <algorithm>

#include "filters/pin_base.h"
#include "filters/pin_enumerator.h"

namespace filters {

void copyName(const std::u16string &text, WCHAR *dest, int capacity)
{
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.data(), n, dest);
    dest[n] = 0;
}

FilterBase::FilterBase(const char *objectName, IUnknown *outer, std::recursive_mutex *stateLock,
                       REFCLSID clsid)
    : ComObjectBase(objectName, outer), clsid_(clsid), lock_(stateLock)
{}

FilterBase::~FilterBase()
{
    if (clock_)
        clock_->Release();
}

HRESULT FilterBase::nonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return handOut(static_cast<IBaseFilter *>(this), out);
    if (iid == IID_IAMovieSetup)
        return handOut(static_cast<IAMovieSetup *>(this), out);
    return ComObjectBase::nonDelegatingQueryInterface(iid, out);
}

HRESULT FilterBase::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT FilterBase::Stop()
{
    std::lock_guard lock(*lock_);
    HRESULT first = S_OK;
    if (state() != State_Stopped) {
        const int count = pinCount();
        for (int i = 0; i < count; ++i) {
            PinBase *pin = pinAt(i);
            if (!pin || !pin->isConnected())
                continue;
            const HRESULT hr = pin->onDeactivate();
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
    }
    state_.store(State_Stopped, std::memory_order_release);
    return first;
}

HRESULT FilterBase::Pause()
{
    std::lock_guard lock(*lock_);
    if (state() == State_Stopped) {
        const int count = pinCount();
        for (int i = 0; i < count; ++i) {
            PinBase *pin = pinAt(i);
            if (!pin || !pin->isConnected())
                continue;
            const HRESULT hr = pin->onActivate();
            if (FAILED(hr))
                return hr;
        }
    }
    state_.store(State_Paused, std::memory_order_release);
    return S_OK;
}

HRESULT FilterBase::Run(REFERENCE_TIME start)
{
    std::lock_guard lock(*lock_);
    startTime_ = start;
    if (state() == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (state() != State_Running) {
        const int count = pinCount();
        for (int i = 0; i < count; ++i) {
            PinBase *pin = pinAt(i);
            if (!pin || !pin->isConnected())
                continue;
            const HRESULT hr = pin->onRun(start);
            if (FAILED(hr))
                return hr;
        }
    }
    state_.store(State_Running, std::memory_order_release);
    return S_OK;
}

HRESULT FilterBase::GetState(DWORD /*timeoutMs*/, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT FilterBase::SetSyncSource(IReferenceClock *clock)
{
    std::lock_guard lock(*lock_);
    if (clock)
        clock->AddRef();
    if (clock_)
        clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT FilterBase::GetSyncSource(IReferenceClock **clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (clock_)
        clock_->AddRef();
    *clock = clock_;
    return S_OK;
}

HRESULT FilterBase::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    *pins = PinEnumerator::create(this);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT FilterBase::FindPin(LPCWSTR id, IPin **pin)
{
    if (!id || !pin)
        return E_POINTER;
    *pin = nullptr;
    // The identifiers QueryId hands out: the 1-based pin number in decimal.
    long number = 0;
    int digits = 0;
    for (LPCWSTR c = id; *c; ++c) {
        if (*c < u'0' || *c > u'9' || ++digits > 9)
            return VFW_E_NOT_FOUND;
        number = number * 10 + (*c - u'0');
    }
    if (digits == 0)
        return VFW_E_NOT_FOUND;
    std::lock_guard lock(*lock_);
    PinBase *found = pinAt(static_cast<int>(number - 1));
    if (!found)
        return VFW_E_NOT_FOUND;
    *pin = static_cast<IPin *>(found);
    found->AddRef();
    return S_OK;
}

HRESULT FilterBase::QueryFilterInfo(FILTER_INFO *info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    copyName(hasName_ ? name_ : std::u16string(), info->achName, MAX_FILTER_NAME);
    info->pGraph = graph_;
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    std::lock_guard lock(*lock_);
    graph_ = graph;
    IMediaEventSink *sink = nullptr;
    if (graph) {
        void *raw = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, &raw)) && raw) {
            sink = static_cast<IMediaEventSink *>(raw);
            // Kept without a reference: the graph outlives its membership and holds us.
            sink->Release();
        }
    }
    eventSink_.store(sink, std::memory_order_release);
    if (name) {
        name_ = name;
        hasName_ = true;
    } else {
        name_.clear();
        hasName_ = false;
    }
    return S_OK;
}

HRESULT FilterBase::QueryVendorInfo(LPWSTR * /*vendorInfo*/) { return E_NOTIMPL; }

HRESULT FilterBase::Register()
{
    // There is no filter registry on this platform; filters with setup data do not exist here.
    return setupData() ? E_NOTIMPL : S_FALSE;
}

HRESULT FilterBase::Unregister() { return setupData() ? E_NOTIMPL : S_FALSE; }

HRESULT FilterBase::streamTime(REFERENCE_TIME *time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (!clock_)
        return VFW_E_NO_CLOCK;
    const HRESULT hr = clock_->GetTime(time);
    if (SUCCEEDED(hr))
        *time -= startTime_;
    return hr;
}

int FilterBase::pinVersion() { return pinVersion_.load(std::memory_order_acquire); }

const void *FilterBase::setupData() { return nullptr; }

HRESULT FilterBase::notifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink *sink = eventSink_.load(std::memory_order_acquire);
    if (!sink)
        return E_NOTIMPL;
    if (code == EC_COMPLETE)
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    return sink->Notify(code, param1, param2);
}

IFilterGraph *FilterBase::graph() const
{
    std::lock_guard lock(*lock_);
    return graph_;
}

} // namespace filters

// The framework's filter layer: its pins, their activation and lookup, IAMovieSetup.
#include "filters/filter_base.h"

#include <algorithm>
#include <vector>

#include "filters/pin_base.h"
#include "platform/graph/list_enumerator.h"

namespace filters {
namespace {

// The filter's pins, read live. When pins come or go the walk starts over without handing out
// again the pins it gave already.
struct FilterPinSource {
    using Interface = IEnumPins;
    using Item = IPin *;
    static constexpr const IID &kIid = IID_IEnumPins;
    static constexpr platform::ListChange kOnChange = platform::ListChange::Restart;

    ComPtr<IBaseFilter> keepAlive;
    FilterBase *filter;

    long version() const { return filter->pinVersion(); }
    int count() const
    {
        std::lock_guard lock(filter->stateLock());
        return filter->pinCount();
    }
    HRESULT itemAt(int position, Item *out) const
    {
        std::lock_guard lock(filter->stateLock());
        if (position >= filter->pinCount())
            return S_FALSE;
        PinBase *pin = filter->pinAt(position);
        if (!pin)
            return VFW_E_ENUM_OUT_OF_SYNC;
        *out = static_cast<IPin *>(pin);
        (*out)->AddRef();
        return S_OK;
    }
    static void release(Item item) { item->Release(); }
    void refresh() {}
};

} // namespace

void copyName(const std::u16string &text, WCHAR *dest, int capacity)
{
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.data(), n, dest);
    dest[n] = 0;
}

FilterBase::FilterBase(const char *objectName, REFCLSID clsid)
    : LayerFilter(clsid, 0), objectName_(objectName ? objectName : "")
{}

FilterBase::~FilterBase() = default;

HRESULT FilterBase::queryFilterInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMovieSetup)
        return handOut(static_cast<IAMovieSetup *>(this), out);
    return queryObjectInterface(iid, out);
}

HRESULT FilterBase::queryObjectInterface(REFIID, void **out) { return noInterface(out); }

HRESULT FilterBase::Stop()
{
    std::lock_guard change(stateChangeLock_);
    HRESULT first = S_OK;
    if (state() != State_Stopped) {
        // The connections cannot change meanwhile: they need the filter stopped, and it still
        // reads as active. The pins take the state lock themselves, and wait for their
        // streaming threads without it.
        std::vector<PinBase *> connected;
        {
            std::lock_guard lock(filterLock());
            const int count = pinCount();
            for (int i = 0; i < count; ++i) {
                PinBase *pin = pinAt(i);
                if (pin && pin->isConnected())
                    connected.push_back(pin);
            }
        }
        for (PinBase *pin : connected) {
            const HRESULT hr = pin->onDeactivate();
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
    }
    std::lock_guard lock(filterLock());
    setState(State_Stopped);
    return first;
}

HRESULT FilterBase::Pause()
{
    std::lock_guard change(stateChangeLock_);
    std::lock_guard lock(filterLock());
    return pauseLocked();
}

HRESULT FilterBase::pauseLocked()
{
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
    setState(State_Paused);
    return S_OK;
}

HRESULT FilterBase::Run(REFERENCE_TIME start)
{
    std::lock_guard change(stateChangeLock_);
    std::lock_guard lock(filterLock());
    setStartTime(start);
    if (state() == State_Stopped) {
        const HRESULT hr = pauseLocked();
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
    setState(State_Running);
    return S_OK;
}

HRESULT FilterBase::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    return platform::ListEnumerator<FilterPinSource>::create(
        FilterPinSource{ComPtr<IBaseFilter>(static_cast<IBaseFilter *>(this)), this}, pins);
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
    std::lock_guard lock(filterLock());
    PinBase *found = pinAt(static_cast<int>(number - 1));
    if (!found)
        return VFW_E_NOT_FOUND;
    *pin = static_cast<IPin *>(found);
    found->AddRef();
    return S_OK;
}

HRESULT FilterBase::Register()
{
    // There is no filter registry on this platform; filters with setup data do not exist here.
    return setupData() ? E_NOTIMPL : S_FALSE;
}

HRESULT FilterBase::Unregister() { return setupData() ? E_NOTIMPL : S_FALSE; }

int FilterBase::pinVersion() { return pinVersion_.load(std::memory_order_acquire); }

const void *FilterBase::setupData() { return nullptr; }

} // namespace filters

// The frame source filter: its pin, its control interface and how both are reached.
#include "render/frame_source_filter.h"

#include <new>

FrameSourceFilter::FrameSourceFilter(HRESULT *result)
    : SourceFilterBase("Frame source filter", CLSID_FrameSource)
{
    // No lock: nothing else can reach a filter under construction, and adding the pin takes the
    // state lock itself.
    HRESULT added = S_OK;
    // The pin adds itself to the pin array. One that could not be added is not in the array the
    // filter's destructor empties, so it is destroyed here and the filter stays without a pin.
    auto *pin = new (std::nothrow) FrameSourcePin(&added, this);
    if (pin && FAILED(added)) {
        delete pin;
        pin = nullptr;
    }
    pin_ = pin;
    if (result)
        *result = pin_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT FrameSourceFilter::queryObjectInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IFrameSourceControl)
        return handOut(static_cast<IFrameSourceControl *>(this), out);
    return SourceFilterBase::queryObjectInterface(iid, out);
}

HRESULT FrameSourceFilter::SetFrameCallback(FrameCallback callback)
{
    if (!pin_)
        return E_UNEXPECTED;
    pin_->setFrameCallback(callback);
    return S_OK;
}

HRESULT FrameSourceFilter::SetFrameSize(std::int32_t width, std::int32_t height)
{
    if (!pin_)
        return E_UNEXPECTED;
    pin_->setFrameSize(width, height);
    return S_OK;
}

HRESULT FrameSourceFilter::SetFrameDuration(std::int32_t durationHns)
{
    if (!pin_)
        return E_UNEXPECTED;
    pin_->setFrameDuration(durationHns);
    return S_OK;
}

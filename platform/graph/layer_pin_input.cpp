// The kit's input pin: accepting a connection, the allocator handshake and the streaming calls.
#include <mutex>

#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"

namespace platform {

// Serves the receiving end of a connection. ReceiveConnection vets a proposed peer and type,
// GetAllocator and NotifyAllocator settle which allocator allocator_ holds, and samples, end of
// stream and flushes then pass through to hooks such as receiveSample and onEndOfStream.
// Connection and allocator calls take the filter's lock; the streaming calls take none here, and
// BeginFlush and EndFlush switch the atomic flushing_ flag.
LayerInputPin::LayerInputPin(LayerFilter *filter, const char16_t *name) : LayerPin(filter, name, PINDIR_INPUT)
{}

LayerInputPin::~LayerInputPin() = default;

HRESULT LayerInputPin::queryPinInterface(REFIID iid, void **out)
{
    if (iid == IID_IMemInputPin)
        return handOut(static_cast<IMemInputPin *>(this), out);
    return LayerPin::queryPinInterface(iid, out);
}

HRESULT LayerInputPin::Connect(IPin *, const AM_MEDIA_TYPE *) { return E_UNEXPECTED; }

HRESULT LayerInputPin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard lock(filter()->filterLock());
    if (filter()->state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (isConnected())
        return VFW_E_ALREADY_CONNECTED;
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    // S_FALSE counts as a refusal too, which a FAILED test would let through.
    if (checkMediaType(*type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return setConnection(connector, *type);
}

void LayerInputPin::breakConnection()
{
    if (allocator_)
        allocator_->Decommit();
    allocator_.reset();
    readOnly_ = false;
}

// Keeps allocator_, unlike breakConnection, so the agreed allocator is still there for the next
// run.
HRESULT LayerInputPin::deactivate()
{
    if (allocator_)
        allocator_->Decommit();
    return S_OK;
}

// The allocator is made on the first request and kept, so later calls hand out the same one until
// NotifyAllocator replaces it or breakConnection drops it.
HRESULT LayerInputPin::GetAllocator(IMemAllocator **allocator)
{
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    std::lock_guard lock(filter()->filterLock());
    if (!allocator_) {
        void *raw = nullptr;
        const HRESULT hr = createMemoryAllocator(IID_IMemAllocator, &raw);
        if (FAILED(hr))
            return hr;
        allocator_.attach(static_cast<IMemAllocator *>(raw));
    }
    allocator_->AddRef();
    *allocator = allocator_.get();
    return S_OK;
}

HRESULT LayerInputPin::NotifyAllocator(IMemAllocator *allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(filter()->filterLock());
    allocator_.reset(allocator);
    readOnly_ = readOnly != 0;
    return S_OK;
}

HRESULT LayerInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props)
{
    if (!props)
        return E_POINTER;
    std::lock_guard lock(filter()->filterLock());
    return allocatorRequirements(props);
}

HRESULT LayerInputPin::allocatorRequirements(ALLOCATOR_PROPERTIES *) { return E_NOTIMPL; }

HRESULT LayerInputPin::Receive(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    if (filter()->state() == State_Stopped)
        return VFW_E_WRONG_STATE;
    if (isFlushing())
        return S_FALSE;
    if (!isConnected())
        return VFW_E_NOT_CONNECTED;
    return receiveSample(sample);
}

// *processed is both the index of the next sample and the count accepted. If the third of five
// samples gets S_FALSE, the caller sees *processed at 2 and S_FALSE; a count of zero or less gives
// S_OK with 0.
HRESULT LayerInputPin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT LayerInputPin::ReceiveCanBlock() { return receiveCanBlock() ? S_OK : S_FALSE; }

HRESULT LayerInputPin::EndOfStream()
{
    if (filter()->state() == State_Stopped || isFlushing())
        return S_OK;
    return onEndOfStream();
}

HRESULT LayerInputPin::BeginFlush()
{
    // Raised before the hook runs, so samples arriving while onBeginFlush works are already
    // declined.
    flushing_.store(true, std::memory_order_release);
    return onBeginFlush();
}

HRESULT LayerInputPin::EndFlush()
{
    const HRESULT hr = onEndFlush();
    // Cleared only after the hook, so Receive goes on declining samples while onEndFlush works,
    // and cleared even when the hook fails.
    flushing_.store(false, std::memory_order_release);
    return hr;
}

HRESULT LayerInputPin::onEndOfStream() { return S_OK; }

HRESULT LayerInputPin::onBeginFlush() { return S_OK; }

HRESULT LayerInputPin::onEndFlush() { return S_OK; }

} // namespace platform

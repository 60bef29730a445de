// The output-pin layer: allocator agreement and delivery to the connected input pin.
#include "filters/output_pin_base.h"

#include "platform/graph/memory_allocator.h"

namespace filters {

OutputPinBase::OutputPinBase(const char *objectName, FilterBase *filter, std::mutex *lock, LPCWSTR name)
    : PinBase(objectName, filter, lock, name, PINDIR_OUTPUT)
{}

OutputPinBase::~OutputPinBase() = default;

HRESULT OutputPinBase::checkPeer(IPin *peer)
{
    HRESULT hr = PinBase::checkPeer(peer);
    if (FAILED(hr))
        return hr;
    ComPtr<IMemInputPin> input;
    hr = ComPtr<IPin>(peer).queryInterface(IID_IMemInputPin, input);
    if (FAILED(hr))
        return hr;
    inputPin_ = std::move(input);
    return S_OK;
}

HRESULT OutputPinBase::dropConnection()
{
    if (allocator_) {
        const HRESULT hr = allocator_->Decommit();
        if (FAILED(hr))
            return hr;
        allocator_.reset();
    }
    inputPin_.reset();
    return S_OK;
}

HRESULT OutputPinBase::finishConnection(IPin * /*peer*/)
{
    if (!inputPin_)
        return E_UNEXPECTED;
    return chooseAllocator(inputPin_.get(), allocator_.put());
}

HRESULT OutputPinBase::chooseAllocator(IMemInputPin *input, IMemAllocator **allocator)
{
    return platform::agreeAllocator(
        input,
        [this](IMemAllocator *pool, ALLOCATOR_PROPERTIES *requested) { return sizeBuffers(pool, requested); },
        [this](IMemAllocator **own) { return makeAllocator(own); }, allocator);
}

HRESULT OutputPinBase::takeSample(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                  DWORD flags)
{
    if (!allocator_)
        return E_NOINTERFACE;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPinBase::sendSample(IMediaSample *sample)
{
    if (!inputPin_)
        return VFW_E_NOT_CONNECTED;
    return inputPin_->Receive(sample);
}

HRESULT OutputPinBase::makeAllocator(IMemAllocator **allocator)
{
    return platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(allocator));
}

HRESULT OutputPinBase::sendEndOfStream()
{
    IPin *peer = connectedPin();
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinBase::sendBeginFlush()
{
    IPin *peer = connectedPin();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinBase::sendEndFlush()
{
    IPin *peer = connectedPin();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinBase::sendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    IPin *peer = connectedPin();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

} // namespace filters

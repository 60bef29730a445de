// The output-pin layer: its allocator hooks and delivery, on the kit's output pin.
#include "filters/output_pin_base.h"

#include "platform/graph/memory_allocator.h"

namespace filters {

// Ties the kit's connection steps and delivery calls to virtual methods that a derived pin can
// replace. While connecting, finishConnection runs the allocator choice, which calls back into
// sizeBuffers and makeAllocator. Afterwards takeSample draws buffers from the agreed allocator,
// and the send methods pass samples and stream events on to the connected pin. dropConnection
// undoes the agreement.
OutputPinBase::OutputPinBase(const char *objectName, FilterBase *filter, std::mutex *lock, LPCWSTR name)
    : PinBase(objectName, filter, lock, name)
{}

OutputPinBase::~OutputPinBase() = default;

HRESULT OutputPinBase::dropConnection()
{
    // An attempt that failed before an allocator was agreed has none to decommit; the undo must
    // still go on to the base layer.
    if (IMemAllocator *pool = allocator()) {
        const HRESULT hr = pool->Decommit();
        if (FAILED(hr))
            return hr;
    }
    return PinBase::dropConnection();
}

HRESULT OutputPinBase::finishConnection(IPin * /*peer*/)
{
    if (!inputPin())
        return E_UNEXPECTED;
    return chooseAllocator(inputPin(), agreedAllocatorSlot());
}

HRESULT OutputPinBase::decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements)
{
    // sizeBuffers takes a writable pointer, so it works on a copy and its changes stay out of the
    // caller's const requirements.
    ALLOCATOR_PROPERTIES requested = requirements;
    return sizeBuffers(allocator, &requested);
}

HRESULT OutputPinBase::chooseAllocator(IMemInputPin *input, IMemAllocator **allocator)
{
    // The lambdas make virtual calls, so a derived pin's sizeBuffers and makeAllocator take part
    // in the agreement.
    return platform::agreeAllocator(
        input,
        [this](IMemAllocator *pool, ALLOCATOR_PROPERTIES *requested) { return sizeBuffers(pool, requested); },
        [this](IMemAllocator **own) { return makeAllocator(own); }, allocator);
}

HRESULT OutputPinBase::takeSample(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                  DWORD flags)
{
    IMemAllocator *pool = allocator();
    if (!pool)
        return E_NOINTERFACE;
    return pool->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPinBase::sendSample(IMediaSample *sample) { return deliver(sample); }

HRESULT OutputPinBase::makeAllocator(IMemAllocator **allocator)
{
    return platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(allocator));
}

HRESULT OutputPinBase::sendEndOfStream() { return deliverEndOfStream(); }

HRESULT OutputPinBase::sendBeginFlush() { return deliverBeginFlush(); }

HRESULT OutputPinBase::sendEndFlush() { return deliverEndFlush(); }

HRESULT OutputPinBase::sendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    IPin *peer = connectedPin();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

} // namespace filters

// OutputPinBase: the framework's output-pin hooks on the kit's output pin: the allocator it
// agrees with the input pin it connects to, and delivery of samples, end of stream, flushes and
// segments to it.
#pragma once

#include "filters/pin_base.h"

namespace filters {

// The allocator and the input pin are the kit's (LayerOutputPin::allocator, inputPin), held only
// while connected (from checkPeer and finishConnection until dropConnection). The connection
// steps run under the state lock; the send calls on the streaming thread without it.
class OutputPinBase : public PinBase {
public:
    OutputPinBase(const char *objectName, FilterBase *filter, std::mutex *lock, LPCWSTR name);

    // Decommits and releases the allocator (a decommit failure is returned and the connection
    // kept), releases the input pin.
    HRESULT dropConnection() override;
    // chooseAllocator with the input pin, into the allocator field.
    HRESULT finishConnection(IPin *peer) override;

    // The virtual operations this layer adds, in their order.
    // The input pin's requirements (alignment 0 taken as 1); its own allocator if it offers one
    // and sizeBuffers and NotifyAllocator succeed with it; otherwise our own (makeAllocator).
    virtual HRESULT chooseAllocator(IMemInputPin *input, IMemAllocator **allocator);
    // Sets count, size, alignment and prefix on the allocator from the requirements.
    virtual HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) = 0;
    // An empty sample from the allocator (E_NOINTERFACE without one). Streaming thread.
    virtual HRESULT takeSample(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                               DWORD flags);
    // The input pin's Receive (VFW_E_NOT_CONNECTED without one). Streaming thread.
    virtual HRESULT sendSample(IMediaSample *sample);
    // The platform's memory allocator.
    virtual HRESULT makeAllocator(IMemAllocator **allocator);
    // The connected pin's EndOfStream, BeginFlush, EndFlush, NewSegment (VFW_E_NOT_CONNECTED
    // without one).
    virtual HRESULT sendEndOfStream();
    virtual HRESULT sendBeginFlush();
    virtual HRESULT sendEndFlush();
    virtual HRESULT sendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

protected:
    ~OutputPinBase() override;

private:
    // The kit's buffer sizing is sizeBuffers, on a copy of the requirements.
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) final;
};

} // namespace filters

// PushPinBase: an output pin of a source filter whose worker thread fills samples and pushes
// them downstream.
#pragma once

#include "filters/output_pin_base.h"
#include "filters/worker_thread.h"

namespace filters {

class SourceFilterBase;

// Lifecycle: the thread exists from the first Pause of a stopped filter (onActivate, on a
// connected pin) until the following Stop (onDeactivate). Within its life it waits for Init,
// then idles (waiting for a command) or pushes (pushLoop). The push loop asks fillSample for
// each sample and delivers it without any framework lock; it notices commands only between
// samples, so a Stop waits for the sample in hand. The framework sets no sample times and does
// no pacing: that is the derived pin's business.
//
// A derived pin supplies fillSample and either singleType (one media type: acceptsType and
// proposedType follow from it) or its own acceptsType and proposedType, and sizeBuffers.
class PushPinBase : public WorkerThread, public OutputPinBase {
public:
    // Adds itself to `filter`; the result of adding goes to `*result` (E_OUTOFMEMORY).
    PushPinBase(const char *objectName, HRESULT *result, SourceFilterBase *filter, LPCWSTR name);

    // Equality with singleType's type; E_FAIL when different. State lock held by the caller.
    HRESULT acceptsType(const AM_MEDIA_TYPE &type) override;
    // Only position 0, from singleType. State lock held by the caller.
    HRESULT proposedType(int position, MediaTypeValue *type) override;

    // Commits the allocator, starts the thread, sends Init and Pause, all with the state lock
    // held by the filter's Pause. S_FALSE when the filter is already paused or running; S_OK
    // and no thread when not connected; VFW_E_NO_ALLOCATOR; E_FAIL when the thread cannot
    // start (or one is still recorded); Init's failure.
    HRESULT onActivate() override;
    // Decommits the allocator under the state lock, then, without it, sends Stop and Exit and
    // waits for the thread to end (a fill holding the state lock finishes its sample first).
    HRESULT onDeactivate() override;

    // The worker thread's command loop.
    DWORD threadBody() override;

    // The virtual operations this layer adds, in their order (after threadBody and the
    // destructor). All run on the worker thread except singleType.
    // S_OK: deliver the sample; S_FALSE: end of stream; a failure: end of stream and an
    // EC_ERRORABORT notification.
    virtual HRESULT fillSample(IMediaSample *sample) = 0;
    // Before Init is answered; a failure is Init's reply and ends the thread.
    virtual HRESULT onThreadStart();
    virtual HRESULT onThreadEnd();
    // Each time pushing starts.
    virtual HRESULT onStartPush();
    // Pushes until a Stop arrives (S_FALSE), the stream ends or delivery is refused (S_OK), or
    // fillSample fails (its failure).
    virtual HRESULT pushLoop();
    // The one type of this pin. E_UNEXPECTED here.
    virtual HRESULT singleType(MediaTypeValue *type);

    SourceFilterBase *sourceFilter() const { return sourceFilter_; }

protected:
    friend class SourceFilterBase; // the filter's destructor destroys its pins
    // Removes the pin from its filter.
    ~PushPinBase() override;

private:
    SourceFilterBase *const sourceFilter_;
};

} // namespace filters

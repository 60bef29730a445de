// The renderers' shared base: the wait for each sample's time, completion, and the record of
// what they took.
#include "platform/graph/renderer_filter.h"

#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"

#include <algorithm>

namespace platform {

RendererFilter::RendererFilter(REFCLSID clsid) : LayerFilter(clsid) {}

RendererFilter::~RendererFilter() = default;

bool RendererFilter::waitUntilDue(IMediaSample *sample, const LayerInputPin &pin, SampleTiming &timing)
{
    REFERENCE_TIME start = 0, end = 0;
    // Without a time, start stays unused and the sample is let through as soon as the filter runs.
    const bool hasTime = SUCCEEDED(sample->GetTime(&start, &end));
    return due_.wait(
        *this, [&pin] { return pin.isFlushing(); }, hasTime, hasTime ? start : 0, timing);
}

void RendererFilter::recordTaken(const SampleTiming &timing)
{
    std::lock_guard lock(recordLock_);
    // The oldest entry is overwritten once the ring is full: the sample numbered 256, counting
    // from 0, lands in slot 0 again.
    recent_[taken_ % kKeptSamples] = timing;
    ++taken_;
}

std::uint64_t RendererFilter::takenCount() const
{
    std::lock_guard lock(recordLock_);
    return taken_;
}

std::vector<SampleTiming> RendererFilter::takenSince(std::uint64_t from) const
{
    std::lock_guard lock(recordLock_);
    // With 300 taken, samples 44 to 299 are still held, so a `from` of 10 starts at 44, and a
    // `from` of 300 or more gives an empty list.
    const std::uint64_t oldestKept = taken_ > kKeptSamples ? taken_ - kKeptSamples : 0;
    std::vector<SampleTiming> since;
    for (std::uint64_t n = std::max(from, oldestKept); n < taken_; ++n)
        since.push_back(recent_[n % kKeptSamples]);
    return since;
}

HRESULT RendererFilter::endOfStream()
{
    if (state() == State_Running)
        return notifyEvent(EC_COMPLETE, S_OK, 0);
    endOfStreamPending_.store(true, std::memory_order_release);
    // A Run between the look at the state and the store would miss it.
    if (state() == State_Running && endOfStreamPending_.exchange(false, std::memory_order_acq_rel))
        return notifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

void RendererFilter::beginFlush()
{
    endOfStreamPending_.store(false, std::memory_order_release);
    // The pin must already report that it is flushing, since waking only makes the wait test its
    // conditions again.
    due_.wake();
    flushRendering();
}

HRESULT RendererFilter::onStop()
{
    endOfStreamPending_.store(false, std::memory_order_release);
    due_.wake();
    stopRendering();
    return S_OK;
}

HRESULT RendererFilter::onPause(FILTER_STATE from)
{
    pauseRendering(from);
    due_.wake();
    return S_OK;
}

HRESULT RendererFilter::onRun(REFERENCE_TIME)
{
    due_.wake();
    // The exchange reads and clears the flag in one step, so when endOfStream makes its second
    // check at the same moment only one of them sends the completion.
    if (endOfStreamPending_.exchange(false, std::memory_order_acq_rel))
        notifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

} // namespace platform

// FrameSourcePin: the frame source's output pin, which offers one uncompressed 32-bit RGB
// picture type and time-stamps every sample it has the frame callback paint.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/frame_source_control.h"
#include "filters/push_pin_base.h"

class FrameSourceFilter;

// Threads:
// - The graph's threads enumerate, check and negotiate media types under the filter's state
//   lock; they read imageWidth and imageHeight.
// - The owner's thread sets imageWidth, imageHeight, frameCallback and pendingDuration through
//   the filter's IFrameSourceControl without a lock; those fields are atomic.
// - The streaming thread runs onThreadStart (under sharedLock) and fillSample; it alone uses
//   activeDuration, nextSampleTime and the grey generator. Each stream has a new thread, whose
//   start is ordered after everything the previous one wrote.
//
// The pin is owned by its filter (created by the filter's constructor, destroyed by the
// filter's destructor). The filter must be stopped before its last reference goes.
class FrameSourcePin final : public filters::PushPinBase {
public:
    // `*result` receives the framework's result of adding the pin to `filter`.
    FrameSourcePin(HRESULT *result, FrameSourceFilter *filter);

    // Position 0 only: a 1128-byte VIDEOINFO block for imageWidth x imageHeight, 32 bits,
    // bottom-up, uncompressed; E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS above; E_OUTOFMEMORY.
    HRESULT proposedType(int position, filters::MediaTypeValue *type) override;
    // S_OK for fixed-size RGB32 video of imageWidth x imageHeight, otherwise E_INVALIDARG.
    HRESULT acceptsType(const AM_MEDIA_TYPE &type) override;
    // One buffer of the connected format's image size; the allocator's failure as it is,
    // E_FAIL when it grants a smaller buffer.
    HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) override;
    // Stream start: the times restart at 0 with the duration last given.
    HRESULT onThreadStart() override;
    // Clears the sample, has the callback paint it (or fills it with one grey value), stamps it
    // (start, start + activeDuration) and marks it a sync point. VFW_E_BUFFER_OVERFLOW, without
    // calling the callback, when the sample cannot hold the frame the callback would be told to
    // paint (a size changed after the connection was made).
    HRESULT fillSample(IMediaSample *sample) override;
    // The frame source never drops frames or changes its rate: every message is ignored.
    HRESULT Notify(IBaseFilter *self, Quality q) override;

    // Owner's side, through IFrameSourceControl.
    void setFrameCallback(FrameCallback callback)
    {
        frameCallback.store(callback, std::memory_order_release);
    }
    void setFrameSize(std::int32_t width, std::int32_t height);
    void setFrameDuration(std::int32_t durationHns)
    {
        pendingDuration.store(durationHns, std::memory_order_relaxed);
    }

private:
    friend class FrameSourceFilter; // destroys a pin its array could not take
    ~FrameSourcePin() override;

    std::atomic<std::int32_t> imageHeight{240};
    std::atomic<std::int32_t> imageWidth{320};
    std::int32_t activeDuration = 0; // streaming thread only
    std::atomic<FrameCallback> frameCallback{nullptr};
    std::atomic<std::int32_t> pendingDuration{20};
    std::mutex sharedLock;           // guards the stream start
    std::int64_t nextSampleTime = 0; // streaming thread only
    std::uint32_t greyState = 1;     // streaming thread only
};

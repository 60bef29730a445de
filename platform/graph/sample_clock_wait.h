// A renderer's wait for a sample's time on its filter's clock, and the wake-up that ends it:
// the pacing both default renderers share.
#pragma once

#include "platform/graph/graph_types.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class LayerFilter;

// When a sample was due and when the wait let it through (stream times, 100-ns units).
struct SampleTiming {
    REFERENCE_TIME sampleStart = 0;
    REFERENCE_TIME reachedAt = 0;
    bool late = false; // reached past its time without having waited
};

// The streaming thread waits in wait(); the state changes and BeginFlush call wake() (after
// changing what the wait looks at) so that it sees the change at once. The wait holds no lock
// but its own, which only orders the wake-up.
class SampleClockWait {
public:
    // In Paused waits for Run; in Running until the filter's clock reaches its start time plus
    // `sampleStart` (at once without a clock, without a sample time, or when the time has
    // passed). False, at once, when the filter is stopped or `flushing()` says so.
    bool wait(LayerFilter &filter, const std::function<bool()> &flushing, bool hasTime,
              REFERENCE_TIME sampleStart, SampleTiming &timing);
    void wake();

private:
    std::mutex lock_; // guards nothing but the wake-up of a waiting sample
    std::condition_variable wake_;
};

} // namespace platform

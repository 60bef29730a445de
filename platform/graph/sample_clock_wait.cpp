// The renderers' wait for a sample's time.
#include "platform/graph/sample_clock_wait.h"

#include "platform/com/com_ptr.h"
#include "platform/graph/layer_filter.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {
// Sleeps are cut into slices this long so that a clock that jumps is noticed.
constexpr auto kLongestSleep = std::chrono::milliseconds(10);
} // namespace

bool SampleClockWait::wait(LayerFilter &filter, const std::function<bool()> &flushing, bool hasTime,
                           REFERENCE_TIME sampleStart, SampleTiming &timing)
{
    timing = SampleTiming{sampleStart, sampleStart, false};
    bool waited = false;
    for (;;) {
        // Read outside lock_: the state changes hold the filter lock while they wake us.
        ComPtr<IReferenceClock> clock;
        REFERENCE_TIME start = 0;
        filter.clockAndStart(clock, start);

        std::unique_lock lock(lock_);
        const FILTER_STATE now = filter.state();
        if (now == State_Stopped || flushing())
            return false;
        if (now == State_Paused) {
            wake_.wait(lock, [&] { return filter.state() != State_Paused || flushing(); });
            waited = true;
            continue;
        }
        if (!hasTime || !clock)
            return true;
        REFERENCE_TIME clockNow = 0;
        if (FAILED(clock->GetTime(&clockNow)))
            return true;
        const REFERENCE_TIME due = start + sampleStart;
        if (clockNow >= due) {
            timing.reachedAt = clockNow - start;
            timing.late = !waited && clockNow > due;
            return true;
        }
        const auto left = std::chrono::nanoseconds((due - clockNow) * 100);
        wake_.wait_for(lock, std::min<std::chrono::nanoseconds>(left, kLongestSleep));
        waited = true;
    }
}

void SampleClockWait::wake()
{
    // Taking the lock orders the change the waiter checks before the notification.
    {
        std::lock_guard lock(lock_);
    }
    wake_.notify_all();
}

} // namespace platform

// Frame counts, frame start times and output frame durations in 100-ns media time units.
#include "engine/media_time.h"

#include <cmath>
#include <limits>

std::int64_t frameCountOf(std::int64_t durationHns, std::int64_t timePerFrameHns)
{
    if (timePerFrameHns <= 0)
        return 0;
    return durationHns / timePerFrameHns;
}

std::int64_t frameStartHns(std::int64_t frame, std::int64_t timePerFrameHns)
{
    std::int64_t time = 0;
    if (!__builtin_mul_overflow(frame, timePerFrameHns, &time))
        return time;
    const bool negative = (frame < 0) != (timePerFrameHns < 0);
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::int64_t outputFrameDurationHns(float fps)
{
    if (!(fps > 0.0f))
        return 0;
    // Computed in double, as the graphs have always been given it: 15 fps gives 666666.
    return static_cast<std::int64_t>(std::trunc(10000000.0 / static_cast<double>(fps)));
}

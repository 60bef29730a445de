// The playback step's millisecond clock on the performance counter.
#include "engine/clock_ms.h"

#include "platform/kernel/clock.h"

std::int64_t clockMs()
{
    const double counter = static_cast<double>(platform::performanceCounter());
    const double frequency = static_cast<double>(platform::performanceFrequency());
    return static_cast<std::int64_t>(counter * 1000.0 / frequency);
}

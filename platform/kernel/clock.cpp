// Clocks over std::chrono::steady_clock.
#include "platform/kernel/clock.h"

#include <chrono>
#include <ratio>
#include <thread>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;
// performanceFrequency returns the period's denominator alone, which equals counts per second only
// while the numerator is 1.
static_assert(Clock::period::num == 1, "the counter's frequency must be a whole number of counts per second");
} // namespace

std::uint32_t tickCountMs()
{
    // The cast drops the fraction, so 1.9 ms reads as 1.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    // Keeping the low 32 bits is the wrap-around.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

std::int64_t performanceCounter()
{
    return static_cast<std::int64_t>(Clock::now().time_since_epoch().count());
}

std::int64_t performanceFrequency() { return static_cast<std::int64_t>(Clock::period::den); }

// No value is special here: 0xFFFFFFFF, which means no time-out to the event waits, sleeps about
// 49.7 days.
void sleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace platform

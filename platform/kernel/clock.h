// The millisecond clock, the performance counter and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start (the boot, on Linux), monotonic; wraps around at 2^32
// like the system tick count, so compare ticks by unsigned difference. Any thread.
std::uint32_t tickCountMs();

// A monotonic high-resolution counter and its constant frequency in counts per second.
// Any thread.
std::int64_t performanceCounter();
std::int64_t performanceFrequency();

// Suspends the calling thread for at least the given number of milliseconds.
void sleepMs(std::uint32_t ms);

} // namespace platform

// The playback step's millisecond clock.
#pragma once

#include <cstdint>

// The high-resolution performance counter in milliseconds: counter × 1000.0 / frequency,
// truncated. The frequency is read at every call. Any thread.
std::int64_t clockMs();

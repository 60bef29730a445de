// The player states of the playback step.
#pragma once

#include <cstdint>

// While a journal is replayed the player also takes the event kinds EV_RATE (5) and
// EV_RESUME (6) for one step; a playback step does nothing for them.
inline constexpr std::int32_t PS_PLAY = 0;
inline constexpr std::int32_t PS_STOP = 1;
inline constexpr std::int32_t PS_PAUSE = 2;
inline constexpr std::int32_t PS_FRAME_BACK = 3;
inline constexpr std::int32_t PS_FRAME_AHEAD = 4;

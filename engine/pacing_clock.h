// The playback step's real-time pacing state.
#pragma once

#include <cstdint>

// Belongs to the playback thread alone. All zero at program start; opening a video does not
// reset it. Times are milliseconds of the performance counter; a start time of 0 means the
// clock is not started, a pause start of 0 that no recording pause is open.
struct PacingClock {
    float frameAccumulator = 0.0f;   // video frames due since the accumulator's last restart
    std::int32_t framesAdvanced = 0; // video frames decoded by play and catch-up since then
    std::int32_t skippedFrames = 0;  // video frames decoded by catch-up (fps test only)
    std::int64_t startTime = 0;
    std::int64_t playTime = 0; // now - pausedTotal - startTime
    std::int64_t pauseStart = 0;
    std::int64_t pausedTotal = 0;
    // The last step played (PS_PLAY): a Play that follows any other state is a fresh start.
    bool playedLastStep = false;
};

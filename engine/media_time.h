// Frame counts, frame start times and output frame durations in 100-ns media time units.
#pragma once

#include <cstdint>

// Whole frames in a duration: durationHns / timePerFrameHns, truncated (250.5 frames' worth
// is 250 frames). 0 when the time per frame is not positive.
std::int64_t frameCountOf(std::int64_t durationHns, std::int64_t timePerFrameHns);

// Media time at which frame `frame` starts: timePerFrameHns × frame, saturated at the ends of
// int64 instead of overflowing, so that an absurd frame number asks the reader for the end of
// the stream (or, when negative, for a time the reader refuses).
std::int64_t frameStartHns(std::int64_t frame, std::int64_t timePerFrameHns);

// Duration of one output frame at `fps` frames per second: trunc(10000000.0 / fps). A rate
// that is not positive has no duration: 0.
std::int64_t outputFrameDurationHns(float fps);

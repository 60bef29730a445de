// Frame numbers, stream time stamps and 100-ns media times of a constant-rate video stream.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

namespace platform {

// 100-ns units of one frame at `frameRate`, rounded to the nearest unit: 25 fps gives 400000,
// 30000/1001 gives 333667. `frameRate` must be positive.
int64_t timePerFrameHns(AVRational frameRate);

// The frame a seek to `timeHns` lands on: the last frame n whose start n × timePerFrameHns is
// at most timeHns + timePerFrameHns / 2, i.e. the nearest frame, halves going to the later one.
// Because the rounded time per frame is what callers multiply, timePerFrameHns × n gives n
// for every n, whichever way the frame duration was rounded. Needs timeHns ≥ 0 and
// timePerFrameHns > 0.
int64_t frameAtTimeHns(int64_t timeHns, int64_t timePerFrameHns);

// Converts between one stream's time stamps and frame numbers. Frame 0 is the frame whose time
// stamp is `originTs` (the first decoded frame, not the stream's declared start time, which
// MPEG program streams and B-frame AVIs get wrong).
class FrameClock {
public:
    FrameClock() = default;
    FrameClock(AVRational timeBase, AVRational frameRate, int64_t originTs);

    // Number of the frame nearest to time stamp `ts`.
    int64_t frameAt(int64_t ts) const;
    // Time stamp at which frame `frame` starts (rounded to the stream's time base).
    int64_t timestampOf(int64_t frame) const;
    int64_t originTs() const { return originTs_; }

private:
    AVRational timeBase_{1, 1};
    AVRational frameDuration_{1, 1};
    int64_t originTs_ = 0;
};

} // namespace platform

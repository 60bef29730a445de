// Frame numbers, stream time stamps and 100-ns media times of a constant-rate video stream.
#include "platform/media/frame_timing.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace platform {

namespace {
constexpr AVRational kHnsTimeBase{1, 10000000};
}

int64_t timePerFrameHns(AVRational frameRate)
{
    return av_rescale_q_rnd(1, av_inv_q(frameRate), kHnsTimeBase, AV_ROUND_NEAR_INF);
}

int64_t frameAtTimeHns(int64_t timeHns, int64_t timePerFrameHns)
{
    // Integer arithmetic keeps n × timePerFrameHns exact; a floating-point division would turn
    // some of those products into n - 1 for long files.
    return (timeHns + timePerFrameHns / 2) / timePerFrameHns;
}

FrameClock::FrameClock(AVRational timeBase, AVRational frameRate, int64_t originTs)
    : timeBase_(timeBase), frameDuration_(av_inv_q(frameRate)), originTs_(originTs)
{
}

int64_t FrameClock::frameAt(int64_t ts) const
{
    return av_rescale_q_rnd(ts - originTs_, timeBase_, frameDuration_, AV_ROUND_NEAR_INF);
}

int64_t FrameClock::timestampOf(int64_t frame) const
{
    return originTs_ + av_rescale_q_rnd(frame, frameDuration_, timeBase_, AV_ROUND_NEAR_INF);
}

} // namespace platform

// Frame numbers, stream time stamps and 100-ns media times of a video stream.
#include "platform/media/frame_timing.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <utility>

namespace platform {

namespace {
// Converts between time stamps, frame numbers and 100-ns times, in integer or rational arithmetic
// throughout. A FrameClock works in one of two ways: by a constant rate from an origin, or by a
// table of presentation time stamps when it holds one. constantRateNumbersEveryFrame tells whether
// the constant rate reproduces a given table, and meanTimePerFrameHns gives an average frame
// duration for it.
constexpr AVRational kHnsTimeBase{1, 10000000};
}

int64_t timePerFrameHns(AVRational frameRate)
{
    return av_rescale_q_rnd(1, av_inv_q(frameRate), kHnsTimeBase, AV_ROUND_NEAR_INF);
}

// Example: with 333667 units a frame, 834168 + 166833 = 1001001 gives frame 3, while one unit
// earlier gives frame 2.
int64_t frameAtTimeHns(int64_t timeHns, int64_t timePerFrameHns)
{
    // Integer arithmetic keeps n × timePerFrameHns exact; a floating-point division would turn
    // some of those products into n - 1 for long files.
    return (timeHns + timePerFrameHns / 2) / timePerFrameHns;
}

FrameClock::FrameClock(AVRational timeBase, AVRational frameRate, int64_t originTs)
    : timeBase_(timeBase), frameDuration_(av_inv_q(frameRate)), originTs_(originTs)
{}

// The table must be in ascending order, because frameAt searches it by bisection. An empty table
// selects the constant-rate path.
FrameClock::FrameClock(std::vector<int64_t> presentationTs) : presentationTs_(std::move(presentationTs)) {}

int64_t FrameClock::frameAt(int64_t ts) const
{
    // Stamps before the origin give negative frame numbers here, while the table path below stops
    // at 0.
    if (presentationTs_.empty())
        return av_rescale_q_rnd(ts - originTs_, timeBase_, frameDuration_, AV_ROUND_NEAR_INF);
    const auto after = std::lower_bound(presentationTs_.begin(), presentationTs_.end(), ts);
    if (after == presentationTs_.begin())
        return 0;
    const int64_t later = after - presentationTs_.begin();
    // The end test comes first so that `*after` is not read past the table; a stamp beyond the
    // last one gives the last frame. With stamps 0, 40, 100, a stamp of 60 gives frame 1, and 70,
    // exactly halfway, gives frame 2.
    if (after == presentationTs_.end() || ts - *(after - 1) < *after - ts)
        return later - 1;
    return later;
}

int64_t FrameClock::timestampOf(int64_t frame) const
{
    if (presentationTs_.empty())
        return originTs_ + av_rescale_q_rnd(frame, frameDuration_, timeBase_, AV_ROUND_NEAR_INF);
    // Frame numbers outside the table take its first or last stamp; the constant-rate path
    // extrapolates instead.
    const int64_t last = static_cast<int64_t>(presentationTs_.size()) - 1;
    return presentationTs_[static_cast<size_t>(std::clamp<int64_t>(frame, 0, last))];
}

bool constantRateNumbersEveryFrame(const std::vector<int64_t> &presentationTs, AVRational timeBase,
                                   AVRational frameRate)
{
    if (presentationTs.empty())
        return true;
    // Example: at 25 fps in milliseconds, the stamps 0, 40, 120 fail, since 120 is numbered 3 but
    // stands at index 2.
    const FrameClock clock(timeBase, frameRate, presentationTs.front());
    for (size_t n = 0; n < presentationTs.size(); ++n)
        if (clock.frameAt(presentationTs[n]) != static_cast<int64_t>(n))
            return false;
    return true;
}

int64_t meanTimePerFrameHns(const std::vector<int64_t> &presentationTs, AVRational timeBase)
{
    // The cast precedes the subtraction so that an empty table gives -1 and not a huge unsigned
    // number.
    const auto intervals = static_cast<int64_t>(presentationTs.size()) - 1;
    if (intervals <= 0)
        return 0;
    const int64_t spanHns = av_rescale_q_rnd(presentationTs.back() - presentationTs.front(), timeBase,
                                             kHnsTimeBase, AV_ROUND_NEAR_INF);
    return (spanHns + intervals / 2) / intervals;
}

} // namespace platform

// Frame numbers, stream time stamps and 100-ns media times of a video stream.
#include "platform/ffmpeg/frame_timing.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <utility>

namespace platform {

namespace {
constexpr AVRational kHnsTimeBase{1, 10000000};
}

// Rounded to the nearest unit: 25/1 gives 400000, 30000/1001 gives 333667.
int64_t timePerFrameHns(AVRational frameRate)
{
    return av_rescale_q_rnd(1, av_inv_q(frameRate), kHnsTimeBase, AV_ROUND_NEAR_INF);
}

// Rounds to the nearest frame by adding half a frame first: at 400000 per frame, 590000 gives 1
// and 600000 gives 2. timePerFrameHns must be positive.
int64_t frameAtTimeHns(int64_t timeHns, int64_t timePerFrameHns)
{
    // Integer arithmetic keeps n × timePerFrameHns exact; a floating-point division would turn
    // some of those products into n - 1 for long files.
    return (timeHns + timePerFrameHns / 2) / timePerFrameHns;
}

FrameClock::FrameClock(AVRational timeBase, AVRational frameRate, int64_t originTs)
    : timeBase_(timeBase), frameDuration_(av_inv_q(frameRate)), originTs_(originTs)
{}

// The list must be in ascending order, since frameAt searches it by halves. An empty list selects
// the constant-rate arithmetic instead.
FrameClock::FrameClock(std::vector<int64_t> presentationTs) : presentationTs_(std::move(presentationTs)) {}

int64_t FrameClock::frameAt(int64_t ts) const
{
    if (presentationTs_.empty())
        return av_rescale_q_rnd(ts - originTs_, timeBase_, frameDuration_, AV_ROUND_NEAR_INF);
    // Nearest listed time, a tie going to the later frame: with 0, 40, 120, a ts of 70 gives frame
    // 1 and 80 gives frame 2. Times outside the list give its first or last frame.
    const auto after = std::lower_bound(presentationTs_.begin(), presentationTs_.end(), ts);
    if (after == presentationTs_.begin())
        return 0;
    const int64_t later = after - presentationTs_.begin();
    if (after == presentationTs_.end() || ts - *(after - 1) < *after - ts)
        return later - 1;
    return later;
}

int64_t FrameClock::timestampOf(int64_t frame) const
{
    if (presentationTs_.empty())
        return originTs_ + av_rescale_q_rnd(frame, frameDuration_, timeBase_, AV_ROUND_NEAR_INF);
    const int64_t last = static_cast<int64_t>(presentationTs_.size()) - 1;
    return presentationTs_[static_cast<size_t>(std::clamp<int64_t>(frame, 0, last))];
}

// Rounding forgives jitter below half a frame, but a gap does not pass: at 25 fps in milliseconds,
// 0, 40, 120 numbers the third frame 3 instead of 2.
bool constantRateNumbersEveryFrame(const std::vector<int64_t> &presentationTs, AVRational timeBase,
                                   AVRational frameRate)
{
    if (presentationTs.empty())
        return true;
    const FrameClock clock(timeBase, frameRate, presentationTs.front());
    for (size_t n = 0; n < presentationTs.size(); ++n)
        if (clock.frameAt(presentationTs[n]) != static_cast<int64_t>(n))
            return false;
    return true;
}

int64_t meanTimePerFrameHns(const std::vector<int64_t> &presentationTs, AVRational timeBase)
{
    // Converted to signed before subtracting, so an empty list gives -1 rather than a huge count.
    const auto intervals = static_cast<int64_t>(presentationTs.size()) - 1;
    if (intervals <= 0)
        return 0;
    const int64_t spanHns = av_rescale_q_rnd(presentationTs.back() - presentationTs.front(), timeBase,
                                             kHnsTimeBase, AV_ROUND_NEAR_INF);
    return (spanHns + intervals / 2) / intervals;
}

FrameTime frameTimeOf(const AVFrame &frame)
{
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const int64_t duration = frame.duration;
#else
    const int64_t duration = frame.pkt_duration;
#endif
    return {frame.best_effort_timestamp, std::max<int64_t>(duration, 0)};
}

// The lower bounds of 1 keep slotAt from dividing by zero.
ConstantRateSlots::ConstantRateSlots(AVRational timeBase, int64_t originTs, int64_t slotHns,
                                     int64_t slotLimit)
    : timeBase_(timeBase), originTs_(originTs), slotHns_(std::max<int64_t>(slotHns, 1)),
      slotLimit_(std::max<int64_t>(slotLimit, 1))
{}

int64_t ConstantRateSlots::slotAt(int64_t ts) const
{
    if (ts == AV_NOPTS_VALUE)
        return -1;
    const int64_t sinceOriginHns =
        av_rescale_q_rnd(ts - originTs_, timeBase_, kHnsTimeBase, AV_ROUND_NEAR_INF);
    if (sinceOriginHns < 0)
        return -1;
    return frameAtTimeHns(sinceOriginHns, slotHns_);
}

// With 40 ms slots, frames at 0, 40 and 120 ms take slots 0, 1 and 3, the last reporting one
// repeat to fill slot 2. A frame at 130 ms then rounds to slot 3 again and is dropped, leaving the
// state unchanged.
ConstantRateSlots::Placement ConstantRateSlots::place(FrameTime time)
{
    int64_t slot = time.ts == AV_NOPTS_VALUE ? nextSlot_ : slotAt(time.ts);
    // A time past the limit is treated like a missing one: the frame takes the next slot, if that
    // is still within the limit.
    if (slot >= slotLimit_)
        slot = nextSlot_;
    if (slot < nextSlot_ || slot >= slotLimit_)
        return {0, false};
    // The very first frame has no frame before it to repeat: it opens the film whatever its time.
    const int64_t repeats = lastSlot_ < 0 ? 0 : slot - nextSlot_;
    if (lastSlot_ < 0)
        slot = nextSlot_;
    nextSlot_ = slot + 1;
    lastSlot_ = slot;
    last_ = time;
    return {repeats, true};
}

int64_t ConstantRateSlots::repeatsToEnd() const
{
    if (lastSlot_ < 0 || last_.ts == AV_NOPTS_VALUE || last_.duration <= 0)
        return 0;
    // The slot where the last frame's duration ends is exclusive: after slot 3 at 120 ms, a
    // duration of 80 ms ends at slot 5, so slot 4 needs one repeat.
    const int64_t end = std::min(slotAt(last_.ts + last_.duration), slotLimit_);
    return std::max<int64_t>(end - nextSlot_, 0);
}

} // namespace platform

// Frame numbers, stream time stamps and 100-ns media times of a video stream.
#pragma once

// Before FFmpeg's headers, which need the C++ library's integer constant macros.
#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <vector>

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

// Converts between one stream's time stamps and frame numbers, in one of two ways.
//
// At a constant rate, frame 0 is the frame whose time stamp is `originTs` (the first decoded
// frame, not the stream's declared start time, which MPEG program streams and B-frame AVIs get
// wrong) and frame n lies n frame durations later.
//
// At a variable rate the clock holds the presentation time stamp of every frame, ascending:
// frame n is the n-th of them, and a time stamp belongs to the frame whose own is nearest.
class FrameClock {
public:
    FrameClock() = default;
    FrameClock(AVRational timeBase, AVRational frameRate, int64_t originTs);
    // `presentationTs` must be ascending and hold at least one time stamp.
    explicit FrameClock(std::vector<int64_t> presentationTs);

    // Number of the frame nearest to time stamp `ts`.
    int64_t frameAt(int64_t ts) const;
    // Time stamp at which frame `frame` starts (rounded to the stream's time base); a variable
    // rate clock answers its first or last frame's for numbers outside its table.
    int64_t timestampOf(int64_t frame) const;
    int64_t originTs() const { return presentationTs_.empty() ? originTs_ : presentationTs_.front(); }
    bool variableRate() const { return !presentationTs_.empty(); }

private:
    AVRational timeBase_{1, 1};
    AVRational frameDuration_{1, 1};
    int64_t originTs_ = 0;
    std::vector<int64_t> presentationTs_;
};

// Whether `frameRate` numbers every frame of `presentationTs` (ascending) right: the frame
// durations from the first time stamp on name each time stamp's own place in the list. Files of
// a constant rate pass; a dropped or a longer frame anywhere fails.
bool constantRateNumbersEveryFrame(const std::vector<int64_t> &presentationTs, AVRational timeBase,
                                   AVRational frameRate);

// The mean time per frame of `presentationTs` (ascending, at least two) in 100-ns units,
// rounded to the nearest unit: the span from the first frame to the last over its intervals.
int64_t meanTimePerFrameHns(const std::vector<int64_t> &presentationTs, AVRational timeBase);

// A decoded frame's presentation time stamp and duration in its stream's time base;
// AV_NOPTS_VALUE and 0 where unknown. The time stamp is the best-effort one: frames of B-frame
// files may come without a pts.
struct FrameTime {
    int64_t ts = AV_NOPTS_VALUE;
    int64_t duration = 0;
};
FrameTime frameTimeOf(const AVFrame &frame);

// Places the frames of a stream that does not keep a constant rate on the slots of a constant
// output rate, the way `ffmpeg -fps_mode cfr` does: a frame goes to the slot nearest to its time
// since the stream's first frame (halves to the later slot), empty slots before it repeat the
// frame before, and a frame whose slot is already taken is dropped. A frame without a time stamp
// takes the next slot. No slot lies beyond `slotLimit`: a damaged time stamp or duration must not
// turn a short film into an endless one, so a frame placed past it is taken as one without a time.
// Not thread-safe; one instance per run through the stream.
class ConstantRateSlots {
public:
    struct Placement {
        int64_t repeats = 0; // copies of the previous frame that go out first
        bool keep = false;   // whether the frame itself goes out, in slot nextSlot() - 1
    };

    ConstantRateSlots() = default;
    // `originTs` is the first frame's time stamp; `slotHns` > 0 the output's time per frame.
    ConstantRateSlots(AVRational timeBase, int64_t originTs, int64_t slotHns, int64_t slotLimit);

    // The next decoded frame, in presentation order.
    Placement place(FrameTime time);
    // Copies of the last frame kept that hold it to the end of its own duration (its slot alone
    // when the duration is unknown).
    int64_t repeatsToEnd() const;
    // The slot the next frame out fills.
    int64_t nextSlot() const { return nextSlot_; }

private:
    int64_t slotAt(int64_t ts) const;

    AVRational timeBase_{1, 1};
    int64_t originTs_ = 0;
    int64_t slotHns_ = 1;
    int64_t slotLimit_ = 0;
    int64_t nextSlot_ = 0;
    FrameTime last_; // of the last frame kept
    int64_t lastSlot_ = -1;
};

} // namespace platform

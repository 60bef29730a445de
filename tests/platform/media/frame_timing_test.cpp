// Frame numbers, time stamps and 100-ns times: seek times always select the frame they were
// computed from, and time stamps of every container's kind map back to their frame.
#include "platform/ffmpeg/frame_timing.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

using platform::frameAtTimeHns;
using platform::FrameClock;
using platform::timePerFrameHns;

struct RateCase {
    AVRational rate;
    int64_t timePerFrameHns;
};

const RateCase kRates[] = {
    {{25, 1}, 400000},       {{30000, 1001}, 333667}, {{24000, 1001}, 417083}, {{30, 1}, 333333},
    {{60000, 1001}, 166833}, {{15, 1}, 666667},       {{1, 1}, 10000000},      {{50, 1}, 200000},
};

TEST(FrameTiming, TimePerFrameIsRoundedToTheNearestUnit)
{
    for (const RateCase &c : kRates)
        EXPECT_EQ(timePerFrameHns(c.rate), c.timePerFrameHns) << c.rate.num << "/" << c.rate.den;
}

// The engine seeks to timePerFrame × n; that must select n for every n of a long film, and
// the frame changes exactly half a frame away from each start.
TEST(FrameTiming, SeekTimeOfEveryFrameSelectsThatFrame)
{
    for (const RateCase &c : kRates) {
        const int64_t tpf = c.timePerFrameHns;
        for (int64_t n = 0; n < 400000; n += (n < 2000 ? 1 : 997)) {
            ASSERT_EQ(frameAtTimeHns(tpf * n, tpf), n) << "tpf " << tpf;
            ASSERT_EQ(frameAtTimeHns(tpf * n + (tpf - tpf / 2) - 1, tpf), n) << "tpf " << tpf;
            ASSERT_EQ(frameAtTimeHns(tpf * n + (tpf - tpf / 2), tpf), n + 1) << "tpf " << tpf;
        }
    }
}

struct ClockCase {
    const char *what;
    AVRational timeBase;
    AVRational rate;
    int64_t origin;
};

const ClockCase kClocks[] = {
    // MPEG program stream: 90 kHz, first picture at 0.533 s.
    {"mpeg-ps 29.97", {1, 90000}, {30000, 1001}, 48000},
    // Matroska: milliseconds, so 29.97 fps time stamps are rounded by up to half a ms.
    {"matroska 29.97", {1, 1000}, {30000, 1001}, 0},
    {"matroska 23.976", {1, 1000}, {24000, 1001}, 0},
    // AVI with B-frames: frame units, frame 0 carries time stamp 1.
    {"avi b-frames", {1, 25}, {25, 1}, 1},
    // MP4 from libx264: 1/12800 and an edit list starting at 0.
    {"mp4 25", {1, 12800}, {25, 1}, 0},
};

TEST(FrameClock, TimeStampsOfEveryFrameMapBackToIt)
{
    for (const ClockCase &c : kClocks) {
        const FrameClock clock(c.timeBase, c.rate, c.origin);
        for (int64_t n = 0; n < 200000; n += (n < 3000 ? 1 : 331)) {
            // The time stamp the muxer wrote: the exact start rounded to the time base.
            const int64_t ts =
                c.origin + av_rescale_q_rnd(n, av_inv_q(c.rate), c.timeBase, AV_ROUND_NEAR_INF);
            ASSERT_EQ(clock.frameAt(ts), n) << c.what;
            ASSERT_EQ(clock.timestampOf(n), ts) << c.what;
        }
        EXPECT_EQ(clock.frameAt(c.origin), 0) << c.what;
    }
}

// A variable-rate clock numbers the frames of its table in order and gives a time stamp
// between two frames to the nearer one (the later one at a tie, as at a constant rate).
TEST(FrameClock, VariableRateNumbersTheFramesOfItsTable)
{
    const FrameClock clock(std::vector<int64_t>{100, 200, 300, 600, 900, 1000});
    EXPECT_TRUE(clock.variableRate());
    EXPECT_EQ(clock.originTs(), 100);
    struct Case {
        int64_t ts;
        int64_t frame;
    };
    const Case cases[] = {{0, 0},   {100, 0}, {149, 0}, {150, 1},  {300, 2}, {449, 2},
                          {450, 3}, {600, 3}, {900, 4}, {1000, 5}, {5000, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(clock.frameAt(c.ts), c.frame) << "ts " << c.ts;
    const int64_t starts[] = {100, 200, 300, 600, 900, 1000};
    for (int64_t n = 0; n < 6; ++n)
        EXPECT_EQ(clock.timestampOf(n), starts[n]);
    EXPECT_EQ(clock.timestampOf(-3), 100);
    EXPECT_EQ(clock.timestampOf(9), 1000);
}

TEST(FrameClock, ConstantRateIsTheRateThatNumbersEveryFrame)
{
    struct Case {
        const char *what;
        std::vector<int64_t> ts;
        AVRational timeBase;
        AVRational rate;
        bool constant;
    };
    const Case cases[] = {
        {"30 fps in 1/15360", {0, 512, 1024, 1536}, {1, 15360}, {30, 1}, true},
        {"29.97 fps at 90 kHz from 0.5 s", {45045, 48048, 51051}, {1, 90000}, {30000, 1001}, true},
        {"B-frame remux: every other slot of 1/60", {0, 2, 4, 6, 8}, {1, 60}, {30, 1}, true},
        {"one frame left out", {0, 1, 2, 4, 5}, {1, 30}, {30, 1}, false},
        {"the rate drops to 10 fps", {0, 1, 2, 3, 6, 9}, {1, 30}, {30, 1}, false},
        {"twice the nominal rate", {0, 1, 2, 3}, {1, 60}, {30, 1}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::constantRateNumbersEveryFrame(c.ts, c.timeBase, c.rate), c.constant) << c.what;
    EXPECT_EQ(platform::meanTimePerFrameHns({0, 1, 2, 3, 6, 9}, {1, 30}), 600000);
    EXPECT_EQ(platform::meanTimePerFrameHns({0, 1}, {1, 3}), 3333333);
}

// Variable-rate frames onto the slots of a constant rate, as `ffmpeg -fps_mode cfr` places them:
// each output slot names the input frame it shows.
TEST(ConstantRateSlots, EachFrameTakesTheSlotNearestItsTime)
{
    constexpr int64_t kNoTime = AV_NOPTS_VALUE;
    struct Frame {
        int64_t ms;
        int64_t durationMs;
    };
    struct Case {
        const char *what;
        std::vector<Frame> frames; // in presentation order, times in 1/1000
        int64_t slotLimit;
        std::vector<int> slots;
    };
    const Case cases[] = {
        {"one frame a slot", {{0, 100}, {100, 100}, {200, 100}}, 100, {0, 1, 2}},
        {"a gap repeats the frame before it", {{0, 100}, {100, 100}, {400, 100}}, 100, {0, 1, 1, 1, 2}},
        {"a frame whose slot is taken is dropped",
         {{0, 40}, {40, 60}, {100, 30}, {130, 70}, {200, 100}},
         100,
         {0, 2, 4}},
        {"half a slot goes to the later slot", {{0, 150}, {150, 100}}, 100, {0, 0, 1}},
        {"a late first frame still opens the film", {{300, 100}, {400, 100}}, 100, {0, 0, 0, 0, 1}},
        {"a frame without a time takes the next slot", {{0, 100}, {kNoTime, 0}, {200, 100}}, 100, {0, 1, 2}},
        {"a time that went back is dropped", {{0, 100}, {100, 100}, {50, 100}}, 100, {0, 1}},
        {"the last frame holds for its duration", {{0, 100}, {100, 300}}, 100, {0, 1, 1, 1}},
        {"a damaged time stays within the limit", {{0, 100}, {100, 100}, {500000, 100}}, 4, {0, 1, 2, 2}},
    };
    for (const Case &c : cases) {
        platform::ConstantRateSlots slots({1, 1000}, 0, 1000000, c.slotLimit);
        std::vector<int> shown;
        int kept = -1;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame &f = c.frames[i];
            const int64_t ts = f.ms == kNoTime ? kNoTime : f.ms;
            const platform::ConstantRateSlots::Placement placement = slots.place({ts, f.durationMs});
            ASSERT_GE(placement.repeats, 0) << c.what << ", frame " << i;
            shown.insert(shown.end(), static_cast<std::size_t>(placement.repeats), kept);
            if (placement.keep) {
                kept = static_cast<int>(i);
                shown.push_back(kept);
            }
            ASSERT_EQ(slots.nextSlot(), static_cast<int64_t>(shown.size())) << c.what;
        }
        shown.insert(shown.end(), static_cast<std::size_t>(slots.repeatsToEnd()), kept);
        EXPECT_EQ(shown, c.slots) << c.what;
    }
}

} // namespace

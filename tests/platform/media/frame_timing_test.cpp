// Frame numbers, time stamps and 100-ns times: seek times always select the frame they were
// computed from, and time stamps of every container's kind map back to their frame.
#include "platform/media/frame_timing.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

using platform::FrameClock;
using platform::frameAtTimeHns;
using platform::timePerFrameHns;

struct RateCase {
    AVRational rate;
    int64_t timePerFrameHns;
};

const RateCase kRates[] = {
    {{25, 1}, 400000},       {{30000, 1001}, 333667}, {{24000, 1001}, 417083},
    {{30, 1}, 333333},       {{60000, 1001}, 166833}, {{15, 1}, 666667},
    {{1, 1}, 10000000},      {{50, 1}, 200000},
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
            const int64_t ts = c.origin + av_rescale_q_rnd(n, av_inv_q(c.rate), c.timeBase,
                                                           AV_ROUND_NEAR_INF);
            ASSERT_EQ(clock.frameAt(ts), n) << c.what;
            ASSERT_EQ(clock.timestampOf(n), ts) << c.what;
        }
        EXPECT_EQ(clock.frameAt(c.origin), 0) << c.what;
    }
}

} // namespace

// The time base a video stream gets from its frame duration.
#include "platform/ffmpeg/video_encoder.h"

#include <gtest/gtest.h>

namespace {

struct TimeBaseCase {
    int64_t frameDurationHns;
    int num;
    int den;
};

const TimeBaseCase kCases[] = {
    {666666, 1, 15}, // 10,000,000 / 15 truncated
    {1000000, 1, 10},      {833333, 1, 12},  {400000, 1, 25},
    {333333, 1, 30},       {416666, 1, 24},  {417083, 1001, 24000}, // 23.976
    {333667, 100, 2997}, // 29.97 as a float gives this, not 30000/1001's 333666
    {333666, 1001, 30000}, {10000000, 1, 1}, {20000000, 2, 1},
};

TEST(FrameTimeBase, IsTheSimplestRateWhoseTruncatedDurationMatches)
{
    for (const TimeBaseCase &c : kCases) {
        SCOPED_TRACE(c.frameDurationHns);
        const AVRational base = platform::frameTimeBase(c.frameDurationHns);
        EXPECT_EQ(base.num, c.num);
        EXPECT_EQ(base.den, c.den);
    }
}

TEST(FrameTimeBase, OddDurationsStayWithinWhatMpeg4Takes)
{
    for (const int64_t hns : {int64_t{50001}, int64_t{123457}, int64_t{999999}, int64_t{7777777}}) {
        SCOPED_TRACE(hns);
        const AVRational base = platform::frameTimeBase(hns);
        EXPECT_GT(base.num, 0);
        EXPECT_GT(base.den, 0);
        EXPECT_LE(base.den, 65535);
        EXPECT_NEAR(av_q2d(base) * 1e7, static_cast<double>(hns), static_cast<double>(hns) * 1e-3 + 1);
    }
}

} // namespace

// The media-position slider's set-up messages for short and long videos.
#include "engine/position_slider.h"

#include "message_collector.h"

#include <gtest/gtest.h>

namespace {

TEST(PositionSliderTest, RangeTicksAndPosition)
{
    struct Case {
        std::int64_t frameCount;
        std::vector<PostedMessage> range;
    };
    // The last position is the last frame, frameCount - 1: a position past it would name no
    // frame and leave a stale picture.
    const Case cases[] = {
        {250, {{TBM_SETRANGE, 1, MAKELPARAM(1, 249)}}},
        {65536, {{TBM_SETRANGE, 1, MAKELPARAM(1, 65535)}}},
        // MAKELPARAM would cut these to 16 bits: the ends go in two messages of their own.
        {65537, {{TBM_SETRANGEMIN, 1, 1}, {TBM_SETRANGEMAX, 1, 65536}}},
        {3000000, {{TBM_SETRANGEMIN, 1, 1}, {TBM_SETRANGEMAX, 1, 2999999}}},
        {1LL << 40, {{TBM_SETRANGEMIN, 1, 1}, {TBM_SETRANGEMAX, 1, 0x7FFFFFFF}}},
        // A single frame still gets a range the slider can hold.
        {1, {{TBM_SETRANGE, 1, MAKELPARAM(1, 1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameCount);
        MessageCollector slider;
        postPositionSliderRange(slider.handle(), c.frameCount);
        std::vector<PostedMessage> expected = c.range;
        expected.push_back({TBM_SETTICFREQ, 1, 0});
        expected.push_back({TBM_SETPOS, 1, 0});
        EXPECT_EQ(slider.messages(), expected);
    }
}

} // namespace

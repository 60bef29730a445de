// The frame sizes the video reader accepts: any real picture, down to one pixel, up to the
// limit, and nothing that would overflow the 32-bit buffer arithmetic.
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_stream_facts.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    int width;
    int height;
    HRESULT expected;
};

const SizeCase kSizes[] = {
    {1, 1, S_OK},
    {322, 242, S_OK},
    {321, 241, S_OK},
    {platform::kMaxFrameSide, 1, S_OK},
    {platform::kMaxFrameSide, platform::kMaxFrameSide, S_OK},
    {platform::kMaxFrameSide + 1, 2, platform::DDERR_TOOBIGSIZE},
    {2, platform::kMaxFrameSide + 1, platform::DDERR_TOOBIGSIZE},
    {1 << 30, 1 << 30, platform::DDERR_TOOBIGSIZE},
    {0, 240, VFW_E_INVALID_FILE_FORMAT},
    {320, 0, VFW_E_INVALID_FILE_FORMAT},
    {-320, 240, VFW_E_INVALID_FILE_FORMAT},
};

TEST(VideoStreamFacts, FrameSizesAreCheckedAgainstTheSurfaceLimits)
{
    for (const SizeCase &c : kSizes)
        EXPECT_EQ(platform::checkFrameSize(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

} // namespace

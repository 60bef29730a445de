// RgbSurface on frames whose colour-space tag is not one FFmpeg defines (a damaged stream's):
// converted as an untagged frame, with no undefined read of the tag (the asan preset's
// UndefinedBehaviorSanitizer checks the loads).
#include "platform/ffmpeg/rgb_surface.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

platform::FramePtr grey420Frame(int tag)
{
    platform::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 16;
    frame->height = 16;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane == 0 ? 16 : 8); ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], plane == 0 ? 180 : 100,
                        plane == 0 ? 16 : 8);
    // Stored as the decoder would store an unknown number: as the integer the field holds.
    static_assert(sizeof(frame->colorspace) == sizeof(int));
    std::memcpy(&frame->colorspace, &tag, sizeof tag);
    return frame;
}

std::vector<uint8_t> converted(int tag)
{
    platform::FramePtr frame = grey420Frame(tag);
    if (!frame)
        return {};
    platform::RgbSurface surface;
    if (FAILED(surface.allocate(16, 16)) || FAILED(surface.fill(*frame)))
        return {};
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 16; ++y)
        bytes.insert(bytes.end(), surface.bits() + y * surface.pitchBytes(),
                     surface.bits() + y * surface.pitchBytes() + 16 * 4);
    return bytes;
}

TEST(RgbSurface, ColourSpaceTagsFfmpegDoesNotDefineConvertAsUntagged)
{
    const std::vector<uint8_t> untagged = converted(AVCOL_SPC_UNSPECIFIED);
    ASSERT_EQ(untagged.size(), 16u * 16u * 4u);
    EXPECT_NE(untagged, converted(AVCOL_SPC_BT709)) << "the tag is used when it is known";
    for (const int tag : {static_cast<int>(AVCOL_SPC_NB), 200, 0x7fffffff, -1}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(converted(tag), untagged);
    }
}

} // namespace

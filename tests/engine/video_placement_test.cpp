// Letterboxing the output frame into a window: the placement the video window gets and the
// pointer capture reads, in float32 as the capture expects.
#include <gtest/gtest.h>

#include "engine/video_placement.h"

namespace {

struct LetterboxCase {
    const char *what;
    int clientWidth, clientHeight;
    int frameWidth, frameHeight;
    float left, top, width, height;
};

const LetterboxCase kCases[] = {
    {"landscape in a square", 400, 400, 320, 240, 0.0f, 50.0f, 400.0f, 300.0f},
    {"portrait in a square", 400, 400, 240, 320, 50.0f, 0.0f, 300.0f, 400.0f},
    {"square fills the area", 400, 400, 300, 300, 0.0f, 0.0f, 400.0f, 400.0f},
    // The editor's video window is wider than 4:3: the band is negative, the picture overflows.
    {"landscape in a wide window", 520, 300, 320, 240, 0.0f, -45.0f, 520.0f, 390.0f},
    {"portrait in a narrow window", 300, 520, 240, 320, -45.0f, 0.0f, 390.0f, 520.0f},
    {"no frame yet", 400, 300, 0, 0, 0.0f, 0.0f, 400.0f, 300.0f},
};

TEST(LetterboxPlacementTest, KeepsTheFramesAspectCentredInTheClientArea)
{
    for (const LetterboxCase &c : kCases) {
        SCOPED_TRACE(c.what);
        const PicturePlacement p =
            letterboxPlacement(c.clientWidth, c.clientHeight, c.frameWidth, c.frameHeight);
        EXPECT_FLOAT_EQ(p.frameWidth, static_cast<float>(c.frameWidth));
        EXPECT_FLOAT_EQ(p.frameHeight, static_cast<float>(c.frameHeight));
        EXPECT_FLOAT_EQ(p.left, c.left);
        EXPECT_FLOAT_EQ(p.top, c.top);
        EXPECT_FLOAT_EQ(p.width, c.width);
        EXPECT_FLOAT_EQ(p.height, c.height);
    }
}

// The window position is the placement truncated: a 4:3 frame in 400 x 400 must come out as
// exactly 300 rows, not 299, although 4/3 has no exact float.
TEST(LetterboxPlacementTest, TruncatesToTheExpectedWholePixels)
{
    const PicturePlacement p = letterboxPlacement(400, 400, 320, 240);
    EXPECT_EQ(static_cast<int>(p.height), 300);
    EXPECT_EQ(static_cast<int>(p.top), 50);
}

} // namespace

// The media runtime test: which muxers can take a video stream from the encoders present.
#include "platform/ffmpeg/ffmpeg_runtime.h"

#include <gtest/gtest.h>

namespace {

TEST(FfmpegRuntime, AviTakesVideoAndAudioOnlyOrUnknownMuxersDoNot)
{
    struct Case {
        const char *muxer;
        bool accepts;
    };
    const Case cases[] = {
        {"avi", true},
        {"matroska", true},
        {"wav", false}, // audio only: no video codec has a tag there
        {"mp3", false}, // audio only
        {"no-such-muxer", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::muxerAcceptsAnyVideoEncoder(c.muxer), c.accepts) << c.muxer;
    EXPECT_FALSE(platform::muxerAcceptsAnyVideoEncoder(nullptr));
}

TEST(FfmpegRuntime, AviWritingIsAvailableOnTheBuildMachine)
{
    // The project's machines install FFmpeg with the avi muxer and its encoders; a false here
    // means the check itself is broken (or the installation is).
    EXPECT_TRUE(platform::aviWritingAvailable());
    EXPECT_EQ(platform::aviWritingAvailable(), platform::muxerAcceptsAnyVideoEncoder("avi"));
}

} // namespace

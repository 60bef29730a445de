// Output frames composed from a real video, compared with ffmpeg's own flips, transposes and
// crops of the same decoded frame.
#include "engine/editor_engine.h"
#include "engine/frame_composer.h"
#include "engine/orientation.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"

#include "message_collector.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The filter that draws each mode, applied by ffmpeg after its conversion to BGRA.
const char *const kModeFilters[8] = {
    "null",
    "hflip",
    "vflip",
    "transpose=cclock",
    "transpose=cclock_flip",
    "hflip,vflip",
    "transpose=clock",
    "transpose=clock_flip",
};

// The picture rows of a bottom-up output frame (all but the strip's), top-down.
std::vector<std::uint32_t> pictureRows(const PixelBuffer &frame, std::int32_t width, std::int32_t height,
                                       bool signature)
{
    // A 32 × 80 frame with the strip has 64 picture rows. The top one is memory row 79 and the
    // last, y = 63, is memory row 16, just past the strip's rows 0 to 15.
    const std::int32_t rows = height - (signature ? 16 : 0);
    std::vector<std::uint32_t> topDown;
    for (std::int32_t y = 0; y < rows; ++y) {
        const auto row = frame.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width;
        topDown.insert(topDown.end(), row, row + width);
    }
    return topDown;
}

// What ffmpeg shows of frame `index` in the mode: with the strip, the source's bottom 16 rows
// are cut first.
std::vector<std::uint32_t> ffmpegPicture(const std::string &path, std::int64_t index, std::int32_t mode,
                                         bool signature, std::int32_t width, std::int32_t height)
{
    // The order of the filters matters. The crop has to come before the turn or flip, since the
    // strip costs the source's bottom rows, and after a turn those would be columns at the side.
    std::string filter = "format=bgra,";
    if (signature)
        filter += "crop=iw:ih-16:0:0,";
    filter += kModeFilters[mode];
    // The width and height are the output's. For a 32 × 80 frame ffmpeg is asked for 32 × 64,
    // which is the 64 × 48 video cut to 64 × 32 and then turned.
    return stream_test::ffmpegFrame(path, index, filter, width, height - (signature ? 16 : 0));
}

TEST(ComposedFramesTest, EngineFramesMatchFfmpegInEveryModeWithAndWithoutTheStrip)
{
    const std::string path = stream_test::smallVideo();
    for (const bool signature : {false, true}) {
        for (std::int32_t mode = 0; mode < 8; ++mode) {
            SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + (signature ? " with strip" : ""));
            EditorEngine engine;
            // The path is put into the engine directly, because this test drives the stream on its
            // own thread without openVideoSource. The extra byte copies the terminating zero.
            std::memcpy(engine.videoPath.data(), path.c_str(), path.size() + 1);
            // The 64 × 48 video stays that size in the upright modes, with or without the strip.
            // Turned, it gives 48 × 64 without the strip and 32 × 80 with it.
            const FrameSize size = outputFrameSize(mode, signature, 64, 48);
            engine.setOutputGeometry(mode, size.width, size.height, signature);
            ASSERT_EQ(engine.setUpVideoStream(), 0);
            // The seek must come before composeFrame, which takes no frame number and draws the
            // picture that the seek left decoded.
            ASSERT_EQ(engine.seekToFrame(7), S_OK);
            engine.composeFrame();

            EXPECT_EQ(pictureRows(engine.frameBitmap, size.width, size.height, signature),
                      ffmpegPicture(path, 7, mode, signature, size.width, size.height));
            if (signature) {
                ASSERT_EQ(engine.signatureBitmap.size(), static_cast<std::size_t>(size.width) * 16);
                EXPECT_TRUE(std::equal(engine.signatureBitmap.begin(), engine.signatureBitmap.end(),
                                       engine.frameBitmap.begin()));
                // Comparing the frame with the strip would also pass if both were blank, so the
                // strip must hold some white text as well.
                EXPECT_NE(
                    std::count(engine.signatureBitmap.begin(), engine.signatureBitmap.end(), 0x00FFFFFFu), 0);
            }
            engine.tearDownVideoStream();
        }
    }
}

TEST(ComposedFramesTest, FrameComposerGivesTheEnginesFrameForAReader)
{
    const std::string path = stream_test::smallVideo();
    platform::VideoReader reader;
    ASSERT_EQ(reader.open(path.c_str()), S_OK);
    FrameComposer composer;
    ASSERT_TRUE(composer.configure(64, 48, OR_ROT90CW, true));
    EXPECT_EQ(composer.width(), 32);
    EXPECT_EQ(composer.height(), 80);
    // The seek takes a time, so frame 11 is reached at eleven frame durations. The decode after it
    // makes that frame the reader's current one, which compose then draws.
    ASSERT_EQ(reader.seek(reader.timePerFrameHns() * 11), S_OK);
    ASSERT_EQ(reader.decodeNextFrame(), S_OK);
    ASSERT_TRUE(composer.compose(reader));
    EXPECT_EQ(pictureRows(composer.frame(), 32, 80, true), ffmpegPicture(path, 11, OR_ROT90CW, true, 32, 80));
    EXPECT_TRUE(std::equal(composer.signatureStrip().begin(), composer.signatureStrip().end(),
                           composer.frame().begin()));

    FrameComposer wrongSize;
    // configure accepts this size because it knows nothing of the reader, and the mismatch shows
    // only in compose. 48 × 64 has as many pixels as 64 × 48, so a check of the pixel count alone
    // would miss it.
    ASSERT_TRUE(wrongSize.configure(48, 64, OR_IDENTITY, false));
    EXPECT_FALSE(wrongSize.compose(reader));
    // Turned with the strip, a height of 16 leaves a width of 16 - 16 = 0, so there is no frame to
    // configure.
    EXPECT_FALSE(FrameComposer().configure(64, 16, OR_TRANSPOSE, true));
}

// The whole road on the playback thread: the open dialog's turned shape with the strip, the
// first step's frame 0 in frameBitmap when frameReadyEvent comes.
TEST(ComposedFramesTest, PlaybackThreadComposesTheOpenDialogsShape)
{
    const std::string path = stream_test::smallVideo();
    // Declared before the engine so that it is destroyed after it, since the engine is given this
    // window's handle.
    MessageCollector mainWindow;
    EditorEngine engine;
    engine.attachWindows(nullptr, nullptr, mainWindow.handle());
    engine.setOutputGeometry(OR_ROT90CCW, 32, 80, true);
    ASSERT_EQ(engine.openVideoSource(path.c_str()), 0);
    ASSERT_TRUE(engine.sourceReadyEvent->wait(20000));
    engine.frameRequestEvent->set();
    // frameBitmap is filled on the playback thread, so the test reads it only after this event has
    // come. The request goes out only once the source is ready.
    ASSERT_TRUE(engine.frameReadyEvent->wait(20000));
    EXPECT_EQ(pictureRows(engine.frameBitmap, 32, 80, true),
              ffmpegPicture(path, 0, OR_ROT90CCW, true, 32, 80));
    EXPECT_TRUE(
        std::equal(engine.signatureBitmap.begin(), engine.signatureBitmap.end(), engine.frameBitmap.begin()));
    engine.stopVideoSource();
    // An open, one step and a stop that all succeed must send the main window no WM_COMMAND.
    EXPECT_TRUE(mainWindow.messagesOf(WM_COMMAND).empty());
}

} // namespace

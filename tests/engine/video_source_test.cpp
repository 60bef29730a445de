// The video stream on its playback thread: open, set-up facts and slider, frame requests,
// damaged files, the output frame's shape, and the stop's half-second waits.
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"

#include "message_collector.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Waits that only guard against a hang.
constexpr std::uint32_t kGuardMs = 20000;

class VideoSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<EditorEngine>();
        engine->attachWindows(nullptr, slider.handle(), mainWindow.handle());
    }
    void TearDown() override { engine->stopVideoSource(); }

    // One playback step through the thread, as the frame pump asks for it.
    void requestStep()
    {
        engine->frameRequestEvent->set();
        ASSERT_TRUE(engine->frameReadyEvent->wait(kGuardMs));
    }

    static bool isExit(const PostedMessage &m) { return m.message == WM_COMMAND && m.wParam == ID_EXIT; }

    MessageCollector mainWindow;
    MessageCollector slider;
    std::unique_ptr<EditorEngine> engine;
};

TEST_F(VideoSourceTest, OpenSetsUpTheStreamAndServesFrameRequests)
{
    const std::string path = stream_test::smallVideo();
    engine->outputFps = 9.0f; // left by an earlier video
    engine->chosenFps = 3;
    engine->recommendedFps = 6.0f;
    engine->playerState = PS_PLAY;

    ASSERT_EQ(engine->openVideoSource(path.c_str()), 0);
    ASSERT_TRUE(engine->sourceReadyEvent->wait(kGuardMs));
    EXPECT_STREQ(engine->videoPath.data(), path.c_str());
    EXPECT_EQ(engine->frameCount, 30);
    EXPECT_EQ(engine->timePerFrame, 666667);
    EXPECT_EQ(engine->videoWidth, 64);
    EXPECT_EQ(engine->videoHeight, 48);
    EXPECT_EQ(engine->frameWidth, 64);
    EXPECT_EQ(engine->frameHeight, 48);
    EXPECT_GE(engine->surfacePitch, 64 * 4);
    EXPECT_EQ(engine->frameBitmap.size(), 64u * 48u);
    EXPECT_EQ(engine->frameBits, engine->frameBitmap.data());
    EXPECT_EQ(engine->outputFps.load(), 15.0f);
    EXPECT_EQ(engine->chosenFps.load(), 15);
    EXPECT_EQ(engine->recommendedFps.load(), 0.0f);
    EXPECT_EQ(engine->playerState.load(), PS_STOP) << "the open resets the player";
    EXPECT_EQ(slider.messages(),
              (std::vector<PostedMessage>{
                  {TBM_SETRANGE, 1, MAKELPARAM(1, 29)}, {TBM_SETTICFREQ, 1, 0}, {TBM_SETPOS, 1, 0}}));

    requestStep(); // stopped: rewinds to frame 0 and pauses
    EXPECT_EQ(engine->playerState.load(), PS_PAUSE);
    engine->setFrameRate(30);
    engine->play();
    requestStep();
    requestStep();
    EXPECT_EQ(engine->currentFrame.load(), 2u);
    EXPECT_TRUE(mainWindow.waitFor([](const PostedMessage &m) {
        return m.message == WM_MEDIA_POSITION && m.wParam == 0 && m.lParam == 2;
    }));
    EXPECT_FALSE(std::any_of(mainWindow.messages().begin(), mainWindow.messages().end(), isExit));

    const Clock::time_point started = Clock::now();
    EXPECT_EQ(engine->stopVideoSource(), 0);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(engine->playbackThread, nullptr);
    EXPECT_EQ(engine->videoReader, nullptr) << "torn down on the thread";
    EXPECT_EQ(engine->quitEvent, nullptr);
    EXPECT_EQ(engine->frameRequestEvent, nullptr);
    EXPECT_EQ(engine->frameReadyEvent, nullptr);
    EXPECT_EQ(engine->sourceReadyEvent, nullptr);
    EXPECT_EQ(engine->threadWaitSet[0], nullptr);

    // Another open gets a new thread and the frame rates of an open again.
    engine->outputFps = 7.0f;
    ASSERT_EQ(engine->openVideoSource(path.c_str()), 0);
    ASSERT_TRUE(engine->sourceReadyEvent->wait(kGuardMs));
    EXPECT_EQ(engine->outputFps.load(), 15.0f);
    EXPECT_EQ(engine->chosenFps.load(), 15);

    // Opening again without a stop ends the old thread first: one thread at a time.
    engine->frameRequestEvent->set();
    ASSERT_TRUE(engine->frameReadyEvent->wait(kGuardMs));
    ASSERT_EQ(engine->openVideoSource(path.c_str()), 0);
    ASSERT_TRUE(engine->sourceReadyEvent->wait(kGuardMs));
    requestStep();
    EXPECT_EQ(engine->currentFrame.load(), 0u);
}

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file that is not a usable video fails the probe; opened anyway, the thread reports
// code 6 to the main window and still lets the waiting user-interface thread go.
TEST_F(VideoSourceTest, DamagedFilesFailTheProbeAndTheSetUp)
{
    const std::string video = stream_test::smallVideo();
    const std::string bytes = bytesOf(video);
    const std::size_t movi = bytes.find("movi");
    ASSERT_NE(movi, std::string::npos);
    struct Case {
        const char *name;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", stream_test::missingFile()},
        {"text named .avi",
         stream_test::writeFile("notes.avi", "These are not the frames you are looking for.\n")},
        {"empty file", stream_test::writeFile("empty.avi", "")},
        {"AVI cut inside its header", stream_test::truncatedCopy(video, "cut-header.avi", 2048)},
        {"AVI cut before its first frame", stream_test::truncatedCopy(video, "cut-frames.avi", movi + 16)},
        {"sound only",
         stream_test::makeVideo("tone", "-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16le", "avi")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FAILED(engine->probeVideoFile(c.path.c_str())));

        mainWindow.clear();
        ASSERT_EQ(engine->openVideoSource(c.path.c_str()), 0);
        ASSERT_TRUE(engine->sourceReadyEvent->wait(kGuardMs));
        EXPECT_TRUE(mainWindow.waitFor(isExit));
        EXPECT_EQ(mainWindow.messagesOf(WM_COMMAND), (std::vector<PostedMessage>{{WM_COMMAND, ID_EXIT, 6}}));
        EXPECT_TRUE(slider.messages().empty());
        EXPECT_EQ(engine->stopVideoSource(), 0);
        EXPECT_EQ(engine->playbackThread, nullptr);
        EXPECT_EQ(engine->videoReader, nullptr);
    }
    EXPECT_EQ(engine->probeVideoFile(video.c_str()), S_OK);
}

// Set on the test thread, as the playback thread would: the shape the open dialog leaves is
// kept when it is this video's; none, or a shape that cannot be this video's, gives the
// orientation rule's.
TEST_F(VideoSourceTest, OutputFrameShapeLeftByTheOpenDialog)
{
    struct Case {
        const char *name;
        std::int32_t mode, width, height;
        bool signature;
        std::int32_t frameWidth, frameHeight;
    };
    const Case cases[] = {
        {"no preview", 0, 0, 0, false, 64, 48},
        {"turned", OR_ROT90CCW, 48, 64, false, 48, 64},
        {"turned with the strip", OR_ROT90CW, 32, 80, true, 32, 80},
        {"flipped with the strip", OR_FLIP, 64, 48, true, 64, 48},
        {"turned without a shape", OR_TRANSPOSE, 0, 0, false, 48, 64},
        {"another video's shape", OR_IDENTITY, 320, 240, false, 64, 48},
    };
    const std::string path = stream_test::smallVideo();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorEngine e;
        std::memcpy(e.videoPath.data(), path.c_str(), path.size() + 1);
        e.setOutputGeometry(c.mode, c.width, c.height, c.signature);
        ASSERT_EQ(e.setUpVideoStream(), 0);
        EXPECT_EQ(e.frameWidth, c.frameWidth);
        EXPECT_EQ(e.frameHeight, c.frameHeight);
        EXPECT_EQ(e.frameBitmap.size(), static_cast<std::size_t>(c.frameWidth * c.frameHeight));
        EXPECT_EQ(e.signatureBits != nullptr, c.signature);
        EXPECT_EQ(e.signatureBitmap.size(), c.signature ? static_cast<std::size_t>(c.frameWidth) * 16 : 0u);
        e.tearDownVideoStream();
    }

    // A turned picture with the strip needs more than 16 rows of video.
    const std::string flat = stream_test::makeVideo(
        "flat", "-f lavfi -i testsrc2=size=64x16:rate=15 -frames:v 3 -c:v mpeg4", "avi");
    EditorEngine e;
    std::memcpy(e.videoPath.data(), flat.c_str(), flat.size() + 1);
    e.setOutputGeometry(OR_ROT90CCW, 0, 80, true);
    EXPECT_EQ(e.setUpVideoStream(), 10);
    EXPECT_EQ(e.frameBits, nullptr);
    e.tearDownVideoStream();
}

// A pump-like thread asks for step after step and reads each composed frame, while the
// user-interface thread seeks, changes the rate and steps and takes the posted reports: every
// request gets one step and one report, and (under ThreadSanitizer) nothing races.
TEST_F(VideoSourceTest, PlaybackThreadAndUserInterfaceRunTogether)
{
    const std::string path = stream_test::smallVideo();
    engine->setOutputGeometry(OR_ROT90CCW, 32, 80, true);
    ASSERT_EQ(engine->openVideoSource(path.c_str()), 0);
    ASSERT_TRUE(engine->sourceReadyEvent->wait(kGuardMs));
    engine->play();

    constexpr int kSteps = 300;
    std::atomic<int> served{0};
    std::atomic<bool> hung{false};
    std::uint64_t checksum = 0;
    platform::Thread pump;
    ASSERT_TRUE(pump.start([&] {
        for (int i = 0; i < kSteps; ++i) {
            engine->frameRequestEvent->set();
            if (!engine->frameReadyEvent->wait(kGuardMs)) {
                hung = true;
                break;
            }
            for (std::uint32_t pixel : engine->frameBitmap)
                checksum += pixel;
            engine->sequenceFrameIndex.fetch_add(1);
            served.fetch_add(1);
        }
        return 0u;
    }));
    for (int i = 0; served.load() < kSteps && !hung.load(); ++i) {
        switch (i % 5) {
        case 0:
            // A step's decodes may fall between the seek and its decode and reach the end:
            // MS_S_ENDOFSTREAM, a success.
            EXPECT_TRUE(SUCCEEDED(engine->seekToFrame(i % 29)));
            break;
        case 1:
            engine->setFrameRate(1 + i % 50);
            break;
        case 2:
            engine->stepForward();
            break;
        case 3:
            engine->stepBack();
            break;
        default:
            engine->play();
            break;
        }
        mainWindow.messages();
    }
    ASSERT_TRUE(pump.join(kGuardMs));
    EXPECT_FALSE(hung.load());
    EXPECT_EQ(served.load(), kSteps);
    EXPECT_NE(checksum, 0u);
    engine->stopVideoSource();
    EXPECT_EQ(mainWindow.messagesOf(WM_MEDIA_POSITION).size(), static_cast<std::size_t>(kSteps));
}

TEST_F(VideoSourceTest, StopWithoutAThreadDoesNothing)
{
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(engine->stopVideoSource(), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(engine->seekToFrame(3), E_UNEXPECTED);
    EXPECT_EQ(engine->currentFrame.load(), 3u);
}

} // namespace

// The playback step on a real video stream: the frame accumulator, frame steps, stop, the
// end of the video, pacing with catch-up, recording pauses, the fps test and the journal
// replay. The pacing reads a clock the tests set, so nothing sleeps.
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"
#include "sequences/sequence_event.h"

#include "message_collector.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1000000; // a clock reading; 0 would mean "not started"

class PlaybackStepTest : public ::testing::Test {
protected:
    // A stream set up as the playback thread does it, stepped on the test thread. The first
    // step after an open rewinds (the player starts stopped), shows frame 0 and pauses.
    std::unique_ptr<EditorEngine> openStream(const std::string &path = stream_test::smallVideo())
    {
        auto engine = std::make_unique<EditorEngine>();
        engine->attachWindows(nullptr, slider.handle(), mainWindow.handle());
        engine->clockSource = [this] { return nowMs; };
        engine->frameReadyEvent = std::make_shared<platform::Event>();
        engine->frameRequestEvent = std::make_shared<platform::Event>();
        EXPECT_LT(path.size(), engine->videoPath.size());
        std::memcpy(engine->videoPath.data(), path.c_str(), path.size() + 1);
        engine->resetPlayer();
        EXPECT_EQ(engine->setUpVideoStream(), 0);
        engine->playbackStep();
        EXPECT_EQ(engine->playerState.load(), PS_PAUSE);
        mainWindow.clear();
        slider.clear();
        return engine;
    }

    void TearDown() override
    {
        for (auto &engine : engines)
            engine->tearDownVideoStream();
    }

    EditorEngine &open(const std::string &path = stream_test::smallVideo())
    {
        engines.push_back(openStream(path));
        return *engines.back();
    }

    // The frame the reader last put into its buffer: the picture the step composed.
    static std::int64_t shownFrame(EditorEngine &engine) { return engine.videoReader->currentFrameIndex(); }

    // Plays from a fresh clock: the first playing step starts it at kStart.
    void startPlaying(EditorEngine &engine)
    {
        nowMs = kStart;
        engine.play();
        engine.playbackStep();
        ASSERT_EQ(engine.pacing.startTime, kStart);
        ASSERT_EQ(engine.sequenceFrameIndex.load(), 1u);
    }

    MessageCollector mainWindow;
    MessageCollector slider;
    MessageCollector fpsDialog;
    std::int64_t nowMs = kStart;
    std::vector<std::unique_ptr<EditorEngine>> engines;
};

TEST_F(PlaybackStepTest, AccumulatorDecodesTheChosenRateAgainstTheOutputRate)
{
    struct Case {
        std::int32_t fps;
        std::vector<std::uint32_t> framesPerStep;
    };
    // The frame decoded in a step is the one due at the end of the previous step. (The float
    // accumulator drifts: at a third a frame per step its ninth sum is 2.9999998, so the
    // third new frame comes a step late; only the first two are exact.)
    const Case cases[] = {
        {15, {0, 1, 1, 1, 1, 1, 1}},
        {30, {0, 2, 2, 2, 2, 2, 2}},
        {5, {0, 0, 0, 1, 0, 0, 1, 0}},
        {20, {0, 1, 1, 2, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("chosen " + std::to_string(c.fps) + " fps at 15");
        EditorEngine &engine = open();
        engine.setFrameRate(c.fps);
        engine.play();
        std::vector<std::uint32_t> decoded;
        for (std::size_t i = 0; i < c.framesPerStep.size(); ++i) {
            const std::uint32_t before = engine.currentFrame.load();
            engine.playbackStep();
            decoded.push_back(engine.currentFrame.load() - before);
        }
        EXPECT_EQ(decoded, c.framesPerStep);
        EXPECT_EQ(shownFrame(engine), engine.currentFrame.load());
        // A frozen clock gives no play time: nothing is measured and nothing caught up.
        EXPECT_TRUE(mainWindow.messagesOf(WM_FRAME_STATS).empty());
    }
}

TEST_F(PlaybackStepTest, FrameStepsAndSeekMoveThePictureAndPause)
{
    EditorEngine &engine = open();

    engine.stepBack();
    engine.playbackStep();
    EXPECT_EQ(engine.currentFrame.load(), 0u) << "frame back at frame 0 stays";
    EXPECT_EQ(shownFrame(engine), 0);
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE);

    engine.stepForward();
    engine.playbackStep();
    EXPECT_EQ(engine.currentFrame.load(), 1u);
    EXPECT_EQ(shownFrame(engine), 1);
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE);

    EXPECT_EQ(engine.seekToFrame(12), S_OK);
    EXPECT_EQ(engine.currentFrame.load(), 12u);
    EXPECT_EQ(shownFrame(engine), 12);
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE) << "a seek leaves the state";

    engine.stepBack();
    engine.playbackStep();
    EXPECT_EQ(engine.currentFrame.load(), 11u);
    EXPECT_EQ(shownFrame(engine), 11);

    // Each step reports where the video is, to the slider and to the main window.
    std::vector<PostedMessage> positions;
    for (const std::uint32_t frame : {0u, 1u, 11u})
        positions.push_back({TBM_SETPOS, 1, static_cast<LPARAM>(frame)});
    EXPECT_EQ(slider.messagesOf(TBM_SETPOS), positions);
    for (PostedMessage &m : positions)
        m = {WM_MEDIA_POSITION, 0, m.lParam};
    EXPECT_EQ(mainWindow.messagesOf(WM_MEDIA_POSITION), positions);
}

TEST_F(PlaybackStepTest, StopRewindsAndPausesButPlaysOnDuringTheFpsTest)
{
    for (const bool fpsTest : {false, true}) {
        SCOPED_TRACE(fpsTest ? "fps test" : "no fps test");
        EditorEngine &engine = open();
        startPlaying(engine);
        ASSERT_EQ(engine.seekToFrame(17), S_OK);
        engine.fpsTestRunning = fpsTest;
        engine.stop();
        engine.playbackStep();
        EXPECT_EQ(engine.currentFrame.load(), 0u);
        EXPECT_EQ(shownFrame(engine), 0);
        EXPECT_EQ(engine.pacing.startTime, 0) << "the clock starts again with the next play";
        EXPECT_EQ(engine.playerState.load(), fpsTest ? PS_PLAY : PS_PAUSE);
    }
}

TEST_F(PlaybackStepTest, EndOfTheVideoPostsTerminateOnceAndStops)
{
    EditorEngine &engine = open();
    ASSERT_EQ(engine.frameCount, 30);
    engine.play();
    std::vector<std::uint32_t> terminatedAt;
    for (int step = 0; step < 40 && terminatedAt.empty(); ++step) {
        engine.playbackStep();
        if (!mainWindow.messagesOf(WM_COMMAND).empty())
            terminatedAt.push_back(engine.currentFrame.load());
    }
    ASSERT_EQ(terminatedAt, std::vector<std::uint32_t>{31}) << "past the last frame (29), at N + 1";
    EXPECT_EQ(mainWindow.messagesOf(WM_COMMAND), (std::vector<PostedMessage>{{WM_COMMAND, ID_TERMINATE, 0}}));
    EXPECT_EQ(shownFrame(engine), 29);
    EXPECT_EQ(engine.playerState.load(), PS_STOP);

    engine.playbackStep();
    EXPECT_EQ(engine.currentFrame.load(), 0u);
    EXPECT_EQ(shownFrame(engine), 0);
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE);
    EXPECT_EQ(mainWindow.messagesOf(WM_COMMAND).size(), 1u);
}

// A phone's H.264 clip with B-frames remuxed into AVI with -c copy: its stream time base is half a
// frame and every other index entry an empty chunk. The video has its 30 real frames, not 60:
// the slider ends at frame 29, the last position shows the last picture, and playing from the
// start shows every frame once and ends after the last.
TEST_F(PlaybackStepTest, RemuxedBFrameClipHasItsRealFrames)
{
    const std::string mp4 = stream_test::makeVideo(
        "h264_bframes_15",
        "-f lavfi -i testsrc2=size=64x48:rate=15 -frames:v 30 -c:v libx264 -pix_fmt yuv420p -g 15 -bf 3",
        "mp4");
    const std::string avi =
        stream_test::makeVideo("h264_bframes_15_remux", "-i '" + mp4 + "' -c copy", "avi");
    slider.clear();
    engines.push_back(openStream(avi));
    EditorEngine &engine = *engines.back();
    EXPECT_EQ(engine.frameCount, 30);
    EXPECT_EQ(engine.timePerFrame, 666667);

    // The set-up again, to see the range it gives the slider.
    engine.tearDownVideoStream();
    slider.clear();
    ASSERT_EQ(engine.setUpVideoStream(), 0);
    EXPECT_EQ(slider.messagesOf(TBM_SETRANGE),
              (std::vector<PostedMessage>{{TBM_SETRANGE, 1, MAKELPARAM(1, 29)}}));

    const auto lastPicture = stream_test::ffmpegFrame(avi, 29, "null", 64, 48);
    ASSERT_EQ(engine.seekToFrame(29), S_OK);
    EXPECT_EQ(shownFrame(engine), 29);
    std::vector<std::uint32_t> shown(64 * 48);
    {
        const platform::LockedFrame frame = engine.videoReader->lockFrame();
        for (int y = 0; y < 48; ++y)
            std::memcpy(&shown[static_cast<std::size_t>(y) * 64],
                        frame.bits() + static_cast<std::ptrdiff_t>(y) * frame.pitchBytes(), 64 * 4);
    }
    EXPECT_EQ(shown, lastPicture) << "the last position shows the last frame";

    engine.seekToFrame(0);
    engine.play();
    std::vector<std::int64_t> frames;
    for (int step = 0; step < 40 && mainWindow.messagesOf(WM_COMMAND).empty(); ++step) {
        engine.playbackStep();
        if (frames.empty() || frames.back() != shownFrame(engine))
            frames.push_back(shownFrame(engine));
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t n = 0; n < 30; ++n)
        expected.push_back(n);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(engine.currentFrame.load(), 31u) << "the end comes after the 30th frame";
}

// Play pressed with the last frame shown, or with the video run past its end, starts the video
// over from frame 0 and keeps it moving; Play anywhere else goes on from where the video is.
TEST_F(PlaybackStepTest, PlayAtTheEndStartsOverAndMoves)
{
    struct Case {
        const char *what;
        std::int64_t seekTo;
        std::int64_t firstShown;
    };
    const Case cases[] = {
        {"at the last frame", 29, 0}, {"past the end", 30, 0}, {"before the last frame", 28, 28}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditorEngine &engine = open();
        ASSERT_EQ(engine.frameCount, 30);
        engine.seekToFrame(c.seekTo);
        engine.play();
        std::vector<std::int64_t> shown;
        for (int step = 0; step < 4; ++step) {
            engine.playbackStep();
            shown.push_back(shownFrame(engine));
        }
        EXPECT_EQ(shown.front(), c.firstShown);
        if (c.firstShown == 0) {
            EXPECT_EQ(shown, (std::vector<std::int64_t>{0, 1, 2, 3}));
            EXPECT_EQ(engine.currentFrame.load(), 3u);
            EXPECT_EQ(engine.playerState.load(), PS_PLAY);
            EXPECT_TRUE(mainWindow.messagesOf(WM_COMMAND).empty()) << "no end of the video";
        }
    }
}

// 15 fps, 2.999 s of play and 40 frames delivered: ceil(44.985 - 40) + 1 = 6 frames are
// caught up, unless recorded sequences are being played back.
TEST_F(PlaybackStepTest, LateDeliveryIsCaughtUpExceptDuringSequencePlayback)
{
    struct Case {
        bool playingSequences;
        LPARAM skipped;
        std::uint32_t delivered, frame;
    };
    for (const Case c : {Case{false, 6, 46, 7}, Case{true, 0, 40, 1}}) {
        SCOPED_TRACE(c.playingSequences ? "sequence playback" : "plain play");
        mainWindow.clear();
        EditorEngine &engine = open();
        startPlaying(engine);
        engine.playingSequences = c.playingSequences;
        engine.sequenceFrameIndex = 40;
        nowMs = kStart + 2999;
        engine.playbackStep();
        EXPECT_EQ(mainWindow.messagesOf(WM_FRAME_STATS),
                  (std::vector<PostedMessage>{{WM_FRAME_STATS, 13, c.skipped}}));
        EXPECT_EQ(engine.sequenceFrameIndex.load(), c.delivered);
        EXPECT_EQ(engine.currentFrame.load(), c.frame);
        EXPECT_EQ(shownFrame(engine), c.frame);
        EXPECT_EQ(engine.pacing.skippedFrames, c.skipped);
        EXPECT_EQ(engine.pacing.playTime, 2999);
    }
}

// Past the last frame the reader delivers nothing (MS_S_ENDOFSTREAM): catch-up counts the
// frames as skipped but the position stays on the last frame shown.
TEST_F(PlaybackStepTest, CatchUpPastTheEndKeepsThePosition)
{
    EditorEngine &engine = open();
    ASSERT_EQ(engine.seekToFrame(27), S_OK);
    startPlaying(engine);
    engine.sequenceFrameIndex = 40;
    nowMs = kStart + 2999;
    engine.playbackStep();
    EXPECT_EQ(engine.pacing.skippedFrames, 6);
    EXPECT_EQ(engine.currentFrame.load(), 29u);
    EXPECT_EQ(shownFrame(engine), 29);
    EXPECT_TRUE(mainWindow.messagesOf(WM_COMMAND).empty());
}

TEST_F(PlaybackStepTest, CatchUpBelowARatioOfOneCountsFramesWithoutMovingTheVideo)
{
    EditorEngine &engine = open();
    engine.setFrameRate(5);
    startPlaying(engine);
    engine.sequenceFrameIndex = 40;
    nowMs = kStart + 2999;
    engine.playbackStep();
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 46u);
    EXPECT_EQ(engine.currentFrame.load(), 0u);
    EXPECT_EQ(engine.pacing.skippedFrames, 0);
}

TEST_F(PlaybackStepTest, RecordingPausesAreTakenOutOfThePlayTime)
{
    EditorEngine &engine = open();
    startPlaying(engine);
    engine.recordingSuspended = true;
    nowMs = kStart + 1000;
    engine.playbackStep();
    EXPECT_EQ(engine.pacing.pauseStart, kStart + 1000);
    nowMs = kStart + 4000;
    engine.playbackStep();
    EXPECT_EQ(engine.pacing.pauseStart, kStart + 1000) << "the pause starts once";
    EXPECT_TRUE(mainWindow.messagesOf(WM_FRAME_STATS).empty()) << "nothing is measured while paused";

    // Resumed after 5 s: the 15 frames delivered before the pause are on time for 1 s of play.
    engine.recordingSuspended = false;
    engine.sequenceFrameIndex = 15;
    nowMs = kStart + 6000;
    engine.playbackStep();
    EXPECT_EQ(engine.pacing.pausedTotal, 5000);
    EXPECT_EQ(engine.pacing.pauseStart, 0);
    EXPECT_EQ(engine.pacing.playTime, 1000);
    EXPECT_EQ(mainWindow.messagesOf(WM_FRAME_STATS), (std::vector<PostedMessage>{{WM_FRAME_STATS, 15, 0}}));
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 15u);
}

TEST_F(PlaybackStepTest, FpsTestLowersTheRateWhenFramesAreSkipped)
{
    EditorEngine &engine = open();
    engine.setFpsTest(true, fpsDialog.handle());
    startPlaying(engine);
    engine.sequenceFrameIndex = 40;
    nowMs = kStart + 2999;
    engine.playbackStep();

    EXPECT_EQ(fpsDialog.messages(), (std::vector<PostedMessage>{{WM_FPS_TEST, 14, 0}}));
    EXPECT_EQ(engine.outputFps.load(), 14.0f);
    EXPECT_EQ(engine.playerState.load(), PS_STOP);
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 0u);
    EXPECT_EQ(engine.currentFrame.load(), 0u);
    EXPECT_EQ(shownFrame(engine), 0);
    EXPECT_EQ(engine.pacing.skippedFrames, 0);
    EXPECT_EQ(engine.pacing.startTime, 0);

    // The run starts over: the stop plays on and the next playing step restarts the clock.
    engine.playbackStep();
    EXPECT_EQ(engine.playerState.load(), PS_PLAY);
    nowMs = kStart + 5000;
    engine.playbackStep();
    EXPECT_EQ(engine.pacing.startTime, kStart + 5000);
}

TEST_F(PlaybackStepTest, FpsTestFinishesAfterThreeSecondsOnTime)
{
    EditorEngine &engine = open();
    engine.setFpsTest(true, fpsDialog.handle());
    startPlaying(engine);

    engine.sequenceFrameIndex = 44;
    nowMs = kStart + 2900;
    engine.playbackStep();
    EXPECT_TRUE(fpsDialog.messages().empty()) << "on time, but not yet three seconds' worth";

    engine.sequenceFrameIndex = 45;
    nowMs = kStart + 3000;
    engine.playbackStep();
    EXPECT_EQ(fpsDialog.messages(), (std::vector<PostedMessage>{{WM_FPS_TEST, 10, 1}}));
    EXPECT_EQ(engine.outputFps.load(), 10.0f);
    EXPECT_EQ(engine.recommendedFps.load(), 10.0f);
    EXPECT_EQ(engine.playerState.load(), PS_STOP);
    EXPECT_EQ(mainWindow.messagesOf(WM_FRAME_STATS),
              (std::vector<PostedMessage>{{WM_FRAME_STATS, 15, 0}, {WM_FRAME_STATS, 15, 0}}));
}

TEST_F(PlaybackStepTest, JournalReplayAppliesRateAndResumeEvents)
{
    EditorEngine &engine = open();
    Sequence take;
    take.open(12, 15, 1, "take", 20130); // EV_PLAY at output frame 0, video frame 12
    take.appendEvent(20, 5, EV_RATE, PS_PLAY, 30);
    take.appendEvent(25, 8, EV_PAUSE, PS_PAUSE, 30);
    take.appendEvent(18, 9, EV_RESUME, PS_PLAY, 10);
    engine.playingSequences = true;
    engine.currentSequence = &take;
    engine.journalCursor = 0;
    engine.sequenceFrameIndex = 0;
    engine.setFrameRate(15);

    engine.replayJournalStep();
    EXPECT_EQ(engine.currentFrame.load(), 12u) << "the take starts where it was recorded";
    EXPECT_EQ(engine.playerState.load(), PS_PLAY);
    EXPECT_EQ(engine.journalCursor.load(), 1);
    engine.refreshRequest = true;
    engine.playbackStep();
    EXPECT_EQ(shownFrame(engine), 12);

    engine.sequenceFrameIndex = 4;
    engine.replayJournalStep();
    EXPECT_EQ(engine.journalCursor.load(), 1) << "the rate change is due at frame 5";

    engine.frameReadyEvent->wait(0);
    engine.sequenceFrameIndex = 5;
    engine.replayJournalStep();
    EXPECT_EQ(engine.chosenFps.load(), 30);
    EXPECT_EQ(engine.speedRatio.load(), 2.0f);
    EXPECT_EQ(engine.playerState.load(), PS_PLAY) << "a rate change leaves the player playing";
    EXPECT_EQ(engine.journalCursor.load(), 2);
    EXPECT_FALSE(engine.frameReadyEvent->wait(0))
        << "a rate change needs no extra step: the pump stays one sample to one step";

    engine.sequenceFrameIndex = 8;
    engine.replayJournalStep();
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE);

    // A resume at another place shows that frame on the very sample that hears it: the replay
    // asks for one step and returns once that step has composed the frame.
    engine.frameRequestEvent->wait(0);
    std::thread playbackThread([&engine] {
        if (engine.frameRequestEvent->wait(20000)) {
            engine.playbackStep();
        } else {
            ADD_FAILURE() << "the replay of the resume never asked for a step";
            engine.frameReadyEvent->set();
        }
    });
    engine.sequenceFrameIndex = 9;
    engine.replayJournalStep();
    playbackThread.join();
    EXPECT_EQ(shownFrame(engine), 18) << "the refresh fetches the frame the resume sought";
    EXPECT_EQ(engine.currentFrame.load(), 18u);
    EXPECT_FALSE(engine.refreshRequest.load());
    EXPECT_EQ(engine.chosenFps.load(), 10);
    EXPECT_EQ(engine.playerState.load(), PS_PLAY) << "the state the resume recorded";
    EXPECT_EQ(engine.journalCursor.load(), 4);
    EXPECT_FALSE(engine.frameRequestEvent->wait(0)) << "one step for the resume, no more";
    EXPECT_FALSE(engine.frameReadyEvent->wait(0)) << "the pump took the step's only signal";

    engine.sequenceFrameIndex = 100;
    engine.replayJournalStep();
    EXPECT_EQ(engine.journalCursor.load(), 4) << "the end of the journal stays the end";
    EXPECT_EQ(take.journal.size(), 4u) << "a replay journals nothing";
}

} // namespace

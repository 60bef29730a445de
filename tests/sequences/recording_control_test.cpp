// Recording control: the start, pauses, resumes and end of a recording and the start of a
// sequence playback, called in the shell's orders. The journal tests run the real playback
// thread on a video made by ffmpeg, with the frame pump called on a streaming thread of the
// test's, and the real pointer over a real video window.
#include "engine/editor_engine.h"
#include "engine/video_placement.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"
#include "platform/kernel/process_exit.h"
#include "platform/kernel/temp_directory.h"
#include "platform/window/window_registry.h"
#include "sequences/sequence_event.h"
#include "stream_fixtures.h"
#include "tests/support/qtest_main.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The constant reading of the pacing clock: play time never passes, so the pacing never
// catches up and every output frame is one the pump delivered.
constexpr std::int64_t kClockMs = 5000;

NewSequenceSettings settingsFor(const char *title)
{
    NewSequenceSettings settings;
    settings.title = title;
    settings.titleSeconds = 3;
    settings.backgroundColour = 0x00112233;
    settings.cursorId = 20137;
    settings.fontChoice = initialFontChoice();
    settings.fontChoice.textColour = 0x00445566;
    return settings;
}

// The journal as (kind, state, rate, serial, videoFrame, sequenceFrame) rows, for readable
// failures.
struct Row {
    std::int32_t kind, state;
    float rate;
    std::int32_t serial;
    std::int64_t videoFrame, sequenceFrame;
    friend bool operator==(const Row &, const Row &) = default;
};

std::ostream &operator<<(std::ostream &out, const Row &r)
{
    return out << "{kind " << r.kind << ", state " << r.state << ", rate " << r.rate << ", serial "
               << r.serial << ", video " << r.videoFrame << ", sequence " << r.sequenceFrame << "}";
}

std::vector<Row> rowsOf(const Sequence &sequence)
{
    std::vector<Row> rows;
    for (const SequenceEvent &e : sequence.journal)
        rows.push_back(Row{e.kind, e.state, e.rate, e.serial, e.videoFrame, e.sequenceFrame});
    return rows;
}

std::string soundTrackName(int number)
{
    return (platform::privateTempDirectory() / ("SoundTrack" + std::to_string(number) + ".avi")).string();
}

// ---- Without a playback thread ------------------------------------------------------------------

class RecordingControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.frameRequestEvent = std::make_shared<platform::Event>();
        engine.frameReadyEvent = std::make_shared<platform::Event>();
        engine.resetPlayer();
        engine.outputFps.store(10.0f);
        engine.chosenFps.store(12);
    }
    // A recording the test left running still holds its sound-capture graph.
    void TearDown() override
    {
        engine.stopSoundCapture();
        engine.releaseSoundCapture();
    }

    EditorEngine engine;
};

TEST_F(RecordingControlTest, StartOpensTheJournalFromTheSettingsAndEndingAtOnceFilesTwoEvents)
{
    engine.currentFrame.store(7);
    engine.sequenceFrameIndex.store(55);
    engine.startRecording(settingsFor("Take one\r\nsecond line"));

    Sequence *sequence = engine.recordingSequence.load();
    ASSERT_NE(sequence, nullptr);
    EXPECT_TRUE(engine.sequenceList.empty()) << "not filed before it ends";
    EXPECT_EQ(rowsOf(*sequence), (std::vector<Row>{{EV_PLAY, 0, 12.0f, 1, 7, 0}}));
    EXPECT_EQ(sequence->number, 1);
    EXPECT_EQ(sequence->startFrame, 7);
    EXPECT_EQ(sequence->title, "Take one\r\nsecond line");
    EXPECT_EQ(sequence->titleSeconds, 3);
    EXPECT_EQ(sequence->backgroundColour, 0x00112233u);
    EXPECT_EQ(sequence->cursorId, 20137);
    EXPECT_EQ(sequence->fontChoice.textColour, 0x00445566u);
    EXPECT_EQ(sequence->soundTrackPath, soundTrackName(1));
    EXPECT_TRUE(engine.recordingActive.load());
    EXPECT_FALSE(engine.recordingSuspended.load());
    EXPECT_EQ(engine.playerState.load(), PS_PLAY);
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 0u);
    EXPECT_TRUE(engine.frameRequestEvent->wait(0)) << "a frame is asked for";

    engine.endRecording();
    EXPECT_EQ(rowsOf(*sequence),
              (std::vector<Row>{{EV_PLAY, 0, 12.0f, 1, 7, 0}, {EV_END, 0, 15.0f, 1, 7, 0}}));
    EXPECT_EQ(sequence->recordedFrames, 0);
    EXPECT_EQ(sequence->titleSoundBlocks, 3 * 176400 / 4096);
    ASSERT_EQ(engine.sequenceList.count(), 1);
    EXPECT_EQ(&engine.sequenceList.at(0), sequence) << "the recorded sequence itself is filed";
    EXPECT_EQ(engine.recordingSequence.load(), sequence) << "it stays the last one recorded";
    EXPECT_FALSE(engine.recordingActive.load());
    EXPECT_EQ(engine.playerState.load(), PS_STOP);
}

TEST_F(RecordingControlTest, NumbersAndSoundTrackNamesAreNeverReusedWhileTheVideoStaysOpen)
{
    engine.startRecording(settingsFor("first"));
    engine.endRecording();
    engine.deleteSequence(0);
    engine.startRecording(settingsFor("second"));
    engine.endRecording();
    ASSERT_EQ(engine.sequenceList.count(), 1);
    EXPECT_EQ(engine.sequenceList.at(0).number, 2);
    EXPECT_EQ(engine.sequenceList.at(0).soundTrackPath, soundTrackName(2));
}

TEST_F(RecordingControlTest, PauseFreesThePointerAndResumeJournalsAndRestoresTheSavedState)
{
    QWidget grabber;
    grabber.show();
    engine.startRecording(settingsFor("pause"));
    engine.playerState.store(PS_FRAME_AHEAD);
    engine.sequenceFrameIndex.store(9);
    engine.currentFrame.store(21);
    grabber.grabMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), &grabber);

    engine.toggleRecordingPause(false);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the mouse capture is released";
    EXPECT_EQ(engine.stateBeforeRecordingPause, PS_FRAME_AHEAD);
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE);
    EXPECT_FALSE(engine.recordingActive.load());
    EXPECT_TRUE(engine.recordingSuspended.load());
    const Sequence &sequence = *engine.recordingSequence.load();
    EXPECT_EQ(sequence.journal.size(), 1u) << "pausing journals nothing itself";

    engine.chosenFps.store(17);
    engine.toggleRecordingPause(false);
    EXPECT_TRUE(engine.recordingActive.load());
    EXPECT_FALSE(engine.recordingSuspended.load());
    EXPECT_EQ(engine.playerState.load(), PS_FRAME_AHEAD);
    EXPECT_EQ(rowsOf(sequence).back(), (Row{EV_RESUME, PS_FRAME_AHEAD, 17.0f, 2, 0, 9}))
        << "an unmoved position journals video frame 0";
}

TEST_F(RecordingControlTest, ToggleWithoutARecordingChangesNothing)
{
    engine.playerState.store(PS_PLAY);
    engine.toggleRecordingPause(true);
    EXPECT_EQ(engine.playerState.load(), PS_PLAY);
    EXPECT_FALSE(engine.recordingActive.load());
    EXPECT_FALSE(engine.recordingSuspended.load());
}

TEST_F(RecordingControlTest, SequencePlaybackStartsTheSetsFirstSequenceAndAsksForAFrame)
{
    engine.frameWidth = 64;
    engine.frameHeight = 48;
    for (const char *title : {"listed first", "listed second"}) {
        engine.startRecording(settingsFor(title));
        engine.endRecording();
    }
    // Only the second row is in the set.
    engine.playList.entries = {0, 1};
    engine.sequencesToStart.store(1);
    engine.soundTracksToStart.store(1);
    engine.playListCount.store(1);
    engine.sequenceFrameIndex.store(99);
    engine.frameRequestEvent->wait(0);
    engine.frameReadyEvent->wait(0);

    engine.startSequencePlayback();
    EXPECT_TRUE(engine.playingSequences.load());
    EXPECT_EQ(engine.currentSequence.load(), &engine.sequenceList.at(1));
    EXPECT_EQ(engine.titleFramesLeft.load(), 3 * 10) << "its title card is ready";
    EXPECT_EQ(engine.sequencesToStart.load(), 0);
    EXPECT_EQ(engine.sequenceFrameIndex.load(), 0u);
    EXPECT_TRUE(engine.frameRequestEvent->wait(0));
    EXPECT_TRUE(engine.frameReadyEvent->wait(0));
}

// ---- With the playback thread running ----------------------------------------------------------

class RecordingWithPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(120, 70, 2 * kFrameWidth, 2 * kFrameHeight);
        window.show();
        handle = platform::registerWindow(&window, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
        engine.attachWindows(handle, nullptr, nullptr);
        engine.clockSource = [] { return kClockMs; };
        ASSERT_EQ(engine.openVideoSource(stream_test::smallVideo().c_str()), 0);
        engine.sourceReadyEvent->wait();
        ASSERT_NE(engine.videoReader, nullptr);
        ASSERT_EQ(engine.frameWidth, kFrameWidth);
        ASSERT_EQ(engine.frameHeight, kFrameHeight);
        engine.placement = letterboxPlacement(2 * kFrameWidth, 2 * kFrameHeight, kFrameWidth, kFrameHeight);
        // The pointer rests at the window's client point (64, 24): frame pixel (32, 36).
        QCursor::setPos(window.mapToGlobal(QPoint(kFrameWidth, kFrameHeight / 2)));
        // The first step after an open rewinds and pauses the player.
        stepPlayer();
        ASSERT_EQ(engine.playerState.load(), PS_PAUSE);
        sample.resize(static_cast<std::size_t>(kFrameWidth * kFrameHeight));
    }

    void TearDown() override
    {
        engine.stopSoundCapture();
        engine.releaseSoundCapture();
        engine.stopVideoSource();
        platform::unregisterWindow(handle);
    }

    // Between the test's actions no step runs and none is asked for, and frameReadyEvent is set
    // (the last step's frame is ready): nothing moves the player behind the test's back. This
    // waits for the step that a request set now makes, and keeps that state.
    void awaitStep()
    {
        engine.frameReadyEvent->wait();
        engine.frameReadyEvent->set();
    }

    // One playback step, as the display graph's next sample would ask for it.
    void stepPlayer()
    {
        engine.frameReadyEvent->wait(0);
        engine.frameRequestEvent->set();
        awaitStep();
    }

    // The shell's new sequence: pause and hold, then (the dialog accepted) start the recording,
    // its sound capture and the display graph. Whether the start's playing step or the start
    // itself sets the output frame index last is a race of the two threads; either way the
    // index starts at 0 or 1 and only the samples move it from then on.
    void newSequence()
    {
        engine.pause();
        engine.holdPlayback();
        engine.frameReadyEvent->wait(0);
        engine.startRecording(settingsFor("with the player"));
        engine.runSoundCapture();
        engine.runDisplayGraph();
        awaitStep();
        startIndex = index();
        ASSERT_LE(startIndex, 1);
    }

    // `count` samples through the frame pump, each on a streaming thread, each followed by the
    // step it asks for. A paused recording's pump takes no frame, so the test takes the old one.
    void pump(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (engine.recordingSuspended.load())
                engine.frameReadyEvent->wait(0);
            std::thread streaming([this] {
                engine.pumpFrame(kFrameWidth, kFrameHeight, kFrameWidth * 4,
                                 reinterpret_cast<std::uint8_t *>(sample.data()));
            });
            streaming.join();
            awaitStep();
        }
    }

    // The shell's recording pause (key A, the once-a-second guard passed).
    void recordingPause()
    {
        engine.pauseSoundCapture();
        engine.pause();
        engine.toggleRecordingPause(positionMoved);
        engine.play();
    }

    // The shell's resume (key A while paused), the pointer steps left out.
    void recordingResume(bool picturePaused)
    {
        engine.toggleRecordingPause(positionMoved);
        positionMoved = false;
        if (!picturePaused)
            engine.play();
    }

    Sequence &sequence() { return *engine.recordingSequence.load(); }
    std::int64_t index() { return engine.sequenceFrameIndex.load(); }
    std::int64_t frame() { return engine.currentFrame.load(); }

    // Every output frame since the start has the pointer's sample, here always the same one.
    void expectOneSamplePerRecordedFrame()
    {
        const Sequence &s = engine.sequenceList.at(engine.sequenceList.count() - 1);
        ASSERT_EQ(static_cast<std::int64_t>(s.cursorTrack.size()), s.recordedFrames - startIndex);
        for (const CursorSample &c : s.cursorTrack) {
            EXPECT_EQ(c.x, kFrameWidth / 2);
            EXPECT_EQ(c.y, kFrameHeight * 3 / 4);
        }
    }

    static constexpr int kFrameWidth = 64; // the standard fixture's size
    static constexpr int kFrameHeight = 48;
    EditorEngine engine;
    QWidget window;
    HWND handle = nullptr;
    std::vector<std::uint32_t> sample;
    bool positionMoved = false;
    std::int64_t startIndex = 0;
};

TEST_F(RecordingWithPlayerTest, PauseWithOrWithoutMovingThePositionThenResume)
{
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "slider moved during the pause" : "slider left alone");
        newSequence();
        pump(5);
        const std::int64_t pausedAt = index();
        const std::int64_t framePaused = frame();
        ASSERT_GT(pausedAt, 0);
        ASSERT_GT(framePaused, 0) << "the video played";
        recordingPause();
        EXPECT_EQ(engine.playerState.load(), PS_PAUSE);

        // While paused the samples repeat the picture; neither the index nor the track grows.
        pump(3);
        EXPECT_EQ(index(), pausedAt);
        EXPECT_EQ(static_cast<std::int64_t>(sequence().cursorTrack.size()), pausedAt - startIndex);

        const std::int64_t newFrame = framePaused + 9;
        if (moved) {
            ASSERT_EQ(engine.seekToFrame(newFrame), S_OK);
            positionMoved = true;
        }
        recordingResume(false);
        const std::vector<Row> rows = rowsOf(sequence());
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[1], (Row{EV_PAUSE, PS_PAUSE, 15.0f, 2, framePaused, pausedAt}));
        EXPECT_EQ(rows[2], (Row{EV_RESUME, PS_PAUSE, 15.0f, 3, moved ? newFrame : 0, pausedAt}));
        EXPECT_EQ(rows[3], (Row{EV_PLAY, PS_PLAY, 15.0f, 4, moved ? newFrame : framePaused, pausedAt}));
        EXPECT_EQ(engine.playerState.load(), PS_PLAY);

        pump(2);
        const std::int64_t endedAt = index();
        EXPECT_EQ(endedAt, pausedAt + 2) << "the pause is cut out of the sequence";
        engine.endRecording();
        EXPECT_EQ(engine.sequenceList.at(engine.sequenceList.count() - 1).recordedFrames, endedAt);
        expectOneSamplePerRecordedFrame();
        engine.stop();
        stepPlayer();
    }
}

TEST_F(RecordingWithPlayerTest, EndingWhilePausedResumesFirstAndRewindsThePicture)
{
    newSequence();
    pump(6);
    recordingPause();
    pump(2);
    const std::int64_t pausedAt = index();
    const std::int64_t endFrame = frame();
    ASSERT_GT(endFrame, 0);

    // The shell's end: resume without the pointer steps, then end.
    engine.toggleRecordingPause(positionMoved);
    engine.endRecording();
    const Sequence &filed = engine.sequenceList.at(0);
    const std::vector<Row> rows = rowsOf(filed);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].kind, EV_PAUSE);
    EXPECT_EQ(rows[2], (Row{EV_RESUME, PS_PAUSE, 15.0f, 3, 0, pausedAt}));
    EXPECT_EQ(rows[3], (Row{EV_END, 0, 15.0f, 3, endFrame, pausedAt}))
        << "the closing event repeats the serial";
    EXPECT_EQ(filed.recordedFrames, pausedAt);
    expectOneSamplePerRecordedFrame();

    // The picture is back at the start while the closing event keeps where the video was.
    EXPECT_EQ(engine.videoReader->currentFrameIndex(), 0);
    EXPECT_EQ(engine.playerState.load(), PS_STOP);
    EXPECT_FALSE(engine.recordingActive.load());

    // The shell stops the player; the next recording starts wherever the user then puts it.
    engine.stop();
    stepPlayer();
    ASSERT_EQ(engine.seekToFrame(11), S_OK);
    newSequence();
    EXPECT_EQ(rowsOf(sequence()).front(), (Row{EV_PLAY, 0, 15.0f, 1, 11, 0}));
    EXPECT_EQ(sequence().number, 2);
}

TEST_F(RecordingWithPlayerTest, RateChangeDuringAPicturePauseJournalsThePausedState)
{
    newSequence();
    pump(3);
    engine.pause(); // key S: only the picture stands still
    const std::int64_t pausedAt = index();
    engine.setFrameRate(20);
    EXPECT_EQ(rowsOf(sequence()).back(), (Row{EV_RATE, PS_PAUSE, 20.0f, 3, frame(), pausedAt}));
    EXPECT_EQ(engine.playerState.load(), PS_PAUSE) << "the rate change keeps the picture paused";

    // The output frames go on counting during a picture pause, with a sample each.
    pump(4);
    EXPECT_EQ(index(), pausedAt + 4);
    engine.play();
    EXPECT_EQ(rowsOf(sequence()).back(), (Row{EV_PLAY, PS_PLAY, 20.0f, 4, frame(), pausedAt + 4}));
    engine.endRecording();
    expectOneSamplePerRecordedFrame();
}

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tvr_test::PrivateRuntimeDirs folders;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }

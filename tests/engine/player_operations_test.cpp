// The player operations: their effect on the player, their guards during a recording pause and
// the journal entries they append while a recording runs.
#include "engine/editor_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Runs the player operations of a fresh EditorEngine and checks what they leave behind: the player
// state, the speed ratio, the request flags and the journal. Tests that look at the journal call
// startJournal first, which points the engine at the fixture's own Sequence, so that events the
// engine appends can be read straight from recording. The engine's flags then decide the outcome:
// recordingActive lets events through, and recordingSuspended stands for a recording pause. Most
// tests walk a table of cases over one engine, so state carried from one case to the next is reset
// or counted on explicitly.
class PlayerOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<EditorEngine>();
        engine->resetPlayer();
        // The output rate has to be in place before setFrameRate, which divides by it: 15 / 15
        // starts every test at a ratio of 1.
        engine->outputFps = 15.0f;
        engine->setFrameRate(15);
    }

    // A recording in progress: the opening event is in the journal, the video at frame 42 and
    // 7 output frames into the sequence.
    void startJournal()
    {
        // Opening leaves one event in the journal, which is why the tests below count from a size
        // of 1 and expect the first player action to get serial 2.
        recording.open(40, 15, 1, "take", 20130);
        engine->recordingSequence = &recording;
        engine->recordingActive = true;
        // The two positions differ on purpose, so an event that swapped its video frame and its
        // sequence frame would be noticed.
        engine->currentFrame = 42;
        engine->sequenceFrameIndex = 7;
    }

    std::unique_ptr<EditorEngine> engine;
    Sequence recording;
};

TEST_F(PlayerOperationsTest, FrameRateIsAcceptedFromOneToFifty)
{
    struct Case {
        std::int32_t fps;
        bool accepted;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{50, true}, Case{51, false}, Case{-3, false}}) {
        SCOPED_TRACE(c.fps);
        // Going back to 20 before each case makes a refusal visible: after 51 the chosen rate must
        // still be 20 and the ratio 20 / 15, not what the previous case left.
        engine->setFrameRate(20);
        engine->setFrameRate(c.fps);
        EXPECT_EQ(engine->chosenFps.load(), c.accepted ? c.fps : 20);
        EXPECT_EQ(engine->speedRatio.load(), static_cast<float>(c.accepted ? c.fps : 20) / 15.0f);
    }
}

TEST_F(PlayerOperationsTest, SpeedRatioIsVideoFramesPerOutputFrame)
{
    struct Case {
        float outputFps;
        std::int32_t fps;
        float ratio;
    };
    // At 15 output frames per second a playing rate of 30 takes two video frames for each output
    // frame, and 5 takes a third of one. The 12.5 row shows that the output rate need not be
    // whole: 25 / 12.5 = 2.
    for (const Case c : {Case{15.0f, 15, 1.0f}, Case{15.0f, 30, 2.0f}, Case{15.0f, 5, 5.0f / 15.0f},
                         Case{12.5f, 25, 2.0f}, Case{10.0f, 1, 0.1f}}) {
        SCOPED_TRACE(std::to_string(c.fps) + " at " + std::to_string(c.outputFps));
        engine->outputFps = c.outputFps;
        engine->setFrameRate(c.fps);
        EXPECT_FLOAT_EQ(engine->speedRatio.load(), c.ratio);
    }
}

TEST_F(PlayerOperationsTest, PlayerOperationsSetTheState)
{
    struct Case {
        const char *name;
        std::function<void(EditorEngine &)> operation;
        std::int32_t state;
    };
    const Case cases[] = {
        {"play", [](EditorEngine &e) { e.play(); }, PS_PLAY},
        {"pause", [](EditorEngine &e) { e.pause(); }, PS_PAUSE},
        {"stop", [](EditorEngine &e) { e.stop(); }, PS_STOP},
        {"stepBack", [](EditorEngine &e) { e.stepBack(); }, PS_FRAME_BACK},
        {"stepForward", [](EditorEngine &e) { e.stepForward(); }, PS_FRAME_AHEAD},
        {"holdPlayback", [](EditorEngine &e) { e.holdPlayback(); }, PS_PAUSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the state left by the previous case, so that a match can only come from the
        // operation under test.
        engine->playerState = 99;
        c.operation(*engine);
        EXPECT_EQ(engine->playerState.load(), c.state);
    }
}

// During a recording pause play, pause and stop change nothing, while the frame steps still
// move the picture so the user can choose where to resume.
TEST_F(PlayerOperationsTest, RecordingPauseBlocksPlayPauseStopButNotFrameSteps)
{
    struct Case {
        const char *name;
        std::function<void(EditorEngine &)> operation;
        std::int32_t stateAfter;
    };
    const Case cases[] = {
        {"play", [](EditorEngine &e) { e.play(); }, PS_PAUSE},
        {"pause", [](EditorEngine &e) { e.pause(); }, PS_PAUSE},
        {"stop", [](EditorEngine &e) { e.stop(); }, PS_PAUSE},
        {"stepBack", [](EditorEngine &e) { e.stepBack(); }, PS_FRAME_BACK},
        {"stepForward", [](EditorEngine &e) { e.stepForward(); }, PS_FRAME_AHEAD},
    };
    startJournal();
    // A recording pause is this pair of flags. recordingSequence still points at the recording, so
    // an event that slipped through would show in the size check at the end.
    engine->recordingActive = false;
    engine->recordingSuspended = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The frame steps change the state even here, so each case has to start again from
        // PS_PAUSE.
        engine->playerState = PS_PAUSE;
        c.operation(*engine);
        EXPECT_EQ(engine->playerState.load(), c.stateAfter);
    }
    EXPECT_EQ(recording.journal.size(), 1u) << "nothing is journalled while paused";
}

TEST_F(PlayerOperationsTest, HoldAndPacingResetRaiseTheirRequests)
{
    engine->holdPlayback();
    EXPECT_TRUE(engine->holdRequest.load());
    // Holding playback must not raise the pacing request as well, so this is checked before
    // requestPacingReset sets it.
    EXPECT_FALSE(engine->pacingResetRequest.load());
    engine->requestPacingReset();
    EXPECT_TRUE(engine->pacingResetRequest.load());
}

TEST_F(PlayerOperationsTest, RecordingJournalsPlayerActions)
{
    struct Case {
        const char *name;
        std::function<void(EditorEngine &)> operation;
        std::int32_t kind;
        std::int32_t state;
    };
    const Case cases[] = {
        {"play", [](EditorEngine &e) { e.play(); }, EV_PLAY, PS_PLAY},
        {"pause", [](EditorEngine &e) { e.pause(); }, EV_PAUSE, PS_PAUSE},
        {"stepBack", [](EditorEngine &e) { e.stepBack(); }, EV_STEP_BACK, PS_FRAME_BACK},
        {"stepForward", [](EditorEngine &e) { e.stepForward(); }, EV_STEP_AHEAD, PS_FRAME_AHEAD},
    };
    startJournal();
    engine->setFrameRate(30);
    // The recording is already active, so setFrameRate has just journalled an event of its own,
    // which is cut off here.
    recording.journal.resize(1); // keep only the opening event
    // Serials continue from eventCount, not from the journal's size, so both go back together;
    // otherwise the first action would not get serial 2.
    recording.eventCount = 1;

    std::int32_t serial = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.operation(*engine);
        ++serial;
        // Stops the test if the operation appended nothing or too much, since back() would then be
        // the wrong event to compare.
        ASSERT_EQ(recording.journal.size(), static_cast<std::size_t>(serial));
        const SequenceEvent &event = recording.journal.back();
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.state, c.state);
        // The ratio 30 / 15 = 2 times the output rate of 15 gives the rate back as 30.
        EXPECT_EQ(event.rate, 30.0f);
        EXPECT_EQ(event.serial, serial);
        EXPECT_EQ(event.videoFrame, 42);
        EXPECT_EQ(event.sequenceFrame, 7);
    }
}

// The rate of play, pause and the frame steps is the ratio times the output rate, truncated:
// at an output rate of 15, a playing rate of 25 is journalled as 24.
TEST_F(PlayerOperationsTest, JournalledPlayRateIsTruncatedProduct)
{
    struct Case {
        float outputFps;
        std::int32_t fps;
        float journalled;
    };
    // As a float, 25 / 15 is stored slightly below 5/3, so 15 times it is about 24.9999994, which
    // truncates to 24. A product rounded to single precision would be exactly 25, so the precision
    // of that multiplication matters. 10 / 15 is stored slightly high and still gives 10, while 6
    // / 12 is exact.
    for (const Case c : {Case{15.0f, 25, 24.0f}, Case{15.0f, 15, 15.0f}, Case{15.0f, 30, 30.0f},
                         Case{15.0f, 10, 10.0f}, Case{12.0f, 6, 6.0f}}) {
        SCOPED_TRACE(std::to_string(c.fps) + " at " + std::to_string(c.outputFps));
        startJournal();
        engine->outputFps = c.outputFps;
        engine->setFrameRate(c.fps);
        engine->pause();
        // The journal now holds the opening event, the rate change and the pause, so the pause is
        // the last one.
        EXPECT_EQ(recording.journal.back().kind, EV_PAUSE);
        EXPECT_EQ(recording.journal.back().rate, c.journalled);
        // Empties the sequence in place for the next case; its address, which the engine holds,
        // stays the same.
        recording = Sequence{};
    }
}

// A rate change journals the state the player is in, so a replay can restore it.
TEST_F(PlayerOperationsTest, RateChangeJournalsRateAndCurrentState)
{
    startJournal();
    engine->playerState = PS_PAUSE;
    engine->setFrameRate(8);
    engine->setFrameRate(51); // ignored: no event either
    // The opening event and the change to 8 make two; setting the state directly adds none.
    ASSERT_EQ(recording.journal.size(), 2u);
    const SequenceEvent &event = recording.journal.back();
    EXPECT_EQ(event.kind, EV_RATE);
    EXPECT_EQ(event.state, PS_PAUSE);
    EXPECT_EQ(event.rate, 8.0f);
    EXPECT_EQ(event.serial, 2);
}

TEST_F(PlayerOperationsTest, NothingIsJournalledWithoutARunningRecording)
{
    startJournal();
    engine->stop(); // stop never journals
    // Only the flag is cleared and the engine keeps its pointer to the recording, so the flag
    // alone must hold back the events.
    engine->recordingActive = false;
    engine->play();
    engine->pause();
    engine->stepBack();
    engine->stepForward();
    engine->setFrameRate(20);
    EXPECT_EQ(recording.journal.size(), 1u);
}

} // namespace

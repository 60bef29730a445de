// The engine object's start values, its player reset and the windows it is given.
#include "engine/editor_engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts a value other than the start value into every field the reset covers and into the
// fields it must leave alone.
void scramble(EditorEngine &e, Sequence *sequence)
{
    // The fields from here to soundFormat are the ones resetPlayer restores. A field added to the
    // reset needs a value here that differs from its start value, or the reset test would pass
    // without the reset touching it.
    e.playerState = PS_FRAME_AHEAD;
    e.speedRatio = 3.5f;
    e.currentFrame = 77;
    e.sequenceCounter = 4;
    e.sequencesToStart = 3;
    e.currentSequenceIndex = 2;
    e.audioBlocksRendered = 900;
    // The engine gets only the address of the caller's Sequence. The tests call resetPlayer, which
    // sets the pointer back to null, before that object goes out of scope.
    e.currentSequence = sequence;
    e.journalCursor = 5;
    e.recordingActive = true;
    e.recordingSuspended = true;
    e.playingSequences = true;
    e.renderingVideo = true;
    e.renderingAudio = true;
    e.streamFinished = true;
    e.playbackStreamFinished = true;
    e.refreshRequest = true;
    e.holdRequest = true;
    e.pacingResetRequest = true;
    // Each of the seven values differs from the default format checked after the reset, so a field
    // that is left out shows.
    e.soundFormat = SoundFormat{2, 1, 8000, 8000, 1, 8, 22};

    // From here on the fields belong to the open video and its output, and a reset must not change
    // them.
    e.outputFps = 12.0f;
    e.chosenFps = 33;
    e.recommendedFps = 8.0f;
    e.timePerFrame = 400000;
    e.frameCount = 250;
    e.orientation = 3;
    e.signatureOn = true;
    // These sizes agree with the others: a 320 × 240 video turned with the strip on is 240 - 16 =
    // 224 wide and 320 + 16 = 336 high.
    e.frameWidth = 224;
    e.frameHeight = 336;
    e.videoWidth = 320;
    e.videoHeight = 240;
    e.sequenceFrameIndex = 61;
}

TEST(EditorEngineTest, StartsEmptyAndCleared)
{
    auto engine = std::make_unique<EditorEngine>();
    EXPECT_TRUE(engine->sequenceList.empty());
    EXPECT_EQ(engine->playerState.load(), 0);
    EXPECT_EQ(engine->outputFps.load(), 0.0f);
    EXPECT_EQ(engine->recordingSequence.load(), nullptr);
    EXPECT_EQ(engine->currentSequence.load(), nullptr);
    EXPECT_EQ(engine->journalCursor.load(), kNoJournalPosition);
    EXPECT_FALSE(engine->recordingActive.load());
    // Constructing an engine starts no playback thread and opens no reader or display graph, so
    // tests can create one without a video.
    EXPECT_EQ(engine->playbackThread, nullptr);
    EXPECT_EQ(engine->videoReader, nullptr);
    EXPECT_EQ(engine->displayGraph, nullptr);
    EXPECT_EQ(engine->pumpPassEvent.load(), nullptr);
    EXPECT_EQ(engine->videoPath[0], '\0');
    EXPECT_EQ(engine->pacing.startTime, 0);
}

// Comparing addresses shows that both calls return a reference to the same object and not to equal
// copies.
TEST(EditorEngineTest, GlobalEngineIsOneObject) { EXPECT_EQ(&editorEngine(), &editorEngine()); }

TEST(EditorEngineTest, ResetPlayerRestoresStartValues)
{
    auto engine = std::make_unique<EditorEngine>();
    Sequence sequence;
    scramble(*engine, &sequence);

    engine->resetPlayer();

    EXPECT_EQ(engine->playerState.load(), PS_STOP);
    EXPECT_EQ(engine->speedRatio.load(), 1.0f);
    EXPECT_EQ(engine->currentFrame.load(), 0u);
    EXPECT_EQ(engine->sequenceCounter, 0);
    EXPECT_EQ(engine->sequencesToStart.load(), 0);
    EXPECT_EQ(engine->currentSequenceIndex.load(), 0);
    EXPECT_EQ(engine->audioBlocksRendered.load(), 0u);
    EXPECT_EQ(engine->currentSequence.load(), nullptr);
    // The cursor goes back to the same marker that a new engine starts with, not to 0.
    EXPECT_EQ(engine->journalCursor.load(), kNoJournalPosition);
    EXPECT_FALSE(engine->recordingActive.load());
    EXPECT_FALSE(engine->recordingSuspended.load());
    EXPECT_FALSE(engine->playingSequences.load());
    EXPECT_FALSE(engine->renderingVideo.load());
    EXPECT_FALSE(engine->renderingAudio.load());
    EXPECT_FALSE(engine->streamFinished.load());
    EXPECT_FALSE(engine->playbackStreamFinished.load());
    EXPECT_FALSE(engine->refreshRequest.load());
    EXPECT_FALSE(engine->holdRequest.load());
    EXPECT_FALSE(engine->pacingResetRequest.load());

    const SoundFormat &f = engine->soundFormat;
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSecond, 44100u);
    // The values depend on each other: 2 channels of 16 bits make a block of 4 bytes, and 44100
    // blocks a second make 176400 bytes. A change to one has to carry through to the others.
    EXPECT_EQ(f.bytesPerSecond, 176400u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.extraSize, 0);
}

// Every mode, entered from every other, leaves exactly its own flags set; a render stream's end
// clears only that stream's flag and leaves the mode.
TEST(EditorEngineTest, EachPlaybackModeSetsExactlyItsOwnFlags)
{
    struct ModeCase {
        PlaybackMode mode;
        bool recording, paused, playing, renderingVideo, renderingAudio;
    };
    // Pausing a recording clears the recording flag and sets the paused one, so the two are never
    // set together in this table. Render is the only mode here that owns two flags, and Preview
    // owns none.
    const ModeCase kCases[] = {
        {PlaybackMode::Preview, false, false, false, false, false},
        {PlaybackMode::Recording, true, false, false, false, false},
        {PlaybackMode::RecordingPaused, false, true, false, false, false},
        {PlaybackMode::SequencePlayback, false, false, true, false, false},
        {PlaybackMode::Render, false, false, false, true, true},
    };
    auto engine = std::make_unique<EditorEngine>();
    for (const ModeCase &from : kCases) {
        for (const ModeCase &to : kCases) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(from.mode) << " to " << static_cast<int>(to.mode));
            // The first call raises the flags of the mode being left, so one that the second call
            // fails to clear is caught. Going from Render to Recording, for example, must drop
            // both render flags. The pairs include each mode followed by itself.
            engine->setPlaybackMode(from.mode);
            engine->setPlaybackMode(to.mode);
            EXPECT_EQ(engine->playbackMode.load(), to.mode);
            EXPECT_EQ(engine->recordingActive.load(), to.recording);
            EXPECT_EQ(engine->recordingSuspended.load(), to.paused);
            EXPECT_EQ(engine->playingSequences.load(), to.playing);
            EXPECT_EQ(engine->renderingVideo.load(), to.renderingVideo);
            EXPECT_EQ(engine->renderingAudio.load(), to.renderingAudio);
        }
    }

    // The streams are ended one at a time to show that they are independent. Even with both flags
    // cleared the mode stays Render, so code that wants to know whether a stream is still being
    // rendered must look at its flag.
    engine->setPlaybackMode(PlaybackMode::Render);
    engine->endRenderStream(EditorEngine::RenderStream::Video);
    EXPECT_FALSE(engine->renderingVideo.load());
    EXPECT_TRUE(engine->renderingAudio.load());
    engine->endRenderStream(EditorEngine::RenderStream::Sound);
    EXPECT_FALSE(engine->renderingAudio.load());
    EXPECT_EQ(engine->playbackMode.load(), PlaybackMode::Render);

    Sequence sequence;
    // scramble writes the flags directly and does not touch playbackMode, which is still Render at
    // this point. The check below therefore shows that resetPlayer itself returns the mode to
    // Preview.
    scramble(*engine, &sequence);
    engine->resetPlayer();
    EXPECT_EQ(engine->playbackMode.load(), PlaybackMode::Preview);
}

// The open dialog's choice, the stream facts and the frame rates survive a reset: they are
// set by the open itself, before or after the reset.
TEST(EditorEngineTest, ResetPlayerLeavesStreamFrameAndRates)
{
    auto engine = std::make_unique<EditorEngine>();
    Sequence sequence;
    scramble(*engine, &sequence);

    engine->resetPlayer();

    // The expected values are the ones scramble wrote, and a change to them there has to be
    // repeated here.
    EXPECT_EQ(engine->outputFps.load(), 12.0f);
    EXPECT_EQ(engine->chosenFps.load(), 33);
    EXPECT_EQ(engine->recommendedFps.load(), 8.0f);
    EXPECT_EQ(engine->timePerFrame, 400000);
    EXPECT_EQ(engine->frameCount, 250);
    EXPECT_EQ(engine->orientation, 3);
    EXPECT_TRUE(engine->signatureOn);
    EXPECT_EQ(engine->frameWidth, 224);
    EXPECT_EQ(engine->frameHeight, 336);
    EXPECT_EQ(engine->videoWidth, 320);
    EXPECT_EQ(engine->videoHeight, 240);
}

TEST(EditorEngineTest, PathsThatDoNotFitAreRefused)
{
    auto engine = std::make_unique<EditorEngine>();
    // A path of exactly kVideoPathCapacity characters leaves no room for the terminating zero, so
    // it is the shortest one that must be refused.
    const std::string tooLong(kVideoPathCapacity, 'a');
    EXPECT_EQ(engine->probeVideoFile(tooLong.c_str()), E_INVALIDARG);
    // The two calls report the same refusal differently: probeVideoFile returns an HRESULT,
    // openVideoSource returns -1. The open must refuse before it creates the playback thread, as
    // the null pointer below shows.
    EXPECT_EQ(engine->openVideoSource(tooLong.c_str()), -1);
    EXPECT_EQ(engine->playbackThread, nullptr);
}

} // namespace

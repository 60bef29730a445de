// The playback step with its real-time pacing and catch-up, and the journal replay step.
#include "engine/editor_engine.h"

#include "engine/command_ids.h"
#include "engine/media_time.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/event.h"
#include "platform/window/post_message.h"
#include "sequences/sequence_event.h"

#include <cmath>
#include <mutex>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr WPARAM kRedraw = 1;
// The float nearest to two thirds: the share of the tested rate that is recommended.
constexpr float kRecommendedShare = 0.6666667f;
// A replayed resume lets the reader settle on its new position before the refresh fetches it.
constexpr std::uint32_t kResumeSettleMs = 200;

// Decodes the next frame into the reader's buffer ("update" of the stream's sample).
HRESULT updateFrame(EditorEngine &engine)
{
    return engine.videoReader != nullptr ? engine.videoReader->decodeNextFrame() : E_UNEXPECTED;
}

// Makes the frame the next one updateFrame delivers. Like the updates, the result matters to
// no caller: at worst the picture stays where it was.
void seekStream(EditorEngine &engine, std::int64_t frame)
{
    if (engine.videoReader != nullptr)
        engine.videoReader->seek(frameStartHns(frame, engine.timePerFrame));
}

void setEvent(const std::shared_ptr<platform::Event> &event)
{
    if (event)
        event->set();
}

std::int64_t readClock(const EditorEngine &engine)
{
    return engine.clockSource ? engine.clockSource() : clockMs();
}

std::int32_t wholeFrames(float frames) { return static_cast<std::int32_t>(frames); }

// The fps test ran behind at this rate: one frame per second less, and the run starts over
// from frame 0 with a fresh clock. A rate of 1 is the floor: no frame has a duration at 0.
void lowerTestRate(EditorEngine &engine)
{
    PacingClock &p = engine.pacing;
    const float lowered = engine.outputFps.load(relaxed) - 1.0f;
    engine.outputFps.store(lowered >= 1.0f ? lowered : 1.0f, relaxed);
    engine.applyOutputFps();
    p.skippedFrames = 0;
    p.pauseStart = 0;
    p.pausedTotal = 0;
    p.startTime = 0;
    engine.currentFrame.store(0, relaxed);
    seekStream(engine, 0);
    updateFrame(engine);
    engine.playerState.store(PS_STOP, relaxed);
    engine.sequenceFrameIndex.store(0, relaxed);
    platform::postMessage(engine.fpsTestWindow.load(relaxed), WM_FPS_TEST,
                          static_cast<WPARAM>(wholeFrames(engine.outputFps.load(relaxed))), 0);
}

// Three seconds' worth of frames came on time: two thirds of the rate is the recommendation.
void finishTest(EditorEngine &engine)
{
    const float recommended = engine.outputFps.load(relaxed) * kRecommendedShare;
    engine.outputFps.store(recommended, relaxed);
    engine.recommendedFps.store(recommended, relaxed);
    engine.playerState.store(PS_STOP, relaxed);
    platform::postMessage(engine.fpsTestWindow.load(relaxed), WM_FPS_TEST,
                          static_cast<WPARAM>(wholeFrames(recommended)), 1);
}

// Compares the output frames delivered since play began with the play time, catches up
// when behind, reports the measure and drives the fps test.
void pace(EditorEngine &engine)
{
    PacingClock &p = engine.pacing;
    const std::int64_t now = readClock(engine);
    if (p.pauseStart != 0) {
        p.pausedTotal += now - p.pauseStart;
        p.pauseStart = 0;
    }
    p.playTime = now - p.pausedTotal - p.startTime;
    // Nothing to measure in no time (a step right at the clock's start).
    if (p.playTime <= 0)
        return;

    const float fps = engine.outputFps.load(relaxed);
    const std::uint32_t delivered = engine.sequenceFrameIndex.load(relaxed);
    double measured = std::trunc(static_cast<double>(delivered) * 1000.0 / static_cast<double>(p.playTime));
    if (measured > fps)
        measured = std::trunc(static_cast<double>(fps));
    const HWND mainWindow = engine.mainWindow;
    const auto measuredParam = static_cast<WPARAM>(measured);

    if (measured < fps) {
        if (!engine.playingSequences.load(relaxed)) {
            // The output frames due by now and not delivered, rounded up, plus one.
            const double due = static_cast<double>(fps) * static_cast<double>(p.playTime) * 0.001;
            const auto count = static_cast<std::int64_t>(std::trunc(std::ceil(due - delivered) + 1.0));
            engine.catchUp(count);
            platform::postMessage(mainWindow, WM_FRAME_STATS, measuredParam, count > 0 ? count : 0);
        } else {
            // A replayed journal keeps its own frame count: no catch-up.
            platform::postMessage(mainWindow, WM_FRAME_STATS, measuredParam, 0);
        }
        if (engine.fpsTestRunning.load(relaxed) && p.skippedFrames > 1) {
            // Checked again under the lock: the user may have stopped the test meanwhile.
            std::lock_guard lock(engine.fpsTestLock);
            if (engine.fpsTestRunning.load(relaxed))
                lowerTestRate(engine);
        }
    } else {
        platform::postMessage(mainWindow, WM_FRAME_STATS, measuredParam, 0);
        if (engine.fpsTestRunning.load(relaxed) && static_cast<float>(engine.sequenceFrameIndex.load(
                                                       relaxed)) >= 3.0f * engine.outputFps.load(relaxed)) {
            std::lock_guard lock(engine.fpsTestLock);
            if (engine.fpsTestRunning.load(relaxed))
                finishTest(engine);
        }
    }
}

// A state the step has just carried out gives way to the one that follows it, unless a command
// changed the state meanwhile: a Play pressed while a stop rewinds the video is not lost.
void settlePlayerState(EditorEngine &engine, std::int32_t carriedOut, std::int32_t next)
{
    engine.playerState.compare_exchange_strong(carriedOut, next, relaxed);
}

} // namespace

void EditorEngine::playbackStep()
{
    PacingClock &p = pacing;

    // The refreshed frame is announced with the composed one at the end of this step: a signal
    // here as well would let the frame pump, which takes one signal per sample, copy the frame
    // before it is composed and then run one sample ahead of the steps.
    const bool refreshed = refreshRequest.load(relaxed);
    if (refreshed) {
        updateFrame(*this);
        refreshRequest.store(false, relaxed);
        p.frameAccumulator = 0.0f;
        p.framesAdvanced = 0;
    }

    // While a render runs the hold stays requested until the render has ended.
    if ((holdRequest.load(relaxed) && !renderingVideo.load(relaxed)) || pacingResetRequest.load(relaxed)) {
        p.startTime = 0;
        p.pauseStart = 0;
        p.pausedTotal = 0;
        holdRequest.store(false, relaxed);
        pacingResetRequest.store(false, relaxed);
    }
    followDisplayChanges();

    const std::int32_t state = playerState.load(relaxed);
    switch (state) {
    case PS_PLAY:
        // Play with the last frame shown, or the video run past its end, starts the video over:
        // played on from there it would only stop and rewind. The rule lives in the step, not
        // in the command, so that a replayed journal starts over exactly where the user did.
        if (!p.playedLastStep && static_cast<std::int64_t>(currentFrame.load(relaxed)) + 1 >= frameCount) {
            currentFrame.store(0, relaxed);
            seekStream(*this, 0);
            updateFrame(*this);
            p.frameAccumulator = 0.0f;
            p.framesAdvanced = 0;
        }
        if (p.startTime == 0) {
            p.startTime = readClock(*this);
            sequenceFrameIndex.store(1, relaxed);
        }
        // The frame decoded now is the one due at the end of the previous step: a ratio below
        // 1 repeats frames, one above 1 drops them. A title card holds the video still.
        if (titleFramesLeft.load(relaxed) == 0) {
            while (wholeFrames(p.frameAccumulator) > p.framesAdvanced) {
                updateFrame(*this);
                currentFrame.fetch_add(1, relaxed);
                ++p.framesAdvanced;
            }
            p.frameAccumulator += speedRatio.load(relaxed);
        }
        break;
    case PS_STOP:
        p.pauseStart = 0;
        p.pausedTotal = 0;
        p.startTime = 0;
        currentFrame.store(0, relaxed);
        seekStream(*this, 0);
        updateFrame(*this);
        // The fps test measures from the start again and keeps playing.
        settlePlayerState(*this, PS_STOP, fpsTestRunning.load(relaxed) ? PS_PLAY : PS_PAUSE);
        break;
    case PS_FRAME_BACK: {
        const std::uint32_t frame = currentFrame.load(relaxed);
        if (frame > 0) {
            currentFrame.store(frame - 1, relaxed);
            seekStream(*this, frame - 1);
            updateFrame(*this);
        }
        settlePlayerState(*this, PS_FRAME_BACK, PS_PAUSE);
        break;
    }
    case PS_FRAME_AHEAD:
        updateFrame(*this);
        currentFrame.fetch_add(1, relaxed);
        settlePlayerState(*this, PS_FRAME_AHEAD, PS_PAUSE);
        break;
    default: // PS_PAUSE, and the journal kinds a replay holds for a moment
        break;
    }

    p.playedLastStep = state == PS_PLAY;

    // currentFrame counts decoded frames, so this comes on the step after the last frame.
    if (static_cast<std::int64_t>(currentFrame.load(relaxed)) > frameCount) {
        playerState.store(PS_STOP, relaxed);
        platform::postMessage(mainWindow, WM_COMMAND, ID_TERMINATE, 0);
    }

    if (recordingSuspended.load(relaxed)) {
        // Recording pauses are taken out of the play time when the recording resumes.
        if (p.pauseStart == 0)
            p.pauseStart = readClock(*this);
    } else if (p.startTime != 0 && !renderingVideo.load(relaxed) && playerState.load(relaxed) != PS_PAUSE) {
        pace(*this);
    }

    const auto position = static_cast<LPARAM>(currentFrame.load(relaxed));
    platform::postMessage(positionSlider, TBM_SETPOS, kRedraw, position);
    platform::postMessage(mainWindow, WM_MEDIA_POSITION, 0, position);
    composeFrame();
    setEvent(frameReadyEvent);
    watchForRest(state == PS_PAUSE && !refreshed && playerState.load(relaxed) == PS_PAUSE);
}

void EditorEngine::catchUp(std::int64_t count)
{
    PacingClock &p = pacing;
    for (std::int64_t i = 0; i < count; ++i) {
        if (playerState.load(relaxed) == PS_PAUSE)
            continue;
        // The cursor track keeps one entry per output frame, missed ones included.
        if (recordingActive.load(relaxed) && !recordingSuspended.load(relaxed))
            recordCursor();
        sequenceFrameIndex.fetch_add(1, relaxed);
        while (wholeFrames(p.frameAccumulator) > p.framesAdvanced) {
            // Past the end the reader delivers nothing and the position stays.
            if (updateFrame(*this) == S_OK)
                currentFrame.fetch_add(1, relaxed);
            ++p.framesAdvanced;
            ++p.skippedFrames;
        }
        // Whole frames only: below a ratio of 1 the video does not move while catching up.
        p.frameAccumulator += static_cast<float>(wholeFrames(speedRatio.load(relaxed)));
    }
}

void EditorEngine::replayJournalStep()
{
    const Sequence *sequence = currentSequence.load(relaxed);
    if (sequence == nullptr)
        return;
    const std::vector<SequenceEvent> &journal = sequence->journal;
    bool resumedElsewhere = false;
    for (;;) {
        const std::int64_t cursor = journalCursor.load(relaxed);
        if (cursor < 0 || cursor >= static_cast<std::int64_t>(journal.size()))
            break;
        const SequenceEvent &event = journal[static_cast<std::size_t>(cursor)];
        const std::uint32_t frameIndex = sequenceFrameIndex.load(relaxed);
        if (event.sequenceFrame > static_cast<std::int64_t>(frameIndex))
            break;

        // The opening event of a sequence recorded away from the start puts the video there,
        // unless StartSequence has already done so: the refresh has decoded that frame, and
        // a second seek would make the next step decode it again instead of the one after.
        if (frameIndex == 0 && event.videoFrame != 0 &&
            static_cast<std::int64_t>(currentFrame.load(relaxed)) != event.videoFrame) {
            currentFrame.store(static_cast<std::uint32_t>(event.videoFrame), relaxed);
            seekStream(*this, event.videoFrame);
        }
        stateBeforeRate = playerState.load(relaxed);
        playerState.store(event.kind, relaxed);

        if (event.kind == EV_RESUME) {
            if (event.videoFrame != 0) {
                currentFrame.store(static_cast<std::uint32_t>(event.videoFrame), relaxed);
                seekStream(*this, event.videoFrame);
                platform::sleepMs(kResumeSettleMs);
                refreshRequest.store(true, relaxed);
                resumedElsewhere = true;
            }
            if (static_cast<float>(chosenFps.load(relaxed)) != event.rate)
                setFrameRate(static_cast<std::int32_t>(event.rate));
            playerState.store(event.state, relaxed);
        }

        journalCursor.store(cursor + 1, relaxed);

        if (event.kind == EV_RATE) {
            // The next step paces itself by the new rate; no extra step is needed.
            setFrameRate(static_cast<std::int32_t>(event.rate));
            playerState.store(stateBeforeRate, relaxed);
        }
    }

    // The user saw the frame the video was moved to during the recording pause as soon as the
    // recording went on, so this sample shows it: one step, with every event of this sample
    // applied, refreshes the picture before the pump copies it. The pump waits for that step's
    // only signal, so it stays one sample to one step with the playback thread.
    if (resumedElsewhere && frameRequestEvent && frameReadyEvent) {
        frameRequestEvent->set();
        frameReadyEvent->wait();
    }
}

// The player operations the shell calls: play, pause, stop, frame steps, frame rate, seek.
#include "engine/editor_engine.h"

#include "engine/frame_source_control.h"
#include "platform/graph/filter_interfaces.h"

#include "engine/media_time.h"
#include "platform/ffmpeg/video_reader.h"
#include "sequences/sequence_event.h"

#include <cmath>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Journals a player action of the running recording, stamped with the video frame shown and
// the output frame reached. Nothing is journalled while no recording runs or while it is
// paused (the two flags are never both set).
void journal(EditorEngine &engine, std::int32_t kind, std::int32_t state, std::int32_t rate)
{
    if (!engine.recordingActive.load(relaxed) || engine.recordingSuspended.load(relaxed))
        return;
    Sequence *sequence = engine.recordingSequence.load(relaxed);
    if (sequence == nullptr)
        return;
    sequence->appendEvent(engine.currentFrame.load(relaxed), engine.sequenceFrameIndex.load(relaxed), kind,
                          state, rate);
}

// The playing rate that play, pause and the frame steps journal. The float operands are
// multiplied in double precision: 25 frames per second at an output rate of 15 gives a ratio
// of 1.6666666 and so journals 24, the value replays of existing recordings rely on.
std::int32_t journalledRate(const EditorEngine &engine)
{
    const double product = static_cast<double>(engine.speedRatio.load(relaxed)) *
                           static_cast<double>(engine.outputFps.load(relaxed));
    return static_cast<std::int32_t>(std::trunc(product));
}

} // namespace

void EditorEngine::play()
{
    if (recordingSuspended.load(relaxed))
        return;
    runDisplayGraph();
    playerState.store(PS_PLAY, relaxed);
    journal(*this, EV_PLAY, PS_PLAY, journalledRate(*this));
}

void EditorEngine::pause()
{
    if (recordingSuspended.load(relaxed))
        return;
    playerState.store(PS_PAUSE, relaxed);
    journal(*this, EV_PAUSE, PS_PAUSE, journalledRate(*this));
}

void EditorEngine::stop()
{
    if (recordingSuspended.load(relaxed))
        return;
    playerState.store(PS_STOP, relaxed);
    wakeDisplay();
}

// Frame steps act during a recording pause too: the user may look for the place to resume.
void EditorEngine::stepBack()
{
    playerState.store(PS_FRAME_BACK, relaxed);
    journal(*this, EV_STEP_BACK, PS_FRAME_BACK, journalledRate(*this));
    wakeDisplay();
}

void EditorEngine::stepForward()
{
    playerState.store(PS_FRAME_AHEAD, relaxed);
    journal(*this, EV_STEP_AHEAD, PS_FRAME_AHEAD, journalledRate(*this));
    wakeDisplay();
}

void EditorEngine::setFrameRate(std::int32_t fps)
{
    if (fps < 1 || fps > 50)
        return;
    chosenFps.store(fps, relaxed);
    speedRatio.store(static_cast<float>(fps) / outputFps.load(relaxed), relaxed);
    journal(*this, EV_RATE, playerState.load(relaxed), fps);
}

HRESULT EditorEngine::seekToFrame(std::int64_t frame)
{
    currentFrame.store(static_cast<std::uint32_t>(frame), relaxed);
    if (videoReader == nullptr)
        return E_UNEXPECTED;
    // The reader serialises these calls with the playback step's. Should a step's decode fall
    // between the two, it takes the frame sought and this decode the one after: the picture
    // still follows the slider, one frame on.
    videoReader->seek(frameStartHns(frame, timePerFrame));
    const HRESULT decoded = videoReader->decodeNextFrame();
    // After the decode: a rest asked for meanwhile would otherwise keep the old picture.
    wakeDisplay();
    return decoded;
}

void EditorEngine::holdPlayback()
{
    holdRequest.store(true, relaxed);
    playerState.store(PS_PAUSE, relaxed);
}

void EditorEngine::requestPacingReset() { pacingResetRequest.store(true, relaxed); }

void EditorEngine::applyOutputFps()
{
    stopDisplayGraph();
    const std::int64_t durationHns = outputFrameDurationHns(outputFps.load(relaxed));
    ComPtr<IFrameSourceControl> control;
    if (SUCCEEDED(ComPtr<IBaseFilter>(displayFrameSource).queryInterface(IID_IFrameSourceControl, control)) &&
        control)
        control->SetFrameDuration(static_cast<std::int32_t>(durationHns));
    runDisplayGraph();
}

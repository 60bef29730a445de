// The playback mode and the flags the engine's threads read of it.
#include "engine/editor_engine.h"

#include <utility>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

} // namespace

void EditorEngine::setPlaybackMode(PlaybackMode mode)
{
    playbackMode.store(mode, relaxed);
    const bool rendering = mode == PlaybackMode::Render;
    const std::pair<std::atomic<bool> *, bool> flags[] = {
        {&recordingActive, mode == PlaybackMode::Recording},
        {&recordingSuspended, mode == PlaybackMode::RecordingPaused},
        {&playingSequences, mode == PlaybackMode::SequencePlayback},
        {&renderingAudio, rendering},
        {&renderingVideo, rendering},
    };
    // Off before on: a reader never sees two modes at once, only none for a moment (a pause
    // clears recordingActive before it sets recordingSuspended, a resume the other way round).
    for (const auto &[flag, on] : flags)
        if (!on)
            flag->store(false, relaxed);
    for (const auto &[flag, on] : flags)
        if (on)
            flag->store(true, relaxed);
}

void EditorEngine::endRenderStream(RenderStream stream)
{
    (stream == RenderStream::Video ? renderingVideo : renderingAudio).store(false, relaxed);
}

// Placing the display graph's video window, and the reset of an interrupted replay.
#include "engine/editor_engine.h"

void EditorEngine::fitVideoWindow(HWND host)
{
    // TODO(display graph): place the display graph's video window into host, letterboxed, and
    // record placement.
    (void)host;
}

void EditorEngine::fitPlaybackVideo(HWND host)
{
    // TODO(display graph): as fitVideoWindow, but at the output frame's own size at the host's
    // top-left corner while playingSequences.
    (void)host;
}

void EditorEngine::showDisplayVideo()
{
    // TODO(display graph): make the display graph's video window visible when the graph exists.
}

void EditorEngine::resetSequencePlayback()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    playbackStreamFinished.store(false, relaxed);
    setSoundSourceActive(false);
    titleFramesLeft.store(0, relaxed);
    sequencesToStart.store(playListCount.load(relaxed), relaxed);
    soundTracksToStart.store(playListCount.load(relaxed), relaxed);
    currentSequenceIndex.store(0, relaxed);
    playingSequences.store(false, relaxed);
    playerState.store(PS_STOP, relaxed);
}

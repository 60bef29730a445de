// The engine object: its construction, the player reset and the windows it is given.
#include "engine/editor_engine.h"

#include "platform/ffmpeg/sound_reader.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"

namespace {

// Constructed during static initialisation, before main, and destroyed after main returns.
EditorEngine gEngine;

} // namespace

EditorEngine &editorEngine() { return gEngine; }

EditorEngine::EditorEngine() = default;

// The members' own destructors do the work: the listed sequences go with sequenceList. By
// then the shell's exit procedure has stopped the playback thread and released the graphs.
EditorEngine::~EditorEngine() = default;

void EditorEngine::resetPlayer()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    playerState.store(PS_STOP, relaxed);
    speedRatio.store(1.0f, relaxed);
    currentFrame.store(0, relaxed);
    sequenceCounter = 0;
    sequencesToStart.store(0, relaxed);
    currentSequenceIndex.store(0, relaxed);
    audioBlocksRendered.store(0, relaxed);
    currentSequence.store(nullptr, relaxed);
    journalCursor.store(kNoJournalPosition, relaxed);
    setPlaybackMode(PlaybackMode::Preview);
    streamFinished.store(false, relaxed);
    playbackStreamFinished.store(false, relaxed);
    videoEndPending.store(false, relaxed);
    soundEndPending.store(false, relaxed);
    refreshRequest.store(false, relaxed);
    holdRequest.store(false, relaxed);
    pacingResetRequest.store(false, relaxed);
    soundFormat = kEditorSoundFormat;
}

void EditorEngine::attachWindows(HWND videoWindowHandle, HWND positionSliderHandle, HWND mainWindowHandle)
{
    videoWindow = videoWindowHandle;
    positionSlider = positionSliderHandle;
    mainWindow = mainWindowHandle;
}

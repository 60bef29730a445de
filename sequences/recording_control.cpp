// The engine's side of recording a sequence, and the start of a sequence playback.
#include "engine/editor_engine.h"

void EditorEngine::startRecording(NewSequenceSettings settings)
{
    // TODO(recording control): count the sequence, stop the display graph, open a new
    // recordingSequence from the settings with its sound-track path, set recordingActive,
    // build the sound capture, play and request a frame.
    (void)settings;
}

void EditorEngine::toggleRecordingPause(bool positionMoved)
{
    // TODO(recording control): pause (free the pointer, save the player state, suspend) or
    // resume (run the sound capture, journal EV_RESUME, restore the player state).
    (void)positionMoved;
}

void EditorEngine::endRecording()
{
    // TODO(recording control): rewind the video, stop the player, close recordingSequence's
    // journal, file it in sequenceList, stop and release the sound capture.
}

void EditorEngine::startSequencePlayback()
{
    // TODO(recording control): stop the display graph, set playingSequences, start the first
    // sequence and its sound track, run the display graph and request the first frame.
}

// The sound-capture graph that records a sequence's sound track, and the track files.
#include "engine/editor_engine.h"

void EditorEngine::buildSoundCapture()
{
    // TODO(sound capture): build the capture graph from the chosen audio input device to an
    // AVI file at recordingSequence's soundTrackPath.
}

void EditorEngine::runSoundCapture()
{
    // TODO(sound capture): run captureGraph through its media control.
}

void EditorEngine::pauseSoundCapture()
{
    // TODO(sound capture): pause captureGraph through its media control.
}

void EditorEngine::stopSoundCapture()
{
    // TODO(sound capture): stop captureGraph through its media control.
}

void EditorEngine::releaseSoundCapture()
{
    // TODO(sound capture): release captureBuilder, captureMux, captureGraph, captureSink and
    // captureDevice in this order.
}

void EditorEngine::bindAudioDevice()
{
    // TODO(sound capture): bind the audio input device at audioDeviceIndex into captureDevice.
}

void EditorEngine::deleteSoundTrackFiles()
{
    // TODO(sound capture): delete "SoundTrack<n>.avi" for n = 1, 2, ... in the private
    // temporary directory until a deletion fails.
}

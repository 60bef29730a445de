// Sound-track playback: the feeder that hands each sequence's title silence and recorded sound
// to the audio source, block by block.
#include "engine/editor_engine.h"

void EditorEngine::setSoundSourceActive(bool on)
{
    // TODO(sound feeder): configure displayAudioSource with soundFormat and the feeder callback,
    // or remove the callback.
    (void)on;
}

void EditorEngine::setRenderSoundSourceActive(bool on)
{
    // TODO(sound feeder): install or remove the feeder callback on compressionAudioSource.
    (void)on;
}

void EditorEngine::startSoundTrack(std::int32_t k)
{
    // TODO(sound feeder): open the k-th sequence's sound track and set its block counts.
    (void)k;
}

bool EditorEngine::openSoundTrack(const char *path)
{
    // TODO(sound feeder): open path in a platform::SoundReader converting to soundFormat.
    (void)path;
    return false;
}

void EditorEngine::finishSequencePlayback()
{
    // TODO(sound feeder): close the sound reader under soundLock.
}

void EditorEngine::feedSoundBlock(std::uint8_t *buffer)
{
    // TODO(sound feeder): fill the block with title silence or the next block of the sound
    // track, and take part in the end-of-stream handshake. Until then every block stays silent.
    (void)buffer;
}

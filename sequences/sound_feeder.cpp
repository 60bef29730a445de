// Sound-track playback: the feeder that hands each sequence's title silence and recorded sound
// to the audio source, block by block.
#include "sequences/sound_feeder.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ffmpeg/sound_reader.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/ui/dialog_control_post.h"
#include "platform/window/post_message.h"
#include "sequences/audio_source_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
// The render progress dialog's progress bar.
constexpr int kProgressBarId = 1024;
// Sound-track paths longer than this many characters are refused.
constexpr std::size_t kSoundTrackPathMaxChars = 1000;

// The audio source's control interface, or none.
ComPtr<IAudioSourceControl> sourceControl(IBaseFilter *source)
{
    ComPtr<IAudioSourceControl> control;
    ComPtr<IBaseFilter>(source).queryInterface(IID_IAudioSourceControl, control);
    return control;
}

WAVEFORMATEX waveFormatOf(const SoundFormat &format)
{
    WAVEFORMATEX wave{};
    wave.wFormatTag = format.formatTag;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.samplesPerSecond;
    wave.nAvgBytesPerSec = format.bytesPerSecond;
    wave.nBlockAlign = format.blockAlign;
    wave.wBitsPerSample = format.bitsPerSample;
    wave.cbSize = format.extraSize;
    return wave;
}

// Takes up to `room` bytes off `left`; how many it took.
std::size_t takeSoundBytes(std::atomic<std::int64_t> &left, std::size_t room)
{
    const std::int64_t due = left.load(relaxed);
    const auto taken =
        static_cast<std::size_t>(std::clamp<std::int64_t>(due, 0, static_cast<std::int64_t>(room)));
    left.store(due - static_cast<std::int64_t>(taken), relaxed);
    return taken;
}

} // namespace

std::int32_t SoundFeederAdapter(std::uint8_t *buffer)
{
    editorEngine().feedSoundBlock(buffer);
    return 0;
}

void EditorEngine::setSoundSourceActive(bool on)
{
    const ComPtr<IAudioSourceControl> control = sourceControl(displayAudioSource);
    if (!control)
        return;
    if (on) {
        control->SetStreamFormat(waveFormatOf(soundFormat));
        control->SetSamplesPerSecond(static_cast<std::int32_t>(soundFormat.samplesPerSecond));
        control->SetChannels(soundFormat.channels);
        control->SetBitsPerSample(soundFormat.bitsPerSample);
        control->SetSampleCallback(SoundFeederAdapter);
    } else {
        control->SetSampleCallback(nullptr);
    }
}

void EditorEngine::setRenderSoundSourceActive(bool on)
{
    if (const ComPtr<IAudioSourceControl> control = sourceControl(compressionAudioSource))
        control->SetSampleCallback(on ? SoundFeederAdapter : nullptr);
}

void EditorEngine::startSoundTrack(std::int32_t k)
{
    // A position outside the set or the list stands for a sequence with nothing to say: no
    // file, no title silence, no blocks.
    const Sequence *sequence = nullptr;
    if (k >= 0 && static_cast<std::size_t>(k) + 1 < playList.entries.size()) {
        const std::int32_t position = playList.position(k);
        if (position >= 0 && position < sequenceList.count())
            sequence = &sequenceList.at(position);
    }
    openSoundTrack(sequence != nullptr ? sequence->soundTrackPath.c_str() : "");

    // The sound is laid out against the film's pictures: each part ends at the sound frame
    // nearest to where its last picture ends, counted from the film's start, so no part loses
    // or gains the rest of a block and the sequences after it stay in step.
    const double fps = outputFps.load(relaxed);
    auto byteAt = [this, fps](std::int64_t frame) {
        return fps > 0 ? std::llround(static_cast<double>(frame) * soundFormat.samplesPerSecond / fps) *
                             static_cast<std::int64_t>(soundFormat.blockAlign)
                       : std::int64_t{0};
    };
    const std::int64_t first = k == 0 ? 0 : soundStartFrame.load(relaxed);
    // As many frames as the title card shows.
    const std::int64_t titleFrames =
        sequence != nullptr ? static_cast<std::int64_t>(std::trunc(
                                  static_cast<float>(sequence->titleSeconds) * outputFps.load(relaxed)))
                            : 0;
    const std::int64_t recordedFrames = sequence != nullptr ? sequence->recordedFrames : 0;
    if (playingSequences.load(relaxed) || renderingAudio.load(relaxed))
        titleSoundBytesLeft.store(byteAt(first + titleFrames) - byteAt(first), relaxed);
    soundBytesLeft.store(byteAt(first + titleFrames + recordedFrames) - byteAt(first + titleFrames), relaxed);
    soundStartFrame.store(first + titleFrames + recordedFrames, relaxed);

    soundTracksToStart.fetch_sub(1, relaxed);
    if (renderingAudio.load(relaxed))
        setRenderSoundSourceActive(true);
}

bool EditorEngine::openSoundTrack(const char *path)
{
    std::unique_ptr<platform::SoundReader> reader;
    bool opened = false;
    if (path != nullptr && *path != '\0' && std::strlen(path) <= kSoundTrackPathMaxChars) {
        reader = std::make_unique<platform::SoundReader>();
        opened = SUCCEEDED(reader->open(path, static_cast<int>(soundFormat.samplesPerSecond),
                                        soundFormat.channels)) &&
                 soundFormat.bitsPerSample == 16;
    }
    // A track that cannot be read leaves no reader: its blocks stay silent.
    std::lock_guard lock(soundLock);
    // The reader replaced goes under the lock, so that no read of the feeder can be inside it.
    soundReader = opened ? std::move(reader) : nullptr;
    soundBuffer.fill(0);
    return opened;
}

void EditorEngine::finishSequencePlayback()
{
    std::lock_guard lock(soundLock);
    soundReader.reset();
}

void EditorEngine::feedSoundBlock(std::uint8_t *buffer)
{
    // A plain load first: the exchange, a write, is needed only once per render.
    if (soundEndPending.load(relaxed) && soundEndPending.exchange(false, relaxed)) {
        // The render's sound is complete and its last block delivered; the compressor stops
        // whichever stream ends first, so that its last packets precede the end message.
        if (audioCompressor != nullptr)
            audioCompressor->Stop();
        // Exactly one of the two streams finds the flag set: that one tells the dialog.
        if (streamFinished.exchange(true)) {
            streamFinished.store(false);
            platform::postMessage(progressWindow.load(relaxed), WM_RENDER_DONE, 0, 0);
        }
    }
    // Outside a playback or render the display graph's sound runs silent.
    if (!playingSequences.load(relaxed) && !renderingAudio.load(relaxed))
        return;
    // The block is filled from the current sequence and, where it ends inside the block, from
    // the next ones; the block in which the last sequence ends is silent after it.
    std::size_t at = 0;
    bool sounded = false;
    for (;;) {
        at += takeSoundBytes(titleSoundBytesLeft, kSoundBlockBytes - at);
        const std::size_t sound = takeSoundBytes(soundBytesLeft, kSoundBlockBytes - at);
        if (sound > 0) {
            // Held while reading as well as closing, so that a playback ended from the
            // user-interface thread cannot delete the reader under the read.
            std::lock_guard lock(soundLock);
            if (soundReader != nullptr) {
                std::size_t got = 0;
                soundReader->read(soundBuffer.data(), sound, &got);
                std::memcpy(buffer + at, soundBuffer.data(), got);
            }
            at += sound;
            sounded = true;
        }
        if (titleSoundBytesLeft.load(relaxed) > 0 || soundBytesLeft.load(relaxed) > 0)
            break; // the block is full
        if (soundTracksToStart.load(relaxed) == 0)
            break; // the last sequence's sound is complete
        // The current sequence's sound is complete; the next one goes on in this block, or
        // starts the next one.
        finishSequencePlayback();
        const std::int32_t next = soundTrackIndex.fetch_add(1, relaxed) + 1;
        startSoundTrack(next);
        if (at == kSoundBlockBytes)
            break;
    }
    if (sounded) {
        if (renderingAudio.load(relaxed)) {
            const std::uint32_t blocks = audioBlocksRendered.fetch_add(1, relaxed) + 1;
            // While the picture runs, the pump moves the progress bar.
            const std::int64_t total = progressTotal.load(relaxed);
            if (!renderingVideo.load(relaxed) && total != 0) {
                const std::int64_t percent = (framesRendered.load(relaxed) + blocks) * 100 / total;
                platform::postToDialogControl(progressWindow.load(relaxed), kProgressBarId, PBM_SETPOS,
                                              static_cast<WPARAM>(percent), 0);
            }
        }
    }
    if (titleSoundBytesLeft.load(relaxed) > 0 || soundBytesLeft.load(relaxed) > 0 ||
        soundTracksToStart.load(relaxed) != 0)
        return;

    // The last sequence's sound is complete.
    finishSequencePlayback();
    soundTrackIndex.store(0, relaxed);
    if (renderingAudio.load(relaxed)) {
        // This block is still to be delivered: the compressor stops at the next fill.
        endRenderStream(RenderStream::Sound);
        soundEndPending.store(true, relaxed);
    } else if (!playbackStreamFinished.exchange(true)) {
        audioBlocksRendered.store(0, relaxed);
    } else {
        // The picture had ended already: the play list is over. The flags are cleared before
        // the message goes, so that a playback the window starts next finds them clear.
        playerState.store(PS_STOP, relaxed);
        audioBlocksRendered.store(0, relaxed);
        playbackStreamFinished.store(false);
        setPlaybackMode(PlaybackMode::Preview);
        platform::postMessage(playbackWindow.load(relaxed), WM_SEQUENCE_PLAYBACK_DONE, 0, 0);
    }
}

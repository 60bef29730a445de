// The engine's side of recording a sequence, and the start of a sequence playback.
#include "engine/editor_engine.h"

#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"
#include "platform/kernel/temp_directory.h"
#include "platform/window/pointer_confinement.h"
#include "sequences/sequence_event.h"
#include "sequences/title_cards.h"

#include <QWidget>

#include <filesystem>
#include <string>
#include <utility>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

void setEvent(const std::shared_ptr<platform::Event> &event)
{
    if (event)
        event->set();
}

// "SoundTrack<number>.avi" in the run's private temporary directory. Empty when that directory
// cannot be made or the path would not fit a sequence's path: the sound capture then has no
// file to write and the recording goes on without sound, rather than writing somewhere else
// or under a cut name.
std::string soundTrackPathFor(std::int32_t number)
{
    const std::filesystem::path directory = platform::privateTempDirectory();
    if (directory.empty())
        return {};
    std::string path = (directory / ("SoundTrack" + std::to_string(number) + ".avi")).string();
    if (path.size() > kSequenceTextMaxBytes)
        return {};
    return path;
}

// Hands the pointer back to the user while the recording is paused.
void releaseRecordingPointer()
{
    platform::releasePointerConfinement();
    platform::releaseMouseCapture();
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

} // namespace

std::string EditorEngine::nextSoundTrackPath() const { return soundTrackPathFor(sequenceCounter + 1); }

void EditorEngine::startRecording(NewSequenceSettings settings)
{
    ++sequenceCounter;
    stopDisplayGraph();

    unfiledSequence = std::make_unique<Sequence>();
    Sequence &sequence = *unfiledSequence;
    recordingSequence.store(&sequence, relaxed);
    sequence.open(currentFrame.load(relaxed), chosenFps.load(relaxed), sequenceCounter,
                  settings.title.c_str(), settings.cursorId);
    sequence.soundTrackPath = soundTrackPathFor(sequenceCounter);
    sequence.titleSeconds = settings.titleSeconds;
    sequence.backgroundColour = settings.backgroundColour;
    sequence.fontChoice = settings.fontChoice;

    // Before the flag: the first pointer sample already maps through the window's origin.
    takeVideoWindowOrigin();
    setPlaybackMode(PlaybackMode::Recording);
    buildSoundCapture();

    playerState.store(PS_PLAY, relaxed);
    setEvent(frameRequestEvent);
    sequenceFrameIndex.store(0, relaxed);
}

void EditorEngine::toggleRecordingPause(bool positionMoved)
{
    if (recordingActive.load(relaxed) && !recordingSuspended.load(relaxed)) {
        releaseRecordingPointer();
        stateBeforeRecordingPause = playerState.load(relaxed);
        playerState.store(PS_PAUSE, relaxed);
        setPlaybackMode(PlaybackMode::RecordingPaused);
    } else if (recordingSuspended.load(relaxed)) {
        // The window may have moved while the pointer was free.
        takeVideoWindowOrigin();
        setPlaybackMode(PlaybackMode::Recording);
        runSoundCapture();
        // A video frame of 0 tells the replay that the picture stayed where the pause left it.
        const std::int64_t videoFrame =
            positionMoved ? static_cast<std::int64_t>(currentFrame.load(relaxed)) : 0;
        if (Sequence *sequence = recordingSequence.load(relaxed))
            sequence->appendEvent(videoFrame, sequenceFrameIndex.load(relaxed), EV_RESUME,
                                  stateBeforeRecordingPause, chosenFps.load(relaxed));
        playerState.store(stateBeforeRecordingPause, relaxed);
    }
}

void EditorEngine::endRecording()
{
    // Only the picture goes back to the start: currentFrame still says where the recording
    // ended, for the closing event, until the shell's stop rewinds the player too.
    if (videoReader != nullptr) {
        videoReader->seek(0);
        videoReader->decodeNextFrame();
    }
    playerState.store(PS_STOP, relaxed);
    if (Sequence *sequence = recordingSequence.load(relaxed))
        sequence->close(currentFrame.load(relaxed), sequenceFrameIndex.load(relaxed));
    setPlaybackMode(PlaybackMode::Preview);
    // Filed even when it lasted no output frame at all.
    if (unfiledSequence)
        sequenceList.append(std::move(unfiledSequence));
    if (const Sequence *sequence = recordingSequence.load(relaxed))
        endSoundCaptureAt(sequence->recordedFrames);
    stopSoundCapture();
    releaseSoundCapture();
}

void EditorEngine::startSequencePlayback()
{
    stopDisplayGraph();
    setPlaybackMode(PlaybackMode::SequencePlayback);
    StartSequence(*this, 0);
    // Playing, as every later sequence of the list starts: the title holds the video still,
    // and the step after the first recorded frame moves on to the next one.
    playerState.store(PS_PLAY, relaxed);
    startSoundTrack(0);
    // Reset before the graph runs: its first sample may pass a frame-ready signal left from
    // before and must not count from a stale index.
    sequenceFrameIndex.store(0, relaxed);
    runDisplayGraph();
    setEvent(frameRequestEvent);
    setEvent(frameReadyEvent);
}

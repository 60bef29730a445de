// The render driver: starting and stopping a render, and the units its progress counts.
#include "engine/editor_engine.h"

#include "engine/player_state.h"
#include "platform/kernel/event.h"
#include "platform/ui/dialog_control_post.h"
#include "render/render_progress_dialog.h"
#include "render/render_request.h"
#include "sequences/title_cards.h"

#include <cmath>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr int kProgressBarId = IDC_RENDER_PROGRESS_BAR;

void setEvent(const std::shared_ptr<platform::Event> &event)
{
    if (event)
        event->set();
}

// Output frames of a finished journal's recorded part: the span between its opening and its
// closing event, which is the sequence's recordedFrames.
std::int64_t journalFrames(const Sequence &sequence)
{
    if (sequence.journal.empty())
        return 0;
    return sequence.journal.back().sequenceFrame - sequence.journal.front().sequenceFrame;
}

} // namespace

bool EditorEngine::startRender(HWND dialog, platform::ListView *list, std::int32_t rowCount,
                               const RenderRequest &request)
{
    // The display graph goes first: while its streams run they must not see the render's
    // flags, or they would replay sequences and take part in the render's end handshake.
    stopDisplayGraph();
    releaseDisplayGraph();

    framesRendered.store(0, relaxed);
    setPlaybackMode(PlaybackMode::Render);
    audioBlocksRendered.store(0, relaxed);
    // A cancelled render leaves its streams' positions and perhaps one stream's end behind; the
    // next one starts from the first sequence with its end handshake afresh.
    streamFinished.store(false);
    videoEndPending.store(false, relaxed);
    soundEndPending.store(false, relaxed);
    currentSequenceIndex.store(0, relaxed);
    soundTrackIndex.store(0, relaxed);
    progressWindow.store(dialog, relaxed);

    collectSequences(list, rowCount);
    soundTracksToStart.store(sequencesToStart.load(relaxed), relaxed);
    const std::int64_t videoUnits = countVideoFrames();
    platform::postToDialogControl(dialog, kProgressBarId, PBM_SETRANGE, 0, MAKELPARAM(1, 100));
    platform::postToDialogControl(dialog, kProgressBarId, PBM_SETPOS, 0, 0);
    // The sum is taken in 32 bits, as the streams' percentages divide by it.
    progressTotal.store(static_cast<std::uint32_t>(countSoundBlocks() + videoUnits), relaxed);

    // The playback thread prepares a frame while the graph is built.
    setEvent(frameRequestEvent);
    if (!buildCompressionGraph(request))
        return false;

    // With nothing to render the pump finds no current sequence and ends the video at once.
    if (playListCount.load(relaxed) > 0) {
        StartSequence(*this, 0);
        // The sound side connects itself to the compression graph's audio source, since
        // renderingAudio is set.
        startSoundTrack(0);
    } else {
        currentSequence.store(nullptr, relaxed);
    }
    playerState.store(PS_PLAY, relaxed);
    // Both set, so that the frame pump's first wait returns at once.
    setEvent(frameRequestEvent);
    setEvent(frameReadyEvent);
    return runCompressionGraph();
}

void EditorEngine::stopRender()
{
    setPlaybackMode(PlaybackMode::Preview);
    stopCompressionGraph();
    releaseCompressionGraph();
}

void EditorEngine::restoreDisplayGraph()
{
    buildDisplayGraph();
    runDisplayGraph();
}

std::int64_t EditorEngine::countVideoFrames()
{
    const double fps = outputFps.load(std::memory_order_relaxed);
    std::int64_t total = 0;
    for (std::int32_t k = 0; k < playListCount.load(std::memory_order_relaxed); ++k) {
        const Sequence &sequence = sequenceList.at(playList.position(k));
        // The running total is whole, so this adds the truncated title frame count: the
        // number of title-card samples the sequence's start gives the frame pump.
        total = static_cast<std::int64_t>(sequence.titleSeconds * fps + static_cast<double>(total));
        total += journalFrames(sequence);
    }
    videoFramesTotal = total;
    return total;
}

std::int32_t EditorEngine::countSoundBlocks()
{
    const double blockRate =
        static_cast<double>(outputFps.load(std::memory_order_relaxed)) * kSoundBlockBytes;
    std::int32_t total = 0;
    for (std::int32_t k = 0; k < playListCount.load(std::memory_order_relaxed); ++k) {
        const Sequence &sequence = sequenceList.at(playList.position(k));
        const std::int64_t bytes = journalFrames(sequence) * soundFormat.bitsPerSample *
                                   soundFormat.samplesPerSecond * soundFormat.channels / 8;
        total = static_cast<std::int32_t>(static_cast<double>(bytes) / blockRate + total);
    }
    return total;
}

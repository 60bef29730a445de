// The render driver: starting and stopping a render, and the units its progress counts.
#include "engine/editor_engine.h"

#include "render/render_request.h"

#include <cmath>

namespace {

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
    // TODO(render driver): reset the render counters, take the display graph down, collect the
    // sequences, count the progress units, build and run the compression graph with the first
    // sequence started. Until then a render cannot start.
    (void)dialog;
    (void)list;
    (void)rowCount;
    (void)request;
    return false;
}

void EditorEngine::stopRender()
{
    renderingVideo.store(false, std::memory_order_relaxed);
    renderingAudio.store(false, std::memory_order_relaxed);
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

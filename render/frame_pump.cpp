// The frame pump: fills every video sample of the frame source, in step with the playback
// thread, with title cards, replayed journals, the recorded cursor and the end handshake.
#include "engine/editor_engine.h"

#include "engine/command_ids.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/kernel/event.h"
#include "platform/ui/dialog_control_post.h"
#include "platform/window/post_message.h"
#include "sequences/title_cards.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

namespace {

// One diagnostic line per sample; its debug level is off unless asked for, e.g. with
// QT_LOGGING_RULES="tvr.framepump.debug=true".
Q_LOGGING_CATEGORY(lcFramePump, "tvr.framepump", QtInfoMsg)

constexpr auto relaxed = std::memory_order_relaxed;
// The render progress dialog's progress bar.
constexpr int kProgressBarId = 1024;
// The cursor pictures are square.
constexpr int kCursorSide = 32;

void setEvent(const std::shared_ptr<platform::Event> &event)
{
    if (event)
        event->set();
}

// Combines a 32 x 32 bottom-up picture with the frame, its top-left corner at (left, top) in
// top-down frame coordinates, clipped to the frame as a bit-block transfer would be. A picture
// that was never loaded leaves the frame alone.
template <class Combine>
void blendCursorPicture(std::uint32_t *frame, std::int32_t frameWidth, std::int32_t frameHeight,
                        const PixelBuffer &picture, std::int32_t left, std::int32_t top, Combine combine)
{
    if (picture.size() < static_cast<std::size_t>(kCursorSide * kCursorSide))
        return;
    for (std::int32_t row = 0; row < kCursorSide; ++row) {
        const std::int32_t y = top + row;
        if (y < 0 || y >= frameHeight)
            continue;
        std::uint32_t *target = frame + static_cast<std::size_t>(frameHeight - 1 - y) * frameWidth;
        const std::uint32_t *source =
            picture.data() + static_cast<std::size_t>(kCursorSide - 1 - row) * kCursorSide;
        for (std::int32_t column = 0; column < kCursorSide; ++column) {
            const std::int32_t x = left + column;
            if (x >= 0 && x < frameWidth)
                target[x] = combine(target[x], source[column]);
        }
    }
}

void endSequenceIfDone(EditorEngine &engine, const Sequence *sequence)
{
    if (!engine.renderingVideo.load(relaxed) && !engine.playingSequences.load(relaxed))
        return;
    // Without a current sequence there is nothing left to output.
    const std::int64_t recorded = sequence != nullptr ? sequence->recordedFrames : 0;
    if (static_cast<std::int64_t>(engine.sequenceFrameIndex.load(relaxed)) < recorded)
        return;

    if (engine.sequencesToStart.load(relaxed) != 0) {
        const std::int32_t next = engine.currentSequenceIndex.fetch_add(1, relaxed) + 1;
        StartSequence(engine, next);
        // The player plays on into the next sequence: its title card holds the video still on
        // the frame StartSequence sought, and its first recorded frame is followed by the next
        // one. A stop here would rewind the video to frame 0 over that seek, and the sequence
        // would open on frame 0 twice.
        engine.playerState.store(PS_PLAY, relaxed);
        return;
    }
    if (engine.renderingVideo.load(relaxed)) {
        engine.currentSequenceIndex.store(0, relaxed);
        // This sample is still to be delivered: the compressor stops at the next fill.
        engine.endRenderStream(EditorEngine::RenderStream::Video);
        engine.videoEndPending.store(true, relaxed);
    } else if (engine.playbackStreamFinished.exchange(true)) {
        // The other stream had ended already: the play list is over.
        const std::int32_t count = engine.playListCount.load(relaxed);
        engine.sequencesToStart.store(count, relaxed);
        engine.soundTracksToStart.store(count, relaxed);
        engine.playbackStreamFinished.store(false);
        engine.currentSequenceIndex.store(0, relaxed);
        engine.setPlaybackMode(PlaybackMode::Preview);
        platform::postMessage(engine.playbackWindow.load(relaxed), WM_SEQUENCE_PLAYBACK_DONE, 0, 0);
    }
    engine.playerState.store(PS_STOP, relaxed);
}

// The render's picture is complete and its last sample delivered. The compressor is stopped
// whichever stream ends first: its last frames and end of stream then reach the multiplexer
// before the dialog hears of the end, and no frame filled after the end is encoded.
void finishRenderedVideo(EditorEngine &engine)
{
    if (engine.videoCompressor != nullptr)
        engine.videoCompressor->Stop();
    // Exactly one of the two streams finds the flag set: that one tells the dialog.
    if (engine.streamFinished.exchange(true)) {
        engine.streamFinished.store(false);
        platform::postMessage(engine.progressWindow.load(relaxed), WM_RENDER_DONE, 0, 0);
    }
}

void drawRecordedCursor(EditorEngine &engine, const Sequence &sequence, std::int32_t width)
{
    const std::int64_t n = engine.sequenceFrameIndex.load(relaxed);
    const std::int64_t recorded = sequence.recordedFrames;
    // The last four recorded frames never show the cursor.
    if (n < 1 || n + 3 >= recorded || n > static_cast<std::int64_t>(sequence.cursorTrack.size()))
        return;
    const CursorSample sample = sequence.cursorTrack[static_cast<std::size_t>(n - 1)];
    if (sample.x <= 0 || sample.x >= width || sample.y <= 0 || engine.frameBits == nullptr)
        return;
    const std::int32_t left = sample.x - engine.cursorHotX;
    const std::int32_t top = engine.frameHeight - sample.y - engine.cursorHotY;
    // The mask clears the cursor's shape (AND), then the picture paints into it (OR).
    blendCursorPicture(engine.frameBits, engine.frameWidth, engine.frameHeight, engine.cursorMask, left, top,
                       [](std::uint32_t frame, std::uint32_t mask) { return frame & mask; });
    blendCursorPicture(engine.frameBits, engine.frameWidth, engine.frameHeight, engine.cursorImage, left, top,
                       [](std::uint32_t frame, std::uint32_t image) { return frame | image; });
}

} // namespace

void EditorEngine::pumpFrame(std::int32_t width, std::int32_t height, std::int32_t stride,
                             std::uint8_t *buffer)
{
    qCDebug(lcFramePump).nospace().noquote() << sequenceFrameIndex.load(relaxed) << " = copiedFrame";
    // A plain load first: the exchange, a write, is needed only once per render.
    if (videoEndPending.load(relaxed) && videoEndPending.exchange(false, relaxed))
        finishRenderedVideo(*this);

    // Plain preview takes whatever the frame bitmap holds; every other mode but a paused
    // recording consumes exactly one new frame per sample.
    if (recordingActive.load(relaxed) || playingSequences.load(relaxed) || renderingVideo.load(relaxed)) {
        if (frameReadyEvent)
            frameReadyEvent->wait();
    }

    // The sequence this sample belongs to, even if its end below makes the next one current.
    const Sequence *sampleSequence = currentSequence.load(relaxed);
    const std::uint32_t *source = nullptr;
    setEvent(pumpPassEvent.load());
    if (titleFramesLeft.load(relaxed) > 0) {
        source = titleCardBits;
        titleFramesLeft.fetch_sub(1, relaxed);
        sequenceFrameIndex.store(0, relaxed);
    } else {
        source = frameBits;
        // One reading of the pause for the whole pass: the user-interface thread may pause or
        // resume between two readings, and a pointer sample must never go without its frame
        // count, nor a count without its sample.
        const bool suspended = recordingSuspended.load(relaxed);
        if (recordingActive.load(relaxed) && !suspended)
            recordCursor();
        if (playingSequences.load(relaxed) || renderingVideo.load(relaxed))
            replayJournalStep();
        if (!suspended)
            sequenceFrameIndex.fetch_add(1, relaxed);
        endSequenceIfDone(*this, sampleSequence);
    }

    if (renderingVideo.load(relaxed)) {
        const std::int64_t frames = framesRendered.fetch_add(1, relaxed) + 1;
        const std::int64_t total = progressTotal.load(relaxed);
        // A render of no units has no share to show (and must not divide by zero).
        if (total != 0) {
            const std::int64_t percent = (frames + audioBlocksRendered.load(relaxed)) * 100 / total;
            platform::postToDialogControl(progressWindow.load(relaxed), kProgressBarId, PBM_SETPOS,
                                          static_cast<WPARAM>(percent), 0);
        }
    }

    if ((playingSequences.load(relaxed) || renderingVideo.load(relaxed)) && sampleSequence != nullptr)
        drawRecordedCursor(*this, *sampleSequence, width);

    if (source != nullptr && height >= 1 && buffer != nullptr) {
        // Both pictures are bottom-up, so row r goes to row r. A sample larger than the frame
        // gets only the frame's part: nothing is read beyond the picture.
        const std::int32_t rows = std::min(height, frameHeight);
        const std::size_t rowBytes = static_cast<std::size_t>(std::clamp(width, 0, frameWidth)) * 4;
        if (rowBytes == static_cast<std::size_t>(frameWidth) * 4 &&
            static_cast<std::size_t>(stride) == rowBytes) {
            // Rows of the same length on both sides: the picture is one block.
            std::memcpy(buffer, source, rowBytes * static_cast<std::size_t>(rows));
        } else {
            for (std::int32_t r = 0; r < rows; ++r)
                std::memcpy(buffer + static_cast<std::ptrdiff_t>(r) * stride,
                            source + static_cast<std::size_t>(r) * frameWidth, rowBytes);
        }
    }

    setEvent(frameRequestEvent);
}

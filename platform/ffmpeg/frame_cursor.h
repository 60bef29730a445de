// Frame numbering and frame-exact seeking over one video stream, decoding into an RgbSurface.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/frame_timing.h"
#include "platform/ffmpeg/rgb_surface.h"
#include "platform/ffmpeg/video_decoder.h"

#include <cstdint>

namespace platform {

// The single-threaded core of VideoReader (see video_reader.h for the contract it keeps):
// numbers the frames 0, 1, 2, ... in the order decoding from the start delivers them, and
// seeks so that the next frame delivered is exactly the numbered one.
//
// How a seek finds frame n: a time stamp names its frame through the FrameClock, which at a
// variable rate holds every frame's presentation time; at a constant rate frame numbers count
// from the best-effort time stamp of the first frame decoded at open (not the stream's start time, which MPEG
// program streams put at 0.5 s and B-frame AVIs leave one frame early). The demuxer is sent back to a key
// frame at or before n (see kFirstSeekMargin), the first key frame decoded after that is numbered from its
// time stamp, and if that is already past n the seek goes further back; frames after the key
// frame are counted, not read from their time stamps (the last frame of a B-frame AVI has
// none), up to n, which stays decoded but undelivered. Targets near the start rewind to the
// first frame instead (by byte offset for MPEG streams, never for AVI), targets a little ahead
// are decoded to. A file whose first frame carries no time stamp at all, or a variable-rate
// file whose packets do not all carry a presentation time (an MPEG program stream), is served
// by rewinding and counting for every seek: slow, but still exact.
class FrameCursor {
public:
    FrameCursor() = default;
    FrameCursor(const FrameCursor &) = delete;
    FrameCursor &operator=(const FrameCursor &) = delete;

    // Opens the file and decodes its first frame (kept for the first decodeNext()). The
    // results are VideoReader::open's. On failure the cursor is closed.
    HRESULT open(const char *utf8Path, int decoderThreads);
    void close();
    bool isOpen() const { return open_; }

    // Delivers the next frame into the surface: S_OK, MS_S_ENDOFSTREAM, E_UNEXPECTED when not
    // open, or a failure; the surface changes only on S_OK.
    HRESULT decodeNext();
    // Makes frame `target` (≥ 0) the next decodeNext() delivers; at or past frameCount() the
    // end. The surface is not changed.
    HRESULT seekToFrame(int64_t target);

    const RgbSurface &surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int64_t timePerFrameHns() const { return timePerFrameHns_; }
    int64_t frameCount() const { return frameCount_; }
    int64_t startOffsetFrames() const { return startOffsetFrames_; }
    // The number of the frame in the surface, -1 before the first delivery.
    int64_t currentIndex() const { return currentIndex_; }
    // The time stamp and duration of the frame in the surface (unknown before the first one).
    FrameTime currentTime() const { return currentTime_; }

    // Whether the frames do not follow the file's nominal rate (frames left out, changes of
    // rate); timePerFrameHns() is then their mean duration.
    bool variableRate() const { return variableRate_; }
    // One frame at the file's nominal rate, whatever the frames do.
    int64_t nominalTimePerFrameHns() const { return nominalTimePerFrameHns_; }
    // The video stream's time base and the best-effort time stamp of its first frame
    // (AV_NOPTS_VALUE when it has none).
    AVRational timeBase() const { return timeBase_; }
    int64_t firstTimestamp() const { return firstTimestamp_; }

private:
    HRESULT openStream(const char *utf8Path, int decoderThreads);
    HRESULT pullFrame();
    HRESULT deliverPending();
    HRESULT decodeForwardTo(int64_t target);
    HRESULT rewindToStart();
    HRESULT anchorAfterSeek(int64_t target);

    VideoDecoder decoder_;
    RgbSurface surface_;
    FramePtr frame_;
    FrameClock clock_;
    bool open_ = false;
    bool timestampsUsable_ = false;
    int width_ = 0;
    int height_ = 0;
    int64_t timePerFrameHns_ = 0;
    int64_t frameCount_ = 0;
    int64_t startOffsetFrames_ = 0;
    int64_t currentIndex_ = -1;
    FrameTime currentTime_;
    bool variableRate_ = false;
    int64_t nominalTimePerFrameHns_ = 0;
    AVRational timeBase_{1, 1};
    int64_t firstTimestamp_ = AV_NOPTS_VALUE;

    // frame_ holds a decoded frame not yet delivered: the one a seek stopped at, or frame 0
    // after open.
    bool framePending_ = false;
    int64_t pendingIndex_ = 0;
    // Number the next frame received from the decoder gets.
    int64_t nextIndex_ = 0;
    // No frame until the next seek; decodeNext answers endResult_.
    bool atEnd_ = false;
    HRESULT endResult_ = S_OK;
};

} // namespace platform

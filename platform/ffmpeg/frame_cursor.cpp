// Frame numbering and frame-exact seeking over one video stream, decoding into an RgbSurface.
#include "platform/ffmpeg/frame_cursor.h"

#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_stream_facts.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform {

namespace {

// A seek into an indexed container (AVI, MP4, Matroska) asks for the key frame at or before
// the target itself, which the index gives exactly. MPEG program streams have no index and
// land on the next I-frame after the time asked for: there, and whenever the first key frame
// after a seek is still past the target, the seek starts this many frames earlier, and twice
// as many at every further try.
constexpr int64_t kFirstSeekMargin = 12;
// A target at most this far ahead is reached by decoding on, which is cheaper than a seek.
constexpr int64_t kForwardDecodeLimit = 24;

} // namespace

HRESULT FrameCursor::open(const char *utf8Path, int decoderThreads)
{
    close();
    const HRESULT hr = openStream(utf8Path, decoderThreads);
    if (FAILED(hr))
        close();
    return hr;
}

HRESULT FrameCursor::openStream(const char *utf8Path, int decoderThreads)
{
    if (utf8Path == nullptr)
        return E_POINTER;
    HRESULT hr = decoder_.open(utf8Path, decoderThreads);
    if (FAILED(hr))
        return hr;

    AVStream &stream = decoder_.stream();
    const AVRational rate = videoFrameRate(decoder_.format(), stream);
    if (rate.num <= 0)
        return VFW_E_INVALID_FILE_FORMAT;
    timePerFrameHns_ = platform::timePerFrameHns(rate);
    if (timePerFrameHns_ <= 0)
        return VFW_E_INVALID_FILE_FORMAT;
    nominalTimePerFrameHns_ = timePerFrameHns_;
    timeBase_ = stream.time_base;
    VideoFrameScan scan = scanVideoFrames(utf8Path, decoder_.format(), decoder_.streamIndex());
    frameCount_ = scan.frameCount;
    if (frameCount_ < 0)
        return VFW_E_INVALID_FILE_FORMAT;
    // Where the nominal rate does not number the real frames (frames left out, changes of
    // rate), they are numbered in presentation order instead, and one frame lasts their mean.
    const bool variableRate = scan.presentationTs.size() >= 2 &&
                              !constantRateNumbersEveryFrame(scan.presentationTs, stream.time_base, rate);
    // A variable rate whose presentation times the packets do not all tell (an MPEG program
    // stream) has no time stamp that names a frame: its seeks count from the start.
    const bool uncountedVariableRate =
        scan.decodingTs.size() >= 2 &&
        !constantRateNumbersEveryFrame(scan.decodingTs, stream.time_base, rate);
    variableRate_ = variableRate || uncountedVariableRate;
    if (variableRate_) {
        timePerFrameHns_ =
            meanTimePerFrameHns(variableRate ? scan.presentationTs : scan.decodingTs, stream.time_base);
        if (timePerFrameHns_ <= 0)
            return VFW_E_INVALID_FILE_FORMAT;
    }
    // A damaged header can pair a rate of one frame in days with billions of frames; the
    // duration, frameCount × timePerFrameHns, must still be a number.
    if (std::max<int64_t>(frameCount_, 1) > INT64_MAX / timePerFrameHns_)
        return VFW_E_INVALID_FILE_FORMAT;

    frame_.reset(av_frame_alloc());
    if (!frame_)
        return E_OUTOFMEMORY;
    // The first frame gives the true picture size and the time stamp that all frame numbers
    // count from; it stays pending for the first decodeNext().
    hr = decoder_.receive(*frame_);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK)
        return VFW_E_INVALID_FILE_FORMAT;
    width_ = frame_->width;
    height_ = frame_->height;
    hr = checkFrameSize(width_, height_);
    if (FAILED(hr))
        return hr;
    hr = surface_.allocate(width_, height_);
    if (FAILED(hr))
        return hr;

    const int64_t origin = frame_->best_effort_timestamp;
    firstTimestamp_ = origin;
    timestampsUsable_ = origin != AV_NOPTS_VALUE && !uncountedVariableRate;
    if (variableRate)
        clock_ = FrameClock(std::move(scan.presentationTs));
    else
        clock_ = FrameClock(stream.time_base, rate, timestampsUsable_ ? origin : 0);
    startOffsetFrames_ = 0;
    const AVFormatContext &format = decoder_.format();
    if (timestampsUsable_ && format.start_time != AV_NOPTS_VALUE) {
        // AVRational{1, AV_TIME_BASE} rather than AV_TIME_BASE_Q, a C compound literal that
        // clang's pedantic C++ warns about.
        const int64_t start = av_rescale_q(format.start_time, AVRational{1, AV_TIME_BASE}, stream.time_base);
        startOffsetFrames_ = -clock_.frameAt(start);
    }
    frameCount_ = std::max<int64_t>(frameCount_, 1);

    framePending_ = true;
    pendingIndex_ = 0;
    nextIndex_ = 1;
    atEnd_ = false;
    endResult_ = S_OK;
    currentIndex_ = -1;
    open_ = true;
    return S_OK;
}

void FrameCursor::close()
{
    open_ = false;
    decoder_.close();
    surface_.release();
    frame_.reset();
    clock_ = FrameClock();
    timestampsUsable_ = false;
    width_ = 0;
    height_ = 0;
    timePerFrameHns_ = 0;
    frameCount_ = 0;
    startOffsetFrames_ = 0;
    framePending_ = false;
    pendingIndex_ = 0;
    nextIndex_ = 0;
    atEnd_ = false;
    endResult_ = S_OK;
    currentIndex_ = -1;
    currentTime_ = FrameTime{};
    variableRate_ = false;
    nominalTimePerFrameHns_ = 0;
    timeBase_ = AVRational{1, 1};
    firstTimestamp_ = AV_NOPTS_VALUE;
}

HRESULT FrameCursor::pullFrame()
{
    framePending_ = false;
    if (atEnd_)
        return endResult_;
    const HRESULT hr = decoder_.receive(*frame_);
    if (hr != S_OK) {
        atEnd_ = true;
        endResult_ = hr;
        return hr;
    }
    framePending_ = true;
    pendingIndex_ = nextIndex_++;
    return S_OK;
}

HRESULT FrameCursor::deliverPending()
{
    const HRESULT hr = surface_.fill(*frame_);
    const FrameTime time = frameTimeOf(*frame_);
    framePending_ = false;
    // Hand the picture back to the decoder's pool at once instead of holding it to the next
    // decode.
    av_frame_unref(frame_.get());
    if (FAILED(hr))
        return hr;
    currentIndex_ = pendingIndex_;
    currentTime_ = time;
    return S_OK;
}

HRESULT FrameCursor::decodeNext()
{
    if (!open_)
        return E_UNEXPECTED;
    if (!framePending_) {
        const HRESULT hr = pullFrame();
        if (hr != S_OK)
            return hr;
    }
    return deliverPending();
}

HRESULT FrameCursor::seekToFrame(int64_t target)
{
    if (!open_)
        return E_UNEXPECTED;
    if (target >= frameCount_) {
        framePending_ = false;
        av_frame_unref(frame_.get());
        atEnd_ = true;
        endResult_ = MS_S_ENDOFSTREAM;
        nextIndex_ = target;
        return S_OK;
    }

    const int64_t next = framePending_ ? pendingIndex_ : nextIndex_;
    // Without time stamps that name frames a seek means counting from the start, so any target
    // ahead is nearer by decoding on.
    if (!atEnd_ && target >= next && (target - next <= kForwardDecodeLimit || !timestampsUsable_))
        return decodeForwardTo(target);

    const int64_t firstMargin = decoder_.seeksBySearching() ? kFirstSeekMargin : 0;
    for (int64_t margin = firstMargin;; margin = margin == 0 ? kFirstSeekMargin : margin * 2) {
        const int64_t start = target - margin;
        if (start <= 0 || !timestampsUsable_)
            break;
        if (FAILED(decoder_.seekBackwardTo(clock_.timestampOf(start))))
            break;
        const HRESULT hr = anchorAfterSeek(target);
        if (hr == S_OK)
            return decodeForwardTo(target);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = rewindToStart();
    if (FAILED(hr))
        return hr;
    return decodeForwardTo(target);
}

HRESULT FrameCursor::anchorAfterSeek(int64_t target)
{
    atEnd_ = false;
    endResult_ = S_OK;
    framePending_ = false;
    for (;;) {
        const HRESULT hr = decoder_.receive(*frame_);
        if (hr == MS_S_ENDOFSTREAM)
            return S_FALSE;
        if (FAILED(hr))
            return hr;
        // Pictures before the first key frame may predict from frames the seek skipped (the
        // leading B-frames of an open group, the P-frames after a landing inside a group): they
        // are not the pictures sequential decoding gives.
        if (frame_->key_frame == 0)
            continue;
        const int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            return S_FALSE;
        const int64_t index = clock_.frameAt(ts);
        if (index > target)
            return S_FALSE;
        framePending_ = true;
        pendingIndex_ = index;
        nextIndex_ = index + 1;
        return S_OK;
    }
}

HRESULT FrameCursor::decodeForwardTo(int64_t target)
{
    // Frames are counted from the anchor on rather than read from their time stamps: an AVI
    // with B-frames leaves the last one without any.
    while (!framePending_ || pendingIndex_ < target) {
        const HRESULT hr = pullFrame();
        if (hr != S_OK)
            return SUCCEEDED(hr) ? S_OK : hr;
    }
    return S_OK;
}

HRESULT FrameCursor::rewindToStart()
{
    HRESULT hr = decoder_.rewind();
    if (FAILED(hr))
        return hr;
    atEnd_ = false;
    nextIndex_ = 0;
    hr = pullFrame();
    if (hr == S_OK && timestampsUsable_ && frame_->best_effort_timestamp != AV_NOPTS_VALUE &&
        clock_.frameAt(frame_->best_effort_timestamp) != 0) {
        // The demuxer's idea of its start is not the first frame: a fresh open is.
        hr = decoder_.reopen();
        if (FAILED(hr))
            return hr;
        atEnd_ = false;
        nextIndex_ = 0;
        hr = pullFrame();
    }
    return SUCCEEDED(hr) ? S_OK : hr;
}

} // namespace platform

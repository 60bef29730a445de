// The file source's planar YUV 4:2:0 pictures, straight from the decoder where it can.
#include "platform/media/file_source_yuv_reader.h"

#include "platform/ffmpeg/media_result.h"
#include "platform/kernel/machine_threads.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace platform {

FileYuvReader::~FileYuvReader() { stopDecoding(); }

void FileYuvReader::stopDecoding()
{
    {
        std::lock_guard hold(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    decoding_.join();
    std::lock_guard hold(lock_);
    ready_.clear();
    quit_ = false;
    ended_ = S_OK;
}

HRESULT FileYuvReader::start(const std::string &utf8Path, int width, int height, int decoderThreads)
{
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        return E_INVALIDARG;
    stopDecoding();
    started_ = false;
    width_ = width;
    height_ = height;
    // A fresh open rather than a rewind: the exact state the frame cursor numbers from, and a
    // single open per run costs nothing next to decoding the run.
    const HRESULT hr =
        decoder_.isOpen() ? decoder_.reopen() : decoder_.open(utf8Path.c_str(), decoderThreads);
    started_ = SUCCEEDED(hr) && decoding_.start([this] { return decodeAhead(); });
    if (FAILED(hr))
        return hr;
    return started_ ? S_OK : E_OUTOFMEMORY;
}

unsigned FileYuvReader::decodeAhead()
{
    constexpr auto kAhead = static_cast<std::size_t>(kPicturesAhead);
    for (;;) {
        {
            std::unique_lock hold(lock_);
            changed_.wait(hold, [this] { return quit_ || ready_.size() < kAhead; });
            if (quit_)
                return 0;
        }
        FramePtr frame(av_frame_alloc());
        const HRESULT hr = frame ? decoder_.receive(*frame) : E_OUTOFMEMORY;
        {
            std::lock_guard hold(lock_);
            if (hr == S_OK)
                ready_.push_back(std::move(frame));
            else
                ended_ = hr;
        }
        changed_.notify_all();
        if (hr != S_OK)
            return 0;
    }
}

HRESULT FileYuvReader::next(uint8_t *target, FrameTime *time)
{
    if (!started_)
        return E_UNEXPECTED;
    if (target == nullptr)
        return E_POINTER;
    FramePtr taken;
    {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return !ready_.empty() || ended_ != S_OK; });
        if (ready_.empty())
            return ended_;
        taken = std::move(ready_.front());
        ready_.pop_front();
    }
    changed_.notify_all();

    const std::size_t lumaBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    uint8_t *const planes[3] = {target, target + lumaBytes, target + lumaBytes + lumaBytes / 4};
    const int strides[3] = {width_, width_ / 2, width_ / 2};
    const AVFrame &frame = *taken;
    if (time != nullptr)
        *time = frameTimeOf(frame);
    if (frame.format == AV_PIX_FMT_YUV420P && frame.width == width_ && frame.height == height_) {
        // Already what goes out, whatever its range tag says: passed on untouched.
        av_image_copy_plane(planes[0], strides[0], frame.data[0], frame.linesize[0], width_, height_);
        av_image_copy_plane(planes[1], strides[1], frame.data[1], frame.linesize[1], width_ / 2, height_ / 2);
        av_image_copy_plane(planes[2], strides[2], frame.data[2], frame.linesize[2], width_ / 2, height_ / 2);
        return S_OK;
    }
    return convert(frame, planes, strides);
}

HRESULT FileYuvReader::convert(const AVFrame &frame, uint8_t *const planes[3], const int strides[3])
{
    if (frame.width <= 0 || frame.height <= 0)
        return E_FAIL;
    // Out goes the video range whatever came in. The conversion is the costliest step between a
    // decoder and an encoder, so it runs in slices on several threads (the same pictures as one).
    const PictureShape from = pictureShapeOf(frame);
    const PictureShape to{width_, height_, AV_PIX_FMT_YUV420P, false};
    if (!scaler_.isOpen() || scaler_.from() != from || scaler_.to() != to) {
        const HRESULT opened = scaler_.open(from, to, threadsForThisMachine(kMaxConversionThreads));
        if (FAILED(opened))
            return opened;
    }
    return scaler_.scale(frame.data, frame.linesize, planes, strides);
}

} // namespace platform

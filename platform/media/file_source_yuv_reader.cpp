// The file source's planar YUV 4:2:0 pictures, straight from the decoder where it can.
#include "platform/media/file_source_yuv_reader.h"

#include "platform/ffmpeg/media_result.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace platform {
namespace {

// swscale takes a J format as its plain twin at full range, and warns each time it is given
// one: the twin goes in, with the range said outright.
AVPixelFormat plainTwin(int format, bool *fullRange)
{
    static constexpr AVPixelFormat kPairs[][2] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                                  {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                                  {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                                                  {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                                                  {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    for (const auto &pair : kPairs) {
        if (pair[0] == format) {
            *fullRange = true;
            return pair[1];
        }
    }
    *fullRange = false;
    return static_cast<AVPixelFormat>(format);
}

int conversionThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

} // namespace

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
    // Enough to cover a slow frame of the decoder while downstream works on the last one.
    constexpr std::size_t kAhead = 3;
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
    const int tagged = frame.color_range == AVCOL_RANGE_JPEG   ? 1
                       : frame.color_range == AVCOL_RANGE_MPEG ? 0
                                                               : -1;
    if (!scaler_ || scalerWidth_ != frame.width || scalerHeight_ != frame.height ||
        scalerFormat_ != frame.format || scalerRange_ != tagged) {
        scaler_.reset();
        bool jpeg = false;
        const AVPixelFormat format = plainTwin(frame.format, &jpeg);
        SwsContextPtr scaler(sws_alloc_context());
        if (!scaler)
            return E_OUTOFMEMORY;
        // The frame's own range tag decides, untagged J formats are full range; out goes the
        // video range whatever came in. The conversion is the costliest step between a decoder
        // and an encoder, so it runs in slices on several threads (the same pictures as one).
        SwsContext *c = scaler.get();
        const bool set = av_opt_set_int(c, "srcw", frame.width, 0) >= 0 &&
                         av_opt_set_int(c, "srch", frame.height, 0) >= 0 &&
                         av_opt_set_int(c, "src_format", format, 0) >= 0 &&
                         av_opt_set_int(c, "dstw", width_, 0) >= 0 &&
                         av_opt_set_int(c, "dsth", height_, 0) >= 0 &&
                         av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                         av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                         av_opt_set_int(c, "src_range",
                                        tagged >= 0 ? tagged
                                        : jpeg      ? 1
                                                    : 0,
                                        0) >= 0 &&
                         av_opt_set_int(c, "dst_range", 0, 0) >= 0 &&
                         av_opt_set_int(c, "threads", conversionThreads(), 0) >= 0;
        if (!set || sws_init_context(c, nullptr, nullptr) < 0)
            return E_OUTOFMEMORY;
        scaler_ = std::move(scaler);
        scalerWidth_ = frame.width;
        scalerHeight_ = frame.height;
        scalerFormat_ = frame.format;
        scalerRange_ = tagged;
    }
    if (!target_) {
        target_.reset(av_frame_alloc());
        if (!target_)
            return E_OUTOFMEMORY;
    }
    // The sample's memory as the scaler's destination frame, which must be reference-counted:
    // a buffer that frees nothing.
    AVFrame &target = *target_;
    target.buf[0] = av_buffer_create(
        planes[0], static_cast<int>(pictureBytes()), [](void *, uint8_t *) {}, nullptr, 0);
    if (!target.buf[0])
        return E_OUTOFMEMORY;
    for (int i = 0; i < 3; ++i) {
        target.data[i] = planes[i];
        target.linesize[i] = strides[i];
    }
    target.width = width_;
    target.height = height_;
    target.format = AV_PIX_FMT_YUV420P;
    const int scaled = sws_scale_frame(scaler_.get(), &target, &frame);
    av_frame_unref(&target);
    return scaled >= 0 ? S_OK : E_FAIL;
}

} // namespace platform

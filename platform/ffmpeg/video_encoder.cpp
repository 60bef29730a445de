// The video encoder: pixel conversion with libswscale where the encoder's format differs,
// encoding with libavcodec.
#include "platform/ffmpeg/video_encoder.h"

#include "platform/ffmpeg/av_result.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/kernel/machine_threads.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr int64_t kHnsPerSecond = 10'000'000;

// The fixed quantiser for encoders whose quality is set so when no bit rate is asked for; left
// to themselves they aim at a bit rate far too low for screen pictures. 0 for the others.
// MS-MPEG4 v2 clips the coefficients of a sharp black-to-white change at fine quantisers and
// smears it over several frames, so it gets a coarser one.
int defaultQuantiser(const std::string &encoderName)
{
    if (encoderName == "mpeg4" || encoderName == "mjpeg" || encoderName == "libxvid")
        return 3;
    if (encoderName == "msmpeg4v2")
        return 8;
    return 0;
}

} // namespace

AVRational frameTimeBase(int64_t frameDurationHns)
{
    if (frameDurationHns <= 0)
        return AVRational{0, 1};
    // Rates num/den with a small den; the first whose truncated frame duration matches wins.
    // Whole rates first, then the television family (30000/1001), then the rest.
    auto matching = [frameDurationHns](int64_t den, AVRational *base) {
        const int64_t num = kHnsPerSecond * den / frameDurationHns; // the largest candidate
        if (num <= 0 || num > 65535 || kHnsPerSecond * den / num != frameDurationHns)
            return false;
        av_reduce(&base->num, &base->den, den, num, 65535);
        return true;
    };
    AVRational base{};
    if (matching(1, &base) || matching(1001, &base))
        return base;
    for (int64_t den = 2; den < 1001; ++den) {
        if (matching(den, &base))
            return base;
    }
    av_reduce(&base.num, &base.den, frameDurationHns, kHnsPerSecond, 65535);
    if (base.num == 0)
        base = AVRational{1, 65535}; // shorter than the finest time base allowed
    return base;
}

VideoEncoder::~VideoEncoder() = default;

AVRational VideoEncoder::timeBase() const { return context_ ? timeBase_ : AVRational{0, 1}; }

HRESULT VideoEncoder::open(const std::string &encoderName, int width, int height, int64_t frameDurationHns,
                           int64_t bitRate, int keyFrameEvery, PacketSink sink)
{
    // The feed's thread uses the context until the feed is gone.
    feed_.reset();
    context_.reset();
    scaler_.reset();
    yuvScaler_.reset();
    parameters_.reset();
    failure_ = S_OK;
    drained_ = false;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || frameDurationHns <= 0 ||
        bitRate < 0 || keyFrameEvery < 0 || !sink)
        return E_INVALIDARG;

    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        return VFW_E_NOT_FOUND;

    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (const EncoderEntry *entry = findEncoderByName(encoderName))
        format = av_get_pix_fmt(entry->inputFormat.c_str());
    if (format == AV_PIX_FMT_NONE)
        format = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_BGRA;

    CodecContextPtr context(avcodec_alloc_context3(codec));
    CodecParametersPtr parameters(avcodec_parameters_alloc());
    auto feed = std::make_unique<EncoderFeed>();
    if (!context || !parameters)
        return E_OUTOFMEMORY;

    const AVRational base = frameTimeBase(frameDurationHns);
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->time_base = base;
    context->framerate = av_inv_q(base);
    context->sample_aspect_ratio = AVRational{1, 1};
    context->max_b_frames = 0;
    // The encoder's own threads (slices or frames, whichever it offers) spread a picture's work
    // over the machine; the compressor's streaming thread still feeds it and takes its packets.
    context->thread_count = threadCount_ > 0 ? threadCount_ : threadsForThisMachine(kMaxEncoderThreads);
    conversionThreads_ = threadCount_ > 0
                             ? std::min(threadCount_, threadsForThisMachine(kMaxConversionThreads))
                             : threadsForThisMachine(kMaxConversionThreads);
    // At a bit rate, slices only for FFmpeg's own frame threads: each keeps a rate control of its
    // own (Motion JPEG's do), so which thread took which frame would change the film from run to
    // run. Encoders with threads of their own (x264) keep theirs: told "slices only", x264 would
    // cut every picture into slices, slower and another stream.
    const bool ownFrameThreads = (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
    context->thread_type =
        bitRate > 0 && ownFrameThreads ? FF_THREAD_SLICE : FF_THREAD_SLICE | FF_THREAD_FRAME;
    if (format == AV_PIX_FMT_YUVJ420P)
        context->color_range = AVCOL_RANGE_JPEG;
    if (keyFrameEvery > 0)
        context->gop_size = keyFrameEvery;
    if (bitRate > 0) {
        context->bit_rate = bitRate;
    } else if (const int quantiser = defaultQuantiser(encoderName); quantiser > 0) {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * quantiser;
    }
    if (globalHeader_)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    OptionDictionary options;
    if (encoderName == "libx264") {
        // A render is not a live stream, but it should not crawl either.
        av_dict_set(options.address(), "preset", "veryfast", 0);
        if (bitRate == 0)
            av_dict_set(options.address(), "crf", "20", 0);
    }
    const int opened = avcodec_open2(context.get(), codec, options.address());
    if (opened < 0)
        return hresultFromAvError(opened, E_FAIL);

    if (avcodec_parameters_from_context(parameters.get(), context.get()) < 0)
        return E_OUTOFMEMORY;
    // The catalogue's tag, where it names one, travels to the muxer in place of the encoder's
    // own (Ut Video's decoder needs the encoder's tag, so that one is kept otherwise).
    if (const EncoderEntry *entry = findEncoderByName(encoderName);
        entry != nullptr && entry->fourcc.size() == 4)
        parameters->codec_tag = MKTAG(entry->fourcc[0], entry->fourcc[1], entry->fourcc[2], entry->fourcc[3]);

    copyDirect_ = format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_BGR0;
    forceOpaque_ = format == AV_PIX_FMT_BGRA;
    if (!copyDirect_) {
        // Full-range luma for JPEG, from full-range RGB.
        const bool jpeg = format == AV_PIX_FMT_YUVJ420P;
        if (FAILED(scaler_.open({width, height, AV_PIX_FMT_BGR0, jpeg}, {width, height, format, jpeg},
                                conversionThreads_)))
            return E_FAIL;
    }

    // The encoding runs on the feed's thread from here on; what the caller still needs of the
    // context is read now.
    if (const HRESULT started = feed->start(context.get(), format, width, height); FAILED(started))
        return started;
    timeBase_ = context->time_base;
    quality_ = context->global_quality;
    encoderFormat_ = format;
    context_ = std::move(context);
    feed_ = std::move(feed);
    parameters_ = std::move(parameters);
    sink_ = std::move(sink);
    width_ = width;
    height_ = height;
    return S_OK;
}

HRESULT VideoEncoder::encode(const uint32_t *bgrxTopDownRows, int64_t frameIndex)
{
    return encode(reinterpret_cast<const uint8_t *>(bgrxTopDownRows), static_cast<ptrdiff_t>(width_) * 4,
                  frameIndex);
}

HRESULT VideoEncoder::encode(const uint8_t *topRow, ptrdiff_t strideBytes, int64_t frameIndex)
{
    if (!context_ || drained_)
        return E_UNEXPECTED;
    if (FAILED(failure_))
        return failure_;
    if (topRow == nullptr)
        return E_POINTER;
    const int rowBytes = width_ * 4;
    if (strideBytes < rowBytes && strideBytes > -rowBytes)
        return E_INVALIDARG;
    AVFrame *frame = feed_->nextFrame();
    if (frame == nullptr)
        return feedFailure();

    if (copyDirect_) {
        for (int y = 0; y < height_; ++y) {
            uint8_t *row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
            std::memcpy(row, topRow + static_cast<ptrdiff_t>(y) * strideBytes, rowBytes);
            if (forceOpaque_) {
                for (int x = 0; x < width_; ++x)
                    row[x * 4 + 3] = 0xFF;
            }
        }
    } else {
        // swscale walks the rows by the stride it is given, negative ones included.
        const uint8_t *planes[1] = {topRow};
        const int strides[1] = {static_cast<int>(strideBytes)};
        const HRESULT scaled = scaler_.scale(planes, strides, frame->data, frame->linesize);
        if (FAILED(scaled))
            return failure_ = scaled;
    }
    return sendFrame(frame, frameIndex);
}

HRESULT VideoEncoder::encodeYuv420(const uint8_t *const planes[3], const int strides[3], int64_t frameIndex)
{
    if (!context_ || drained_)
        return E_UNEXPECTED;
    if (FAILED(failure_))
        return failure_;
    if (planes == nullptr || strides == nullptr || !planes[0] || !planes[1] || !planes[2])
        return E_POINTER;
    AVFrame *frame = feed_->nextFrame();
    if (frame == nullptr)
        return feedFailure();

    if (encoderFormat_ == AV_PIX_FMT_YUV420P) {
        const int chromaWidth = (width_ + 1) / 2;
        const int chromaHeight = (height_ + 1) / 2;
        av_image_copy_plane(frame->data[0], frame->linesize[0], planes[0], strides[0], width_, height_);
        av_image_copy_plane(frame->data[1], frame->linesize[1], planes[1], strides[1], chromaWidth,
                            chromaHeight);
        av_image_copy_plane(frame->data[2], frame->linesize[2], planes[2], strides[2], chromaWidth,
                            chromaHeight);
    } else {
        // BT.601 at the video range in; full-range luma out for JPEG.
        if (!yuvScaler_.isOpen()) {
            const PictureShape from{width_, height_, AV_PIX_FMT_YUV420P, false};
            const PictureShape to{width_, height_, encoderFormat_, encoderFormat_ == AV_PIX_FMT_YUVJ420P};
            if (FAILED(yuvScaler_.open(from, to, conversionThreads_)))
                return E_OUTOFMEMORY;
        }
        const HRESULT scaled = yuvScaler_.scale(planes, strides, frame->data, frame->linesize);
        if (FAILED(scaled))
            return failure_ = scaled;
    }
    return sendFrame(frame, frameIndex);
}

HRESULT VideoEncoder::sendFrame(AVFrame *frame, int64_t frameIndex)
{
    frame->pts = frameIndex;
    // With a fixed quantiser the MPEG encoders take each frame's own quality, not the context's.
    frame->quality = quality_;
    // The packets of the frame before, which the feed encoded while this one was being filled.
    return deliver(feed_->send(frame, packets_));
}

HRESULT VideoEncoder::feedFailure()
{
    // The feed gives no frame once its encoder has failed: the failure is in its last packets'
    // result.
    const HRESULT hr = deliver(feed_->finish(packets_));
    return FAILED(hr) ? hr : (failure_ = E_FAIL);
}

HRESULT VideoEncoder::drain()
{
    if (!context_)
        return E_UNEXPECTED;
    if (FAILED(failure_))
        return failure_;
    if (drained_)
        return S_OK;
    drained_ = true;
    return deliver(feed_->finish(packets_));
}

HRESULT VideoEncoder::deliver(HRESULT encoded)
{
    // The packets before a failure of the encoder are whole: they go out first.
    HRESULT hr = S_OK;
    for (PacketPtr &packet : packets_) {
        if (packet->duration == 0)
            packet->duration = 1;
        hr = sink_(*packet);
        if (FAILED(hr))
            break;
    }
    packets_.clear(); // the room stays for the next frame's
    if (FAILED(hr) || FAILED(encoded))
        return failure_ = FAILED(hr) ? hr : encoded;
    return S_OK;
}

} // namespace platform

// The sliced picture conversion: swscale's set-up and the frames that lend it the caller's memory.
#include "platform/ffmpeg/sliced_scaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace platform {
namespace {

// A JPEG format's plain twin, or the format itself. swscale would take a JPEG format as its twin
// at full range whatever range it is told, and warns each time it is given one: the twin goes
// in, with the range said outright.
AVPixelFormat plainTwin(AVPixelFormat format, bool *jpeg = nullptr)
{
    static constexpr AVPixelFormat kPairs[][2] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                                  {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                                  {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                                                  {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                                                  {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    const auto *pair = std::find_if(std::begin(kPairs), std::end(kPairs),
                                    [format](const auto &p) { return p[0] == format; });
    if (jpeg != nullptr)
        *jpeg = pair != std::end(kPairs);
    return pair != std::end(kPairs) ? (*pair)[1] : format;
}

// A frame that lends memory it does not own: a buffer that frees nothing, made once. The
// buffer's bounds are bookkeeping; swscale reads and writes through the planes and strides.
FramePtr lendingFrame(const PictureShape &shape, int bufferFlags)
{
    static uint8_t nothing = 0;
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->buf[0] = av_buffer_create(
        &nothing, 1, [](void *, uint8_t *) {}, nullptr, bufferFlags);
    if (!frame->buf[0])
        return nullptr;
    frame->width = shape.width;
    frame->height = shape.height;
    frame->format = plainTwin(shape.format);
    frame->color_range = shape.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return frame;
}

// Points the frame's planes at the caller's memory; a palette format's palette comes after its
// plane, as in a decoded frame.
void lend(AVFrame &frame, uint8_t *const planes[], const int strides[])
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const bool palette = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    const int count = av_pix_fmt_count_planes(format) + (palette ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        frame.data[i] = planes[i];
        frame.linesize[i] = strides[i];
    }
}

// Makes the source's matrix the conversion's, keeping the rest of swscale's colour details
// (a source without them, RGB, has nothing to choose). Reaches the slice contexts too.
void useMatrix(SwsContext *c, const PictureShape &from)
{
    int *inverseTable = nullptr;
    int *table = nullptr;
    int srcRange = 0;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(c, &inverseTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    sws_setColorspaceDetails(c, sws_getCoefficients(from.colorSpace), from.fullRange ? 1 : 0, table, dstRange,
                             brightness, contrast, saturation);
}

} // namespace

PictureShape pictureShapeOf(const AVFrame &frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    bool jpeg = false;
    plainTwin(format, &jpeg);
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG   ? true
                           : frame.color_range == AVCOL_RANGE_MPEG ? false
                                                                   : jpeg;
    return {frame.width, frame.height, format, fullRange};
}

void SlicedScaler::reset()
{
    context_.reset();
    source_.reset();
    target_.reset();
    from_ = {};
    to_ = {};
}

HRESULT SlicedScaler::open(const PictureShape &from, const PictureShape &to, int threads)
{
    reset();
    // Asked first: swscale's threaded set-up leaks its slice contexts when it refuses a format.
    if (sws_isSupportedInput(plainTwin(from.format)) <= 0 || sws_isSupportedOutput(plainTwin(to.format)) <= 0)
        return E_FAIL;
    SwsContextPtr context(sws_alloc_context());
    FramePtr source = lendingFrame(from, AV_BUFFER_FLAG_READONLY);
    FramePtr target = lendingFrame(to, 0);
    if (!context || !source || !target)
        return E_OUTOFMEMORY;
    SwsContext *c = context.get();
    const bool set =
        av_opt_set_int(c, "srcw", from.width, 0) >= 0 && av_opt_set_int(c, "srch", from.height, 0) >= 0 &&
        av_opt_set_int(c, "src_format", plainTwin(from.format), 0) >= 0 &&
        av_opt_set_int(c, "src_range", from.fullRange ? 1 : 0, 0) >= 0 &&
        av_opt_set_int(c, "dstw", to.width, 0) >= 0 && av_opt_set_int(c, "dsth", to.height, 0) >= 0 &&
        av_opt_set_int(c, "dst_format", plainTwin(to.format), 0) >= 0 &&
        av_opt_set_int(c, "dst_range", to.fullRange ? 1 : 0, 0) >= 0 &&
        av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
        av_opt_set_int(c, "threads", std::max(threads, 1), 0) >= 0;
    if (!set || sws_init_context(c, nullptr, nullptr) < 0)
        return E_FAIL;
    if (from.colorSpace != AVCOL_SPC_UNSPECIFIED)
        useMatrix(c, from);
    context_ = std::move(context);
    source_ = std::move(source);
    target_ = std::move(target);
    from_ = from;
    to_ = to;
    return S_OK;
}

HRESULT SlicedScaler::scale(const uint8_t *const planes[], const int strides[], uint8_t *const targetPlanes[],
                            const int targetStrides[])
{
    if (!context_)
        return E_UNEXPECTED;
    // The source's buffer is read-only; its planes are only read.
    lend(*source_, const_cast<uint8_t *const *>(planes), strides);
    lend(*target_, targetPlanes, targetStrides);
    return sws_scale_frame(context_.get(), target_.get(), source_.get()) >= 0 ? S_OK : E_FAIL;
}

} // namespace platform

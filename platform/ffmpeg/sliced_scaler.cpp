#include "platform/ffmpeg/sliced_scaler.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <thread>

namespace platform {

int conversionThreadsForThisMachine()
{
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

SwsContextPtr makeSlicedScaler(const PictureShape &from, const PictureShape &to, int threads)
{
    SwsContextPtr scaler(sws_alloc_context());
    if (!scaler)
        return nullptr;
    SwsContext *c = scaler.get();
    const bool set =
        av_opt_set_int(c, "srcw", from.width, 0) >= 0 && av_opt_set_int(c, "srch", from.height, 0) >= 0 &&
        av_opt_set_int(c, "src_format", from.format, 0) >= 0 &&
        av_opt_set_int(c, "src_range", from.fullRange ? 1 : 0, 0) >= 0 &&
        av_opt_set_int(c, "dstw", to.width, 0) >= 0 && av_opt_set_int(c, "dsth", to.height, 0) >= 0 &&
        av_opt_set_int(c, "dst_format", to.format, 0) >= 0 &&
        av_opt_set_int(c, "dst_range", to.fullRange ? 1 : 0, 0) >= 0 &&
        av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
        av_opt_set_int(c, "threads", std::max(threads, 1), 0) >= 0;
    if (!set || sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    return scaler;
}

HRESULT scalePicture(SwsContext *scaler, const PictureShape &from, const uint8_t *const planes[],
                     const int strides[], AVFrame &target)
{
    // The threaded path takes reference-counted frames only: the caller's memory is lent to it
    // in a buffer that frees nothing. The buffer's bounds are bookkeeping; swscale reads through
    // the planes and strides.
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(from.format);
    if (descriptor == nullptr)
        return E_FAIL;
    FramePtr source(av_frame_alloc());
    if (!source)
        return E_OUTOFMEMORY;
    const int planeCount = av_pix_fmt_count_planes(from.format);
    for (int i = 0; i < planeCount; ++i) {
        source->data[i] = const_cast<uint8_t *>(planes[i]);
        source->linesize[i] = strides[i];
    }
    source->buf[0] = av_buffer_create(
        source->data[0], 1, [](void *, uint8_t *) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0])
        return E_OUTOFMEMORY;
    source->width = from.width;
    source->height = from.height;
    source->format = from.format;
    source->color_range = from.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return sws_scale_frame(scaler, &target, source.get()) >= 0 ? S_OK : E_FAIL;
}

} // namespace platform

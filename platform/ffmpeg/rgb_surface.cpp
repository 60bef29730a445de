// The video reader's 32-bit X8R8G8B8 frame buffer and the conversion that fills it.
#include "platform/ffmpeg/rgb_surface.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace platform {

namespace {

constexpr int kPitchAlignment = 64;

// The J formats are their plain YUV twins at full range. Handing swscale the twin (and the
// range through the colour details) keeps its cached context: given a J format it stores the
// twin, sees a change at every frame and builds a new context each time.
AVPixelFormat withoutJpegRange(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return static_cast<AVPixelFormat>(format);
    }
}

bool isFullRange(const AVFrame &frame)
{
    if (frame.color_range == AVCOL_RANGE_JPEG)
        return true;
    if (frame.color_range == AVCOL_RANGE_MPEG)
        return false;
    // The deprecated J formats are full range by definition, whatever the frame says.
    return withoutJpegRange(frame.format) != frame.format;
}

// The matrix FFmpeg's scale filter picks for a frame: the one the frame is tagged with, or
// BT.601 for untagged and unknown values. A damaged stream can tag a frame with a number the
// enumeration does not define, and loading that as the enumeration is undefined: the field is
// read as the integer it is stored as and checked before it becomes one.
AVColorSpace effectiveColorSpace(const AVFrame &frame)
{
    static_assert(sizeof(frame.colorspace) == sizeof(int));
    int tagged = 0;
    std::memcpy(&tagged, &frame.colorspace, sizeof tagged);
    if (tagged < 1 || tagged > 10 || tagged == AVCOL_SPC_RESERVED)
        return AVCOL_SPC_BT470BG;
    return static_cast<AVColorSpace>(tagged);
}

void forceOpaque(uint8_t *bits, int32_t pitch, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        uint8_t *x = bits + static_cast<ptrdiff_t>(y) * pitch + 3;
        for (int i = 0; i < width; ++i, x += 4)
            *x = 0xFF;
    }
}

} // namespace

HRESULT RgbSurface::allocate(int width, int height)
{
    release();
    const int32_t pitch = (width * 4 + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    bits_.reset(static_cast<uint8_t *>(av_malloc(bytes)));
    if (!bits_)
        return E_OUTOFMEMORY;
    std::memset(bits_.get(), 0, bytes);
    forceOpaque(bits_.get(), pitch, width, height);
    pitchBytes_ = pitch;
    width_ = width;
    height_ = height;
    return S_OK;
}

void RgbSurface::release()
{
    scaler_.reset();
    bits_.reset();
    pitchBytes_ = 0;
    width_ = 0;
    height_ = 0;
}

bool RgbSurface::prepareScaler(const AVFrame &frame)
{
    const AVPixelFormat format = withoutJpegRange(frame.format);
    const AVColorSpace colorSpace = effectiveColorSpace(frame);
    const bool fullRange = isFullRange(frame);
    if (scaler_ && scalerKey_.width == frame.width && scalerKey_.height == frame.height &&
        scalerKey_.format == format && scalerKey_.colorSpace == colorSpace &&
        scalerKey_.fullRange == fullRange)
        return true;

    // Our own cache rather than sws_getCachedContext: that one puts the source range back to
    // its default on every call, so a full-range picture would come out right only once.
    scaler_.reset(sws_getContext(frame.width, frame.height, format, width_, height_, AV_PIX_FMT_BGRA,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_)
        return false;
    int *inverseTable = nullptr;
    int *table = nullptr;
    int srcRange = 0;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scaler_.get(), &inverseTable, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation) >= 0) {
        // RGB sources ignore these details; for YUV they decide every output byte.
        sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(colorSpace), fullRange ? 1 : 0, table,
                                 dstRange, brightness, contrast, saturation);
    }
    scalerKey_ = ScalerKey{frame.width, frame.height, format, colorSpace, fullRange};
    return true;
}

HRESULT RgbSurface::fill(const AVFrame &frame)
{
    if (!bits_ || frame.width <= 0 || frame.height <= 0)
        return E_FAIL;
    if (!prepareScaler(frame))
        return E_OUTOFMEMORY;

    uint8_t *const planes[4] = {bits_.get(), nullptr, nullptr, nullptr};
    const int strides[4] = {pitchBytes_, 0, 0, 0};
    const int rows = sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows <= 0)
        return E_FAIL;

    // BGRA from an opaque source already carries 0xFF; sources with alpha (BGRA video, PNG,
    // palettes with transparency) must still come out as X8R8G8B8.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0)
        forceOpaque(bits_.get(), pitchBytes_, width_, height_);
    return S_OK;
}

} // namespace platform
